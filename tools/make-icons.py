#!/usr/bin/env python3
"""Draws the application icons (a rounded tile with a white "T") as PNG files."""
import math
import struct
import sys
import zlib
from pathlib import Path


def pixel(x, y, size):
    u, v = (x + 0.5) / size, (y + 0.5) / size
    radius = 0.2
    dx = max(radius - u, 0, u - (1 - radius))
    dy = max(radius - v, 0, v - (1 - radius))
    if math.hypot(dx, dy) > radius:
        return (0, 0, 0, 0)
    in_bar = 0.22 <= u <= 0.78 and 0.22 <= v <= 0.36
    in_stem = 0.42 <= u <= 0.58 and 0.22 <= v <= 0.80
    if in_bar or in_stem:
        return (255, 255, 255, 255)
    return (int(20 + 60 * v), int(110 + 40 * u), 190, 255)


def png(size):
    rows = b"".join(b"\0" + bytes(c for x in range(size) for c in pixel(x, y, size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


out = Path(sys.argv[1] if len(sys.argv) > 1 else "icons")
for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
    (out / name).write_bytes(png(size))
