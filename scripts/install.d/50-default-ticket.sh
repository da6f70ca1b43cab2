# The engine's default job ticket: a watch folder without a ticket of its own
# converts with it. Written on the first start only, so an edited one stays.
set -euo pipefail
program_dir="$QUORBIS_SYSTEM_DIR/TarnwellQuorbis"
mkdir -p "$program_dir"
[ -e "$program_dir/default.tik" ] && exit 0
install -m 0600 "$QUORBIS_ROOT/data/tickets/default.tik" "$program_dir/default.tik"
echo "Default job ticket (Text conversion) written to $program_dir/default.tik"
