# The system folder with the program folder inside it.
set -euo pipefail
mkdir -p "$QUORBIS_SYSTEM_DIR/TarnwellQuorbis"
[ -f "$QUORBIS_SYSTEM_DIR/win.ini" ] || : >"$QUORBIS_SYSTEM_DIR/win.ini"
