#!/usr/bin/env python3
"""Scanned-page conversions side by side, each against one alone.

The server runs several engine jobs at once; a job that reads its pages by
OCR must take about as long beside the others as alone, or a folder of scans
runs into the jobs' time-out. This runs one job alone (the yardstick), then
N jobs started together for each N asked (by default 1, 4 and the number of
cores), each a whole engine job of the pexmora program on the same scanned
page, and prints every job's time against the one alone.

  side_by_side_ocr.py --engine build/release/bin/pexmora [--counts 1,4,8]
                      [--variant Text] [--caller-limit N] [FILE.pdf]

The engine's environment has no OMP_THREAD_LIMIT (the server passes none):
the engine limits its OCR threads itself. --caller-limit sets one, to compare.
FILE.pdf defaults to testdata/ocr/scanned-letter.pdf.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'text'))
from side_by_side import Job  # noqa: E402  (the job folders an engine run needs)

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))


def run_together(engine, pdf, variant, jobs, env):
    """Starts one engine job per Job at once; returns each one's (seconds, exit code)."""
    started = {}
    for job in jobs:
        copy, ticket = job.prepare(pdf, variant)
        job_env = dict(env, QUORBIS_SYSTEM_DIR=job.folders['system/TarnwellQuorbis'].rsplit('/', 1)[0])
        proc = subprocess.Popen([engine] + job.items(copy, ticket), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=job_env)
        started[proc.pid] = (len(started), time.perf_counter())
    results = [None] * len(jobs)
    while started:
        pid, status = os.wait()
        if pid in started:
            index, start = started.pop(pid)
            results[index] = (time.perf_counter() - start, os.waitstatus_to_exitcode(status))
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--engine', required=True)
    parser.add_argument('--counts', default='1,4,%d' % os.cpu_count())
    parser.add_argument('--variant', default='Text')
    parser.add_argument('--caller-limit', help='OMP_THREAD_LIMIT in the engine\'s environment (default: none)')
    parser.add_argument('pdf', nargs='?', default=os.path.join(ROOT, 'testdata', 'ocr', 'scanned-letter.pdf'))
    args = parser.parse_args()
    engine = os.path.abspath(args.engine)
    counts = [int(n) for n in args.counts.split(',')]
    env = {k: v for k, v in os.environ.items() if k != 'OMP_THREAD_LIMIT'}
    if args.caller_limit is not None:
        env['OMP_THREAD_LIMIT'] = args.caller_limit
    work = tempfile.mkdtemp(prefix='ocr-side-by-side-')
    try:
        jobs = [Job(os.path.join(work, 'job%d' % k)) for k in range(max(counts))]
        # One alone, twice: the first run also warms the file cache.
        alone = [run_together(engine, args.pdf, args.variant, jobs[:1], env)[0] for _ in range(2)]
        if any(code != 1 for _, code in alone):
            print('the engine did not deliver the result alone (exit codes %s)' % [c for _, c in alone])
            return 1
        one = min(seconds for seconds, _ in alone)
        print(f'{os.path.basename(args.pdf)}, {args.variant}, {os.cpu_count()} cores, OMP_THREAD_LIMIT '
              f'{args.caller_limit if args.caller_limit is not None else "unset"} in the environment')
        print(f'   one alone       {one:7.2f} s')
        worst = 0.0
        for n in counts:
            results = run_together(engine, args.pdf, args.variant, jobs[:n], env)
            times = [seconds for seconds, _ in results]
            failed = sum(1 for _, code in results if code != 1)
            ratio = max(times) / one
            worst = max(worst, ratio) if n <= 4 else worst
            print(f'   {n:2d} side by side  each {min(times):7.2f} to {max(times):7.2f} s, median '
                  f'{statistics.median(times):7.2f} s; slowest {ratio:5.2f}x one alone'
                  + (f'; {failed} not delivered' if failed else ''))
        print(f'   up to 4 side by side: slowest {worst:.2f}x one alone (goal: at most 2x)')
        sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
