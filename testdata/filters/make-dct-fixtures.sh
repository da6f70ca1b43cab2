#!/usr/bin/env bash
# Regenerates the JPEG fixtures in dct/: small pictures encoded with cjpeg in
# the ways PDF producers store images (sampling 2x2, 2x1 and 1x1, progressive,
# restart intervals, grey, components in separate scans, optimised tables),
# a few made by patching those files (Adobe marker with transform 0,
# component identifiers 0-2, 12-bit precision), arithmetic coding, and CMYK
# and YCCK pictures encoded with Ghostscript's DCTEncode. Every picture that
# should decode has its reference from `djpeg -dct int -nosmooth` beside it
# (.ppm or .pgm); the CMYK ones have their raw source samples (.cmyk) instead.
# Needs cjpeg/djpeg (libjpeg-turbo-progs) and gs. Run it from anywhere.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p dct
cd dct
rm -f ./*.jpg ./*.ppm ./*.pgm ./*.cmyk ./*.txt
PY=${PYTHON:-/usr/bin/python3}

# Source pictures: smooth gradients, hard edges and some noise, in sizes that
# are not whole MCUs, so padding and partial MCUs are exercised.
"$PY" - <<'PYEOF'
import math, random
rng = random.Random(1717)
def colour(x, y, w, h):
    r = int(255 * x / (w - 1))
    g = int(255 * y / (h - 1))
    b = int(127 + 120 * math.sin((x + 2 * y) / 7.0))
    if (x - w / 3) ** 2 + (y - h / 2) ** 2 < (h / 4) ** 2:
        r, g, b = 250, 20, 40
    if w * 0.6 < x < w * 0.8 and h * 0.2 < y < h * 0.7:
        r, g, b = 10, 30, 200
    n = rng.randrange(-6, 7)
    return [max(0, min(255, c + n)) for c in (r, g, b)]
def write_ppm(name, w, h):
    data = bytearray()
    for y in range(h):
        for x in range(w):
            data += bytes(colour(x, y, w, h))
    open(name, "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(data))
write_ppm("source.ppm", 67, 45)
write_ppm("source-tiny.ppm", 5, 3)
# CMYK source: smooth ramps only, so the lossy round trip stays close.
w, h = 37, 21
cmyk = bytearray()
for y in range(h):
    for x in range(w):
        cmyk += bytes([int(255 * x / (w - 1)), int(255 * y / (h - 1)), (x * 3 + y * 5) % 200 + 20, 60 + y * 4])
open("cmyk.cmyk", "wb").write(bytes(cmyk))
open("cmyk-size.txt", "w").write("%d %d\n" % (w, h))
PYEOF

enc() {  # name, cjpeg options...
  local name=$1; shift
  cjpeg "$@" -outfile "$name.jpg" source.ppm
}
enc baseline-420 -quality 85 -sample 2x2
enc baseline-422 -quality 85 -sample 2x1
enc baseline-444 -quality 85 -sample 1x1
enc baseline-q100 -quality 100 -sample 1x1
# Unusual factors: chroma at a third of the width, and 4x2 luma (ten blocks per MCU).
enc sampling-31 -quality 85 -sample 3x1
enc sampling-42 -quality 85 -sample 4x2
enc optimized-420 -quality 75 -optimize
enc progressive-420 -quality 85 -progressive
enc progressive-444 -quality 90 -progressive -sample 1x1
enc restart-420 -quality 85 -restart 3B
enc progressive-restart -quality 85 -progressive -restart 2B
enc grey -quality 85 -grayscale
enc grey-progressive -quality 85 -grayscale -progressive
enc arithmetic -quality 85 -arithmetic
cjpeg -quality 85 -sample 1x1 -outfile tiny.jpg source-tiny.ppm
# Sequential, one component per scan: decoded through the coefficient buffers.
printf '0;\n1;\n2;\n' >scans.txt
enc separate-scans -quality 85 -sample 2x2 -scans scans.txt
rm -f scans.txt
# The same coefficients as baseline-420, rewritten losslessly as progressive scans.
jpegtran -progressive -outfile lossless-progressive-420.jpg baseline-420.jpg

"$PY" - <<'PYEOF'
def segments(data):
    # (marker, start of segment, end of segment) up to the first SOS.
    pos = 2
    while pos < len(data):
        marker = data[pos + 1]
        length = (data[pos + 2] << 8) | data[pos + 3]
        yield marker, pos, pos + 2 + length
        if marker == 0xDA:
            return
        pos += 2 + length

def patch(src, dst, edit):
    data = bytearray(open(src, "rb").read())
    edit(data)
    open(dst, "wb").write(bytes(data))

def insert_adobe(transform):
    # The JFIF marker goes, so that djpeg too takes the transform from the Adobe marker.
    def edit(data):
        app14 = b"\xff\xee\x00\x0eAdobe\x00\x64\x00\x00\x00\x00" + bytes([transform])
        for marker, start, end in list(segments(data)):
            if marker == 0xE0:
                data[start:end] = app14
                return
        data[2:2] = app14
    return edit

def renumber(data):
    # Component identifiers 1, 2, 3 become 0, 1, 2 in the frame and every scan header.
    for marker, start, end in list(segments(data)):
        if marker in (0xC0, 0xC2):
            for c in range(data[start + 9]):
                data[start + 10 + 3 * c] -= 1
        if marker == 0xDA:
            for c in range(data[start + 4]):
                data[start + 5 + 2 * c] -= 1

def twelve_bit(data):
    for marker, start, end in list(segments(data)):
        if marker == 0xC0:
            data[start + 1] = 0xC1
            data[start + 4] = 12

patch("baseline-444.jpg", "adobe0-444.jpg", insert_adobe(0))
patch("baseline-420.jpg", "ids012-420.jpg", renumber)
patch("baseline-444.jpg", "precision12.jpg", twelve_bit)
PYEOF

for f in *.jpg; do
  # No output for the first two; the last two have baseline-420's samples.
  case $f in arithmetic.jpg|precision12.jpg|ids012-420.jpg|lossless-progressive-420.jpg) continue ;; esac
  djpeg -dct int -nosmooth -pnm -outfile "${f%.jpg}.pnm" "$f"
  if head -c2 "${f%.jpg}.pnm" | grep -q P5; then mv "${f%.jpg}.pnm" "${f%.jpg}.pgm"; else mv "${f%.jpg}.pnm" "${f%.jpg}.ppm"; fi
done

# CMYK with the Adobe marker's transform 0 (stored as is) and 2 (YCCK).
read -r W H <cmyk-size.txt
for t in 0 2; do
  gs -q -dNOSAFER -dBATCH -dNODISPLAY -c "
    /src (cmyk.cmyk) (r) file def
    /out (cmyk-t$t.jpg) (w) file << /Columns $W /Rows $H /Colors 4 /ColorTransform $t /QFactor 0.05 >> /DCTEncode filter def
    { src read not { exit } if out exch write } loop
    out closefile src closefile"
done
rm -f source.ppm source-tiny.ppm
