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
