#!/usr/bin/env python3
"""Writes the page-drawing fixtures into render/: one page each, drawn by the
engine's renderer and by pdftoppm at the same resolution and compared.
  paths.pdf      fills (f, f*), strokes with caps and joins, curves, b and B*
  clips.pdf      winding and even-odd clips, q/Q around them, an extra Q
  rotate-N.pdf   the same asymmetric drawing on a page with Rotate N
  forms.pdf      Forms with matrices and their own resources, nested, and
                 one that draws itself
  images.pdf     RGB and gray images, an image mask, upright and turned
  indexed.pdf    an Indexed image and Indexed fills"""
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


def page(content, resources=b"<< >>", rotate=0, more=(), box=b"[0 0 400 300]"):
    """Objects 1-4: catalog, pages, page, content; more from 5 on."""
    return build([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox " + box + b" /Rotate %d /Resources " % rotate + resources +
        b" /Contents 4 0 R >>",
        stream(content),
    ] + list(more))


PATHS = b"""
1 0 0 rg 20 20 100 100 re 50 50 40 40 re f*
0 0 1 rg 140 20 100 100 re 170 50 40 40 re f
0 0.6 0 RG 8 w 0 J 0 j 260 40 m 300 120 l 340 40 l S
1 J 1 j 260 160 m 300 240 l 340 160 l S
2 J 2 j 20 160 m 60 240 l 100 160 l S
1 0.5 0 rg 0 0 0 RG 3 w 200 200 m 200 240 230 270 270 270 c 310 270 340 240 340 200 c h b
0.2 0.2 0.8 rg 150 150 m 180 250 l 120 190 l 190 190 l 130 250 l h B*
0 g 1 w 10 290 m 390 290 l S 0 w 10 280 m 390 280 l S
"""

CLIPS = b"""
q 20 20 160 160 re 60 60 80 80 re W* n 1 0 0 rg 0 0 200 200 re f Q
q 220 20 160 160 re 260 60 80 80 re W n 0 0 1 rg 200 0 200 200 re f Q
q 200 250 m 260 290 l 140 290 l h W n 0 0.5 0 rg 0 200 400 100 re f Q
Q Q 0.5 g 10 210 40 40 re f
"""

ROTATED = b"""
1 0 0 rg 10 10 60 30 re f
0 0 1 rg 300 200 m 390 290 l 300 290 l h f
0 g 4 w 10 150 m 200 150 l S
"""

FORM_SELF = b"0 0 0.8 rg 0 0 20 20 re f 0.8 0 0 0.8 2 2 cm /Self Do"


def forms():
    inner = stream(b"1 0 0 rg 0 0 1 1 re f", b"/Type /XObject /Subtype /Form /BBox [0 0 1 1]")
    outer = stream(b"0 1 0 rg 0 0 10 10 re f q 5 0 0 5 2 2 cm /Inner Do Q",
                   b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [8 0 0 8 20 20] "
                   b"/Resources << /XObject << /Inner 6 0 R >> >>")
    self_drawing = stream(FORM_SELF, b"/Type /XObject /Subtype /Form /BBox [0 0 20 20] "
                                     b"/Resources << /XObject << /Self 7 0 R >> >>")
    content = b"/Outer Do q 1 0 0 1 150 0 cm /Outer Do Q q 0.7071 0.7071 -0.7071 0.7071 300 120 cm /Outer Do Q " \
              b"q 5 0 0 5 20 140 cm /Self Do Q"
    return page(content, b"<< /XObject << /Outer 5 0 R /Self 7 0 R >> >>", more=[outer, inner, self_drawing])


def images():
    rgb = bytes(v for y in range(16) for x in range(16) for v in (x * 16, y * 16, 128))
    gray = bytes(((x // 4 + y // 4) % 2) * 255 for y in range(32) for x in range(32))
    mask_rows = [sum(1 << (7 - b) for b in range(8) if ((x8 * 8 + b) + y) % 6 < 3) for y in range(24)
                 for x8 in range(3)]
    objects = [
        stream(zlib.compress(rgb), b"/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                                   b"/BitsPerComponent 8 /Filter /FlateDecode"),
        stream(gray, b"/Type /XObject /Subtype /Image /Width 32 /Height 32 /ColorSpace /DeviceGray "
                     b"/BitsPerComponent 8"),
        stream(bytes(mask_rows), b"/Type /XObject /Subtype /Image /Width 24 /Height 24 /ImageMask true"),
    ]
    content = (b"q 120 0 0 120 20 20 cm /Rgb Do Q q 0 -100 100 0 160 140 cm /Gray Do Q "
               b"0.8 0.1 0.1 rg q 100 0 0 100 280 20 cm /Mask Do Q q 0 0 1 rg 100 0 0 -100 280 280 cm /Mask Do Q "
               b"q 60 0 0 60 20 180 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID \xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00 EI Q")
    return page(content, b"<< /XObject << /Rgb 5 0 R /Gray 6 0 R /Mask 7 0 R >> >>", more=objects)


def indexed():
    palette = b"<ff0000 00a000 0000ff ffff00>"
    samples = bytes(((x // 2 + y // 2) % 4) for y in range(8) for x in range(8))
    image = stream(samples, b"/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace [/Indexed /DeviceRGB 3 " +
                   palette + b"] /BitsPerComponent 8")
    content = b"q 160 0 0 160 20 20 cm /Im Do Q /P cs 2 sc 220 20 80 80 re f 3 sc 220 120 80 80 re f"
    return page(content, b"<< /XObject << /Im 5 0 R >> /ColorSpace << /P [/Indexed /DeviceRGB 3 " + palette + b"] >> >>",
                more=[image])


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "render")
    os.makedirs(folder, exist_ok=True)
    files = {
        "paths.pdf": page(PATHS),
        "clips.pdf": page(CLIPS),
        "forms.pdf": forms(),
        "images.pdf": images(),
        "indexed.pdf": indexed(),
    }
    for rotate in (90, 180, 270):
        files["rotate-%d.pdf" % rotate] = page(ROTATED, rotate=rotate)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
