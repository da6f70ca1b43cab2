#!/bin/sh
# Writes the font fixtures with Ghostscript's PDF writer:
#  truetype-subset.pdf  "Hello TrueType" in an embedded DejaVu Sans subset
#                       (a symbolic TrueType font with (1,0) and (3,0) maps)
#  type3-dvips.pdf      "HiH" in a Type 3 bitmap font drawn the way dvips
#                       draws TeX's fonts: y-down FontMatrix, imagemask glyphs
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/truetype.ps" <<'PS'
%!PS
(/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf) (r) file .loadfont
/DejaVuSans findfont 12 scalefont setfont
72 700 moveto (Hello TrueType) show
showpage
PS

cat > "$work/type3.ps" <<'PS'
%!PS
/TeXBitmap 10 dict dup begin
  /FontType 3 def
  /FontMatrix [1 0 0 -1 0 0] def
  /FontBBox [0 -8 8 0] def
  /Encoding 256 array def
  0 1 255 { Encoding exch /.notdef put } for
  Encoding 72 /H put
  Encoding 105 /i put
  /Glyphs 2 dict def
  Glyphs /H <C3C3C3FFFFC3C3C3> put
  Glyphs /i <18180038181818FF> put
  /BuildChar {
    exch begin
      9 0 0 -8 8 0 setcachedevice
      Encoding exch get Glyphs exch get
      8 8 true [1 0 0 1 0 8] 5 -1 roll 1 array astore cvx imagemask
    end
  } def
end definefont pop
/TeXBitmap findfont 12 scalefont setfont
72 700 moveto (HiH) show
showpage
PS

for name in truetype type3; do
  gs -q -dNOPAUSE -dBATCH -dNOSAFER -sDEVICE=pdfwrite -dCompatibilityLevel=1.4 \
     -sOutputFile="$work/$name.pdf" "$work/$name.ps"
done
mv "$work/truetype.pdf" truetype-subset.pdf
mv "$work/type3.pdf" type3-dvips.pdf
