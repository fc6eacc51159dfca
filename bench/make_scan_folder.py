#!/usr/bin/env python3
"""Makes the folders of the start-up benchmarks, once, in DIR:
  DIR/empty/  nothing in it;
  DIR/scan/   a 10000 x 10000 RGB PNG (a scanned plan: grainy paper, grid, dark shapes) and
              five small PNG pictures, all on the first screen.
The pictures are drawn here row by row and streamed to netpbm's pnmtopng, so the PNGs are
libpng's own (adaptive row filters, as scanners' and editors' files are) and the large one
never sits in memory. Usage: make_scan_folder.py DIR"""

import math
import os
import random
import subprocess
import sys


def write_png(path, width, height, rows):
    """rows(y) gives the y-th row as width * 3 bytes of RGB."""
    tmp = path + ".part"
    with open(tmp, "wb") as out:
        writer = subprocess.Popen(["pnmtopng"], stdin=subprocess.PIPE, stdout=out)
        writer.stdin.write(b"P6\n%d %d\n255\n" % (width, height))
        for y in range(height):
            writer.stdin.write(rows(y))
        writer.stdin.close()
        if writer.wait() != 0:
            sys.exit("pnmtopng failed on " + path)
    os.replace(tmp, path)


def scan_rows(width, height):
    rng = random.Random(22)
    # Paper with grain: a few rows of noise, shifted by a different amount on each row.
    grain = bytes(range(226, 234)) * 32
    noise = [rng.randbytes(width * 3).translate(grain) for _ in range(61)]
    ink = bytes((40, 44, 60)) * width
    red = bytes((170, 40, 30)) * width
    cx, cy, radius = width * 0.62, height * 0.55, width * 0.22

    def row(y):
        base = noise[y % 61]
        shift = (y * 1237 % width) * 3
        line = bytearray(base[shift:] + base[:shift])

        def paint(x0, x1, colour):
            x0, x1 = max(0, int(x0)), min(width, int(x1))
            if x1 > x0:
                line[x0 * 3 : x1 * 3] = colour[: (x1 - x0) * 3]

        if y % 500 < 6:  # the grid
            paint(0, width, ink)
        else:
            for x in range(0, width, 500):
                paint(x, x + 6, ink)
        # A wall outline and a filled room, as on a scanned plan.
        if 1200 <= y < 8800:
            if y < 1280 or y >= 8720:
                paint(1200, 5200, ink)
            else:
                paint(1200, 1280, ink)
                paint(5120, 5200, ink)
        dy = y - cy
        if abs(dy) < radius:
            half = math.sqrt(radius * radius - dy * dy)
            paint(cx - half, cx + half, red)
        return bytes(line)

    return row


def small_rows(width, height, seed):
    def row(y):
        return bytes(
            v
            for x in range(width)
            for v in (
                (x * 255 // width + seed * 40) & 255,
                y * 255 // height,
                ((x ^ y) >> 3) & 255,
            )
        )

    return row


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_scan_folder.py DIR")
    top = sys.argv[1]
    os.makedirs(os.path.join(top, "empty"), exist_ok=True)
    scan = os.path.join(top, "scan")
    os.makedirs(scan, exist_ok=True)
    for i in range(1, 6):
        path = os.path.join(scan, "photo%d.png" % i)
        if not os.path.exists(path):
            write_png(path, 320, 240, small_rows(320, 240, i))
    path = os.path.join(scan, "plan-scan.png")
    if not os.path.exists(path):
        write_png(path, 10000, 10000, scan_rows(10000, 10000))


if __name__ == "__main__":
    main()
