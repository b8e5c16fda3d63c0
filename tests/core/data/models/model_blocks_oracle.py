#!/usr/bin/env python3
"""Expected bytes of a data-entity container holding one surface model, written
from the container's and the model's block descriptions: entity header; block
"Model" (zlib, level 6) with uint8 visible and float32 r, g, b, a; block
"MCVerticeS" (raw) with int32 count and per vertex float64 x, y, z, int32 flags,
int32 state; block "MCTriS" (raw) with int32 count and per triangle int32 vertex
numbers p0, p1, p2, int32 flags, int32 state; terminal block. Every block has
chunk size 4096.

Usage: model_blocks_oracle.py VISIBLE R G B A [v X Y Z FLAGS STATE]... [t P0 P1 P2 FLAGS STATE]...
Prints the bytes as hex."""
import struct
import sys
import zlib

CHUNK = 4096


def block_header(name, method, chunk):
    raw = name.encode("ascii")[:32]
    return raw + bytes(32 - len(raw)) + struct.pack("<ii", method, chunk) + bytes(216)


def chunks(payload):
    out = b""
    full = len(payload) - len(payload) % CHUNK
    for i in range(0, full, CHUNK):
        out += struct.pack("<ii", 0x5A53, CHUNK) + payload[i:i + CHUNK]
    rest = payload[full:]
    return out + struct.pack("<ii", 0x5A53, len(rest)) + rest


def block(name, method, payload):
    stored = zlib.compress(payload, 6) if method == 3 else payload
    return block_header(name, method, CHUNK) + chunks(stored)


def main():
    args = sys.argv[1:]
    visible = int(args[0])
    colour = [float(v) for v in args[1:5]]
    vertices, triangles = [], []
    i = 5
    while i < len(args):
        kind, values = args[i], args[i + 1:i + 6]
        if kind == "v":
            vertices.append(struct.pack("<dddii", float(values[0]), float(values[1]),
                                        float(values[2]), int(values[3]), int(values[4])))
        else:
            triangles.append(struct.pack("<iiiii", *(int(v) for v in values)))
        i += 6
    out = b"TVK\x00" + struct.pack("<i", 51) + bytes(248)
    out += block("Model", 3, struct.pack("<B4f", visible, *colour))
    out += block("MCVerticeS", 0, struct.pack("<i", len(vertices)) + b"".join(vertices))
    out += block("MCTriS", 0, struct.pack("<i", len(triangles)) + b"".join(triangles))
    out += block_header("TerminalBlock", 0, 0)
    sys.stdout.write(out.hex())


if __name__ == "__main__":
    main()
