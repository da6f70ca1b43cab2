# The virtual PDF printer in the machine's CUPS: the set-up program of the
# build's printer folder installs the port monitor, its port, the driver, the
# printer with its CUPS queue and the job processor for this system folder.
# It needs root and a running CUPS scheduler; without them the server still
# starts, and this step says why the printer is missing.
set -uo pipefail
setup="$QUORBIS_BUILD/printer-setup/Prinstal"
if [ ! -x "$setup" ]; then
  echo "printer: not installed: $setup is not built"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "printer: not installed into CUPS: that needs root (run scripts/run as root to add the \"Brevane PDF\" printer)"
  exit 0
fi
if ! cupsctl >/dev/null 2>&1; then
  echo "printer: not installed into CUPS: no CUPS scheduler answers (start cupsd, then run scripts/run again)"
  exit 0
fi
if "$setup"; then
  echo "printer: \"Brevane PDF\" installed as CUPS queue Brevane_PDF"
else
  echo "printer: the set-up program failed (its message is above); the server starts without the printer"
fi
exit 0
