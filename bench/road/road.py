#!/usr/bin/python3
"""The server's own cost per job, on the whole road.

Runs the real `quorbis` on a private installation whose engine is the
stand-in that ends at once, drops N small PDFs into its watch folder in one
go and measures jobs per second from the drop to the last engine start, the
server's CPU time per job, and the latency from a single drop to its engine
start. Needs the release build (bin/quorbis and the test stand-ins).

  bench/road/road.py [--build build/release] [--counts 1000,10000] [--threads N]
"""
import argparse
import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PDF = b"%PDF-1.4\n%%EOF\n"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def runs(standin):
    return sum(1 for e in os.scandir(standin) if e.name.endswith(".peers"))


def wait(done, limit, step=0.001):
    deadline = time.monotonic() + limit
    while not done():
        if time.monotonic() > deadline:
            raise SystemExit("timed out")
        time.sleep(step)


def install(build, root, threads):
    env = dict(os.environ, QUORBIS_SYSTEM_DIR=f"{root}/var/system", QUORBIS_ROOT=root, QUORBIS_BUILD=build)
    os.symlink(f"{ROOT}/data", f"{root}/data")
    for step in sorted(glob.glob(f"{ROOT}/scripts/install.d/*.sh")):
        subprocess.run(["bash", step], env=env, check=True, stdout=subprocess.DEVNULL)
    programs = f"{root}/var/system/TarnwellQuorbis"
    for name in ("pexmora", "lumaro"):
        if os.path.lexists(f"{programs}/{name}"):
            os.remove(f"{programs}/{name}")
    os.symlink(f"{build}/bin/quorbis_standin_engine", f"{programs}/pexmora")
    shutil.copy(f"{build}/bin/quorbis_standin_watchdog", f"{programs}/lumaro")
    config = f"{programs}/default.xml"
    with open(config) as f:
        text = f.read()
    text = text.replace('<NumOfThread SizeBoundary="10">3</NumOfThread>',
                        f'<NumOfThread SizeBoundary="10">{threads}</NumOfThread>')
    with open(config, "w") as f:
        f.write(text)
    return env


def drop(staging, watch, names):
    for name in names:
        with open(f"{staging}/{name}", "wb") as f:
            f.write(PDF)
    start = time.monotonic()
    for name in names:
        os.rename(f"{staging}/{name}", f"{watch}/{name}")
    return start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=f"{ROOT}/build/release")
    parser.add_argument("--counts", default="1000,10000")
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    root = tempfile.mkdtemp(prefix="quorbis-road-")
    server = None
    try:
        env = install(build, root, args.threads)
        standin, staging, watch = f"{root}/standin", f"{root}/staging", f"{root}/var/watch/in"
        os.makedirs(standin)
        os.makedirs(staging)
        env.update(QT_QPA_PLATFORM="offscreen", QUORBIS_STANDIN_DIR=standin, QUORBIS_STANDIN_SLEEP_MS="0",
                   QUORBIS_STANDIN_EXIT="1", QUORBIS_STANDIN_NO_PEERS="1")
        server = subprocess.Popen([f"{build}/bin/quorbis"], env=env, cwd=root,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        logs = f"{root}/var/log"
        wait(lambda: any("]  : Quorbis " in open(p, errors="replace").read()
                         for p in glob.glob(f"{logs}/*")), 60, 0.05)

        latencies = []
        for i in range(20):
            before = runs(standin)
            start = drop(staging, watch, [f"single{i}.pdf"])
            wait(lambda: runs(standin) > before, 60)
            latencies.append((time.monotonic() - start) * 1000)
        print(f"single drop to engine start: median {statistics.median(latencies):.1f} ms, "
              f"max {max(latencies):.1f} ms (20 drops)")

        for count in (int(c) for c in args.counts.split(",")):
            before = runs(standin)
            cpu = cpu_seconds(server.pid)
            start = drop(staging, watch, [f"burst{count}-{i}.pdf" for i in range(count)])
            wait(lambda: runs(standin) >= before + count, 3600, 0.05)
            seconds = time.monotonic() - start
            used = cpu_seconds(server.pid) - cpu
            print(f"{count} PDFs dropped at once: {count / seconds:.0f} jobs/s ({seconds:.2f} s), "
                  f"server CPU {used * 1000 / count:.2f} ms per job, NumOfThread {args.threads}")
    finally:
        if server is not None:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(60)
            except subprocess.TimeoutExpired:
                server.kill()
        subprocess.run(["pkill", "-KILL", "-f", f"{root}/var/system/TarnwellQuorbis/lumaro"])
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
