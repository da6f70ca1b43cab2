#!/usr/bin/python3
"""Documents to PDFs through the creation road, beside LibreOffice alone.

For each document (a text file, a PNG and a JPEG picture, and an OpenDocument
text, a Word document and an Excel workbook that LibreOffice makes first) it
times, end to end:
  ours:    makrell prints it into the virtual printer's queue on a private
           CUPS scheduler (CUPS's filters, LibreOffice for Office documents),
           whose backend hands the job's PostScript to the job processor
           vexelPrn, which has Ghostscript make the announced PDF and answers
           in CreatorStatus; the time runs from the start of makrell to the
           answer "1-<pdf>";
  soffice: `soffice --headless --convert-to pdf` on the same file.
Both keep their LibreOffice profile warm between runs (one run of each is
made first and not counted). The median of --runs runs is printed with the
ratio ours/soffice; the goal is at most 1.5.

The backend here pipes each job straight into vexelPrn: it stands for the
printer's own CUPS backend and port monitor, which add one pipe on the way.

  bench/creation/creation.py [--build build/release] [--runs 3]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PPD = f"{ROOT}/pdfsettings/tests/fixtures/postscript-printer.ppd"
TEXT = "".join(f"Line {i}: the harbour master's report on the tides and the ships in port.\n" for i in range(60))


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def read_state(path):
    state = {}
    with open(path) as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            state[name] = value.strip("'")
    return state


def soffice(profile, outdir, document, target):
    run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", target,
         "--outdir", outdir, document])
    return os.path.join(outdir, os.path.splitext(os.path.basename(document))[0] + "." + target.split(":")[0])


def make_documents(folder):
    os.makedirs(folder)
    profile = f"{folder}/.profile"
    txt = f"{folder}/report.txt"
    with open(txt, "w") as f:
        f.write(TEXT)
    csv = f"{folder}/tides.csv"
    with open(csv, "w") as f:
        f.write("Day,High,Low\n" + "".join(f"{d},{5 + d % 3}.{d % 10},{d % 2}.{d % 7}\n" for d in range(1, 61)))
    docs = [txt]
    png = f"{folder}/chart.png"
    run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r150", "-sOutputFile=" + png,
         "-c", "1 0 0 setrgbcolor 72 72 300 400 rectfill 0 0 1 setrgbcolor 200 300 250 300 rectfill showpage"])
    jpg = f"{folder}/photo.jpg"
    run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-r150", "-sOutputFile=" + jpg,
         "-c", "0 1 0 setrgbcolor 72 72 400 500 rectfill showpage"])
    docs += [png, jpg]
    docs.append(soffice(profile, folder, txt, "odt"))
    docs.append(soffice(profile, folder, txt, "doc:MS Word 97"))
    docs.append(soffice(profile, folder, csv, "xls:MS Excel 97"))
    shutil.rmtree(profile, ignore_errors=True)
    return docs


def announce(system, pdf):
    with open(f"{system}/win.ini", "w") as f:
        f.write(f"[Quorbis]\r\nZODUzidari={pdf}\r\nCreatorStatus=-1\r\n")


def creator_status(system):
    with open(f"{system}/win.ini") as f:
        for line in f:
            if line.lower().startswith("creatorstatus="):
                return line.split("=", 1)[1].strip()
    return ""


def ours(build, env, system, document, outdir):
    pdf = os.path.join(outdir, os.path.splitext(os.path.basename(document))[0] + ".pdf")
    if os.path.exists(pdf):
        os.remove(pdf)
    announce(system, pdf)
    start = time.monotonic()
    subprocess.run([f"{build}/bin/makrell", document], env=env, check=True)
    # The job has ended when makrell has; the answer is written by then.
    deadline = time.monotonic() + 600
    while creator_status(system) == "-1":
        if time.monotonic() > deadline:
            raise SystemExit("no answer from the job processor")
        time.sleep(0.005)
    elapsed = time.monotonic() - start
    if creator_status(system) != "1-" + pdf:
        raise SystemExit(f"{document}: answer {creator_status(system)!r}")
    return elapsed, pdf


def theirs(profile, document, outdir):
    start = time.monotonic()
    pdf = soffice(profile, outdir, document, "pdf")
    return time.monotonic() - start, pdf


def pages(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    return next((int(line.split()[1]) for line in out.splitlines() if line.startswith("Pages:")), 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=f"{ROOT}/build/release")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    tmp = tempfile.mkdtemp(prefix="quorbis-creation-bench-")
    os.chmod(tmp, 0o755)
    state = f"{tmp}/cupsd.state"
    subprocess.run([f"{ROOT}/scripts/peers/cupsd-start", state], check=True, stdout=subprocess.DEVNULL)
    try:
        peer = read_state(state)
        system = f"{tmp}/system"
        os.makedirs(f"{system}/TarnwellQuorbis")
        backend = f"{peer['CUPS_SERVERBIN']}/backend/quorbisbench"
        with open(backend, "w") as f:
            f.write("#!/bin/sh\n"
                    "[ $# -eq 0 ] && { echo 'file quorbisbench \"Unknown\" \"Creation bench\"'; exit 0; }\n"
                    f"export QUORBIS_SYSTEM_DIR='{system}'\n"
                    "if [ $# -ge 6 ]; then exec <\"$6\"; fi\n"
                    f"exec '{build}/bin/vexelPrn' CallByMonitor\n")
        # Private to root: the scheduler then runs it as root, like the
        # printer's own backend that hosts the port monitor.
        os.chmod(backend, 0o700)
        env = dict(os.environ, CUPS_SERVER=peer["CUPS_SERVER"], QUORBIS_SYSTEM_DIR=system,
                   XDG_CACHE_HOME=f"{tmp}/cache")
        run(["lpadmin", "-p", "Brevane_PDF", "-E", "-v", "quorbisbench:/", "-P", PPD, "-D", "Brevane PDF"], env=env)

        docs = make_documents(f"{tmp}/documents")
        outs, theirs_out = f"{tmp}/ours", f"{tmp}/soffice"
        os.makedirs(outs)
        os.makedirs(theirs_out)
        profile = f"{tmp}/soffice-profile"
        # Warm both LibreOffice profiles once.
        ours(build, env, system, docs[3], outs)
        theirs(profile, docs[3], theirs_out)

        print(f"{'document':<14}{'ours s':>9}{'soffice s':>11}{'ratio':>8}{'pages':>8}")
        ratios = []
        for doc in docs:
            a = [ours(build, env, system, doc, outs) for _ in range(args.runs)]
            b = [theirs(profile, doc, theirs_out) for _ in range(args.runs)]
            ta, tb = statistics.median(x[0] for x in a), statistics.median(x[0] for x in b)
            ratios.append(ta / tb)
            print(f"{os.path.basename(doc):<14}{ta:>9.2f}{tb:>11.2f}{ta / tb:>8.2f}"
                  f"{pages(a[0][1]):>4}/{pages(b[0][1])}", flush=True)
        print(f"worst ratio {max(ratios):.2f} (goal at most 1.50)")
    finally:
        subprocess.run([f"{ROOT}/scripts/peers/cupsd-stop", state], stdout=subprocess.DEVNULL)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
