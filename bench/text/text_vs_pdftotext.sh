#!/usr/bin/env bash
# The engine's conversion variants beside their anchor tools on one folder of
# varied PDFs, file by file (side_by_side.py: one whole engine job per file,
# the anchor right after it on the same file): for each variant the summed
# time of each and their ratio, the median and 90th percentile of the
# per-file ratios, files over 1 s where the anchor needs under 0.1 s, and the
# peak memory; the generated 200-page document on a line of its own. The
# files the engine reads by OCR are reported apart, beside tesseract on the
# same pages drawn at 300 dpi (pdftotext reads no pictures). Then,
# for Text, how many of pdftotext's words the engine's text holds (recall)
# and how many of the engine's words pdftotext reads too (precision), per
# file below 90 % and over all files. Usage:
#   bench/text/text_vs_pdftotext.sh [BUILD_DIR] [PDF_FOLDER]
# VARIANTS (default Text) names the variants, comma-separated: Text, HTML
# (beside pdftohtml), WordFrames, WordSimple, WordStand, SearchablePDF,
# ExcelAuto. KEEP names a folder that keeps every result (two builds' results
# compare with diff -r); CSV names a file that gets every file's figures.
# Without PDF_FOLDER the script makes one: Ghostscript pages with many pages,
# many fonts, tables and images, plus the PDFs under testdata/.
# PDF_FOLDER "project" takes only the project's own PDFs: those under
# testdata/ and the text fixtures the engine tests write (the tests write
# them when QUORBIS_TEXT_FIXTURES names a folder; the script runs them),
# with the generated 200-page document.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
engine=$build/bin/pexmora
[ -x "$engine" ] || { echo "build pexmora first (ninja -C $build pexmora)"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keep=${KEEP:-$work/results}
fonts=(Helvetica Times-Roman Courier Helvetica-Bold Times-Italic Courier-Bold Helvetica-Oblique Times-Bold)
make_pdf() {  # name, PostScript body
  printf '<< /PageSize [612 792] >> setpagedevice\n%s' "$2" >"$work/$1.ps"
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$pdfs/$1.pdf" "$work/$1.ps" >/dev/null 2>&1
}
# Many pages of running text: 200 pages of 45 lines.
make_many_pages() {
  local body=""
  for p in $(seq 1 200); do
    for l in $(seq 0 44); do
      body+="/${fonts[$(( (p + l) % 8 ))]} findfont 10 scalefont setfont 60 $((740 - 15 * l)) moveto (Page $p line $l: the quick brown fox jumps over the lazy dog again) show
"
    done
    body+="showpage
"
  done
  make_pdf many-pages "$body"
}
pdfs=${2:-}
if [ "$pdfs" = project ]; then
  pdfs=$work/pdfs
  mkdir -p "$pdfs"
  make_many_pages
  find "$root/testdata" -name '*.pdf' -size -20M -print0 | while IFS= read -r -d '' f; do
    cp "$f" "$pdfs/testdata-$(echo "$f" | md5sum | cut -c1-8)-$(basename "$f")"
  done
  fixtures=$build/bin/engine_text_fidelity_tests
  if [ -x "$fixtures" ]; then
    QUORBIS_TEXT_FIXTURES=$pdfs "$fixtures" --gtest_filter='TextFidelity.*' >/dev/null 2>&1 || true
  fi
elif [ -z "$pdfs" ]; then
  pdfs=$work/pdfs
  mkdir -p "$pdfs"
  make_many_pages
  # Tables: numbers right-aligned in six columns.
  body=""
  for p in $(seq 1 40); do
    body+="/Helvetica findfont 9 scalefont setfont
"
    for r in $(seq 0 50); do
      for c in $(seq 0 5); do
        body+="($((r * 137 + c * 71 + p)).$((r % 10))0) dup stringwidth pop $((130 + 85 * c)) exch sub $((750 - 14 * r)) moveto show
"
      done
    done
    body+="showpage
"
  done
  make_pdf tables "$body"
  # Images with captions.
  body=""
  for p in $(seq 1 20); do
    body+="gsave 72 400 translate 300 300 scale 64 64 8 [64 0 0 64 0 0] {<$(head -c 4096 /dev/urandom | od -An -tx1 -v | tr -d ' \n')>} image grestore
/Times-Roman findfont 12 scalefont setfont 72 380 moveto (Figure $p: random grey noise) show showpage
"
  done
  make_pdf images "$body"
  # Many fonts and sizes on one page each.
  for n in $(seq 1 30); do
    body=""
    for l in $(seq 0 40); do
      body+="/${fonts[$(( l % 8 ))]} findfont $(( 8 + l % 9 )) scalefont setfont 50 $((760 - 18 * l)) moveto (Short document $n, line $l, size $(( 8 + l % 9 ))) show
"
    done
    make_pdf "fonts-$n" "${body}showpage
"
  done
  find "$root/testdata" -name '*.pdf' -size -20M -print0 | while IFS= read -r -d '' f; do
    cp "$f" "$pdfs/testdata-$(echo "$f" | md5sum | cut -c1-8)-$(basename "$f")"
  done
fi
mapfile -t files < <(find "$pdfs" -maxdepth 1 -name '*.pdf' | sort)
echo "files: ${#files[@]} in $pdfs"
large=()
[ -f "$pdfs/many-pages.pdf" ] && large=(--large "$pdfs/many-pages.pdf")
python3 "$root/bench/text/side_by_side.py" --engine "$engine" --variants "${VARIANTS:-Text}" --keep "$keep" ${CSV:+--csv "$CSV"} \
  "${large[@]}" "${files[@]}"
[ -d "$keep/Text" ] || exit 0

# Words: what either tool reads, split at white space, compared as multisets
# per file. A file where pdftotext reads no word counts in neither figure.
# pdftotext's words come from its reading mode without -layout, which joins
# letters that letter spacing or kerning set apart (as the engine does);
# -layout cuts such words into letters.
mkdir -p "$work/words"
for f in "${files[@]}"; do
  pdftotext "$f" "$work/words/$(basename "$f" .pdf).txt" 2>/dev/null || true
done
python3 - "$keep/Text" "$work/words" "${files[@]}" <<'PY'
import collections, os, sys
engine, poppler, files = sys.argv[1], sys.argv[2], sys.argv[3:]
def words(path):
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            return collections.Counter(f.read().lstrip('\ufeff').split())
    except OSError:
        return collections.Counter()
total_ref = total_got = total_common = 0
recalls = []
low = []
for pdf in files:
    stem = os.path.splitext(os.path.basename(pdf))[0]
    ref = words(os.path.join(poppler, stem + '.txt'))
    got = words(os.path.join(engine, stem + '.txt'))
    n_ref, n_got = sum(ref.values()), sum(got.values())
    if n_ref == 0:
        continue
    common = sum((ref & got).values())
    total_ref += n_ref; total_got += n_got; total_common += common
    recall = common / n_ref
    precision = common / n_got if n_got else 0.0
    recalls.append(recall)
    if recall < 0.9 or precision < 0.9:
        low.append((recall, precision, stem))
for recall, precision, stem in sorted(low):
    print(f"  below 90 %: recall {100 * recall:5.1f} %  precision {100 * precision:5.1f} %  {stem}")
if recalls:
    recalls.sort()
    median = recalls[len(recalls) // 2]
    print(f"files with text: {len(recalls)}; below 90 %: {len(low)}")
    print(f"word recall: mean {100 * sum(recalls) / len(recalls):.1f} %, median {100 * median:.1f} %, "
          f"all words {100 * total_common / total_ref:.1f} %")
    print(f"word precision: all words {100 * total_common / max(total_got, 1):.1f} %")
PY
