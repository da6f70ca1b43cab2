# The virtual PDF printer: the set-up program of the build's printer folder
# installs the port monitor, its port, the driver, the printer with its CUPS
# queue and the job processor for this system folder, into the scheduler
# scripts/run chose (QUORBIS_PRINTER_SCHEDULER): "private", this
# installation's own scheduler (CUPS_SERVER, CUPS_SERVERBIN point at it), or
# "machine", the machine's (then as root, which also puts the backend's
# monitor and job processor into its root-only folder). Without one the
# server still starts, and this step says why the printer is missing.
set -uo pipefail
setup="$QUORBIS_BUILD/printer-setup/Prinstal"
if [ ! -x "$setup" ]; then
  echo "printer: not installed: $setup is not built"
  exit 0
fi
case "${QUORBIS_PRINTER_SCHEDULER:-machine}" in
  private)
    where="this installation's CUPS scheduler ($CUPS_SERVER)"
    ;;
  machine)
    where="the machine's CUPS"
    if [ "$(id -u)" -ne 0 ]; then
      echo "printer: not installed into CUPS: that needs root (run scripts/run as root to add the \"Brevane PDF\" printer)"
      exit 0
    fi
    if ! timeout 20 cupsctl >/dev/null 2>&1; then
      echo "printer: not installed into CUPS: no CUPS scheduler answers (start cupsd, then run scripts/run again)"
      exit 0
    fi
    ;;
  *)
    echo "printer: not installed: no CUPS scheduler serves this installation"
    exit 0
    ;;
esac
if "$setup"; then
  echo "printer: \"Brevane PDF\" installed as CUPS queue Brevane_PDF in $where"
else
  echo "printer: the set-up program failed (its message is above); the server starts without the printer"
fi
exit 0
