#!/usr/bin/env python3
"""Writes StandardFontMetrics.cpp: the advance widths (WinAnsiEncoding, or the
font's own encoding for Symbol and ZapfDingbats), ascender and descender of
the fourteen standard PDF fonts, read from the metric files of the URW base
fonts (fonts-urw-base35), whose metrics are those of the standard fonts."""
import sys

URW = "/usr/share/fonts/type1/urw-base35/"
FONTS = [
    ("Courier", "NimbusMonoPS-Regular"), ("Courier-Bold", "NimbusMonoPS-Bold"),
    ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic"), ("Courier-Oblique", "NimbusMonoPS-Italic"),
    ("Helvetica", "NimbusSans-Regular"), ("Helvetica-Bold", "NimbusSans-Bold"),
    ("Helvetica-BoldOblique", "NimbusSans-BoldItalic"), ("Helvetica-Oblique", "NimbusSans-Italic"),
    ("Times-Roman", "NimbusRoman-Regular"), ("Times-Bold", "NimbusRoman-Bold"),
    ("Times-Italic", "NimbusRoman-Italic"), ("Times-BoldItalic", "NimbusRoman-BoldItalic"),
    ("Symbol", "StandardSymbolsPS"), ("ZapfDingbats", "D050000L"),
]
ASCII = ("space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft parenright "
         "asterisk plus comma hyphen period slash zero one two three four five six seven eight nine "
         "colon semicolon less equal greater question at A B C D E F G H I J K L M N O P Q R S T U V W X "
         "Y Z bracketleft backslash bracketright asciicircum underscore grave a b c d e f g h i j k l m n "
         "o p q r s t u v w x y z braceleft bar braceright asciitilde").split()
HIGH = ("Euro bullet quotesinglbase florin quotedblbase ellipsis dagger daggerdbl circumflex perthousand "
        "Scaron guilsinglleft OE bullet Zcaron bullet bullet quoteleft quoteright quotedblleft "
        "quotedblright bullet endash emdash tilde trademark scaron guilsinglright oe bullet zcaron "
        "Ydieresis space exclamdown cent sterling currency yen brokenbar section dieresis copyright "
        "ordfeminine guillemotleft logicalnot hyphen registered macron degree plusminus twosuperior "
        "threesuperior acute mu paragraph periodcentered cedilla onesuperior ordmasculine guillemotright "
        "onequarter onehalf threequarters questiondown Agrave Aacute Acircumflex Atilde Adieresis Aring "
        "AE Ccedilla Egrave Eacute Ecircumflex Edieresis Igrave Iacute Icircumflex Idieresis Eth Ntilde "
        "Ograve Oacute Ocircumflex Otilde Odieresis multiply Oslash Ugrave Uacute Ucircumflex Udieresis "
        "Yacute Thorn germandbls agrave aacute acircumflex atilde adieresis aring ae ccedilla egrave "
        "eacute ecircumflex edieresis igrave iacute icircumflex idieresis eth ntilde ograve oacute "
        "ocircumflex otilde odieresis divide oslash ugrave uacute ucircumflex udieresis yacute thorn "
        "ydieresis").split()
WINANSI = {32 + i: n for i, n in enumerate(ASCII)}
WINANSI.update({128 + i: n for i, n in enumerate(HIGH)})


def read_afm(name):
    # The files give no ascender or descender: the top of "d" and the foot of
    # "p" stand in, the font's box where the font has neither.
    by_code, by_name, boxes, bbox = {}, {}, {}, [0, 0, 0, 0]
    for line in open(URW + name + ".afm", encoding="latin-1"):
        if line.startswith("FontBBox"):
            bbox = [int(float(v)) for v in line.split()[1:5]]
        elif line.startswith("C "):
            fields = dict(f.strip().split(" ", 1) for f in line.split(";") if f.strip())
            wx, n, c = int(float(fields["WX"])), fields["N"], int(fields["C"])
            by_name[n] = wx
            boxes[n] = [int(float(v)) for v in fields["B"].split()]
            if 0 <= c < 256:
                by_code[c] = wx
    asc = boxes["d"][3] if "d" in boxes else bbox[3]
    desc = boxes["p"][1] if "p" in boxes else bbox[1]
    return by_code, by_name, asc, desc


out = ["// Written by make-standard-font-metrics.py from the URW base font metrics.",
       '#include "platform/quickpdf/StandardFontMetrics.h"', "", "namespace platform::quickpdf {", "",
       "const std::array<StandardFontMetrics, 14> kStandardFonts = {{"]
for base, urw in FONTS:
    by_code, by_name, asc, desc = read_afm(urw)
    symbolic = base in ("Symbol", "ZapfDingbats")
    widths = [by_code.get(c, 0) if symbolic else by_name.get(WINANSI.get(c, ""), 0) for c in range(256)]
    out.append('    {"%s", %s, %d, %d, {{' % (base, "true" if symbolic else "false", asc, desc))
    for i in range(0, 256, 16):
        out.append("        " + ", ".join(str(w) for w in widths[i:i + 16]) + ",")
    out.append("    }}},")
out += ["}};", "", "}  // namespace platform::quickpdf", ""]
sys.stdout.write("\n".join(out))
