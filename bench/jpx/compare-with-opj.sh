#!/usr/bin/env bash
# Makes a few 2048x1536 JPEG 2000 pictures with opj_compress (lossless 5/3 RGB,
# lossy 9/7 RGB, lossy grey with tiles and layers), then times the engine's
# decoder (bench_jpx_decoder) and opj_decompress on each.
# Usage: bench/jpx/compare-with-opj.sh [BUILD_DIR]  (a build with -DQUORBIS_BENCH=ON)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build-bench}
BENCH=$BUILD/bin/bench_jpx_decoder
[ -x "$BENCH" ] || { echo "build $BENCH first (cmake -DQUORBIS_BENCH=ON)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PYEOF'
import math, sys
out = sys.argv[1]
w, h = 2048, 1536
rows = []
for c in range(3):
    plane = bytearray(w * h)
    for y in range(h):
        for x in range(w):
            plane[y * w + x] = int(128 + 90 * math.sin(x / 37.0) * math.cos(y / 23.0) * (c + 1) / 3 + ((x * (c + 1) + y) & 63)) & 255
    rows.append(plane)
open(out + "/rgb.raw", "wb").write(bytes(rows[0] + rows[1] + rows[2]))
open(out + "/grey.raw", "wb").write(bytes(rows[0]))
PYEOF
opj_compress -i "$work/rgb.raw" -F 2048,1536,3,8,u -o "$work/rgb-53.j2k" >/dev/null
opj_compress -i "$work/rgb.raw" -F 2048,1536,3,8,u -o "$work/rgb-97.j2k" -I -r 20 >/dev/null
opj_compress -i "$work/grey.raw" -F 2048,1536,1,8,u -o "$work/grey-97-tiles.j2k" -I -r 40,10 -t 512,512 -p RPCL >/dev/null
files=""
for f in "$work"/*.j2k; do files="$files:$f"; done
QUORBIS_JPX_BENCH_FILES=$files "$BENCH" --benchmark_min_time=1
echo
echo "opj_decompress, mean of 5 runs (whole program, one thread):"
for f in "$work"/*.j2k; do
  start=$(date +%s.%N)
  for _ in 1 2 3 4 5; do opj_decompress -threads 1 -i "$f" -o "$work/out.raw" >/dev/null 2>&1; done
  end=$(date +%s.%N)
  printf '%-20s %8.1f ms\n' "$(basename "$f")" "$(echo "($end - $start) * 200" | bc -l)"
done
