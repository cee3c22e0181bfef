#!/usr/bin/env python3
"""Draws the test device's colour chart, colorchart.png (800 x 600, RGB).

Four rows of six patches (pure hues, pale hues, dark hues, a grey scale) on a
dark frame, then a hue sweep and a grey ramp across the full width, so that
every column differs and a horizontal scroll is visible anywhere.

    python3 make_colorchart.py [output.png]
"""

import colorsys
import struct
import sys
import zlib

WIDTH, HEIGHT = 800, 600
PATCH_ROWS, PATCH_COLUMNS = 4, 6
PATCH_AREA_HEIGHT = 480
GAP = 6
FRAME = (24, 24, 24)


def patch_colour(row, column):
    hue = column / PATCH_COLUMNS
    if row == 0:
        rgb = colorsys.hsv_to_rgb(hue, 1.0, 1.0)
    elif row == 1:
        rgb = colorsys.hsv_to_rgb(hue, 0.35, 1.0)
    elif row == 2:
        rgb = colorsys.hsv_to_rgb(hue, 1.0, 0.45)
    else:
        level = column / (PATCH_COLUMNS - 1)
        rgb = (level, level, level)
    return tuple(round(channel * 255) for channel in rgb)


def pixel(x, y):
    if y < PATCH_AREA_HEIGHT:
        cell_width = WIDTH / PATCH_COLUMNS
        cell_height = PATCH_AREA_HEIGHT / PATCH_ROWS
        column, row = int(x // cell_width), int(y // cell_height)
        inside_x = x - column * cell_width
        inside_y = y - row * cell_height
        if GAP <= inside_x < cell_width - GAP and GAP <= inside_y < cell_height - GAP:
            return patch_colour(row, column)
        return FRAME
    if y < PATCH_AREA_HEIGHT + 60:
        rgb = colorsys.hsv_to_rgb(x / WIDTH, 1.0, 1.0)
        return tuple(round(channel * 255) for channel in rgb)
    level = round(x * 255 / (WIDTH - 1))
    return (level, level, level)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png():
    raw = bytearray()
    for y in range(HEIGHT):
        raw.append(0)  # filter: none
        for x in range(WIDTH):
            raw.extend(pixel(x, y))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


if __name__ == "__main__":
    output = sys.argv[1] if len(sys.argv) > 1 else "colorchart.png"
    with open(output, "wb") as file:
        file.write(encode_png())
