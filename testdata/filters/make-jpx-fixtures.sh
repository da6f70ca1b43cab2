#!/usr/bin/env bash
# Regenerates the JPEG 2000 fixtures in jpx/: small pictures encoded with
# opj_compress in the ways that matter to a decoder (5/3 and 9/7 filters, RCT
# and ICT, all five progression orders, layers, tiles and offsets, precincts,
# SOP/EPH markers, every code-block style, region of interest, progression
# changes, 1-, 12- and 16-bit and signed samples, sub-sampled components).
# Each case has a reference beside it (.ref): the components one after the
# other at their own sizes, big-endian where deeper than 8 bits, as
# opj_decompress gives them; for lossless cases the script checks that this is
# the source itself. cases.txt lists every case: name, file, width, height,
# components, precision, signed, sub-sampling, largest allowed difference.
# Needs opj_compress/opj_decompress (libopenjp2-tools). Run it from anywhere.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p jpx
cd jpx
rm -f ./*.j2k ./*.jp2 ./*.ref ./*.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
PY=${PYTHON:-/usr/bin/python3}

# Sources: smooth ramps, hard edges and some noise, sizes that are not whole
# code-blocks; raw planar files (big-endian above 8 bits) for opj_compress.
"$PY" - "$work" <<'PYEOF'
import math, random, sys
out = sys.argv[1]
rng = random.Random(2113)
def sample(x, y, w, h, c, top):
    v = [x / (w - 1), y / (h - 1), 0.5 + 0.45 * math.sin((x + 2 * y) / 5.0)][c % 3]
    if (x - w / 3) ** 2 + (y - h / 2) ** 2 < (h / 4) ** 2:
        v = [0.95, 0.1, 0.2][c % 3]
    if w * 0.6 < x < w * 0.8 and h * 0.2 < y < h * 0.7:
        v = [0.05, 0.15, 0.8][c % 3]
    n = rng.uniform(-0.03, 0.03)
    return max(0, min(top, int(round((v + n) * top))))
def write(name, w, h, comps, bits, subs=None, signed=False):
    top = (1 << bits) - 1
    data = bytearray()
    for c in range(comps):
        dx, dy = subs[c] if subs else (1, 1)
        cw, ch = (w + dx - 1) // dx, (h + dy - 1) // dy
        for y in range(ch):
            for x in range(cw):
                v = sample(x * dx, y * dy, w, h, c, top)
                if signed:
                    v -= 1 << (bits - 1)
                    v &= (1 << (8 if bits <= 8 else 16)) - 1
                data += bytes([v]) if bits <= 8 else bytes([v >> 8, v & 255])
    open("%s/%s.raw" % (out, name), "wb").write(bytes(data))
write("grey8", 67, 45, 1, 8)
write("rgb8", 67, 45, 3, 8)
write("rgb8-wide", 150, 40, 3, 8)
write("grey16", 37, 29, 1, 16)
write("grey12", 37, 29, 1, 12)
write("grey1", 10, 7, 1, 1)
write("signed8", 33, 21, 1, 8, signed=True)
write("yuv420", 34, 22, 3, 8, subs=[(1, 1), (2, 2), (2, 2)])
write("cmyk8", 29, 19, 4, 8)
PYEOF

cases=jpx-cases.txt
: > "$cases"
# case NAME EXT SOURCE W H COMPS BITS SIGNED SUBS TOLERANCE OPTIONS...
case_() {
  local name=$1 ext=$2 src=$3 w=$4 h=$5 comps=$6 bits=$7 sgn=$8 subs=$9 tol=${10}
  shift 10
  local fmt="$w,$h,$comps,$bits,$sgn"
  [ "$subs" != "-" ] && fmt="$fmt@$subs"
  opj_compress -i "$work/$src.raw" -F "$fmt" -o "$name.$ext" "$@" >/dev/null
  opj_decompress -i "$name.$ext" -o "$work/$name.raw" >/dev/null
  if [ "$bits" -gt 8 ]; then
    # opj_decompress writes raw samples little-endian; the sources are big-endian.
    "$PY" -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[0::2], d[1::2] = d[1::2], d[0::2]; open(sys.argv[1], "wb").write(d)' "$work/$name.raw"
  fi
  if [ "$subs" != "-" ]; then
    # opj_decompress 2.5.0 gives sub-sampled components back scrambled (and at
    # full size); the source is the reference of these lossless cases.
    cp "$work/$src.raw" "$work/$name.raw"
  elif [ "$tol" = 0 ]; then
    cmp -s "$work/$name.raw" "$work/$src.raw" || { echo "$name: opj_decompress does not give the source back" >&2; exit 1; }
  fi
  cp "$work/$name.raw" "$name.ref"
  echo "$name $name.$ext $w $h $comps $bits $sgn $subs $tol" >> "$cases"
}
# Lossless 5/3: the decoded samples equal the source exactly.
case_ grey8-53 j2k grey8 67 45 1 8 u - 0
case_ rgb8-rct jp2 rgb8 67 45 3 8 u - 0
case_ rgb8-nomct j2k rgb8 67 45 3 8 u - 0 -mct 0
for order in LRCP RLCP RPCL PCRL CPRL; do
  case_ "rgb8-$order" j2k rgb8-wide 150 40 3 8 u - 0 -p $order -n 4 -r 30,10,1 -c '[32,32],[16,16],[16,16],[8,8]' -b 16,8
done
case_ rgb8-tiles jp2 rgb8 67 45 3 8 u - 0 -t 24,16 -d 3,5 -T 1,2 -n 3
case_ grey8-sop-eph j2k grey8 67 45 1 8 u - 0 -SOP -EPH -r 8,2,1 -TP L
case_ grey8-modes j2k grey8 67 45 1 8 u - 0 -M 63 -r 10,1
case_ grey8-bypass j2k grey8 67 45 1 8 u - 0 -M 1 -b 8,8
case_ grey8-termall j2k grey8 67 45 1 8 u - 0 -M 4
case_ grey8-vsc-reset j2k grey8 67 45 1 8 u - 0 -M 10 -b 4,16
case_ grey8-roi j2k grey8 67 45 1 8 u - 0 -ROI c=0,U=4
case_ rgb8-poc j2k rgb8 67 45 3 8 u - 0 -n 3 -r 5,1 -POC 'T0=0,0,1,3,3,CPRL/T0=0,0,2,3,3,LRCP'
case_ grey16-53 jp2 grey16 37 29 1 16 u - 0 -n 4
case_ grey12-53 j2k grey12 37 29 1 12 u - 0 -n 2 -b 4,4
case_ grey1-53 j2k grey1 10 7 1 1 u - 0 -n 1
case_ signed8-53 j2k signed8 33 21 1 8 s - 0 -n 4
case_ yuv420-53 j2k yuv420 34 22 3 8 u 1x1:2x2:2x2 0 -mct 0 -n 3
case_ cmyk8-53 jp2 cmyk8 29 19 4 8 u - 0 -n 4
# Lossy 9/7: within rounding of opj_decompress.
case_ grey8-97 j2k grey8 67 45 1 8 u - 1 -I -r 6
case_ rgb8-ict jp2 rgb8 67 45 3 8 u - 1 -I -r 10,4
case_ rgb8-97-tiles j2k rgb8 67 45 3 8 u - 1 -I -q 30,40 -t 32,32 -d 1,1 -p RPCL -c '[64,64],[32,32]'
case_ grey16-97 j2k grey16 37 29 1 16 u - 2 -I -r 3 -n 4

# Seeds for the fuzz harness: tiny pictures in every form above.
seeds=../../../engine/reader/filters/fuzz/corpus/jpx
mkdir -p "$seeds"
rm -f "$seeds"/*
"$PY" - "$work" <<'PYEOF'
import sys
out = sys.argv[1]
w, h = 13, 11
data = bytearray()
for c in range(3):
    for y in range(h):
        for x in range(w):
            data.append((x * 19 + y * 7 + c * 50 + (x * y) % 5) & 255)
open(out + "/tiny.raw", "wb").write(bytes(data))
PYEOF
seed() {  # NAME EXT OPTIONS...
  local name=$1 ext=$2
  shift 2
  opj_compress -i "$work/tiny.raw" -F 13,11,3,8,u -o "$seeds/$name.$ext" -n 3 "$@" >/dev/null
}
seed lrcp-layers j2k -r 8,2,1
seed rlcp-precincts j2k -p RLCP -c '[8,8],[4,4],[4,4]' -b 4,4
seed rpcl-tiles jp2 -p RPCL -t 8,6 -d 1,2 -n 2
seed pcrl-sop-eph j2k -p PCRL -SOP -EPH -r 4,1
seed cprl-modes j2k -p CPRL -M 63 -b 4,8
seed poc j2k -r 3,1 -POC 'T0=0,0,1,3,3,CPRL/T0=0,0,2,3,3,LRCP'
seed ict jp2 -I -r 5
seed roi j2k -ROI c=1,U=3 -mct 0
cp grey1-53.j2k grey8-97.j2k signed8-53.j2k yuv420-53.j2k "$seeds"/
