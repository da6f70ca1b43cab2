#!/usr/bin/env python3
"""Writes the image-only fixtures: two 12-page documents whose pages are
scans (a gray image XObject drawn over the page) except for a few pages that
also show text: pages 4 and 9 in 12-pages-2-text.pdf, pages 2, 5 and 10 in
12-pages-3-text.pdf (the last two pages, beyond the ten that are looked at,
show text in both)."""
import os
import sys
import zlib


def build(objects):
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def stream(data, extra=b""):
    return b"<< /Length %d %s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def document(text_pages, pages=12):
    # 1 catalog, 2 pages, 3 font, 4 scan image, then page and content pairs.
    samples = bytes((x * 7 + y * 3) & 0xFF for y in range(32) for x in range(32))
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream(zlib.compress(samples),
               b"/Type /XObject /Subtype /Image /Width 32 /Height 32 /ColorSpace /DeviceGray "
               b"/BitsPerComponent 8 /Filter /FlateDecode"),
    ]
    kids = []
    for page in range(1, pages + 1):
        number = len(objects) + 1
        kids.append(b"%d 0 R" % number)
        objects.append(b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>" % (number + 1))
        content = b"q 612 0 0 792 0 0 cm /Scan Do Q\n"
        if page in text_pages:
            content += b"BT /F1 12 Tf 72 720 Td (Page %d has text) Tj ET\n" % page
        objects.append(stream(content))
    objects[1] = (b"<< /Type /Pages /Count %d /Kids [" % pages + b" ".join(kids) +
                  b"] /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                  b"/XObject << /Scan 4 0 R >> >> >>")
    return build(objects)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "image-only")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "12-pages-2-text.pdf"), "wb") as f:
        f.write(document({4, 9, 11, 12}))
    with open(os.path.join(out, "12-pages-3-text.pdf"), "wb") as f:
        f.write(document({2, 5, 10, 11, 12}))


if __name__ == "__main__":
    main()
