#!/usr/bin/env python3
"""Decodes an 8-bit RGBA PNG into a C++ array of its pixels (rows top to bottom)."""
import struct
import sys
import zlib


def decode(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), "only 8-bit RGBA, not interlaced"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, out = zlib.decompress(idat), width * 4, bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        out += line
        previous = line
    return width, bytes(out)


size, pixels = decode(open(sys.argv[1], "rb").read())
with open(sys.argv[2], "w") as header:
    header.write("// Generated from %s.\n#pragma once\n#include <array>\n#include <cstdint>\n" % sys.argv[1])
    header.write("inline constexpr int kWindowIconSize = %d;\n" % size)
    header.write("inline constexpr std::array<std::uint8_t, %d> kWindowIconRgba{\n" % len(pixels))
    for i in range(0, len(pixels), 16):
        header.write("    " + ", ".join(str(b) for b in pixels[i:i + 16]) + ",\n")
    header.write("};\n")
