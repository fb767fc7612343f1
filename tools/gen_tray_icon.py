#!/usr/bin/env python3
"""Draws the menu-bar icon: a candle, black on transparent, 44 x 44 pixels, anti-aliased.

    tools/gen_tray_icon.py desktop/assets/tray-icon.png

Monochrome so that panels that colour symbolic icons can; standard library only.
"""
import math
import struct
import sys
import zlib

SIZE = 44
SAMPLES = 4  # per axis, for anti-aliasing


def inside(x, y):
    # The candle's body: a rounded rectangle.
    left, right, top, bottom, radius = 14.0, 30.0, 19.0, 40.0, 2.5
    if left <= x <= right and top <= y <= bottom:
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        if (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2:
            return True
    # The wick.
    if 21.2 <= x <= 22.8 and 14.5 <= y <= 19.0:
        return True
    # The flame: a drop, round below and pointed above.
    fx, fy, r = 22.0, 10.5, 4.2
    if (x - fx) ** 2 + (y - fy) ** 2 <= r ** 2:
        return True
    if 2.0 <= y <= fy:
        half = r * (y - 2.0) / (fy - 2.0)
        if abs(x - fx) <= half:
            return True
    return False


def alpha(px, py):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                hits += 1
    return round(255 * hits / (SAMPLES * SAMPLES))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            row += bytes((0, 0, 0, alpha(x, y)))
        rows.append(bytes(row))
    with open(sys.argv[1], "wb") as out:
        out.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
