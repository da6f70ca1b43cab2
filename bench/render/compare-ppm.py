#!/usr/bin/env python3
"""compare-ppm.py A.ppm B.ppm [THRESHOLD]: prints the share (per cent) of
pixels of the area both pictures cover whose colour differs by more than
THRESHOLD (default 64) in any channel, and the sizes of both pictures.
Pictures of one page drawn at one resolution may differ by a pixel in
size (one program rounds the page size down, the other up)."""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("%s: not an 8-bit binary PPM" % path)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError("%s: cut short" % path)
    return width, height, pixels


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip())
        return 2
    threshold = int(sys.argv[3]) if len(sys.argv) == 4 else 64
    wa, ha, a = read_ppm(sys.argv[1])
    wb, hb, b = read_ppm(sys.argv[2])
    width, height = min(wa, wb), min(ha, hb)
    differing = 0
    for y in range(height):
        ra = a[y * wa * 3:(y * wa + width) * 3]
        rb = b[y * wb * 3:(y * wb + width) * 3]
        if ra == rb:
            continue
        for x in range(0, width * 3, 3):
            if (abs(ra[x] - rb[x]) > threshold or abs(ra[x + 1] - rb[x + 1]) > threshold
                    or abs(ra[x + 2] - rb[x + 2]) > threshold):
                differing += 1
    share = 100.0 * differing / max(1, width * height)
    print("%.3f %dx%d %dx%d" % (share, wa, ha, wb, hb))
    return 0


if __name__ == "__main__":
    sys.exit(main())
