#!/usr/bin/env python3
"""Lays out the program's icons: icons/manifest.txt names every PNG the program loads,
its size and where it comes from:

    <file name> <size> svg:<drawing>          render icons/<drawing>.svg at size x size
    <file name> <size> silk:<icon> [scale]    a 16 x 16 icon of Debian's famfamfam-silk set,
                                              centred on a transparent size x size square,
                                              or enlarged by a whole factor with "scale"

Only the standard library and rsvg-convert are needed.

    build_icons.py [--rsvg PROGRAM] [--silk FOLDER] SOURCE_FOLDER OUTPUT_FOLDER
"""

import argparse
import os
import struct
import subprocess
import sys
import zlib

SILK = "/usr/share/icons/silk/16x16"


def read_png(path):
    """Decodes an 8-bit PNG (grey, grey+alpha, RGB, RGBA or palette) into RGBA rows."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, palette, alpha = 8, b"", None, None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            alpha = body
        elif kind == b"IDAT":
            idat += body
    if depth != 8 or interlace:
        raise ValueError(f"{path}: only plain 8-bit PNG files are read")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, offset = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[offset], bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        previous = line
        pixels = []
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if colour == 0:
                pixels.append((px[0], px[0], px[0], 255))
            elif colour == 2:
                pixels.append((px[0], px[1], px[2], 255))
            elif colour == 3:
                r, g, b = palette[px[0]]
                a = alpha[px[0]] if alpha and px[0] < len(alpha) else 255
                pixels.append((r, g, b, a))
            elif colour == 4:
                pixels.append((px[0], px[0], px[0], px[1]))
            else:
                pixels.append(tuple(px))
        rows.append(pixels)
    return rows


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def place(rows, size, scale):
    height, width = len(rows), len(rows[0])
    if scale:
        factor = size // width
        if factor * width != size or factor * height != size:
            raise ValueError(f"cannot enlarge {width} x {height} to {size} by a whole factor")
        return [[rows[y // factor][x // factor] for x in range(size)] for y in range(size)]
    if width > size or height > size:
        raise ValueError(f"a {width} x {height} icon does not fit {size} x {size}")
    left, top = (size - width) // 2, (size - height) // 2
    out = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y in range(height):
        out[top + y][left:left + width] = rows[y]
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rsvg", default="rsvg-convert")
    parser.add_argument("--silk", default=SILK)
    parser.add_argument("source")
    parser.add_argument("output")
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    with open(os.path.join(args.source, "manifest.txt"), encoding="utf-8") as f:
        lines = [line.split() for line in f if line.strip() and not line.startswith("#")]
    for fields in lines:
        name, size, source = fields[0], int(fields[1]), fields[2]
        options = fields[3:]
        kind, _, what = source.partition(":")
        target = os.path.join(args.output, name)
        if kind == "svg":
            subprocess.run([args.rsvg, "-w", str(size), "-h", str(size), "-o", target,
                            os.path.join(args.source, what + ".svg")], check=True)
        elif kind == "silk":
            rows = read_png(os.path.join(args.silk, what + ".png"))
            write_png(target, place(rows, size, "scale" in options))
        else:
            sys.exit(f"manifest: unknown source {source}")


if __name__ == "__main__":
    main()
