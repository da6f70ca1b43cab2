# The drawing script the HTML pages call, which the conversion engine reads
# from its program folder: linked from the build like the programs themselves.
set -euo pipefail
program_dir="$QUORBIS_SYSTEM_DIR/TarnwellQuorbis"
built="$QUORBIS_BUILD/bin/kq_jsgraphics.js"
mkdir -p "$program_dir"
if [ -f "$built" ]; then
  ln -sfn "$built" "$program_dir/kq_jsgraphics.js"
elif [ -L "$program_dir/kq_jsgraphics.js" ] && [ ! -e "$program_dir/kq_jsgraphics.js" ]; then
  rm -f "$program_dir/kq_jsgraphics.js"
fi
