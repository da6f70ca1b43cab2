#!/usr/bin/python3
"""The SearchablePDF variant beside ocrmypdf on the same image-only PDFs.

Both make a searchable copy of each scanned document; the script prints, for
each side, the seconds per page (wall time over all documents) and the word
recall of its result against the text the scans were made from (the share of
the known words, counted with their repeats, that pdftotext finds in the
result). ocrmypdf runs on one core with its optimisation off and PDF output,
so it needs no network or further tools; the engine is one process per job
as the server starts it.

The scans are made here: pages of known words set by Ghostscript, then
rasterised at 300 dpi into image-only PDFs by Ghostscript's pdfimage8 device.

Usage: bench/searchable/compare-with-ocrmypdf.py [BUILD_DIR] [--documents N] [--pages N]
"""

import argparse
import collections
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

VOCABULARY = (
    "invoice total amount customer account payment order delivery address number date reference "
    "balance quantity price discount shipping tax summary contract service period report annual "
    "quarter revenue expense budget project manager office department product warehouse supplier "
    "schedule meeting minutes agenda approval signature document section paragraph chapter figure"
).split()


def words_of(text):
    return re.findall(r"[A-Za-z0-9]+", text.lower())


def page_lines(rng):
    """Lines of one page: (y, text) with 30 lines of 6 to 9 words."""
    lines = []
    for k in range(30):
        count = rng.randint(6, 9)
        words = [rng.choice(VOCABULARY) for _ in range(count)]
        if rng.random() < 0.3:
            words.append(str(rng.randint(10, 99999)))
        lines.append((740 - 22 * k, " ".join(words)))
    return lines


def make_scan(folder, name, pages, rng):
    """An image-only PDF of `pages` pages; returns its path and its known words."""
    fonts = ["Helvetica", "Times-Roman", "Courier"]
    ps = ["<< /PageSize [612 792] >> setpagedevice"]
    known = []
    for p in range(pages):
        ps.append("/%s findfont 11 scalefont setfont" % fonts[p % len(fonts)])
        for y, text in page_lines(rng):
            ps.append("60 %d moveto (%s) show" % (y, text))
            known.extend(words_of(text))
        ps.append("showpage")
    source = os.path.join(folder, name + ".ps")
    with open(source, "w") as f:
        f.write("\n".join(ps) + "\n")
    text_pdf = os.path.join(folder, name + "-text.pdf")
    scan = os.path.join(folder, name + ".pdf")
    gs = ["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH"]
    subprocess.run(gs + ["-sDEVICE=pdfwrite", "-sOutputFile=" + text_pdf, source], check=True)
    subprocess.run(gs + ["-sDEVICE=pdfimage8", "-r300", "-sOutputFile=" + scan, text_pdf], check=True)
    return scan, known


def recall(result, known):
    """Share of the known words (with repeats) that pdftotext finds in result."""
    if not os.path.exists(result):
        return 0.0, 0
    text = subprocess.run(["pdftotext", result, "-"], capture_output=True, text=True).stdout
    found = collections.Counter(words_of(text))
    wanted = collections.Counter(known)
    hits = sum(min(n, found[w]) for w, n in wanted.items())
    return hits / max(1, len(known)), hits


def run_engine(engine, work, scan, name):
    """One SearchablePDF job through the engine; the result's path or None."""
    job = os.path.join(work, "job-" + name)
    folders = {k: os.path.join(job, k) for k in ("in", "out", "logs", "failed", "processed", "system")}
    for path in folders.values():
        os.makedirs(path, exist_ok=True)
    source = os.path.join(folders["in"], name + ".pdf")
    shutil.copyfile(scan, source)
    ticket = os.path.join(folders["in"], name + ".tik")
    with open(ticket, "w") as f:
        f.write('<?xml version="1.0"?>\n<Quorbis><Parameters>'
                "<ConversionVariant>SearchablePDF</ConversionVariant></Parameters></Quorbis>\n")
    items = [source, folders["out"], name, "", "0", folders["logs"], folders["failed"], "127.0.0.1", "",
             "quorbis@example.test", "Your converted file", folders["processed"], ticket, "", "processed", "", "",
             "25"]
    env = dict(os.environ, QUORBIS_SYSTEM_DIR=folders["system"])
    subprocess.run([engine] + items, input=b"", env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result = os.path.join(folders["out"], name + "_searchable.pdf")
    return result if os.path.exists(result) else None


def run_ocrmypdf(work, scan, name):
    result = os.path.join(work, name + "-ocrmypdf.pdf")
    subprocess.run(["ocrmypdf", "--output-type", "pdf", "--optimize", "0", "--jobs", "1", "--quiet", scan, result],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return result if os.path.exists(result) else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--documents", type=int, default=3)
    parser.add_argument("--pages", type=int, default=3)
    args = parser.parse_args()
    engine = os.path.join(args.build, "bin", "pexmora")
    if not os.access(engine, os.X_OK):
        sys.exit("build pexmora first (ninja -C %s pexmora)" % args.build)
    for tool in ("gs", "pdftotext", "ocrmypdf"):
        if shutil.which(tool) is None:
            sys.exit("%s is not installed" % tool)

    rng = random.Random(4711)
    with tempfile.TemporaryDirectory(prefix="searchable-bench-") as work:
        scans = [make_scan(work, "doc%d" % d, args.pages, rng) for d in range(args.documents)]
        pages = args.documents * args.pages
        known_total = sum(len(known) for _, known in scans)
        print("%d image-only documents, %d pages, %d known words" % (args.documents, pages, known_total))
        print("%-10s %9s %9s %8s %9s %7s" % ("side", "results", "seconds", "s/page", "words", "recall"))
        for side, run in (("engine", lambda scan, name: run_engine(engine, work, scan, name)),
                          ("ocrmypdf", lambda scan, name: run_ocrmypdf(work, scan, name))):
            seconds = 0.0
            made = 0
            hits = 0
            for d, (scan, known) in enumerate(scans):
                started = time.monotonic()
                result = run(scan, "doc%d" % d)
                seconds += time.monotonic() - started
                made += result is not None
                hits += recall(result, known)[1] if result else 0
            print("%-10s %5d/%-3d %9.2f %8.3f %9d %6.1f%%" %
                  (side, made, args.documents, seconds, seconds / max(1, pages), hits,
                   100.0 * hits / max(1, known_total)))


if __name__ == "__main__":
    main()
