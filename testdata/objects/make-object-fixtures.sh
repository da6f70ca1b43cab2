#!/usr/bin/env bash
# Regenerates the cross-reference and object-reader fixtures in this folder:
#  - filters.pdf: written here with Python's zlib, one stream per filter,
#    filter chain and predictor, plus streams with an indirect or wrong Length;
#  - qpdf.pdf: filters.pdf rewritten by qpdf without object streams;
#  - gs.pdf: a page drawn by Ghostscript's pdfwrite with compressed streams;
#  - damaged files made from filters.pdf (wrong startxref, broken offsets, no
#    table, no trailer, Prev loops, incremental updates, self-referring Length).
# Needs ../filters/ (made by its own script) for the LZW and RunLength data.
set -euo pipefail
cd "$(dirname "$0")"
PY=${PYTHON:-/usr/bin/python3}

"$PY" - <<'PYEOF'
import base64, re, zlib

F = "../filters/"
def fixture(name):
    return open(F + name, "rb").read()

def stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"

def build(objects, trailer_extra=b"", header=b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"):
    """objects: list of (number, body). Returns the file and the offsets."""
    out = bytearray(header)
    offsets = {}
    for num, body in objects:
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
    size = max(offsets) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        if n in offsets:
            out += b"%010d 00000 n \n" % offsets[n]
        else:
            out += b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (size, trailer_extra, xref)
    return bytes(out), offsets, xref

def png_up(raw, row):
    out = bytearray()
    prev = bytes(row)
    for r in range(0, len(raw), row):
        line = raw[r:r + row]
        out.append(2)
        out += bytes((x - p) & 0xFF for x, p in zip(line, prev))
        prev = line
    return bytes(out)

content = b"BT /F1 24 Tf 72 700 Td (Hello, reader) Tj ET\n" * 20
image = bytes(((x * 5) ^ (y * 3)) & 0xFF for y in range(8) for x in range(12))  # 8 rows of 4 RGB pixels
a85 = base64.a85encode(zlib.compress(content), adobe=False) + b"~>"
ahx = content[:300].hex().encode() + b">"
long_data = bytes(range(256)) * 2  # 512 bytes declared as 10
objects = [
    # Every stream hangs from the catalog so a rewrite keeps them all.
    (1, b"<< /Type /Catalog /Pages 2 0 R /Streams [4 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 13 0 R "
        b"14 0 R 15 0 R 16 0 R 17 0 R] >>"),
    (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
    (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /XObject << /Im1 5 0 R >> >> >>"),
    (4, stream(zlib.compress(content), b" /Filter /FlateDecode")),
    (5, stream(zlib.compress(png_up(image, 12)),
               b" /Type /XObject /Subtype /Image /Width 4 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8"
               b" /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 /Columns 4 >>")),
    (6, stream(a85, b" /Filter [/ASCII85Decode /FlateDecode]")),
    (7, stream(ahx, b" /Filter /ASCIIHexDecode")),
    (8, stream(fixture("runs.rl"), b" /Filter /RunLengthDecode")),
    (9, stream(fixture("text.lzw"), b" /Filter /LZWDecode")),
    (10, stream(b"plain bytes, no filter\n")),
    (11, b"<< /Length 12 0 R >>\nstream\n" + content[:123] + b"\nendstream"),
    (12, b"123"),
    (13, b"<< /Length 10 >>\nstream\n" + long_data + b"\nendstream"),
    (14, stream(fixture("tiff2_8bit.flate"),
                b" /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /BitsPerComponent 8 /Columns 17 >>")),
    (15, stream(fixture("png_lzw.lzw"), b" /Filter /LZWDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 17 >>")),
    (16, stream(zlib.compress(png_up(image, 12)),
                b" /Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Colors 3 /Columns 4 >>]")),
    (17, stream(b"")),
    (18, b"<< /Producer (fixture script) >>"),
]
base, offsets, xref = build(objects, b" /Info 18 0 R")
open("filters.pdf", "wb").write(base)

def with_startxref(data, value):
    return re.sub(rb"startxref\n\d+", b"startxref\n%d" % value, data)

# startxref pointing into the middle of an object: the table is rebuilt.
open("wrong-startxref.pdf", "wb").write(with_startxref(base, offsets[3] + 9))
# startxref beyond the end of the file.
open("startxref-beyond.pdf", "wb").write(with_startxref(base, len(base) + 1000))
# Every entry three bytes off: the headers are not where the table says.
def shift(match):
    return b"%010d 00000 n " % (int(match.group(1)) + 3)
open("broken-offsets.pdf", "wb").write(re.sub(rb"(\d{10}) 00000 n ", shift, base))
# No table at all: the trailer stays, startxref points at it.
trailer_at = base.index(b"trailer")
no_table = base[:xref] + base[trailer_at:]
open("no-table.pdf", "wb").write(with_startxref(no_table, xref))
# Neither table nor trailer: nothing says where the catalog is.
open("no-trailer.pdf", "wb").write(base[:xref])

def update(previous, prev_offset, objects, trailer_extra=b""):
    """Appends an incremental update; returns the new file and its xref offset."""
    out = bytearray(previous)
    offsets = {}
    for num, body in objects:
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n"
    for num in sorted(offsets):
        out += b"%d 1\n%010d 00000 n \n" % (num, offsets[num])
    out += b"trailer\n<< /Size 21 /Root 1 0 R /Prev %d%s >>\nstartxref\n%d\n%%%%EOF\n" % (prev_offset, trailer_extra, xref)
    return bytes(out), xref

new_content = b"BT /F1 12 Tf 72 72 Td (Second revision) Tj ET\n"
incremental, inc_xref = update(base, xref, [(4, stream(zlib.compress(new_content), b" /Filter /FlateDecode")),
                                            (19, b"(added by the update)")])
open("incremental.pdf", "wb").write(incremental)
# The same update with a broken startxref: the rebuild keeps the last definition.
open("incremental-damaged.pdf", "wb").write(with_startxref(incremental, inc_xref + 2))
# The older section's Prev names the newer one: the chain loops after both were read.
looped = incremental.replace(b"/Info 18 0 R", b"/Prev %-6d" % inc_xref, 1)
assert len(looped) == len(incremental)
open("prev-loop.pdf", "wb").write(looped)

# Length objects that need the stream itself: 20 directly, 21 and 22 through each other.
cyclic = [(1, b"<< /Type /Catalog /Pages 2 0 R >>")] + objects[1:3] + [
    (4, b"<< /Length 4 0 R >>\nstream\nabc\nendstream"),
    (5, b"<< /Length 6 0 R >>\nstream\nabc\nendstream"),
    (6, b"<< /Length 5 0 R >>\nstream\nabc\nendstream"),
    (7, b"<< /Length 8 0 R >>\nstream\nabc\nendstream"),  # 8 does not exist
    (9, stream(b"\x00\x01", b" /Filter /NoSuchDecode")),
    (10, stream(b"ABC".hex().encode().hex().encode(), b" /Filter [/ASCIIHexDecode /ASCIIHexDecode /Bogus]")),
    (12, stream(b"414243>", b" /Filter [/ASCIIHexDecode /Bogus]")),
    (13, stream(b"414243>", b" /Filter [/Bogus /ASCIIHexDecode]")),
    (11, stream(zlib.compress(content)[:60], b" /Filter /FlateDecode")),
]
open("self-length.pdf", "wb").write(build(cyclic)[0])
PYEOF

# qpdf warns (exit code 3) about the wrong Length it repairs; that is expected.
qpdf --object-streams=disable --stream-data=compress --compression-level=9 filters.pdf qpdf.pdf || [ $? -eq 3 ]

gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dCompressStreams=true -dAutoFilterColorImages=false \
   -dColorImageFilter=/FlateEncode -dAutoFilterGrayImages=false -dGrayImageFilter=/FlateEncode \
   -sOutputFile=gs.pdf -c "
  /Helvetica findfont 18 scalefont setfont
  72 700 moveto (Ghostscript fixture page) show
  0.2 0.4 0.8 setrgbcolor 72 600 200 50 rectfill
  gsave 72 400 translate 100 100 scale
  8 8 8 [8 0 0 -8 0 8] { <0010203040506070 8090a0b0c0d0e0f0 ff00ff00ff00ff00 0f0f0f0f0f0f0f0f 0102030405060708 1112131415161718 2122232425262728 3132333435363738> } image
  grestore showpage"
