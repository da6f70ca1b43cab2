#!/usr/bin/env bash
# Makes the seed corpus of the PDF lexer fuzzer: small object texts written
# here, and tiny PDFs drawn by Ghostscript and rewritten by qpdf in its
# uncompressed form so the fuzzer starts from real object syntax.
# Usage: testdata/make-lexer-corpus.sh [output folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/lexer-corpus}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seed() {  # name, bytes (printf format)
  printf "$2" >"$out/$1"
}

seed numbers.txt '3 -.5 +17 1.5.2 612.5 - true false null 0 R\n'
seed references.txt '[1 0 R 2 0 R 3] <</A 1 0 R /B [4 0 R]>> 12 0 obj 5 0 Rx\n'
seed strings.txt '(a\\053b) (\\0612) (a\\qb) (p(q)r) (x\\\r\ny) (\\7\\77\\777) (\376\377\000A\000B)\n'
seed hex.txt '<41 42 5> <4 1 4\n2> <> <6G> <FEFF0041>\n'
seed names.txt '/A#20B / /A#2 /A# /#41#42 /Name/Other/Lime(abc)\n'
seed nested.txt '[1 [2 [3 <</K [4 0 R (s)] /D <</E null>>>>]]] ] >> ) } {\n'
seed cmap.txt '/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CIDSystemInfo << /Registry (Adobe) def /Ordering (UCS) def /Supplement 0 def >> def\n1 begincodespacerange <0000> <FFFF> endcodespacerange\nendcmap\n'
seed content.txt 'BT /F1 12 Tf 72 720 Td (Hello) Tj [(W) 120 (orld)] TJ ET\nq 1 0 0 1 0 0 cm 0 0 m 10 10 l S Q %% comment\n'
seed lookahead-off.txt '!12 0 R [1 2 R] << /A 3 0 R >>\n'

cat >"$work/hand.pdf" <<'PDF'
%PDF-1.4
1 0 obj
<< /Type /Catalog /Pages 2 0 R /Names [(a\(b\)) <00ff> /N#23ame] >>
endobj
2 0 obj
<< /Type /Pages /Kids [3 0 R] /Count 1 >>
endobj
3 0 obj
<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792.5] /Contents 4 0 R >>
endobj
4 0 obj
<< /Length 34 >>
stream
BT /F1 12 Tf 72 720 Td (Hi) Tj ET
endstream
endobj
trailer
<< /Root 1 0 R /Size 5 >>
%%EOF
PDF
cp "$work/hand.pdf" "$out/hand.pdf"

if command -v qpdf >/dev/null; then
  # No cross-reference table on purpose: qpdf rebuilds it (exit code 3, warnings).
  qpdf --qdf --object-streams=disable "$work/hand.pdf" "$out/hand-qdf.pdf" 2>/dev/null || [ $? -eq 3 ]
fi
if command -v gs >/dev/null && command -v qpdf >/dev/null; then
  cat >"$work/page.ps" <<'PS'
/Helvetica findfont 14 scalefont setfont
72 720 moveto (Hello \(lexer\) world) show
72 700 moveto (Second line 123.45) show
newpath 72 650 moveto 300 650 lineto 300 600 lineto closepath 0.2 0.4 0.6 setrgbcolor fill
showpage
PS
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dEmbedAllFonts=false \
     -sOutputFile="$work/gs.pdf" "$work/page.ps"
  qpdf --qdf --object-streams=disable "$work/gs.pdf" "$out/ghostscript-qdf.pdf"
fi
echo "seed corpus in $out"
