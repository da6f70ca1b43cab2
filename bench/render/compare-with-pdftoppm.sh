#!/usr/bin/env bash
# Draws every page of every PDF in a folder with the engine's renderer
# (pexmora_rendercheck) and with pdftoppm at the same resolution, and prints
# per page the share of pixels whose colour differs clearly (any channel by
# more than 64 of 255). Exits 1 when a page differs in more than TOLERANCE
# per cent of its pixels (or cannot be drawn), 0 otherwise.
#   compare-with-pdftoppm.sh [folder] [pexmora_rendercheck] [dpi] [tolerance]
# Defaults: testdata/render, build/bin/pexmora_rendercheck, 64 (the engine's
# resolution), 5 per cent (anti-aliased edges and image sample
# edges may fall a pixel apart). Pictures are kept in $KEEP when it is set.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DIR=${1:-$ROOT/testdata/render}
CHECK=${2:-$ROOT/build/bin/pexmora_rendercheck}
DPI=${3:-64}
TOLERANCE=${4:-5}
PYTHON=/usr/bin/python3
[ -x "$CHECK" ] || { echo "no pexmora_rendercheck at $CHECK (build target pexmora_rendercheck)"; exit 2; }
command -v pdftoppm >/dev/null || { echo "pdftoppm is needed (poppler-utils)"; exit 2; }
WORK=${KEEP:-$(mktemp -d)}
mkdir -p "$WORK"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$WORK"' EXIT

status=0
printf '%-28s %5s %9s %s\n' file page differ% sizes
for pdf in "$DIR"/*.pdf; do
  name=$(basename "$pdf" .pdf)
  pages=$("$CHECK" "$pdf" 0 /dev/null | sed -n 's/^Pages: //p')
  for ((p = 1; p <= ${pages:-0}; p++)); do
    ours="$WORK/$name-$p-ours.ppm"
    theirs="$WORK/$name-$p-pdftoppm"
    if ! "$CHECK" "$pdf" "$p" "$ours" "$DPI" >/dev/null 2>&1; then
      printf '%-28s %5d %9s\n' "$name" "$p" "failed"
      status=1
      continue
    fi
    pdftoppm -r "$DPI" -f "$p" -l "$p" -singlefile "$pdf" "$theirs" 2>/dev/null
    read -r share sizes < <("$PYTHON" "$(dirname "$0")/compare-ppm.py" "$ours" "$theirs.ppm")
    printf '%-28s %5d %9s %s\n' "$name" "$p" "$share" "$sizes"
    if "$PYTHON" -c "import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) else 1)" "$share" "$TOLERANCE"; then
      :
    else
      status=1
    fi
  done
done
exit $status
