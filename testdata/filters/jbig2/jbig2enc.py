"""A small JBIG2 writer for test fixtures: an MQ arithmetic encoder, generic
region coding over templates 0-3 with typical prediction and adaptive pixels,
and the segment and page headers, in the embedded form PDF uses (no file
header). Bitmaps are lists of rows of 0/1 pixels, 1 black."""

import struct

QE = [
    (0x5601, 1, 1, 1), (0x3401, 2, 6, 0), (0x1801, 3, 9, 0), (0x0AC1, 4, 12, 0), (0x0521, 5, 29, 0),
    (0x0221, 38, 33, 0), (0x5601, 7, 6, 1), (0x5401, 8, 14, 0), (0x4801, 9, 14, 0), (0x3801, 10, 14, 0),
    (0x3001, 11, 17, 0), (0x2401, 12, 18, 0), (0x1C01, 13, 20, 0), (0x1601, 29, 21, 0), (0x5601, 15, 14, 1),
    (0x5401, 16, 14, 0), (0x5101, 17, 15, 0), (0x4801, 18, 16, 0), (0x3801, 19, 17, 0), (0x3401, 20, 18, 0),
    (0x3001, 21, 19, 0), (0x2801, 22, 19, 0), (0x2401, 23, 20, 0), (0x2201, 24, 21, 0), (0x1C01, 25, 22, 0),
    (0x1801, 26, 23, 0), (0x1601, 27, 24, 0), (0x1401, 28, 25, 0), (0x1201, 29, 26, 0), (0x1101, 30, 27, 0),
    (0x0AC1, 31, 28, 0), (0x09C1, 32, 29, 0), (0x08A1, 33, 30, 0), (0x0521, 34, 31, 0), (0x0441, 35, 32, 0),
    (0x02A1, 36, 33, 0), (0x0221, 37, 34, 0), (0x0141, 38, 35, 0), (0x0111, 39, 36, 0), (0x0085, 40, 37, 0),
    (0x0049, 41, 38, 0), (0x0025, 42, 39, 0), (0x0015, 43, 40, 0), (0x0009, 44, 41, 0), (0x0005, 45, 42, 0),
    (0x0001, 45, 43, 0), (0x5601, 46, 46, 0),
]


class MQEncoder:
    def __init__(self):
        self.a, self.c, self.ct = 0x8000, 0, 12
        self.out = bytearray([0])  # the byte before the first one catches a carry

    def encode(self, ctx, d):
        index, mps = ctx
        qe, nmps, nlps, switch = QE[index]
        self.a -= qe
        if d == mps:
            if self.a & 0x8000:
                self.c += qe
                return
            if self.a < qe:
                self.a = qe
            else:
                self.c += qe
            ctx[0] = nmps
        else:
            if self.a < qe:
                self.c += qe
            else:
                self.a = qe
            if switch:
                ctx[1] = 1 - mps
            ctx[0] = nlps
        while True:
            self.a <<= 1
            self.c <<= 1
            self.ct -= 1
            if self.ct == 0:
                self._byteout()
            if self.a & 0x8000:
                break

    def _byteout(self):
        if self.out[-1] == 0xFF:
            self._emit(20)
        elif self.c < 0x8000000:
            self._emit(19)
        else:
            self.out[-1] += 1
            if self.out[-1] == 0xFF:
                self.c &= 0x7FFFFFF
                self._emit(20)
            else:
                self._emit(19)

    def _emit(self, shift):
        self.out.append((self.c >> shift) & 0xFF)
        self.c &= (1 << shift) - 1
        self.ct = 7 if shift == 20 else 8

    def flush(self):
        temp = self.c + self.a
        self.c |= 0xFFFF
        if self.c >= temp:
            self.c -= 0x8000
        self.c <<= self.ct
        self._byteout()
        self.c <<= self.ct
        self._byteout()
        if self.out[-1] != 0xFF:
            self.out.append(0xFF)
        self.out.append(0xAC)
        return bytes(self.out[1:])


def contexts(n):
    return [[0, 0] for _ in range(n)]


DEFAULT_AT = {0: [3, -1, -3, -1, 2, -2, -2, -2], 1: [3, -1], 2: [2, -1], 3: [2, -1]}
TYPICAL_CX = [0x9B25, 0x0795, 0x00E5, 0x0195]


def pixel(bm, x, y):
    if y < 0 or y >= len(bm) or x < 0 or x >= len(bm[0]):
        return 0
    return bm[y][x]


def generic_context(bm, t, at, x, y):
    p = lambda dx, dy: pixel(bm, x + dx, y + dy)
    if t == 0:
        bits = [p(-1, 0), p(-2, 0), p(-3, 0), p(-4, 0), p(at[0], at[1]), p(2, -1), p(1, -1), p(0, -1),
                p(-1, -1), p(-2, -1), p(at[2], at[3]), p(at[4], at[5]), p(1, -2), p(0, -2), p(-1, -2),
                p(at[6], at[7])]
    elif t == 1:
        bits = [p(-1, 0), p(-2, 0), p(-3, 0), p(at[0], at[1]), p(2, -1), p(1, -1), p(0, -1), p(-1, -1),
                p(-2, -1), p(2, -2), p(1, -2), p(0, -2), p(-1, -2)]
    elif t == 2:
        bits = [p(-1, 0), p(-2, 0), p(at[0], at[1]), p(1, -1), p(0, -1), p(-1, -1), p(-2, -1), p(1, -2),
                p(0, -2), p(-1, -2)]
    else:
        bits = [p(-1, 0), p(-2, 0), p(-3, 0), p(-4, 0), p(at[0], at[1]), p(1, -1), p(0, -1), p(-1, -1),
                p(-2, -1), p(-3, -1)]
    return sum(b << i for i, b in enumerate(bits))


def encode_generic(enc, cx, bm, t, at, tpgdon, skip=None):
    """Codes bm into the encoder with the given template; cx are the shared contexts."""
    h = len(bm)
    ltp = 0
    decoded = [[0] * len(bm[0]) for _ in range(h)]
    for y in range(h):
        if tpgdon:
            same = 1 if bm[y] == (bm[y - 1] if y > 0 else [0] * len(bm[0])) else 0
            enc.encode(cx[TYPICAL_CX[t]], same ^ ltp)
            ltp = same
            if same:
                decoded[y] = list(decoded[y - 1]) if y > 0 else [0] * len(bm[0])
                continue
        for x in range(len(bm[0])):
            if skip is not None and skip[y][x]:
                continue  # not coded; stays 0
            enc.encode(cx[generic_context(decoded, t, at, x, y)], bm[y][x])
            decoded[y][x] = bm[y][x]


def segment(number, seg_type, data, refs=(), page=1, unknown_length=False):
    out = struct.pack(">IB", number, seg_type)
    assert len(refs) <= 4
    out += bytes([len(refs) << 5])
    for r in refs:
        out += struct.pack(">B" if number <= 256 else ">H" if number <= 65536 else ">I", r)
    out += bytes([page])
    out += struct.pack(">I", 0xFFFFFFFF if unknown_length else len(data))
    return out + data


def page_info(width, height, default_pixel=0, default_op=0, striped=0):
    flags = (default_pixel << 2) | (default_op << 3)
    stripe = (0x8000 | striped) if striped else 0
    return struct.pack(">IIIIBH", width, height, 0, 0, flags, stripe)


def region_info(w, h, x, y, op=0):
    return struct.pack(">IIIIB", w, h, x, y, op)


def generic_region(bm, t=0, at=None, tpgdon=False, x=0, y=0, op=0, height_field=None):
    at = list(DEFAULT_AT[t] if at is None else at)
    enc = MQEncoder()
    encode_generic(enc, contexts(1 << 16), bm, t, at, tpgdon)
    flags = (t << 1) | (8 if tpgdon else 0)
    h = len(bm) if height_field is None else height_field
    data = region_info(len(bm[0]), h, x, y, op) + bytes([flags])
    data += struct.pack(">%db" % len(at), *at)
    return data + enc.flush()


def mmr_region(w, h, coded, x=0, y=0, op=0):
    return region_info(w, h, x, y, op) + bytes([1]) + coded


def end_of_stripe(row):
    return struct.pack(">I", row)


class IntEncoder:
    """Integer coding of one procedure (IADH, IADW, ...); None is the out-of-band value."""

    RANGES = [(2, 0), (4, 4), (6, 20), (8, 84), (12, 340), (32, 4436)]

    def __init__(self):
        self.cx = contexts(512)

    def encode(self, enc, v):
        prev = 1

        def bit(b):
            nonlocal prev
            enc.encode(self.cx[prev], b)
            prev = ((prev << 1) | b) if prev < 256 else ((((prev << 1) | b) & 511) | 256)

        s, mag = (1, 0) if v is None else ((1 if v < 0 else 0), abs(v))
        bit(s)
        for i, (n, off) in enumerate(self.RANGES):
            if mag - off < (1 << n) or i == 5:
                for _ in range(i):
                    bit(1)
                if i < 5:
                    bit(0)
                for k in reversed(range(n)):
                    bit(((mag - off) >> k) & 1)
                return


class IdEncoder:
    def __init__(self, length):
        self.length = length
        self.cx = contexts(1 << (length + 1))

    def encode(self, enc, v):
        prev = 1
        for k in reversed(range(self.length)):
            b = (v >> k) & 1
            enc.encode(self.cx[prev], b)
            prev = (prev << 1) | b


def code_length(n):
    length = 0
    while (1 << length) < n:
        length += 1
    return length


def refinement_context(bm, ref, t, at, dx, dy, x, y):
    c = lambda ax, ay: pixel(bm, x + ax, y + ay)
    r = lambda ax, ay: pixel(ref, x - dx + ax, y - dy + ay)
    if t == 0:
        bits = [c(-1, 0), c(1, -1), c(0, -1), c(at[0], at[1]), r(1, 1), r(0, 1), r(-1, 1), r(1, 0), r(0, 0),
                r(-1, 0), r(1, -1), r(0, -1), r(at[2], at[3])]
    else:
        bits = [c(-1, 0), c(1, -1), c(0, -1), c(-1, -1), r(1, 1), r(0, 1), r(1, 0), r(0, 0), r(-1, 0), r(0, -1)]
    return sum(b << i for i, b in enumerate(bits))


def typical_refined(ref, x, y):
    v = pixel(ref, x, y)
    for yy in (-1, 0, 1):
        for xx in (-1, 0, 1):
            if pixel(ref, x + xx, y + yy) != v:
                return None
    return v


def encode_refinement(enc, cx, bm, ref, t, at, dx, dy, tpgron=False):
    w, h = len(bm[0]) if bm else 0, len(bm)
    decoded = [[0] * w for _ in range(h)]
    ltp = 0
    for y in range(h):
        if tpgron:
            typical = all(typical_refined(ref, x - dx, y - dy) in (None, bm[y][x]) for x in range(w))
            enc.encode(cx[0x100 if t == 0 else 0x80], int(typical) ^ ltp)
            ltp = int(typical)
        for x in range(w):
            if ltp and typical_refined(ref, x - dx, y - dy) is not None:
                decoded[y][x] = bm[y][x]
                continue
            enc.encode(cx[refinement_context(decoded, ref, t, at, dx, dy, x, y)], bm[y][x])
            decoded[y][x] = bm[y][x]


class ArithState:
    def __init__(self, id_length):
        self.enc = MQEncoder()
        for name in ("iadh", "iadw", "iaex", "iaai", "iadt", "iafs", "iads", "iait", "iari", "iardw", "iardh",
                     "iardx", "iardy"):
            setattr(self, name, IntEncoder())
        self.iaid = IdEncoder(id_length)
        self.gcx = contexts(1 << 16)
        self.rcx = contexts(1 << 13)

    def put(self, procedure, v):
        procedure.encode(self.enc, v)


def size(bm):
    return (len(bm[0]) if bm else 0), len(bm)


def encode_text(st, instances, syms, strips=1, corner=1, transposed=False, dsoffset=0, refine=False,
                rtemplate=0, rat=(-1, -1, -1, -1)):
    """instances: lists (one per strip, in order) of dicts with t (the instance's T), s (its S
    coordinate SI), id, and for refined ones ref=(rdw, rdh, rdx, rdy, bitmap)."""
    def adjust_before(w, h):
        if not transposed and corner in (2, 3):
            return w - 1
        if transposed and corner in (0, 2):
            return h - 1
        return 0

    def adjust_after(w, h):
        if not transposed and corner in (0, 1):
            return w - 1
        if transposed and corner in (1, 3):
            return h - 1
        return 0

    st.put(st.iadt, 0)
    strip_t, first_s = 0, 0
    for strip in instances:
        base = (strip[0]["t"] // strips) * strips
        st.put(st.iadt, (base - strip_t) // strips)
        strip_t = base
        cur_s = None
        for k, inst in enumerate(strip):
            bm = inst["ref"][4] if inst.get("ref") else syms[inst["id"]]
            w, h = size(bm)
            pre = inst["s"] - adjust_before(w, h)
            if k == 0:
                st.put(st.iafs, pre - first_s)
                first_s = pre
            else:
                st.put(st.iads, pre - cur_s - dsoffset)
            assert 0 <= inst["t"] - strip_t < strips, "an instance's T lies in its strip"
            if strips > 1:
                st.put(st.iait, inst["t"] - strip_t)
            st.iaid.encode(st.enc, inst["id"])
            if refine:
                st.put(st.iari, 1 if inst.get("ref") else 0)
                if inst.get("ref"):
                    rdw, rdh, rdx, rdy, target = inst["ref"]
                    for proc, v in ((st.iardw, rdw), (st.iardh, rdh), (st.iardx, rdx), (st.iardy, rdy)):
                        st.put(proc, v)
                    encode_refinement(st.enc, st.rcx, target, syms[inst["id"]], rtemplate, rat,
                                      (rdw // 2) + rdx, (rdh // 2) + rdy)
            cur_s = inst["s"] + adjust_after(w, h)
        st.put(st.iads, None)


def symbol_dictionary(classes, input_syms=(), exported=None, t=0, at=None, refagg=False, rtemplate=0,
                      rat=(-1, -1, -1, -1)):
    """classes: [(height, [symbol, ...])]; a symbol is a bitmap, or with refagg a dict:
    {"refine": (id, rdx, rdy, bitmap)} or {"aggregate": (instances, bitmap)} for encode_text."""
    at = list(DEFAULT_AT[t] if at is None else at)
    inputs = len(input_syms)
    new_count = sum(len(syms) for _, syms in classes)
    total = inputs + new_count
    st = ArithState(code_length(total) if refagg else 0)
    known = list(input_syms)
    prev_h = 0
    for h, syms in classes:
        st.put(st.iadh, h - prev_h)
        prev_h = h
        prev_w = 0
        for sym in syms:
            bm = sym if isinstance(sym, list) else (sym.get("refine") or sym.get("aggregate"))[-1]
            w = size(bm)[0]
            st.put(st.iadw, w - prev_w)
            prev_w = w
            if not refagg:
                encode_generic(st.enc, st.gcx, bm, t, at, False)
            elif "refine" in sym:
                ident, rdx, rdy = sym["refine"][:3]
                st.put(st.iaai, 1)
                st.iaid.encode(st.enc, ident)
                st.put(st.iardx, rdx)
                st.put(st.iardy, rdy)
                encode_refinement(st.enc, st.rcx, bm, known[ident], rtemplate, rat, rdx, rdy)
            else:
                instances = sym["aggregate"][0]
                st.put(st.iaai, sum(len(s) for s in instances))
                encode_text(st, instances, known, refine=True, rtemplate=rtemplate, rat=rat)
            known.append(bm)
        st.put(st.iadw, None)
    flags_list = exported if exported is not None else [False] * inputs + [True] * new_count
    runs, cur, n = [], False, 0
    for f in flags_list:
        if f != cur:
            runs.append(n)
            cur, n = f, 0
        n += 1
    runs.append(n)
    for r in runs:
        st.put(st.iaex, r)
    flags = (2 if refagg else 0) | (t << 10) | (rtemplate << 12)
    data = struct.pack(">H", flags) + struct.pack(">%db" % len(at), *at)
    if refagg and rtemplate == 0:
        data += struct.pack(">4b", *rat)
    return data + struct.pack(">II", sum(flags_list), new_count) + st.enc.flush()


def text_region(w, h, instances, syms, x=0, y=0, op=0, strips=1, corner=1, transposed=False, sbop=0,
                defpixel=0, dsoffset=0, refine=False, rtemplate=0, rat=(-1, -1, -1, -1)):
    st = ArithState(code_length(len(syms)))
    encode_text(st, instances, syms, strips, corner, transposed, dsoffset, refine, rtemplate, rat)
    log_strips = {1: 0, 2: 1, 4: 2, 8: 3}[strips]
    flags = ((1 if refine else 0) << 1) | (log_strips << 2) | (corner << 4) | ((1 if transposed else 0) << 6)
    flags |= (sbop << 7) | (defpixel << 9) | ((dsoffset & 0x1F) << 10) | (rtemplate << 15)
    data = region_info(w, h, x, y, op) + struct.pack(">H", flags)
    if refine and rtemplate == 0:
        data += struct.pack(">4b", *rat)
    count = sum(len(s) for s in instances)
    return data + struct.pack(">I", count) + st.enc.flush()


def refinement_region(bm, ref, x=0, y=0, op=0, t=0, at=(-1, -1, -1, -1), tpgron=False):
    enc = MQEncoder()
    encode_refinement(enc, contexts(1 << 13), bm, ref, t, at, 0, 0, tpgron)
    data = region_info(len(bm[0]), len(bm), x, y, op) + bytes([t | (2 if tpgron else 0)])
    if t == 0:
        data += struct.pack(">4b", *at)
    return data + enc.flush()


def pattern_dictionary(patterns, t=0, mmr_coder=None):
    hpw, hph = size(patterns[0])
    collective = [sum((list(p[y]) for p in patterns), []) for y in range(hph)]
    if mmr_coder is not None:
        coded = mmr_coder(collective)
    else:
        at = [-hpw, 0, -3, -1, 2, -2, -2, -2] if t == 0 else [-hpw, 0]
        enc = MQEncoder()
        encode_generic(enc, contexts(1 << 16), collective, t, at, False)
        coded = enc.flush()
    flags = (1 if mmr_coder is not None else 0) | (t << 1)
    return bytes([flags, hpw, hph]) + struct.pack(">I", len(patterns) - 1) + coded


def halftone_cell(hgx, hgy, hrx, hry, m, n):
    return (hgx + m * hry + n * hrx) >> 8, (hgy + m * hrx - n * hry) >> 8


def halftone_region(w, h, gray, npatterns, pattern_size, grid, x=0, y=0, op=0, t=0, use_skip=False, hcombop=0,
                    defpixel=0, mmr_coder=None):
    """gray: rows of gray values; grid: (hgx, hgy, hrx, hry) in 1/256 pixel."""
    hgx, hgy, hrx, hry = grid
    hpw, hph = pattern_size
    gh, gw = len(gray), len(gray[0])
    skip = [[0] * gw for _ in range(gh)]
    if use_skip:
        for m in range(gh):
            for n in range(gw):
                cx, cy = halftone_cell(hgx, hgy, hrx, hry, m, n)
                if cx + hpw <= 0 or cx >= w or cy + hph <= 0 or cy >= h:
                    skip[m][n] = 1
                    gray[m][n] = 0
    bpp = code_length(npatterns)
    planes = [[[(gray[m][n] >> j) & 1 for n in range(gw)] for m in range(gh)] for j in range(bpp)]
    coded = b""
    enc = MQEncoder()
    cx = contexts(1 << 16)
    at = [3 if t <= 1 else 2, -1, -3, -1, 2, -2, -2, -2][:8 if t == 0 else 2]
    for j in reversed(range(bpp)):
        plane = planes[j] if j == bpp - 1 else [[planes[j][m][n] ^ planes[j + 1][m][n] for n in range(gw)]
                                               for m in range(gh)]
        if mmr_coder is not None:
            coded += mmr_coder(plane)
        else:
            encode_generic(enc, cx, plane, t, at, False, skip if use_skip else None)
    if mmr_coder is None:
        coded = enc.flush()
    flags = (1 if mmr_coder is not None else 0) | (t << 1) | ((1 if use_skip else 0) << 3) | (hcombop << 4)
    flags |= defpixel << 7
    data = region_info(w, h, x, y, op) + bytes([flags])
    return data + struct.pack(">IIiiHH", gw, gh, hgx, hgy, hrx, hry) + coded


# Huffman coding. A table is a list of lines (prefix length, range length, range low, kind),
# kind "n" (normal), "lower", "upper" or "oob"; codes are assigned from the prefix lengths.
def _std(rows, lower, upper, oob):
    lines = [(p, r, lo, "n") for p, r, lo in rows]
    if lower:
        lines.append((lower[0], 32, lower[1], "lower"))
    lines.append((upper[0], 32, upper[1], "upper"))
    if oob:
        lines.append((oob, 0, 0, "oob"))
    return lines


STANDARD = {
    1: _std([(1, 4, 0), (2, 8, 16), (3, 16, 272)], None, (3, 65808), 0),
    2: _std([(1, 0, 0), (2, 0, 1), (3, 0, 2), (4, 3, 3), (5, 6, 11)], None, (6, 75), 6),
    3: _std([(8, 8, -256), (1, 0, 0), (2, 0, 1), (3, 0, 2), (4, 3, 3), (5, 6, 11)], (8, -257), (7, 75), 6),
    4: _std([(1, 0, 1), (2, 0, 2), (3, 0, 3), (4, 3, 4), (5, 6, 12)], None, (5, 76), 0),
    5: _std([(7, 8, -255), (1, 0, 1), (2, 0, 2), (3, 0, 3), (4, 3, 4), (5, 6, 12)], (7, -256), (6, 76), 0),
    6: _std([(5, 10, -2048), (4, 9, -1024), (4, 8, -512), (4, 7, -256), (5, 6, -128), (5, 5, -64), (4, 5, -32),
             (2, 7, 0), (3, 7, 128), (3, 8, 256), (4, 9, 512), (4, 10, 1024)], (6, -2049), (6, 2048), 0),
    7: _std([(4, 9, -1024), (3, 8, -512), (4, 7, -256), (5, 6, -128), (5, 5, -64), (4, 5, -32), (4, 5, 0),
             (5, 5, 32), (5, 6, 64), (4, 7, 128), (3, 8, 256), (3, 9, 512), (3, 10, 1024)], (5, -1025), (5, 2048), 0),
    8: _std([(8, 3, -15), (9, 1, -7), (8, 1, -5), (9, 0, -3), (7, 0, -2), (4, 0, -1), (2, 1, 0), (5, 0, 2),
             (6, 0, 3), (3, 4, 4), (6, 1, 20), (4, 4, 22), (4, 5, 38), (5, 6, 70), (5, 7, 134), (6, 7, 262),
             (7, 8, 390), (6, 10, 646)], (9, -16), (9, 1670), 2),
    9: _std([(8, 4, -31), (9, 2, -15), (8, 2, -11), (9, 1, -7), (7, 1, -5), (4, 1, -3), (3, 1, -1), (3, 1, 1),
             (5, 1, 3), (6, 1, 5), (3, 5, 7), (6, 2, 39), (4, 5, 43), (4, 6, 75), (5, 7, 139), (5, 8, 267),
             (6, 8, 523), (7, 9, 779), (6, 11, 1291)], (9, -32), (9, 3339), 2),
    10: _std([(7, 4, -21), (8, 0, -5), (7, 0, -4), (5, 0, -3), (2, 2, -2), (5, 0, 2), (6, 0, 3), (7, 0, 4),
              (8, 0, 5), (2, 6, 6), (5, 5, 70), (6, 5, 102), (6, 6, 134), (6, 7, 198), (6, 8, 326), (6, 9, 582),
              (6, 10, 1094), (7, 11, 2118)], (8, -22), (8, 4166), 2),
    11: _std([(1, 0, 1), (2, 1, 2), (4, 0, 4), (4, 1, 5), (5, 1, 7), (5, 2, 9), (6, 2, 13), (7, 2, 17),
              (7, 3, 21), (7, 4, 29), (7, 5, 45), (7, 6, 77)], None, (7, 141), 0),
    12: _std([(1, 0, 1), (2, 0, 2), (3, 1, 3), (5, 0, 5), (5, 1, 6), (6, 1, 8), (7, 0, 10), (7, 1, 11),
              (7, 2, 13), (7, 3, 17), (7, 4, 25), (8, 5, 41)], None, (8, 73), 0),
    13: _std([(1, 0, 1), (3, 0, 2), (4, 0, 3), (5, 0, 4), (4, 1, 5), (3, 3, 7), (6, 1, 15), (6, 2, 17),
              (6, 3, 21), (6, 4, 29), (6, 5, 45), (7, 6, 77)], None, (7, 141), 0),
    14: _std([(3, 0, -2), (3, 0, -1), (1, 0, 0), (3, 0, 1), (3, 0, 2)], None, (0, 3), 0),
    15: _std([(7, 4, -24), (6, 2, -8), (5, 1, -4), (4, 0, -2), (3, 0, -1), (1, 0, 0), (3, 0, 1), (4, 0, 2),
              (5, 1, 3), (6, 2, 5), (7, 4, 9)], (7, -25), (7, 25), 0),
}


def assign_codes(lines):
    maxlen = max(l[0] for l in lines)
    count = [0] * (maxlen + 1)
    for l in lines:
        count[l[0]] += 1
    count[0] = 0
    codes, first = {}, 0
    for length in range(1, maxlen + 1):
        first = (first + count[length - 1]) << 1
        code = first
        for i, l in enumerate(lines):
            if l[0] == length:
                codes[i] = (code, length)
                code += 1
    return codes


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for k in reversed(range(n)):
            self.bits.append((value >> k) & 1)

    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)

    def raw(self, data):
        self.align()
        for b in data:
            self.put(b, 8)

    def bytes(self):
        self.align()
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def huff_put(w, lines, v):
    codes = assign_codes(lines)
    for i, (p, r, lo, kind) in enumerate(lines):
        if p == 0:
            continue
        if v is None:
            if kind == "oob":
                w.put(*codes[i])
                return
            continue
        if (kind == "n" and lo <= v < lo + (1 << r)) or (kind == "upper" and v >= lo) or (kind == "lower" and v <= lo):
            w.put(*codes[i])
            if r:
                w.put(v - lo if kind != "lower" else lo - v, r)
            return
    raise ValueError("no code for %r" % (v,))


def custom_table(lines_spec, low, high, oob=False, prefix_bits=4, range_bits=5):
    """A code table segment's data: normal lines (prefix, range length) from low to high,
    then the lower, upper (and out-of-band) prefix lengths; returns (data, lines)."""
    normal, lower_p, upper_p, oob_p = lines_spec
    w = BitWriter()
    lines, cur = [], low
    for p, r in normal:
        w.put(p, prefix_bits)
        w.put(r, range_bits)
        lines.append((p, r, cur, "n"))
        cur += 1 << r
    assert cur >= high
    w.put(lower_p, prefix_bits)
    lines.append((lower_p, 32, low - 1, "lower"))
    w.put(upper_p, prefix_bits)
    lines.append((upper_p, 32, high, "upper"))
    if oob:
        w.put(oob_p, prefix_bits)
        lines.append((oob_p, 0, 0, "oob"))
    flags = (1 if oob else 0) | ((prefix_bits - 1) << 1) | ((range_bits - 1) << 4)
    return bytes([flags]) + struct.pack(">ii", low, high) + w.bytes(), lines


def huff_symbol_dictionary(classes, dh=4, dw=2, collective="plain", mmr_coder=None, custom_dw=None):
    """classes: [(height, [symbol, ...])]; dh 4 or 5 and dw 2 or 3 pick standard tables,
    custom_dw a custom table's lines (then dw is coded as custom)."""
    w = BitWriter()
    prev_h = 0
    dw_lines = custom_dw if custom_dw is not None else STANDARD[dw]
    count = 0
    for h, syms in classes:
        huff_put(w, STANDARD[dh], h - prev_h)
        prev_h = h
        prev_w = 0
        for s in syms:
            huff_put(w, dw_lines, len(s[0]) - prev_w)
            prev_w = len(s[0])
        huff_put(w, dw_lines, None)
        total = sum(len(s[0]) for s in syms)
        rows = [sum((list(s[y]) for s in syms), []) for y in range(h)]
        if collective == "plain":
            huff_put(w, STANDARD[1], 0)
            data = bytearray()
            for row in rows:
                packed = bytearray((total + 7) // 8)
                for x, v in enumerate(row):
                    if v:
                        packed[x // 8] |= 0x80 >> (x % 8)
                data += packed
        else:
            data = mmr_coder(rows)
            huff_put(w, STANDARD[1], len(data))
        w.raw(data)
        count += len(syms)
    huff_put(w, STANDARD[1], 0)
    huff_put(w, STANDARD[1], count)
    flags = 1 | ({4: 0, 5: 1}[dh] << 2) | ((3 if custom_dw is not None else {2: 0, 3: 1}[dw]) << 4)
    return struct.pack(">H", flags) + struct.pack(">II", count, count) + w.bytes()


def huff_text_region(w_, h_, instances, syms, lengths, fs=6, ds=8, dt=11, strips=1, x=0, y=0, op=0, custom_fs=None,
                     refine=False, rtables=(14, 15, 15, 14), rtemplate=1, rat=(-1, -1, -1, -1)):
    """Huffman-coded text region (top-left corner, not transposed); lengths: the symbols' code lengths."""
    w = BitWriter()
    # Run codes: 0, 1, 2, 3 and 32 (repeat) get the codes; each of the 35 lengths in 4 bits.
    run_lengths = [0] * 35
    for v in (1, 2, 3, 32):
        run_lengths[v] = 2
    for l in run_lengths:
        w.put(l, 4)
    run_lines = [(l, 0, i, "n") for i, l in enumerate(run_lengths)]
    i = 0
    while i < len(lengths):
        j = i
        while j < len(lengths) and lengths[j] == lengths[i] and j - i < 7:
            j += 1
        if i > 0 and lengths[i] == lengths[i - 1] and j - i >= 3:
            huff_put(w, run_lines, 32)
            w.put(j - i - 3, 2)
            i = j
        else:
            huff_put(w, run_lines, lengths[i])
            i += 1
    w.align()
    id_lines = [(l, 0, k, "n") for k, l in enumerate(lengths)]
    rcx = contexts(1 << 13)  # shared by the refined instances of the region
    fs_lines = custom_fs if custom_fs is not None else STANDARD[fs]
    log_strips = {1: 0, 2: 1, 4: 2, 8: 3}[strips]
    huff_instances(w, instances, syms, lambda v: huff_put(w, id_lines, v), fs_lines, STANDARD[ds], STANDARD[dt],
                   strips, refine, rtables, rtemplate, rat, rcx)
    flags = 1 | ((1 if refine else 0) << 1) | (log_strips << 2) | (1 << 4) | (rtemplate << 15 if refine else 0)
    hflags = (3 if custom_fs is not None else {6: 0, 7: 1}[fs]) | ({8: 0, 9: 1, 10: 2}[ds] << 2)
    hflags |= {11: 0, 12: 1, 13: 2}[dt] << 4
    if refine:
        for k, table in enumerate(rtables):
            hflags |= (table - 14) << (6 + 2 * k)
    data = region_info(w_, h_, x, y, op) + struct.pack(">HH", flags, hflags)
    if refine and rtemplate == 0:
        data += struct.pack(">4b", *rat)
    return data + struct.pack(">I", sum(len(s) for s in instances)) + w.bytes()


def huff_instances(w, instances, syms, put_id, fs_lines, ds_lines, dt_lines, strips, refine, rtables, rtemplate, rat,
                   rcx):
    """The instances of a Huffman-coded text region (top-left corner, not transposed) into w."""
    log_strips = {1: 0, 2: 1, 4: 2, 8: 3}[strips]
    # These tables code strip steps of 1 and more: start one strip up.
    huff_put(w, dt_lines, 1)
    strip_t, first_s = -strips, 0
    for strip in instances:
        base = (strip[0]["t"] // strips) * strips
        huff_put(w, dt_lines, (base - strip_t) // strips)
        strip_t = base
        cur_s = None
        for k, inst in enumerate(strip):
            width = len(syms[inst["id"]][0])
            if k == 0:
                huff_put(w, fs_lines, inst["s"] - first_s)
                first_s = inst["s"]
            else:
                huff_put(w, ds_lines, inst["s"] - cur_s)
            assert 0 <= inst["t"] - strip_t < strips
            if strips > 1:
                w.put(inst["t"] - strip_t, log_strips)
            put_id(inst["id"])
            if refine:
                w.put(1 if inst.get("ref") else 0, 1)
                if inst.get("ref"):
                    rdw, rdh, rdx, rdy, target = inst["ref"]
                    for table, v in zip(rtables, (rdw, rdh, rdx, rdy)):
                        huff_put(w, STANDARD[table], v)
                    enc = MQEncoder()
                    encode_refinement(enc, rcx, target, syms[inst["id"]], rtemplate, rat,
                                      (rdw // 2) + rdx, (rdh // 2) + rdy)
                    coded = enc.flush()
                    huff_put(w, STANDARD[1], len(coded))
                    w.raw(coded)
                    width = len(target[0])
            cur_s = inst["s"] + width - 1
        huff_put(w, ds_lines, None)


def huff_refagg_dictionary(classes, input_syms, rtemplate=1, rat=(-1, -1, -1, -1)):
    """A Huffman-coded dictionary of refined ({"refine": (id, rdx, rdy, bitmap)}) and aggregate
    ({"aggregate": (instances, bitmap)}) symbols over input_syms, exporting its new symbols."""
    new_count = sum(len(s) for _, s in classes)
    length = max(1, code_length(len(input_syms) + new_count))
    w = BitWriter()
    rcx = contexts(1 << 13)
    known = list(input_syms)
    prev_h = 0
    for h, syms in classes:
        huff_put(w, STANDARD[4], h - prev_h)
        prev_h = h
        prev_w = 0
        for sym in syms:
            bm = (sym.get("refine") or sym.get("aggregate"))[-1]
            huff_put(w, STANDARD[2], len(bm[0]) - prev_w)
            prev_w = len(bm[0])
            if "refine" in sym:
                ident, rdx, rdy = sym["refine"][:3]
                huff_put(w, STANDARD[1], 1)
                w.put(ident, length)
                huff_put(w, STANDARD[15], rdx)
                huff_put(w, STANDARD[15], rdy)
                enc = MQEncoder()
                encode_refinement(enc, rcx, bm, known[ident], rtemplate, rat, rdx, rdy)
                coded = enc.flush()
                huff_put(w, STANDARD[1], len(coded))
                w.raw(coded)
            else:
                instances = sym["aggregate"][0]
                huff_put(w, STANDARD[1], sum(len(s) for s in instances))
                huff_instances(w, instances, known, lambda v: w.put(v, length), STANDARD[6], STANDARD[8],
                               STANDARD[11], 1, True, (15, 15, 15, 15), rtemplate, rat, rcx)
            known.append(bm)
        huff_put(w, STANDARD[2], None)
    huff_put(w, STANDARD[1], len(input_syms))
    huff_put(w, STANDARD[1], new_count)
    flags = 1 | 2 | (rtemplate << 12)
    data = struct.pack(">H", flags)
    if rtemplate == 0:
        data += struct.pack(">4b", *rat)
    return data + struct.pack(">II", new_count, new_count) + w.bytes()
