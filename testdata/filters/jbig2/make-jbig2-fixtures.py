#!/usr/bin/python3
"""Regenerates the JBIG2 fixtures in this folder: page streams NAME.jb2 (and
shared segments NAME.glob) written by jbig2enc.py, with the page as jbig2dec
decodes it in NAME.pbm, the oracle the tests compare with. MMR data is coded
by Ghostscript's CCITTFaxEncode. Needs ghostscript and jbig2dec."""

import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from jbig2enc import *  # noqa: E402,F401,F403

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(2718)


def drawing(w, h, seed):
    r = random.Random(seed)
    bm = [[0] * w for _ in range(h)]
    for _ in range(6):
        cx, cy, rad = r.randrange(w), r.randrange(h), r.randrange(4, max(5, min(w, h) // 2))
        for y in range(h):
            for x in range(w):
                d = math.hypot(x - cx, y - cy)
                if rad - 2 <= d <= rad:
                    bm[y][x] = 1
    for _ in range(4):
        x0, y0 = r.randrange(w), r.randrange(h)
        for y in range(y0, min(h, y0 + r.randrange(2, 12))):
            for x in range(x0, min(w, x0 + r.randrange(2, 30))):
                bm[y][x] = 1
    for y in range(h // 3, h // 3 + 4):  # rows that repeat, for typical prediction
        bm[y] = list(bm[h // 3])
    return bm


def mmr(bm):
    """Two-dimensional fax coding of bm by Ghostscript (1 bits black)."""
    w, h = len(bm[0]), len(bm)
    raw = bytearray()
    for row in bm:
        packed = bytearray((w + 7) // 8)
        for x, v in enumerate(row):
            if v:
                packed[x // 8] |= 0x80 >> (x % 8)
        raw += packed
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in"), os.path.join(tmp, "out")
        open(src, "wb").write(raw)
        subprocess.run(["gs", "-q", "-dSAFER", "-dNODISPLAY", "--permit-file-read=" + tmp + "/",
                        "--permit-file-write=" + tmp + "/", "-c",
                        f"/s ({src}) (r) file def /d ({dst}) (w) file def "
                        f"/e d << /K -1 /Columns {w} /Rows {h} /BlackIs1 true /EndOfBlock true >> "
                        "/CCITTFaxEncode filter def "
                        "{ s 4096 string readstring exch e exch writestring not { exit } if } loop "
                        "e closefile d closefile quit"], check=True)
        return open(dst, "rb").read()


def write_case(name, page_stream, globals_stream=None, oracle=True):
    jb2 = os.path.join(HERE, name + ".jb2")
    open(jb2, "wb").write(page_stream)
    if not oracle:  # jbig2dec does not decode every segment type
        return
    args = ["jbig2dec", "-q", "-e", "-t", "pbm", "-o", os.path.join(HERE, name + ".pbm")]
    if globals_stream is not None:
        glob = os.path.join(HERE, name + ".glob")
        open(glob, "wb").write(globals_stream)
        args.append(glob)
    subprocess.run(args + [jb2], check=True)


def eop():
    return b""


def single_generic(name, w, h, seed, **kw):
    bm = drawing(w, h, seed)
    stream = segment(0, 48, page_info(w, h)) + segment(1, 38, generic_region(bm, **kw)) + segment(2, 49, b"")
    write_case(name, stream)


for old in os.listdir(HERE):
    if old.endswith((".jb2", ".glob", ".pbm")):
        os.remove(os.path.join(HERE, old))

single_generic("generic-t0", 203, 97, 1)
single_generic("generic-t0-tpgd-at", 203, 97, 2, tpgdon=True, at=[-1, -2, 4, -1, -4, -2, 1, -1])
single_generic("generic-t1", 150, 60, 3, t=1)
single_generic("generic-t2-tpgd", 150, 60, 4, t=2, tpgdon=True)
single_generic("generic-t3-at", 150, 60, 5, t=3, at=[-3, -1])

# MMR region on a page whose default pixel is black, at an offset and XORed in.
bm = drawing(120, 50, 6)
write_case("generic-mmr", segment(0, 48, page_info(160, 80, default_pixel=1))
           + segment(1, 38, mmr_region(120, 50, mmr(bm), x=20, y=15, op=2)) + segment(2, 49, b""))

# Regions combined with every operator, one reaching past the page's right and bottom edges.
a, b = drawing(90, 40, 7), drawing(90, 40, 8)
stream = segment(0, 48, page_info(130, 70))
stream += segment(1, 38, generic_region(a, x=0, y=0, op=4))
for n, op in enumerate([0, 1, 2, 3]):
    stream += segment(2 + n, 38, generic_region(b, x=10 + 8 * n + n, y=5 + 4 * n, op=op))
stream += segment(6, 38, generic_region(a, x=100, y=50, op=0))
stream += segment(7, 49, b"")
write_case("combine", stream)

# A striped page of unknown height: stripes end with end-of-stripe segments; the
# last region's length is left open and ends with its row count.
s1, s2 = drawing(100, 30, 9), drawing(100, 25, 10)
stream = segment(0, 48, page_info(100, 0xFFFFFFFF, striped=40))
stream += segment(1, 38, generic_region(s1, y=0)) + segment(2, 50, end_of_stripe(29))
stream += segment(3, 38, generic_region(s2, y=30, height_field=0xFFFFFFFF) + struct.pack(">I", 25),
                  unknown_length=True)
stream += segment(4, 50, end_of_stripe(54)) + segment(5, 49, b"")
write_case("unknown-height", stream)

# A page of width 10 with no region, and an intermediate region that is kept, not drawn.
write_case("blank-width10", segment(0, 48, page_info(10, 7)) + segment(1, 49, b""))
write_case("intermediate-only", segment(0, 48, page_info(40, 20))
           + segment(1, 36, generic_region(drawing(40, 20, 11))) + segment(2, 49, b""), oracle=False)

# Seeds of the JBIG2 fuzzer: a first byte giving the globals' length, then globals and page stream.
CORPUS = os.path.join(HERE, "../../../engine/reader/filters/fuzz/corpus/jbig2")
os.makedirs(CORPUS, exist_ok=True)
for old in os.listdir(CORPUS):
    os.remove(os.path.join(CORPUS, old))
for name in sorted(os.listdir(HERE)):
    if name.endswith(".jb2"):
        stem = name[:-4]
        glob_path = os.path.join(HERE, stem + ".glob")
        glob = open(glob_path, "rb").read() if os.path.exists(glob_path) else b""
        if len(glob) >= 0x80:
            continue
        with open(os.path.join(CORPUS, stem), "wb") as f:
            f.write(bytes([len(glob)]) + glob + open(os.path.join(HERE, name), "rb").read())
