#!/usr/bin/env bash
# Writes a few PDFs for the reader benchmark into the folder given (created
# when missing): many pages of text and pictures drawn by Ghostscript, a file
# of many small objects and predicted image streams, and one of large
# streams. Every file has classic cross-reference tables, no object streams.
set -euo pipefail
OUT=${1:?usage: make-bench-pdfs.sh <folder>}
mkdir -p "$OUT"
PY=${PYTHON:-/usr/bin/python3}

gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dCompressStreams=true -sOutputFile="$OUT/gs-text.pdf" -c "
  1 1 300 {
    /page exch def
    /Times-Roman findfont 10 scalefont setfont
    0 1 60 { /line exch def 50 770 line 12 mul sub moveto
      (Page ) show page 10 string cvs show ( line ) show line 10 string cvs show
      ( The quick brown fox jumps over the lazy dog, again and again.) show } for
    showpage } for"

gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dCompressStreams=true -dAutoFilterColorImages=false \
   -dColorImageFilter=/FlateEncode -dDownsampleColorImages=false -sOutputFile="$OUT/gs-images.pdf" -c "
  1 1 12 {
    /page exch def
    gsave 50 200 translate 500 500 scale
    /row 1536 string def
    512 512 8 [512 0 0 -512 0 512]
    { 0 1 511 { /x exch def row x 3 mul x page mul 255 and put
                row x 3 mul 1 add x 3 mul 255 and put
                row x 3 mul 2 add page 20 mul 255 and put } for row }
    false 3 colorimage
    grestore showpage } for"

"$PY" - "$OUT" <<'PYEOF'
import os, random, sys, zlib
out_dir = sys.argv[1]
rng = random.Random(7)

def write(path, bodies):
    # The catalog lists every object so tools that walk from the trailer visit them all.
    bodies = [b"<< /Type /Catalog /All [" + b" ".join(b"%d 0 R" % i for i in range(2, len(bodies) + 1)) + b"] >>"] + bodies[1:]
    data = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(bodies, start=1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    for off in offsets:
        data += b"%010d 00000 n \n" % off
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, xref)
    open(os.path.join(out_dir, path), "wb").write(data)

def stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"

def png_up(raw, row):
    out = bytearray()
    prev = bytes(row)
    for r in range(0, len(raw), row):
        line = raw[r:r + row]
        out.append(2)
        out += bytes((x - p) & 0xFF for x, p in zip(line, prev))
        prev = line
    return bytes(out)

# Many small objects, every tenth a predicted image stream.
bodies = [b"<< /Type /Catalog >>"]
image = bytes((x * 3 + y) & 0xFF for y in range(32) for x in range(96))
packed = zlib.compress(png_up(image, 96))
for i in range(2, 40001):
    if i % 10 == 0:
        bodies.append(stream(packed, b" /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 /Columns 32 >>"))
    else:
        bodies.append(b"<< /Kind /Leaf /Index %d /Values [%d %d %d] /Name (object %d) >>" % (i, i, i * 2, i * 3, i))
write("many-objects.pdf", bodies)

# A few large streams: text-like and noisy data.
text = b"".join(b"BT /F1 9 Tf 40 %d Td (row %d of a long content stream) Tj ET\n" % (i % 800, i) for i in range(300000))
noise = bytes(rng.randrange(256) for _ in range(2_000_000))
write("big-streams.pdf", [b"<< /Type /Catalog >>",
                          stream(zlib.compress(text), b" /Filter /FlateDecode"),
                          stream(zlib.compress(noise), b" /Filter /FlateDecode"),
                          stream(zlib.compress(text[:5_000_000], 1), b" /Filter /FlateDecode")])
PYEOF

# Ghostscript's own files go through qpdf once so every file is checked the same way.
for f in gs-text gs-images; do
  qpdf --object-streams=disable "$OUT/$f.pdf" "$OUT/$f.tmp" && mv "$OUT/$f.tmp" "$OUT/$f.pdf"
done
ls -l "$OUT"
