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
    if old.endswith((".jb2", ".glob", ".pbm", ".pdf")):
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

def glyph(w, h, seed):
    r = random.Random(seed)
    bm = [[0] * w for _ in range(h)]
    for _ in range(3):
        x0, y0, x1, y1 = r.randrange(w), r.randrange(h), r.randrange(w), r.randrange(h)
        for i in range(40):
            x, y = x0 + (x1 - x0) * i // 39, y0 + (y1 - y0) * i // 39
            bm[y][x] = 1
            if x + 1 < w:
                bm[y][x + 1] = 1
    return bm


def changed(bm, seed):
    """A near copy of bm: a few pixels flipped, as a refinement would code."""
    r = random.Random(seed)
    out = [list(row) for row in bm]
    for _ in range(4):
        y, x = r.randrange(len(out)), r.randrange(len(out[0]))
        out[y][x] ^= 1
    return out


# Symbols shared through globals and placed by a text region on the page.
syms = [glyph(9, 12, 20), glyph(7, 12, 21), glyph(11, 12, 22), glyph(8, 15, 23), glyph(12, 15, 24)]
dictionary = segment(0, 0, symbol_dictionary([(12, syms[:3]), (15, syms[3:])]))
line = lambda t, ids, s0: [{"t": t, "s": s0 + 14 * k, "id": i} for k, i in enumerate(ids)]
text = text_region(120, 60, [line(5, [0, 1, 2, 3], 3), line(25, [4, 4, 0], 10), line(44, [2, 1, 3, 0, 1], 1)],
                   syms, x=4, y=6)
write_case("text-globals", segment(1, 48, page_info(130, 70)) + segment(2, 6, text, refs=[0])
           + segment(3, 49, b""), globals_stream=dictionary)

def write_pdf(name, image, width, height, globals_stream):
    """A one-page PDF whose image is the JBIG2 stream, with its globals in a stream of their own."""
    content = b"q %d 0 0 %d 0 0 cm /Im1 Do Q" % (width, height)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im1 4 0 R >> >> "
        b"/Contents 6 0 R >>" % (width, height),
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1 "
        b"/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 5 0 R >> /Length %d >>\nstream\n" % (
            width, height, len(image)) + image + b"\nendstream",
        b"<< /Length %d >>\nstream\n" % len(globals_stream) + globals_stream + b"\nendstream",
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content),
    ]
    out = bytearray(b"%PDF-1.5\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    open(os.path.join(HERE, name + ".pdf"), "wb").write(out)


write_pdf("text-globals", segment(1, 48, page_info(130, 70)) + segment(2, 6, text, refs=[0])
          + segment(3, 49, b""), 130, 70, dictionary)

# Text regions with refined instances, strips, each reference corner and transposition.
cases = []
for corner in range(4):
    for transposed in (False, True):
        cases.append((corner, transposed))
stream = segment(0, 48, page_info(200, 140)) + segment(1, 0, symbol_dictionary([(12, syms[:3]), (15, syms[3:])]))
number = 2
for n, (corner, transposed) in enumerate(cases):
    target = changed(syms[2], 30 + n)
    grown = [row + [row[-1]] for row in syms[1]] + [[1] * 8]
    instances = [[{"t": 2, "s": 1, "id": 0}, {"t": 3, "s": 17, "id": 2, "ref": (0, 0, 0, 0, target)}],
                 [{"t": 12, "s": 4, "id": 1, "ref": (1, 1, 0, 0, grown)}, {"t": 13, "s": 22, "id": 4}]]
    region = text_region(48, 34, instances, syms, x=(n % 4) * 50, y=(n // 4) * 70, strips=2, corner=corner,
                         transposed=transposed, refine=True, rtemplate=n % 2, rat=(-1, -1, -1, -1), dsoffset=2,
                         sbop=n % 3)
    stream += segment(number, 6, region, refs=[1])
    number += 1
write_case("text-refine", stream + segment(number, 49, b""))

# A dictionary refining and aggregating symbols of another one, exporting some of each.
base = segment(0, 0, symbol_dictionary([(12, syms[:3])]))
# The aggregate's bitmap is what its two instances draw: work it out like the decoder.
agg = [[0] * 20 for _ in range(14)]
for (sx, sy, bm) in ((0, 0, syms[1]), (9, 0, changed(syms[0], 40))):
    for yy, row in enumerate(bm):
        for xx, v in enumerate(row):
            if 0 <= sy + yy < 14 and 0 <= sx + xx < 20:
                agg[sy + yy][sx + xx] |= v
refined = symbol_dictionary(
    [(12, [{"refine": (0, 0, 0, changed(syms[0], 40))}, {"refine": (2, 1, 0, changed(syms[2], 41))}]),
     (14, [{"aggregate": ([[{"t": 0, "s": 0, "id": 1}, {"t": 0, "s": 9, "id": 3}]], agg)}])],
    input_syms=syms[:3], exported=[True, False, True, True, False, True], refagg=True, rtemplate=0,
    rat=(-1, -1, -1, -1))
exported = [syms[0], syms[2], changed(syms[0], 40), agg]
stream = segment(0, 48, page_info(100, 30)) + base + segment(1, 0, refined, refs=[0])
stream += segment(2, 6, text_region(100, 30, [line(2, [0, 1, 2, 3], 2)], exported), refs=[1])
write_case("symbols-refagg", stream + segment(3, 49, b""))

# Refinement regions over what the page holds: template 0 with typical prediction, and template 1.
# They sit at the page's origin: jbig2dec refines against the page's top-left corner
# wherever the region lies, while the page under the region is meant.
first = drawing(80, 40, 50)
stream = segment(0, 48, page_info(100, 60)) + segment(1, 38, generic_region(first))
stream += segment(2, 42, refinement_region(changed(first, 51), first, op=4, tpgron=True))
stream += segment(3, 42, refinement_region(changed(changed(first, 51), 52), changed(first, 51), op=4, t=1))
write_case("refinement", stream + segment(4, 49, b""))

# Halftones: eight dot patterns, a gray ramp on a turned grid; arithmetic planes
# with skipped cells, another template, and MMR planes.
dots = []
for level in range(8):
    p = [[0] * 4 for _ in range(4)]
    order = [(1, 1), (2, 2), (1, 2), (2, 1), (0, 0), (3, 3), (0, 3), (3, 0), (0, 1), (1, 0)]
    for k in range(level + (level > 4) * 2):
        px, py = order[k]
        p[py][px] = 1
    dots.append(p)
ramp = lambda gw, gh: [[min(7, (m + n) * 8 // (gw + gh)) for n in range(gw)] for m in range(gh)]
halftones = [
    ("halftone-skip", dict(t=0, use_skip=True), (-600, -300, 0x380, 0x100)),
    # (jbig2dec leaves a halftone region white whatever its default pixel says, so it stays 0 here.)
    ("halftone-t2", dict(t=2, hcombop=2), (0, 0, 0x400, 0)),
    ("halftone-mmr", dict(mmr_coder=mmr), (200, 100, 0x3C0, 0x80)),
]
for name, kw, grid in halftones:
    stream = segment(0, 48, page_info(100, 80))
    stream += segment(1, 16, pattern_dictionary(dots, mmr_coder=kw.get("mmr_coder")))
    stream += segment(2, 22, halftone_region(90, 70, ramp(26, 24), 8, (4, 4), grid, x=5, y=5, **kw), refs=[1])
    write_case(name, stream + segment(3, 49, b""))

# Huffman-coded dictionaries and text regions over the standard tables (B.1 to B.13)
# and a custom table, with plain and MMR-coded collective bitmaps.
by_width = sorted(syms[:3], key=lambda s: len(s[0]))
tall = sorted(syms[3:], key=lambda s: len(s[0]))
huff_syms = by_width + tall
lengths = [1, 3, 3, 3, 3]
rows3 = lambda n, t0, s0: [[{"t": t0 + k * 19, "s": s0 + 15 * j, "id": (j + k) % 5} for j in range(n)] for k in range(3)]
custom_data, custom_lines = custom_table(([(2, 0), (2, 1), (3, 2), (3, 4), (4, 6)], None, None, None)[0:1]
                                         + (4, 4, 4), -3, 84, oob=True)
huffman_cases = [
    ("huffman-a", dict(dh=4, dw=2), dict(fs=6, ds=8, dt=11, strips=1)),
    ("huffman-b", dict(dh=5, dw=3, collective="mmr", mmr_coder=mmr), dict(fs=7, ds=9, dt=12, strips=2)),
    ("huffman-c", dict(dh=4, custom_dw=custom_lines), dict(fs=6, ds=10, dt=13, strips=4)),
]
for name, dict_kw, text_kw in huffman_cases:
    stream = segment(0, 48, page_info(120, 80))
    refs = []
    if "custom_dw" in dict_kw:
        stream += segment(4, 53, custom_data)
        refs = [4]
    stream += segment(1, 0, huff_symbol_dictionary([(12, by_width), (15, tall)], **dict_kw), refs=refs)
    strips = text_kw["strips"]
    instances = [[{"t": 3 + k * 20, "s": 2 + 17 * j, "id": (j + 2 * k) % 5} for j in range(6)] for k in range(3)]
    stream += segment(2, 6, huff_text_region(110, 70, instances, huff_syms, lengths, x=4, y=4, **text_kw), refs=[1])
    write_case(name, stream + segment(3, 49, b""))

# Refined instances in a Huffman-coded text region (tables B.14 and B.15, both templates).
# jbig2dec decodes these differently from what was coded, so the page drawn here is the oracle.
def write_page(name, width, height, placed):
    page = [[0] * width for _ in range(height)]
    for x0, y0, bm in placed:
        for yy, row in enumerate(bm):
            for xx, v in enumerate(row):
                if 0 <= y0 + yy < height and 0 <= x0 + xx < width:
                    page[y0 + yy][x0 + xx] |= v
    with open(os.path.join(HERE, name + ".pbm"), "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, height))
        for row in page:
            packed = bytearray((width + 7) // 8)
            for x, v in enumerate(row):
                if v:
                    packed[x // 8] |= 0x80 >> (x % 8)
            f.write(packed)


for name, rtemplate, rtables in (("huffman-refine-t1", 1, (14, 15, 15, 14)), ("huffman-refine-t0", 0, (15, 14, 14, 15))):
    stream = segment(0, 48, page_info(120, 80))
    stream += segment(1, 0, huff_symbol_dictionary([(12, by_width), (15, tall)]))
    grown = [row + [0] for row in huff_syms[1]] + [[1] * (len(huff_syms[1][0]) + 1)]
    instances = [[{"t": 3, "s": 2, "id": 0}, {"t": 3, "s": 20, "id": 1, "ref": (1, 1, 0, -1, grown)},
                  {"t": 3, "s": 40, "id": 2, "ref": (0, 0, 1, 0, changed(huff_syms[2], 60))}],
                 [{"t": 30, "s": 5, "id": 4, "ref": (-2, 0, -1, 1, [row[:-2] for row in huff_syms[4]])},
                  {"t": 30, "s": 30, "id": 3}]]
    stream += segment(2, 6, huff_text_region(110, 70, instances, huff_syms, lengths, x=4, y=4, refine=True,
                                             rtemplate=rtemplate, rtables=rtables), refs=[1])
    write_case(name, stream + segment(3, 49, b""), oracle=False)
    write_page(name, 120, 80, [(4 + i["s"], 4 + i["t"], i["ref"][4] if i.get("ref") else huff_syms[i["id"]])
                               for strip in instances for i in strip])

# A Huffman-coded dictionary refining and aggregating the symbols of another, placed by a
# Huffman-coded text region; drawn here as well.
agg_h = [[0] * 20 for _ in range(14)]
for (sx, sy, bm) in ((0, 0, by_width[1]), (9, 0, changed(by_width[0], 70))):
    for yy, row in enumerate(bm):
        for xx, v in enumerate(row):
            if sy + yy < 14 and sx + xx < 20:
                agg_h[sy + yy][sx + xx] |= v
new_syms = [changed(by_width[0], 70), changed(by_width[2], 71), agg_h]
refagg = huff_refagg_dictionary(
    [(12, [{"refine": (0, 0, 0, new_syms[0])}, {"refine": (2, 1, 0, new_syms[1])}]),
     (14, [{"aggregate": ([[{"t": 0, "s": 0, "id": 1}, {"t": 0, "s": 9, "id": 3,
                             "ref": (0, 0, 0, 0, changed(by_width[0], 70))}]], agg_h)}])],
    by_width)
stream = segment(0, 48, page_info(100, 40)) + segment(1, 0, huff_symbol_dictionary([(12, by_width)]))
stream += segment(2, 0, refagg, refs=[1])
placed = [[{"t": 3, "s": 2 + 25 * k, "id": k} for k in range(3)]]
stream += segment(3, 6, huff_text_region(96, 36, placed, new_syms, [1, 2, 2], x=2, y=2), refs=[2])
write_case("huffman-refagg", stream + segment(4, 49, b""), oracle=False)
write_page("huffman-refagg", 100, 40, [(2 + i["s"], 2 + i["t"], new_syms[i["id"]]) for i in placed[0]])

# A dictionary whose one symbol claims 100,000 x 100,000 pixels: refused before anything is allocated.
st = ArithState(0)
st.put(st.iadh, 100000)
st.put(st.iadw, 100000)
huge = struct.pack(">H", 0) + struct.pack(">8b", *DEFAULT_AT[0]) + struct.pack(">II", 1, 1) + st.enc.flush()
write_case("hostile-symbol-size", segment(0, 48, page_info(16, 16)) + segment(1, 0, huge), oracle=False)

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
