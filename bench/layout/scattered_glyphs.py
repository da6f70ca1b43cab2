#!/usr/bin/env python3
"""One page of N one-letter text runs at pseudo-random places, and the engine
beside pdftotext on it.

  scattered_glyphs.py make N OUT.pdf [--seed S] [--page WxH] [--shape scattered|rows]
  scattered_glyphs.py compare [--engine build/release/bin/pexmora] [--page WxH] [--shape ...] [N ...]

"make" writes the page: Helvetica 10 pt, one `Tj` of one letter per run,
each run placed by its own text matrix, the content stream deflated (a page
of 200,000 runs is about 1.6 MB). The same N and seed give the same file.
"compare" makes a page for each N (default 25000 50000 100000 200000) and
runs the Text variant (one whole engine job, as the server starts it) and
pdftotext -layout on it side by side (side_by_side.py: time and peak
memory), one line per N. --page sets the page size in points (default
612x792, a Letter page; a larger page spreads the same runs thinner).
--shape rows makes instead a page of many row groups (short runs in rows
4 pt apart, a plain row and a table row by turns; try --page 1200x14400).
pdftotext's time on scattered runs grows much faster than linearly (minutes
at 200,000 runs), so the largest N takes a while.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))


def content(count, seed, width, height):
    rng = random.Random(seed)
    parts = [b'BT /F1 10 Tf\n']
    for _ in range(count):
        x = rng.uniform(20, width - 20)
        y = rng.uniform(20, height - 20)
        letter = chr(ord('a') + rng.randrange(26))
        parts.append(b'1 0 0 1 %.2f %.2f Tm (%s) Tj\n' % (x, y, letter.encode()))
    parts.append(b'ET\n')
    return b''.join(parts)


def rows_content(count, width, height):
    """Rows 4 pt apart, one short run and a row of runs 60 pt apart by turns:
    every other row is a table row, so the page has a row group per two rows."""
    parts = [b'BT /F1 3 Tf\n']
    y = height - 10
    row = 0
    made = 0
    while made < count and y > 10:
        if row % 2 == 0:
            parts.append(b'1 0 0 1 20 %.1f Tm (plain) Tj\n' % y)
            made += 1
        else:
            for x in range(20, width - 40, 60):
                parts.append(b'1 0 0 1 %d %.1f Tm (c%d) Tj\n' % (x, y, x))
                made += 1
        y -= 4
        row += 1
    parts.append(b'ET\n')
    return b''.join(parts)


def make(count, path, seed=7, width=612, height=792, shape='scattered'):
    body = content(count, seed, width, height) if shape == 'scattered' else rows_content(count, width, height)
    stream = zlib.compress(body, 9)
    objects = [
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R '
        b'/Resources << /Font << /F1 5 0 R >> >> >>' % (width, height),
        b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(stream) + stream + b'\nendstream',
        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    ]
    out = bytearray(b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n')
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % number + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for offset in offsets:
        out += b'%010d 00000 n \n' % offset
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    tmp = path + '.part'
    with open(tmp, 'wb') as f:
        f.write(out)
    os.replace(tmp, path)


def compare(engine, counts, width, height, shape):
    with tempfile.TemporaryDirectory(prefix='scattered-') as work:
        files = []
        for count in counts:
            path = os.path.join(work, 'scattered-%d.pdf' % count)
            make(count, path, width=width, height=height, shape=shape)
            files.append(path)
        csv = os.path.join(work, 'figures.csv')
        subprocess.run([sys.executable, os.path.join(ROOT, 'bench', 'text', 'side_by_side.py'), '--engine', engine,
                        '--variants', 'Text', '--csv', csv] + files, check=True, stdout=subprocess.DEVNULL)
        print('%8s %9s %10s %9s %10s %7s %7s' % ('runs', 'engine s', 'engine MB', 'anchor s', 'anchor MB',
                                                 'time x', 'mem x'))
        with open(csv) as f:
            for line in f:
                _, stem, e_s, e_kb, code, a_s, a_kb, _ = line.strip().split(',')
                e_s, e_kb, a_s, a_kb = float(e_s), int(e_kb), float(a_s), int(a_kb)
                print('%8s %9.2f %10.1f %9.2f %10.1f %7.2f %7.2f%s' % (
                    stem.split('-')[1], e_s, e_kb / 1024, a_s, a_kb / 1024, e_s / max(a_s, 1e-4),
                    e_kb / max(a_kb, 1), '' if code == '1' else '  (engine failed, exit %s)' % code))


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest='command', required=True)
    m = sub.add_parser('make')
    m.add_argument('count', type=int)
    m.add_argument('out')
    m.add_argument('--seed', type=int, default=7)
    m.add_argument('--page', default='612x792')
    m.add_argument('--shape', choices=('scattered', 'rows'), default='scattered')
    c = sub.add_parser('compare')
    c.add_argument('--engine', default=os.path.join(ROOT, 'build', 'release', 'bin', 'pexmora'))
    c.add_argument('--page', default='612x792')
    c.add_argument('--shape', choices=('scattered', 'rows'), default='scattered')
    c.add_argument('counts', nargs='*', type=int, default=[25000, 50000, 100000, 200000])
    args = parser.parse_args()
    width, height = (int(v) for v in args.page.lower().split('x'))
    if args.command == 'make':
        make(args.count, args.out, args.seed, width, height, args.shape)
    else:
        compare(args.engine, args.counts, width, height, args.shape)


if __name__ == '__main__':
    main()
