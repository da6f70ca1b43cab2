#!/bin/sh
# Writes the seed corpus of the document fuzzer: page trees made with pikepdf,
# RC4-encrypted copies made with qpdf, and a few hand-written trees.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/document-corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
/usr/bin/python3 "$here/../engine/reader/tests/make_page_trees.py" "$work"
cp "$work/two_level.pdf" "$work/mixed_depth.pdf" "$out/"
qpdf --allow-weak-crypto --object-streams=disable --encrypt "" owner 40 -- \
    "$work/two_level.pdf" "$out/rc4-40.pdf"
qpdf --allow-weak-crypto --object-streams=disable --encrypt "" owner 128 --use-aes=n --print=none -- \
    "$work/mixed_depth.pdf" "$out/rc4-128.pdf"
# A tree whose Kids lead back to the root, and one without a table (rebuilt).
printf '%s\n' '%PDF-1.4' \
    '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
    '2 0 obj << /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 /MediaBox [0 0 612 792] >> endobj' \
    '3 0 obj << /Type /Page /Contents [4 0 R 4 0 R] >> endobj' \
    '4 0 obj << /Length 5 >> stream' '0 0 m' 'endstream endobj' \
    'trailer << /Root 1 0 R >>' '%%EOF' > "$out/cycle.pdf"
