# The programs the server starts from its program folder: the conversion
# engine and the watchdog, linked from the build on every run so the
# installation always runs the programs just built.
set -euo pipefail
program_dir="$QUORBIS_SYSTEM_DIR/TarnwellQuorbis"
mkdir -p "$program_dir"
for program in pexmora lumaro; do
  built="$QUORBIS_BUILD/bin/$program"
  if [ -x "$built" ]; then
    ln -sfn "$built" "$program_dir/$program"
  elif [ -L "$program_dir/$program" ] && [ ! -e "$program_dir/$program" ]; then
    # A link left from an earlier build that no longer has the program.
    rm -f "$program_dir/$program"
  fi
done
