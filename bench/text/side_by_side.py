#!/usr/bin/env python3
"""The engine's conversion variants beside their anchor tools, file by file.

Each file is converted by the engine (one whole job of the pexmora program,
as the server starts it) and right after by the anchor tool of the variant
(pdftotext -layout for Text, pdftohtml for HTML), so machine load hits both
alike. Per variant the report gives the summed time of each and their ratio,
the median and 90th percentile of the per-file ratios, the files the engine
takes over 1 s where the anchor needs under 0.1 s, and the peak memory
(maximum resident set size) of the largest single run. Variants without an
anchor are reported with their own times.

  side_by_side.py --engine build/dev/bin/pexmora [--variants Text,HTML]
                  [--keep DIR] [--large FILE.pdf] FILE.pdf...

--keep copies every result into DIR/<variant>/ and the anchor's into
DIR/<variant>-anchor/ (to compare two builds' results, or the words of the
engine and the anchor); --large names a file that is also reported
on its own line (the generated many-page document); --csv appends the
figures of every file (variant, file, engine seconds, kB, exit code, anchor
seconds, kB, whether the engine read the file by OCR).

Files the engine reads by OCR (it loaded its OCR module for them) are
reported apart: pdftotext and pdftohtml read no text from pictures, so their
anchor is recognition itself, pdftoppm's 300 dpi grey pages read by the
tesseract program (every page, where the engine reads only the pages of
pictures).
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Variant, result suffix, anchor command (input, output) or None.
VARIANTS = {
    'Text': ('.txt', lambda pdf, out: ['pdftotext', '-layout', pdf, out + '.txt']),
    'HTML': ('.html', lambda pdf, out: ['pdftohtml', '-q', '-noframes', pdf, out + '.html']),
    'WordFrames': ('_F.rtf', None),
    'WordSimple': ('_S.rtf', None),
    'WordStand': ('_N.rtf', None),
    'SearchablePDF': ('_searchable.pdf', None),
    'ExcelAuto': ('.xls', None),
}


def ocr_anchor(pdf, out):
    """pdftoppm's 300 dpi grey pages, each read by tesseract, the text into out.txt."""
    script = ('pdftoppm -r 300 -gray "$1" "$2-page" && for page in "$2"-page*.pgm; do '
              'tesseract "$page" "${page%.pgm}" -l eng quiet || exit; done; cat "$2"-page*.txt > "$2.txt"; '
              'rm -f "$2"-page*')
    return ['sh', '-c', script, 'sh', pdf, out]


def read_by_ocr(debug_prefix):
    """Whether the engine run that wrote the loader's log at debug_prefix loaded its OCR module."""
    found = False
    for path in glob.glob(debug_prefix + '.*'):
        with open(path, errors='replace') as log:
            found = found or 'libquorbis_ocr' in log.read()
        os.remove(path)
    return found


def timed(argv, env=None, cwd=None):
    """Runs argv; returns (seconds, peak kB, exit status).

    The peak comes from GNU time, which starts argv itself: a process forked
    from this Python one would count Python's own size as its least peak.
    """
    with tempfile.NamedTemporaryFile(mode='r', suffix='.peak') as peak:
        start = time.perf_counter()
        proc = subprocess.Popen(['/usr/bin/time', '-q', '-f', '%M', '-o', peak.name] + argv,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env, cwd=cwd)
        _, status, _ = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        lines = peak.read().split()
    return seconds, int(lines[-1]) if lines and lines[-1].isdigit() else 0, proc.returncode


class Job:
    """The folders of one engine job, made afresh for every run."""

    def __init__(self, root):
        self.root = root
        self.folders = {}
        for name in ('in', 'out', 'logs', 'failed', 'processed', 'system/TarnwellQuorbis'):
            self.folders[name] = os.path.join(root, name)

    def reset(self):
        shutil.rmtree(self.root, ignore_errors=True)
        for path in self.folders.values():
            os.makedirs(path)
        # The files an installation puts beside the engine.
        data = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'data')
        for name in ('kq_jsgraphics.js', 'tickets/default.tik'):
            shutil.copy(os.path.join(data, name), self.folders['system/TarnwellQuorbis'])

    def prepare(self, pdf, variant):
        """Empties the folders and puts a copy of pdf and a ticket for variant in; returns both paths."""
        self.reset()
        copy = os.path.join(self.folders['in'], 'job.pdf')
        shutil.copyfile(pdf, copy)
        ticket = os.path.join(self.folders['in'], 'job.tik')
        with open(ticket, 'w') as t:
            t.write('<?xml version="1.0"?>\n<Quorbis><Parameters><ConversionVariant>%s'
                    '</ConversionVariant></Parameters></Quorbis>\n' % variant)
        return copy, ticket

    def items(self, pdf, ticket):
        f = self.folders
        return [pdf, f['out'], 'job', '', '0', f['logs'], f['failed'], '127.0.0.1', '', 'bench@example.test',
                'bench', f['processed'], ticket, '', 'out', '', '', '25']


def percentile(values, share):
    ordered = sorted(values)
    if not ordered:
        return 0.0
    k = min(len(ordered) - 1, max(0, int(round(share * (len(ordered) - 1)))))
    return ordered[k]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--engine', required=True)
    parser.add_argument('--variants', default='Text')
    parser.add_argument('--keep')
    parser.add_argument('--large')
    parser.add_argument('--csv', help='appends one line per file and variant')
    parser.add_argument('files', nargs='+')
    args = parser.parse_args()
    engine = os.path.abspath(args.engine)
    work = tempfile.mkdtemp(prefix='side-by-side-')
    job = Job(os.path.join(work, 'job'))
    anchor_dir = os.path.join(work, 'anchor')
    os.makedirs(anchor_dir)
    env = dict(os.environ, QUORBIS_SYSTEM_DIR=job.folders['system/TarnwellQuorbis'].rsplit('/', 1)[0],
               OMP_THREAD_LIMIT='1')
    try:
        for variant in args.variants.split(','):
            suffix, anchor = VARIANTS[variant]
            rows = []
            for pdf in args.files:
                stem = os.path.splitext(os.path.basename(pdf))[0]
                copy, ticket = job.prepare(pdf, variant)
                # The loader names every library it opens in a file of its own:
                # the OCR module is opened when the first page is recognised.
                debug = os.path.join(work, 'loader')
                e_secs, e_kb, e_code = timed([engine] + job.items(copy, ticket),
                                             env=dict(env, LD_DEBUG='files', LD_DEBUG_OUTPUT=debug))
                ocr = read_by_ocr(debug)
                if args.keep:
                    # The result and what the engine put beside it (pictures).
                    kept = os.path.join(args.keep, variant)
                    os.makedirs(kept, exist_ok=True)
                    for folder, _, names in os.walk(job.folders['out']):
                        for name in names:
                            path = os.path.join(folder, name)
                            relative = os.path.relpath(path, job.folders['out'])
                            if relative != 'job.pdf':
                                shutil.copyfile(path, os.path.join(kept, stem + relative[3:].replace('/', '__')))
                a_secs = a_kb = None
                if anchor is not None:
                    anchor_of_file = ocr_anchor if ocr else anchor
                    a_secs, a_kb, _ = timed(anchor_of_file(pdf, os.path.join(anchor_dir, stem)),
                                            env=dict(os.environ, OMP_THREAD_LIMIT='1'))
                    theirs = os.path.join(anchor_dir, stem + ('.txt' if ocr else suffix))
                    if args.keep and os.path.exists(theirs):
                        os.makedirs(os.path.join(args.keep, variant + '-anchor'), exist_ok=True)
                        shutil.copyfile(theirs, os.path.join(args.keep, variant + '-anchor',
                                                             stem + ('.txt' if ocr else suffix)))
                rows.append((stem, e_secs, e_kb, e_code == 1, a_secs, a_kb, pdf, ocr))
                if args.csv:
                    with open(args.csv, 'a') as csv:
                        csv.write(f'{variant},{stem},{e_secs:.4f},{e_kb},{e_code},'
                                  f'{"" if a_secs is None else f"{a_secs:.4f}"},{"" if a_kb is None else a_kb},{int(ocr)}\n')
            report(variant, rows, args.large)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def report(variant, rows, large):
    small = [r for r in rows if large is None or os.path.abspath(r[6]) != os.path.abspath(large)]
    if not small:
        small = rows
    by_ocr = [r for r in small if r[7]]
    read = [r for r in small if not r[7]]
    anchor = {'Text': 'pdftotext -layout', 'HTML': 'pdftohtml'}.get(variant, '')
    if by_ocr and read:
        report_group(f'{variant}, all files', small, 'their anchors')
    report_group(f'{variant}, files read without OCR', read, anchor)
    report_group(f'{variant}, files read by OCR', by_ocr, 'tesseract on 300 dpi pages')
    for r in rows:
        if large is not None and os.path.abspath(r[6]) == os.path.abspath(large):
            anchored = r[4] is not None
            line = f'   large   {r[0]}: engine {r[1]:.3f} s, {r[2] / 1024:.1f} MB'
            if anchored:
                line += (f'; anchor {r[4]:.3f} s, {r[5] / 1024:.1f} MB; time {r[1] / max(r[4], 1e-4):.2f}x, '
                         f'memory {r[2] / max(r[5], 1):.2f}x')
            print(line)
    sys.stdout.flush()


def report_group(title, small, anchor):
    if not small:
        return
    anchored = small[0][4] is not None
    e_sum = sum(r[1] for r in small)
    e_peak = max(r[2] for r in small)
    done = sum(1 for r in small if r[3])
    print(f'== {title}: {len(small)} files, {done} converted' + (f'; anchor {anchor}' if anchored else ''))
    print(f'   engine  summed {e_sum:8.3f} s  median {statistics.median(r[1] for r in small):.3f} s  '
          f'90th {percentile([r[1] for r in small], 0.9):.3f} s  slowest {max(r[1] for r in small):.3f} s  '
          f'peak {e_peak / 1024:.1f} MB')
    if anchored:
        a_sum = sum(r[4] for r in small)
        ratios = [r[1] / max(r[4], 1e-4) for r in small]
        slow = [r for r in small if r[1] > 1.0 and r[4] < 0.1]
        print(f'   anchor  summed {a_sum:8.3f} s  median {statistics.median(r[4] for r in small):.3f} s  '
              f'90th {percentile([r[4] for r in small], 0.9):.3f} s  peak {max(r[5] for r in small) / 1024:.1f} MB')
        print(f'   ratio   summed {e_sum / max(a_sum, 1e-9):.2f}x  per file median {statistics.median(ratios):.2f}x  '
              f'90th {percentile(ratios, 0.9):.2f}x  max {max(ratios):.2f}x  '
              f'over 1 s where the anchor needs under 0.1 s: {len(slow)}')
        worst = sorted(zip(ratios, small), key=lambda p: -p[0])[:5]
        for ratio, r in worst:
            print(f'     {ratio:7.2f}x  {r[1]:.3f} s vs {r[4]:.3f} s  {r[0]}')


if __name__ == '__main__':
    main()
