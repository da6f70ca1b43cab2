#!/usr/bin/python3
"""Documents to PDFs through the creation road, beside LibreOffice alone.

For each document (a text file, a PNG and a JPEG picture, an HTML page, and an
OpenDocument text, an RTF document, a Word document with a hyperlink, a
bookmark and a comment, and an Excel workbook that LibreOffice makes first) it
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

Each PDF of ours is also read back with pdftotext: its word recall is the
share of the words (each occurrence counted) of the reference that it holds,
the reference being the text file itself for plain text and pdftotext of
soffice's PDF for every other document; the goal is at least 95 %. Pictures
have no words and no recall. The links, outline entries and notes of both
PDFs of the Word document are listed after the table, each with its page and
the page of our PDF that holds the text it belongs to.

By default the queue's backend pipes each job straight into vexelPrn. With
--server the road is the whole one instead: the printer is installed into the
private scheduler by its own set-up program (its CUPS backend hosting the port
monitor), the real server `quorbis` runs on a private installation made by
scripts/install.d, and the time runs from the drop of the document into its
watch folder to the log line "Succeed Creation for <name>.pdf".

  bench/creation/creation.py [--build build/release] [--runs 3] [--server]
"""
import argparse
import collections
import glob
import html
import os
import pwd
import re
import secrets
import signal
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PPD = f"{ROOT}/pdfsettings/tests/fixtures/postscript-printer.ppd"
READ_MARKS = f"{ROOT}/office/tests/fixtures/read_marks.py"
WORDS = ("harbour master report tides ships port cargo anchor vessel crew weather morning evening northern "
         "southern quay pilot tug berth manifest customs officer lighthouse beacon channel dredging schedule "
         "arrival departure captain engineer deckhand mooring rope winch crane container timber grain").split()
# Lines longer than a text printer's 80 columns, and paragraphs of one line:
# a word cut at a line's end is a word lost to search.
TEXT = "".join(f"Line {i}: " + " ".join(WORDS[(i * 7 + j * 5) % len(WORDS)] for j in range(11)) +
               f" number {i * 37 % 1000}.\n" for i in range(60))
TEXT += "\n" + " ".join(WORDS[(k * 11) % len(WORDS)] for k in range(400)) + ".\n"


# The Word document's marks: the link wraps the first words of one line, the
# comment and the bookmark sit at the start of others. Each is found again in
# a PDF by the text of its line.
LINK_LINE, COMMENT_LINE, BOOKMARK_LINE = 0, 20, 45
LINK = "http://example.org/harbour"
COMMENT = "Check the moorings"
BOOKMARK = "Berths"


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


def flat_word_document(path):
    """The text as an OpenDocument text with a hyperlink, a comment and a bookmark."""
    paragraphs = []
    for i, line in enumerate(TEXT.splitlines()):
        if not line:
            continue
        line = html.escape(line)
        if i == LINK_LINE:
            head, _, rest = line.partition(": ")
            first, _, tail = rest.partition(" ")
            line = (f'{head}: <text:a xlink:type="simple" xlink:href="{LINK}">{first}</text:a> {tail}')
        elif i == COMMENT_LINE:
            line = (f"<office:annotation><dc:creator>Ann Tern</dc:creator><text:p>{COMMENT}</text:p>"
                    f"</office:annotation>{line}")
        elif i == BOOKMARK_LINE:
            line = f'<text:bookmark text:name="{BOOKMARK}"/>{line}'
        paragraphs.append(f"<text:p>{line}</text:p>")
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
                'xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:dc="http://purl.org/dc/elements/1.1/" '
                'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">'
                "<office:body><office:text>" + "\n".join(paragraphs) + "</office:text></office:body>"
                "</office:document>\n")


def make_documents(folder):
    os.makedirs(folder)
    profile = f"{folder}/.profile"
    txt = f"{folder}/report.txt"
    with open(txt, "w") as f:
        f.write(TEXT)
    csv = f"{folder}/tides.csv"
    with open(csv, "w") as f:
        f.write("Day,High,Low,Berth\n" + "".join(f"{d},{5 + d % 3}.{d % 10},{d % 2}.{d % 7},{WORDS[d % len(WORDS)]}\n"
                                                for d in range(1, 61)))
    html = f"{folder}/notice.html"
    with open(html, "w") as f:
        f.write("<html><head><meta charset='utf-8'><title>Notice</title></head><body><h1>Notice to mariners</h1>" +
                "".join(f"<p>{line}</p>" for line in TEXT.splitlines()[:40]) + "<table border='1'>" +
                "".join(f"<tr><td>Day {d}</td><td>{WORDS[d % len(WORDS)]}</td><td>{5 + d % 3}.{d % 10}</td></tr>"
                        for d in range(1, 31)) + "</table></body></html>")
    docs = [txt, html]
    png = f"{folder}/chart.png"
    run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r150", "-sOutputFile=" + png,
         "-c", "1 0 0 setrgbcolor 72 72 300 400 rectfill 0 0 1 setrgbcolor 200 300 250 300 rectfill showpage"])
    jpg = f"{folder}/photo.jpg"
    run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-r150", "-sOutputFile=" + jpg,
         "-c", "0 1 0 setrgbcolor 72 72 400 500 rectfill showpage"])
    docs += [png, jpg]
    # Each document a stem of its own: the PDFs of both roads are named by it.
    stems = {"odt": "board", "rtf": "memo", "doc": "minutes", "xls": "tides"}
    odt = f"{folder}/board.odt"
    fodt = f"{folder}/marks.fodt"
    flat_word_document(fodt)
    for source, target in ((txt, "odt"), (odt, "rtf"), (fodt, "doc:MS Word 97"), (csv, "xls:MS Excel 97")):
        made = soffice(profile, folder, source, target)
        renamed = os.path.join(folder, stems[target[:3]] + os.path.splitext(made)[1])
        if made != renamed:
            os.rename(made, renamed)
        docs.append(renamed)
    shutil.rmtree(profile, ignore_errors=True)
    return docs


def words(text):
    return collections.Counter(re.findall(r"\w+", text))


def pdf_text(pdf):
    return subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True,
                          errors="replace").stdout


def recall(document, ours_pdf, theirs_pdf):
    """The share of the reference's words that our PDF's text holds; None for a picture."""
    if document.endswith((".png", ".jpg")):
        # A picture has no words; LibreOffice opens it as text and "finds" some.
        return None
    if document.endswith(".txt"):
        with open(document, errors="replace") as f:
            wanted = words(f.read())
    else:
        wanted = words(pdf_text(theirs_pdf))
    total = sum(wanted.values())
    if total == 0:
        return None
    got = words(pdf_text(ours_pdf))
    return sum(min(count, got[word]) for word, count in wanted.items()) / total


def publish_result_folder(system, folder):
    """What the server publishes at its start: the job processor writes PDFs
    only into the result folders named in the installation's registry."""
    os.makedirs(f"{system}/registry", exist_ok=True)
    with open(f"{system}/registry/HKLM.reg", "w") as f:
        f.write("QUORBIS-REGISTRY 1\nK\tSoftware\\\\Corvanti Inc\\\\Brevane PDF\n"
                f"S\tResultFolders\t{folder}\\n\n")


def announce(system, pdf):
    """As the server announces: the job processor takes the announcement only
    for the print job whose title carries its token, which makrell puts there."""
    with open(f"{system}/win.ini", "w") as f:
        f.write(f"[Quorbis]\r\nZODUzidari={pdf}\r\nCreatorJob={secrets.token_hex(16)}\r\nCreatorStatus=-1\r\n")


def win_ini_value(system, key):
    with open(f"{system}/win.ini") as f:
        for line in f:
            if line.lower().startswith(key.lower() + "="):
                return line.split("=", 1)[1].strip()
    return ""


def creator_status(system):
    return win_ini_value(system, "CreatorStatus")


def creator_reason(system):
    return win_ini_value(system, "CreatorReason")


def ours(build, env, system, document, outdir):
    pdf = os.path.join(outdir, os.path.splitext(os.path.basename(document))[0] + ".pdf")
    if os.path.exists(pdf):
        os.remove(pdf)
    announce(system, pdf)
    start = time.monotonic()
    made = subprocess.run([f"{build}/bin/makrell", document], env=env)
    # The job has ended when makrell has; the answer is written by then.
    deadline = time.monotonic() + 600
    while made.returncode == 0 and creator_status(system) == "-1":
        if time.monotonic() > deadline:
            raise SystemExit("no answer from the job processor")
        time.sleep(0.005)
    elapsed = time.monotonic() - start
    if made.returncode != 0 or creator_status(system) != "1-" + pdf:
        raise SystemExit(f"{document}: makrell ended with {made.returncode}, answer {creator_status(system)!r}, "
                         f"reason {creator_reason(system)!r}")
    return elapsed, pdf


class Server:
    """The real server on a private installation, the printer installed by its set-up program."""

    def __init__(self, build, root, env):
        self.root, self.build = root, build
        self.env = dict(env, QUORBIS_SYSTEM_DIR=f"{root}/var/system", QUORBIS_ROOT=root, QUORBIS_BUILD=build,
                        QT_QPA_PLATFORM="offscreen", XDG_CACHE_HOME=f"{root}/cache")
        # As root the installation and its server run as an account of their
        # own, as scripts/run has them: the printer never runs a job of root's.
        account = None
        if os.geteuid() == 0:
            name = os.environ.get("QUORBIS_USER", "quorbis")
            try:
                account = pwd.getpwnam(name)
            except KeyError:
                raise SystemExit(f"as root the server runs as the account {name!r}, which does not exist: "
                                 "scripts/run makes it, or name another in QUORBIS_USER") from None
        os.makedirs(f"{root}/cache")
        os.makedirs(f"{root}/home")
        os.symlink(f"{ROOT}/data", f"{root}/data")
        for step in sorted(glob.glob(f"{ROOT}/scripts/install.d/*.sh")):
            run(["bash", step], env=self.env)
        run([f"{build}/printer-setup/Prinstal"], env=self.env)
        self.watch, self.out, self.staging = f"{root}/var/watch/in", f"{root}/var/watch/out", f"{root}/staging"
        os.makedirs(self.staging)
        os.chmod(self.out, 0o777)
        as_account = []
        if account is not None:
            run(["chown", "-R", f"{account.pw_uid}:{account.pw_gid}", root])
            as_account = ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}", "--init-groups"]
        self.process = subprocess.Popen(as_account + [f"{build}/bin/quorbis"], env=dict(self.env, HOME=f"{root}/home"),
                                        cwd=root,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait(lambda: "]  : Quorbis " in self.logs(), 120)
        self.count = 0

    def logs(self):
        text = ""
        for path in glob.glob(f"{self.root}/var/log/*"):
            with open(path, errors="replace") as f:
                text += f.read()
        return text

    @staticmethod
    def wait(done, limit):
        deadline = time.monotonic() + limit
        while not done():
            if time.monotonic() > deadline:
                raise SystemExit("the server did not finish in time")
            time.sleep(0.01)

    def create(self, document):
        self.count += 1
        stem, ext = os.path.splitext(os.path.basename(document))
        name = f"{stem}-{self.count}"
        shutil.copy(document, f"{self.staging}/{name}{ext}")
        start = time.monotonic()
        os.rename(f"{self.staging}/{name}{ext}", f"{self.watch}/{name}{ext}")
        self.wait(lambda: f"Creation for {name}.pdf" in self.logs() or os.path.exists(f"{self.out}/{name}_error.txt"),
                  900)
        elapsed = time.monotonic() - start
        if f"Succeed Creation for {name}.pdf" not in self.logs():
            raise SystemExit(f"{document}: the creation failed")
        return elapsed, f"{self.out}/{name}.pdf"

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(60)
        except subprocess.TimeoutExpired:
            self.process.kill()
        # The watchdog it started ends when asked by its pid file's pid only.
        try:
            with open(f"{self.root}/var/system/run/lumaro.pid") as f:
                pid = int(f.read().split()[0])
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"lumaro" in f.read():
                    os.kill(pid, signal.SIGKILL)
        except (OSError, ValueError, IndexError):
            pass  # the server ended it already
        subprocess.run([f"{self.build}/printer-setup/Unprinstal"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def theirs(profile, document, outdir):
    start = time.monotonic()
    pdf = soffice(profile, outdir, document, "pdf")
    return time.monotonic() - start, pdf


def pages(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    return next((int(line.split()[1]) for line in out.splitlines() if line.startswith("Pages:")), 0)


def line_pages(pdf, numbers):
    """The page of `pdf` whose text holds each line "Line N:" of the text (0 for none)."""
    found = {n: 0 for n in numbers}
    for page in range(1, pages(pdf) + 1):
        text = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-enc", "UTF-8", pdf, "-"],
                              capture_output=True, text=True, errors="replace").stdout
        for n in numbers:
            if not found[n] and f"Line {n}:" in text:
                found[n] = page
    return found


def marks(pdf):
    """Each link, note and outline entry of `pdf` with its page, and the page holding the line it belongs to."""
    out = subprocess.run(["/usr/bin/python3", READ_MARKS, pdf], capture_output=True, text=True).stdout
    lines = {"Link": LINK_LINE, "Text": COMMENT_LINE, "outline": BOOKMARK_LINE}
    at = line_pages(pdf, lines.values())
    found = []
    for line in out.splitlines():
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "outline":
            kind, value, page = "outline", " ".join(parts[1:-1]), parts[-1]
        else:
            page, kind, value = parts[0], parts[1], " ".join(parts[2:])
        where = f"its line p{at[lines[kind]]}" if kind in lines else "no line"
        found.append(f"{kind} {value!r} p{page} ({where})")
    return "; ".join(found) or "none"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=f"{ROOT}/build/release")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--server", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    tmp = tempfile.mkdtemp(prefix="quorbis-creation-bench-")
    os.chmod(tmp, 0o755)
    state = f"{tmp}/cupsd.state"
    server = None
    subprocess.run([f"{ROOT}/scripts/peers/cupsd-start", state], check=True, stdout=subprocess.DEVNULL)
    try:
        peer = read_state(state)
        system = f"{tmp}/system"
        os.makedirs(f"{system}/TarnwellQuorbis")
        backend = f"{peer['CUPS_SERVERBIN']}/backend/quorbisbench"
        # A failed job is cancelled, as the printer's own backend does: the
        # job processor's exit codes are no backend's (its 2, a refused or
        # failed job, would read as "authentication required" and hold the
        # job until makrell's bound ran out).
        with open(backend, "w") as f:
            f.write("#!/bin/sh\n"
                    "[ $# -eq 0 ] && { echo 'file quorbisbench \"Unknown\" \"Creation bench\"'; exit 0; }\n"
                    f"export QUORBIS_SYSTEM_DIR='{system}'\n"
                    "if [ $# -ge 6 ]; then exec <\"$6\"; fi\n"
                    "export MON_DOCNAME=\"$3\"\n"
                    f"'{build}/bin/vexelPrn' CallByMonitor || exit 5\n")
        # Private to root: the scheduler then runs it as root, like the
        # printer's own backend that hosts the port monitor.
        os.chmod(backend, 0o700)
        env = dict(os.environ, CUPS_SERVER=peer["CUPS_SERVER"], QUORBIS_SYSTEM_DIR=system,
                   XDG_CACHE_HOME=f"{tmp}/cache")
        if args.server:
            env["CUPS_SERVERBIN"] = peer["CUPS_SERVERBIN"]
            server = Server(build, f"{tmp}/server", env)
            make = lambda doc, outs: server.create(doc)  # noqa: E731
        else:
            run(["lpadmin", "-p", "Brevane_PDF", "-E", "-v", "quorbisbench:/", "-P", PPD, "-D", "Brevane PDF",
                 "-o", "printer-error-policy=abort-job", "-o", "pdftops-renderer-default=pdftocairo"], env=env)
            make = lambda doc, outs: ours(build, env, system, doc, outs)  # noqa: E731

        docs = make_documents(f"{tmp}/documents")
        outs, theirs_out = f"{tmp}/ours", f"{tmp}/soffice"
        os.makedirs(outs)
        os.makedirs(theirs_out)
        if server is None:
            publish_result_folder(system, outs)
        profile = f"{tmp}/soffice-profile"
        # Warm both LibreOffice profiles once.
        warm = next(d for d in docs if d.endswith(".doc"))
        make(warm, outs)
        theirs(profile, warm, theirs_out)

        print(f"{'document':<14}{'ours s':>9}{'soffice s':>11}{'ratio':>8}{'pages':>8}{'recall':>9}")
        ratios, recalls, word = [], [], None
        for doc in docs:
            a = [make(doc, outs) for _ in range(args.runs)]
            b = [theirs(profile, doc, theirs_out) for _ in range(args.runs)]
            ta, tb = statistics.median(x[0] for x in a), statistics.median(x[0] for x in b)
            ratios.append(ta / tb)
            kept = recall(doc, a[-1][1], b[-1][1])
            if kept is not None:
                recalls.append(kept)
            if doc.endswith(".doc"):
                word = (os.path.basename(doc), a[-1][1], b[-1][1])
            print(f"{os.path.basename(doc):<14}{ta:>9.2f}{tb:>11.2f}{ta / tb:>8.2f}"
                  f"{pages(a[-1][1]):>4}/{pages(b[-1][1])}{'-' if kept is None else f'{kept * 100:.1f} %':>9}",
                  flush=True)
        print(f"worst ratio {max(ratios):.2f} (goal at most 1.50); "
              f"lowest word recall {min(recalls) * 100:.1f} % (goal at least 95 %)")
        if word is not None:
            print(f"{word[0]}: links, notes and outline entries, each at its page")
            print(f"  ours:    {marks(word[1])}")
            print(f"  soffice: {marks(word[2])}")
    finally:
        try:
            if server is not None:
                server.stop()
        finally:
            subprocess.run([f"{ROOT}/scripts/peers/cupsd-stop", state], stdout=subprocess.DEVNULL)
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
