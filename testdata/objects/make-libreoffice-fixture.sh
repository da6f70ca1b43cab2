#!/usr/bin/env bash
# Makes libreoffice.pdf from libreoffice.fodt with LibreOffice (headless). The PDF is
# committed so the tests need no LibreOffice; run this again only to renew it.
set -euo pipefail
cd "$(dirname "$0")"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
soffice --headless --norestore "-env:UserInstallation=file://$profile" \
  --convert-to pdf --outdir . libreoffice.fodt >/dev/null
qpdf --check libreoffice.pdf >/dev/null
