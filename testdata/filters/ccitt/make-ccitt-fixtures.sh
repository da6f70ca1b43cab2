#!/usr/bin/env bash
# Regenerates the fax fixtures in this folder. Bitmaps are drawn here as PBM
# files (1 = black); Ghostscript's CCITTFaxEncode codes them under every mix of
# K (-1, 0, 4), EncodedByteAlign, EndOfLine, EndOfBlock and BlackIs1 (file
# names NAME_kK_aA_eE_bB_iI.fax); a drawing rendered by Ghostscript as a
# Group 4 TIFF is wrapped into a PDF by tiff2pdf, with the same drawing as a
# PBM beside it. The tests compare every decoded bit with the PBM.
# Needs ghostscript and libtiff-tools. Run it from anywhere; it writes here.
set -euo pipefail
cd "$(dirname "$0")"
PY=${PYTHON:-/usr/bin/python3}
rm -f ./*.fax ./*.pbm ./*.pdf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$PY" - <<'PYEOF'
import math, random

rng = random.Random(1729)

def write_pbm(name, rows, width):
    with open(f"{name}.pbm", "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, len(rows)))
        for r in rows:
            row = bytearray((width + 7) // 8)
            for x, black in enumerate(r):
                if black:
                    row[x // 8] |= 0x80 >> (x % 8)
            f.write(row)

def shapes():
    # Slopes of every steepness (all vertical modes and pass mode), rows that
    # start or end black, full rows, and a width that is not a multiple of 8.
    w, h = 203, 97
    rows = [[False] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            cx, cy = x - 60, y - 45
            if 900 <= cx * cx + cy * cy <= 1400:
                rows[y][x] = True
            if 120 <= x < 190 and 10 <= y < 30:
                rows[y][x] = True
            if 130 <= x < 180 and 15 <= y < 25:
                rows[y][x] = False
            if abs(x - 2 * y) <= 1 or abs(x - (200 - y // 3)) <= 2:
                rows[y][x] = True
            if y >= 70 and (x // (1 + (y - 70) % 7)) % 2 == 0 and x > 110:
                rows[y][x] = True
    rows[0] = [True] * w
    rows[50] = [False] * w
    rows[60] = [x % 2 == 0 for x in range(w)]
    for y in range(80, 90):
        rows[y][0] = True
        rows[y][w - 1] = True
    return w, rows

def runs():
    # Every terminating and make-up run length of both colours, and runs past
    # the longest make-up code, in rows wider than a fax page.
    w = 2700
    lengths = list(range(0, 64)) * 2 + [64 * k + (k * 7) % 64 for k in range(1, 42)] * 2 + [2600, 2700, 1, 2699]
    rows, row, x, black = [], [], 0, False
    for n in lengths:
        while n > 0:
            take = min(n, w - len(row))
            row += [black] * take
            n -= take
            if len(row) == w:
                rows.append(row)
                row = []
        black = not black
    if row:
        rows.append(row + [black] * (w - len(row)))
    rows.append([True] * w)
    rows.append([False] * w)
    return w, rows

def noise():
    w, h = 64, 40
    return w, [[rng.random() < 0.5 for _ in range(w)] for _ in range(h)]

def page():
    w, h = 1728, 40
    rows = []
    for y in range(h):
        rows.append([(x // 37 + y // 5) % 3 == 0 or (300 < x < 1500 and y % 9 == 4) for x in range(w)])
    return w, rows

for name, make in [("shapes", shapes), ("runs", runs), ("noise", noise), ("page", page)]:
    w, rows = make()
    write_pbm(name, rows, w)
PYEOF

# encode NAME K ALIGN EOL EOB BLACKIS1
encode() {
  local name=$1 k=$2 a=$3 e=$4 b=$5 i=$6
  local size w h
  size=$(sed -n 2p "$name.pbm")
  w=${size% *}
  h=${size#* }
  local bytes=$(( (w + 7) / 8 * h ))
  tail -c "$bytes" "$name.pbm" >"$work/$name.bits"
  if [ "$i" = 0 ]; then  # the encoder reads 0 bits as black unless BlackIs1
    "$PY" -c 'import sys; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(bytes(255-c for c in d))' \
      "$work/$name.bits" "$work/$name.in"
  else
    cp "$work/$name.bits" "$work/$name.in"
  fi
  local tf=(false true)
  gs -q -dSAFER -dNODISPLAY --permit-file-read="$work/" --permit-file-write="$PWD/" -c "
    /src ($work/$name.in) (r) file def
    /dst (${PWD}/${name}_k${k}_a${a}_e${e}_b${b}_i${i}.fax) (w) file def
    /enc dst << /K $k /Columns $w /Rows $h /EncodedByteAlign ${tf[$a]} /EndOfLine ${tf[$e]}
                /EndOfBlock ${tf[$b]} /BlackIs1 ${tf[$i]} >> /CCITTFaxEncode filter def
    { src 4096 string readstring exch enc exch writestring not { exit } if } loop
    enc closefile dst closefile quit"
}

for k in -1 0 4; do
  for a in 0 1; do for e in 0 1; do for b in 0 1; do for i in 0 1; do
    encode shapes "$k" "$a" "$e" "$b" "$i"
  done; done; done; done
  for name in runs noise page; do
    encode "$name" "$k" 0 0 1 0
  done
  # Rows beginning with long white runs start with seven 0 bits, like an end-of-line code.
  encode runs "$k" 1 0 1 0
  encode runs "$k" 1 1 1 0
done

# A drawing rendered straight to a Group 4 TIFF and to a PBM, then wrapped by tiff2pdf.
cat >"$work/drawing.ps" <<'PS'
<< /PageSize [300 120] >> setpagedevice
1 setgray clippath fill 0 setgray
4 setlinewidth 20 20 moveto 280 100 lineto stroke
newpath 150 60 40 0 360 arc closepath 2 setlinewidth stroke
/Helvetica-Bold 28 selectfont 30 70 moveto (Fax 4) show
10 10 50 30 rectfill 1 setgray 20 15 20 10 rectfill
showpage
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -r100 -sDEVICE=tiffg4 -sOutputFile="$work/drawing.tif" "$work/drawing.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -r100 -sDEVICE=pbmraw -sOutputFile=g4-drawing.pbm "$work/drawing.ps"
tiff2pdf -o g4-drawing.pdf "$work/drawing.tif"

# Seeds of the fax decoder's fuzzer: two parameter bytes (see CcittFuzzer.cpp) before the data.
corpus=../../../engine/reader/filters/fuzz/corpus/ccitt
mkdir -p "$corpus"
rm -f "$corpus"/*
seed() {  # name, first byte (octal), width, fixture
  { printf "\\$2"; printf "\\$(printf '%03o' $(( $3 - 1 )))"; cat "$4"; } >"$corpus/$1"
}
seed g4 000 64 noise_k-1_a0_e0_b1_i0.fax
seed g3-1d 001 64 noise_k0_a0_e0_b1_i0.fax
seed g3-2d 003 64 noise_k4_a0_e0_b1_i0.fax
seed g3-2d-aligned-eol 017 203 shapes_k4_a1_e1_b1_i0.fax
seed g4-rows-blackis1 160 203 shapes_k-1_a1_e0_b0_i1.fax
