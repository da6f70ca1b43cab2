# The system folder with the program folder inside it. It is the
# installation's account's alone: it holds the database, the announcements
# between the server and the job processor (win.ini), the registry and the
# configuration with its mail password. The programs of the installation
# that read it run as that account (the private scheduler's backend and job
# processor; the machine's backend takes on the printing user, for the
# installation's own jobs this account).
set -euo pipefail
mkdir -p "$QUORBIS_SYSTEM_DIR/TarnwellQuorbis"
chmod 0700 "$QUORBIS_SYSTEM_DIR"
[ -f "$QUORBIS_SYSTEM_DIR/win.ini" ] || : >"$QUORBIS_SYSTEM_DIR/win.ini"
chmod 0600 "$QUORBIS_SYSTEM_DIR/win.ini"
