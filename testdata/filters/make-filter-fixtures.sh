#!/usr/bin/env bash
# Regenerates the stream-filter fixtures in this folder: plain inputs, their
# LZW, ASCII85 and RunLength encodings made with Ghostscript's PostScript
# encode filters, and predictor cases (PNG 10-15 and TIFF 2) compressed with
# zlib (and one with Ghostscript's LZW). Run it from anywhere; it writes here.
set -euo pipefail
cd "$(dirname "$0")"
PY=${PYTHON:-/usr/bin/python3}

"$PY" - <<'PYEOF'
import random, zlib

rng = random.Random(4711)
plain = {
    "text": (b"Hello, filters! The quick brown fox jumps over the lazy dog.\n" * 40),
    # Enough distinct bytes to fill the LZW table several times over.
    "random": bytes(rng.randrange(256) for _ in range(20000)),
    "runs": b"".join(bytes([rng.randrange(4)]) * rng.randrange(1, 300) for _ in range(60))
            + bytes(range(256)),
    "empty": b"",
}
for name, data in plain.items():
    open(f"{name}.bin", "wb").write(data)

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c

def png_encode(raw, row_bytes, bpp, tag_of_row):
    out = bytearray()
    prev = bytes(row_bytes)
    for r in range(0, len(raw), row_bytes):
        row = raw[r:r + row_bytes]
        tag = tag_of_row(r // row_bytes)
        out.append(tag)
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][tag]
            out.append((x - pred) & 0xFF)
        prev = row
    return bytes(out)

def tiff_encode(raw, row_bytes, colors, bpc, columns):
    # Only the samples are differenced; the padding bits of a row stay as they are.
    out = bytearray(raw)
    per_row = colors * columns
    pad = row_bytes * 8 - per_row * bpc
    for r in range(0, len(raw), row_bytes):
        row = raw[r:r + row_bytes]
        bits = int.from_bytes(row, "big")
        n = len(row) * 8
        samples = [(bits >> (n - (k + 1) * bpc)) & ((1 << bpc) - 1) for k in range(per_row)]
        diffs = [samples[k] if k < colors else (samples[k] - samples[k - colors]) & ((1 << bpc) - 1)
                 for k in range(per_row)]
        value = 0
        for d in diffs:
            value = (value << bpc) | d
        value = (value << pad) | (bits & ((1 << pad) - 1))
        out[r:r + row_bytes] = value.to_bytes(len(row), "big")
    return bytes(out)

def image(rows, row_bytes):
    # A smooth gradient with some noise: predictors matter for such data.
    return bytes(((x * 7 + y * 13) ^ rng.randrange(8)) & 0xFF
                 for y in range(rows) for x in range(row_bytes))

manifest = []
colors, bpc, columns, rows = 3, 8, 17, 12
row_bytes = (colors * bpc * columns + 7) // 8
for predictor in range(10, 16):
    raw = image(rows, row_bytes)
    tag = (lambda r: r % 5) if predictor == 15 else (lambda r, t=predictor - 10: t)
    name = f"png{predictor}"
    open(f"{name}.raw", "wb").write(raw)
    open(f"{name}.flate", "wb").write(zlib.compress(png_encode(raw, row_bytes, 3, tag)))
    manifest.append(f"{name}.flate {predictor} {colors} {bpc} {columns}")

# Paeth over 16-bit samples of two colours, and PNG over 1-bit rows.
for name, c, b, cols, bpp in (("png15_16bit", 2, 16, 9, 4), ("png15_1bit", 1, 1, 21, 1)):
    rb = (c * b * cols + 7) // 8
    raw = image(10, rb)
    open(f"{name}.raw", "wb").write(raw)
    open(f"{name}.flate", "wb").write(zlib.compress(png_encode(raw, rb, bpp, lambda r: 4 - r % 5)))
    manifest.append(f"{name}.flate 15 {c} {b} {cols}")

for name, c, b, cols in (("tiff2_8bit", 3, 8, 17), ("tiff2_16bit", 1, 16, 11),
                         ("tiff2_4bit", 2, 4, 9), ("tiff2_1bit", 1, 1, 19)):
    rb = (c * b * cols + 7) // 8
    raw = image(8, rb)
    open(f"{name}.raw", "wb").write(raw)
    open(f"{name}.flate", "wb").write(zlib.compress(tiff_encode(raw, rb, c, b, cols)))
    manifest.append(f"{name}.flate 2 {c} {b} {cols}")

# The LZW + PNG case: the predicted bytes go to Ghostscript below.
raw = image(rows, row_bytes)
open("png_lzw.raw", "wb").write(raw)
open("png_lzw.predicted", "wb").write(png_encode(raw, row_bytes, 3, lambda r: (r + 2) % 5))
manifest.append(f"png_lzw.lzw 15 {colors} {bpc} {columns}")

open("predictors.txt", "w").write("\n".join(manifest) + "\n")
PYEOF

encode() {  # input output filter-invocation
  gs -q -dNOSAFER -dBATCH -dNODISPLAY -sIN="$1" -sOUT="$2" -c "
    /in IN (r) file def
    /target OUT (w) file def
    /out target $3 filter def
    /buf 4096 string def
    { in buf readstring exch out exch writestring not { exit } if } loop
    out closefile target closefile in closefile"
}

for name in text random runs empty; do
  encode "$name.bin" "$name.lzw" "/LZWEncode"
  encode "$name.bin" "$name.a85" "/ASCII85Encode"
  encode "$name.bin" "$name.rl" "0 /RunLengthEncode"
done
encode png_lzw.predicted png_lzw.lzw "/LZWEncode"
rm -f png_lzw.predicted
