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


def encode_generic(enc, cx, bm, t, at, tpgdon):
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
