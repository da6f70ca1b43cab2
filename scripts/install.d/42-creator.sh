# The creator program the server starts for every document that is not a
# PDF: makrell, linked from the build on every run like the other programs.
# It prints into the virtual printer's CUPS queue, in the scheduler the
# server's environment names (CUPS_SERVER, set by scripts/run for the
# installation's own scheduler); until that printer is installed it fails
# each document at once with the reason in the server's output.
set -euo pipefail
program_dir="$QUORBIS_SYSTEM_DIR/TarnwellQuorbis"
mkdir -p "$program_dir"
built="$QUORBIS_BUILD/bin/makrell"
if [ -x "$built" ]; then
  ln -sfn "$built" "$program_dir/makrell"
elif [ -L "$program_dir/makrell" ] && [ ! -e "$program_dir/makrell" ]; then
  # A link left from an earlier build that no longer has the program.
  rm -f "$program_dir/makrell"
fi
