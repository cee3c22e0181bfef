#!/usr/bin/env python3
"""Draws the viewer's window icon, Tessel.png (64 x 64, RGBA).

A rounded dark tile carrying a tessellation of triangles in three shades of
teal, a small lens in the middle. Drawn at 4x and averaged down, so edges are
smooth without any imaging library.

    python3 make_tessel.py [output.png]
"""

import struct
import sys
import zlib

SIZE = 64
SCALE = 4
BACKGROUND = (21, 38, 54)
SHADES = [(0, 137, 123), (38, 166, 154), (128, 203, 196)]
LENS = (245, 245, 245)
CORNER = 12


def inside_tile(x, y):
    """Rounded square of the whole icon."""
    cx = min(max(x, CORNER), SIZE - CORNER)
    cy = min(max(y, CORNER), SIZE - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def colour(x, y):
    if not inside_tile(x, y):
        return None
    margin = 8
    if margin <= x < SIZE - margin and margin <= y < SIZE - margin:
        dx, dy = x - SIZE / 2, y - SIZE / 2
        if dx * dx + dy * dy <= 7 ** 2:
            return LENS
        cell = (SIZE - 2 * margin) / 4
        u, v = (x - margin) / cell, (y - margin) / cell
        col, row = int(u), int(v)
        fu, fv = u - col, v - row
        # Each cell splits along a diagonal whose direction alternates.
        upper = fu + fv < 1 if (col + row) % 2 == 0 else fu > fv
        return SHADES[(col + 2 * row + (0 if upper else 1)) % 3]
    return BACKGROUND


def pixel(px, py):
    total = [0, 0, 0, 0]
    for sy in range(SCALE):
        for sx in range(SCALE):
            c = colour(px + (sx + 0.5) / SCALE, py + (sy + 0.5) / SCALE)
            if c is not None:
                total[0] += c[0]
                total[1] += c[1]
                total[2] += c[2]
                total[3] += 255
    samples = SCALE * SCALE
    alpha = total[3] // samples
    if alpha == 0:
        return (0, 0, 0, 0)
    covered = total[3] // 255
    return (total[0] // covered, total[1] // covered, total[2] // covered, alpha)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "Tessel.png"
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            row.extend(pixel(x, y))
        rows.append(row)
    with open(output, "wb") as file:
        file.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
