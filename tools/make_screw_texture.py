#!/usr/bin/env python3
"""Draws the implant screw texture: grey thread bands winding once around the
implant per pitch, as a 24-bit uncompressed BMP.

The texture's s axis (image x) runs along the implant from the entry point to the
apex, t (image y) once around it. The image is grey so that the body's status
colour shows through when the texture modulates the lit material.

Usage: make_screw_texture.py OUTPUT.bmp [OUTPUT.bmp ...]
"""
import math
import os
import struct
import sys

WIDTH = 256   # along the axis
HEIGHT = 64   # around the axis
THREADS = 14  # thread turns over the textured length


def intensity(x, y):
    # One helix turn per pitch: the band moves one pitch along s over a full turn in t.
    phase = (x / WIDTH * THREADS + y / HEIGHT) % 1.0
    # A V thread lit from the entry side: the upper flank bright, the lower one dark,
    # with a thin bright crest.
    if phase < 0.5:
        shade = 0.70 + 0.30 * (phase / 0.5)
    else:
        shade = 1.0 - 0.45 * ((phase - 0.5) / 0.5)
    crest = math.exp(-((phase - 0.5) / 0.04) ** 2)
    return max(0.0, min(1.0, shade + 0.15 * crest))


def bmp_bytes():
    row_size = (WIDTH * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(HEIGHT):  # bottom row first
        row = bytearray()
        for x in range(WIDTH):
            v = int(round(255 * intensity(x, y)))
            row += bytes((v, v, v))
        row += bytes(row_size - len(row))
        pixels += row
    header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels),
                       2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def main(paths):
    if not paths:
        sys.exit(__doc__)
    data = bmp_bytes()
    for path in paths:
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        tmp = path + '.tmp'
        with open(tmp, 'wb') as f:
            f.write(data)
        os.replace(tmp, path)


if __name__ == '__main__':
    main(sys.argv[1:])
