#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Splits a decoder's 8-bit PNG picture (grey, or RGB with one channel in
each colour) into the channel set the program reads: one 8-bit grey bitmap
per channel, BASE_NN.bmp, each with a .stat file (first line's time, line
count, line period).

Usage: png_channels.py PICTURE.png OUTPUT_BASE FIRST_TIME LINE_PERIOD R=NN [G=NN] [B=NN]
  e.g. png_channels.py rgb-65-65-64.png out/2025_05_24_LRPT_13-07-03.s 13:07:03.461 0.1538958 G=65 B=64
Standard library only.
"""

import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    at, idat, header = 8, bytearray(), None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (0, 2) or interlace:
        sys.exit(f"{path}: only 8-bit grey or RGB pictures without interlacing")
    channels = 1 if colour == 0 else 3
    raw = zlib.decompress(bytes(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def write_bmp(path, width, height, rows):
    stride = (width + 3) & ~3
    palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
    offset = 14 + 40 + len(palette)
    size = offset + stride * height
    out = bytearray(b"BM" + struct.pack("<IHHI", size, 0, 0, offset))
    out += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, stride * height, 2835, 2835, 256, 256)
    out += palette
    for row in reversed(rows):
        out += row + bytes(stride - width)
    open(path, "wb").write(out)


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    picture, base, first, period = sys.argv[1:5]
    width, height, channels, rows = read_png(picture)
    for spec in sys.argv[5:]:
        colour, name = spec.split("=")
        index = "RGB".index(colour) if channels == 3 else 0
        plane = [row[index::channels] for row in rows]
        write_bmp(f"{base}_{name}.bmp", width, height, plane)
        with open(f"{base}_{name}.stat", "w") as f:
            f.write(f"{first}\n{height}\n{period}\n")


if __name__ == "__main__":
    main()
