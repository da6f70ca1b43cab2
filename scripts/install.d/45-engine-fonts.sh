# The ZapfDingbats program the conversion engine reads from its program
# folder, linked from the build like the programs themselves.
set -euo pipefail
program_dir="$QUORBIS_SYSTEM_DIR/TarnwellQuorbis"
built="$QUORBIS_BUILD/bin/ZAPFDING.TTF"
mkdir -p "$program_dir"
if [ -f "$built" ]; then
  ln -sfn "$built" "$program_dir/ZAPFDING.TTF"
elif [ -L "$program_dir/ZAPFDING.TTF" ] && [ ! -e "$program_dir/ZAPFDING.TTF" ]; then
  rm -f "$program_dir/ZAPFDING.TTF"
fi
