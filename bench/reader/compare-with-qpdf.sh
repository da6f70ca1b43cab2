#!/usr/bin/env bash
# Runs the reader benchmark beside qpdf on the same PDFs, one process per file
# for each, and prints the summed wall time, the time ratios and the largest
# peak memory (resident set). Two qpdf runs are shown:
#   check  - `qpdf --check`, which does not inflate the stream data;
#   decode - a rewrite to /dev/null that decodes every stream it can, the same
#            work the reader benchmark does.
#   compare-with-qpdf.sh <folder of PDFs> [reader_bench binary]
set -euo pipefail
DIR=${1:?usage: compare-with-qpdf.sh <folder> [reader_bench]}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BENCH=${2:-$ROOT/build/release/bin/reader_bench}
[ -x "$BENCH" ] || { echo "no reader_bench at $BENCH (build target reader_bench)"; exit 1; }
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "/usr/bin/time is needed for the memory figures"; exit 1; }

measure() {  # prints "seconds kilobytes" for one command
  local log
  log=$(mktemp)
  "$TIME" -f "%e %M" -o "$log" "$@" >/dev/null 2>&1 || true
  tail -1 "$log"
  rm -f "$log"
}

ratio() { echo "scale=3; $1 / $2" | bc -l; }

printf '%-22s %9s %9s %9s %11s %11s %11s\n' file reader_s check_s decode_s reader_KiB check_KiB decode_KiB
tr=0 tc=0 td=0 pr=0 pc=0 pd=0
for pdf in "$DIR"/*.pdf; do
  read -r rs rk < <(measure "$BENCH" "$pdf")
  read -r cs ck < <(measure qpdf --check "$pdf")
  read -r ds dk < <(measure qpdf --decode-level=generalized --stream-data=uncompress --object-streams=disable \
                      "$pdf" /dev/null)
  printf '%-22s %9s %9s %9s %11s %11s %11s\n' "$(basename "$pdf")" "$rs" "$cs" "$ds" "$rk" "$ck" "$dk"
  tr=$(echo "$tr + $rs" | bc -l); tc=$(echo "$tc + $cs" | bc -l); td=$(echo "$td + $ds" | bc -l)
  [ "$rk" -gt "$pr" ] && pr=$rk
  [ "$ck" -gt "$pc" ] && pc=$ck
  [ "$dk" -gt "$pd" ] && pd=$dk
done
echo "total time: reader ${tr}s, qpdf --check ${tc}s, qpdf decode ${td}s"
echo "ratio reader/qpdf --check $(ratio "$tr" "$tc"), reader/qpdf decode $(ratio "$tr" "$td")"
echo "largest peak RSS: reader ${pr} KiB, qpdf --check ${pc} KiB, qpdf decode ${pd} KiB"
