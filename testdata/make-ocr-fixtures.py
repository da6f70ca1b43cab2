#!/usr/bin/python3
"""Run with Debian's python3 (python3-cairo). Writes testdata/ocr/scanned-letter.pdf: a US-letter page whose text is
only a picture (a gray 300 dots-per-inch image drawn over the whole page, no
text operators), and scanned-letter.txt, the words drawn on it, one line of
the page per line. Drawn with cairo so the text is known exactly."""
import os
import sys
import zlib

import cairo

LINES = [
    "Quarterly report of the northern warehouse",
    "Shipments arrived on time in every month",
    "The invoice total was checked twice by accounting",
    "Please return the signed copy before Friday",
]
DPI = 300
WIDTH_PT, HEIGHT_PT = 612, 792


def draw():
    w, h = WIDTH_PT * DPI // 72, HEIGHT_PT * DPI // 72
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, w, h)
    ctx = cairo.Context(surface)
    ctx.set_source_rgb(1, 1, 1)
    ctx.paint()
    ctx.set_source_rgb(0, 0, 0)
    ctx.select_font_face("Liberation Serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(14 * DPI / 72)
    for n, line in enumerate(LINES):
        ctx.move_to(72 * DPI / 72, (100 + 30 * n) * DPI / 72)
        ctx.show_text(line)
    surface.flush()
    data = surface.get_data()
    stride = surface.get_stride()
    gray = bytearray()
    for y in range(h):
        row = data[y * stride:y * stride + w * 4]
        gray += bytes(row[1::4])  # the green byte of a gray pixel is its level
    return w, h, bytes(gray)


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


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "ocr")
    os.makedirs(folder, exist_ok=True)
    w, h, gray = draw()
    content = b"q %d 0 0 %d 0 0 cm /Im1 Do Q" % (WIDTH_PT, HEIGHT_PT)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im1 5 0 R >> >> "
        b"/Contents 4 0 R >>" % (WIDTH_PT, HEIGHT_PT),
        stream(content),
        stream(zlib.compress(gray, 9),
               b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
               b"/BitsPerComponent 8 /Filter /FlateDecode" % (w, h)),
    ]
    with open(os.path.join(folder, "scanned-letter.pdf"), "wb") as f:
        f.write(build(objects))
    with open(os.path.join(folder, "scanned-letter.txt"), "w") as f:
        f.write("\n".join(LINES) + "\n")


if __name__ == "__main__":
    main()
