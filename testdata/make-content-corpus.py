#!/usr/bin/env python3
"""Writes the seed corpus of the content-stream fuzzer: content snippets (paths,
text, inline images, colours, marked content, hostile shapes) and one small
document whose page and Form share a Resources dictionary that names the
Form itself and a Type 3 font."""
import importlib.util
import os

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("fixtures", os.path.join(here, "make-image-only-fixtures.py"))
fixtures = importlib.util.module_from_spec(spec)
spec.loader.exec_module(fixtures)

SNIPPETS = {
    "paths": b"q 1 0 0 1 72 720 cm 0.5 w 0 0 m 100 0 l S Q\n",
    "text": b"BT /F1 12 Tf 14 TL 72 700 Td (Hello, world) Tj T* [(Kern) -120 (ed)] TJ "
            b"1 2 (spaced) \" (next) ' ET\n",
    "inline": b"q BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI Q\n"
              b"BI /IM true /W 8 /H 1 /D [1 0] ID \xf0 EI\n"
              b"BI /W 3 /H 1 /CS /CS0 /BPC 8 /F /AHx ID 414243> EI\n",
    "colour": b"/CS0 cs 0.5 /P1 scn 1 0 0 sc /Pattern CS 1 2 3 /P2 SCN 0 0 0 1 k 1 0 0 RG 0.5 g\n",
    "marked": b"/GS1 gs /Fm1 Do /Tag <</MCID 1>> BDC EMC /Sh0 sh BX foo EX MC BML\n",
    "inline-unterminated": b"BI /W 1 /H 1 /F [/AHx /RL] /DP [null null] ID 00> EI Q "
                           b"BI /CS [/I /RGB 0 <ff0000>] /W 1 /H 1 ID x",
    "hostile": b" ".join(b"%d" % k for k in range(1, 53)) + b" cm [[[ (unterminated\n",
}


def document():
    content = b"q /Fm1 Do Q BT /F1 12 Tf (page) Tj ET BI /W 1 /H 1 /CS /CS0 /BPC 8 ID z EI"
    return fixtures.build([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        b"<< /Type /Page /Parent 2 0 R /Resources 5 0 R /Contents 4 0 R >>",
        fixtures.stream(content),
        b"<< /Font << /F1 6 0 R /T3 8 0 R >> /XObject << /Fm1 7 0 R >> "
        b"/ColorSpace << /CS0 [/Indexed /DeviceRGB 0 <ff0000>] >> /ExtGState << /GS1 << /LW 2 >> >> >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        fixtures.stream(b"BT /F1 10 Tf (form) Tj ET /Fm1 Do",
                        b"/Type /XObject /Subtype /Form /BBox [0 0 10 20] /Resources 5 0 R"),
        b"<< /Type /Font /Subtype /Type3 /Resources 5 0 R >>",
    ])


def main():
    out = os.path.join(here, "content-corpus")
    os.makedirs(out, exist_ok=True)
    for name, data in SNIPPETS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "document.pdf"), "wb") as f:
        f.write(document())


if __name__ == "__main__":
    main()
