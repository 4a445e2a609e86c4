#!/usr/bin/env python3
"""Draws the maker's logo, logo.pict (PNG data; the importer reads pictures by their content):
a rounded tile with the bars of an equalizer over a sweep. Run it from this folder to remake the file."""
import math
import struct
import zlib

SIZE = 96


def pixel(x, y):
    # Rounded tile: distance outside a 12-pixel corner radius gives the edge.
    r = 14.0
    cx = min(max(x + 0.5, r), SIZE - r)
    cy = min(max(y + 0.5, r), SIZE - r)
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
    cover = max(0.0, min(1.0, r - d + 0.5))
    if cover <= 0:
        return (0, 0, 0, 0)
    t = y / (SIZE - 1)
    red, green, blue = 20 + 30 * t, 70 + 60 * t, 120 + 70 * t
    # Eight bars whose heights follow a bell, as an equalizer's bands do.
    band = int((x - 12) // 9)
    if 0 <= band < 8 and (x - 12) % 9 < 6:
        height = 18 + 46 * math.exp(-((band - 3.5) ** 2) / 6.0)
        if SIZE - 16 - height <= y < SIZE - 16:
            red, green, blue = 250, 205 - band * 12, 90 + band * 10
    # The sweep: a sine line across the tile.
    wave = SIZE / 2 - 22 * math.sin(2 * math.pi * (x - 8) / 80.0)
    if abs(y - wave) < 1.6 and 8 <= x < SIZE - 8:
        red, green, blue = 255, 255, 255
    return (int(red), int(green), int(blue), int(255 * cover))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = b"".join(b"\0" + bytes(c for x in range(SIZE) for c in pixel(x, y)) for y in range(SIZE))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
with open("logo.pict", "wb") as f:
    f.write(png)
