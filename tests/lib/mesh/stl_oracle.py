#!/usr/bin/env python3
"""Expected bytes of a binary STL file, written from the format description.

Usage: stl_oracle.py  -> prints the hex of the file for the fixed tetrahedron
below (80-byte header, uint32 count, per facet normal, three corners as
float32 and a uint16 0, all little-endian).
"""
import math
import struct
import sys

HEADER = b"Binary STL file created by conversion of TRI file format, Tovik::Velantrima library"[:80]
POINTS = [(0.0, 0.0, 0.0), (1.5, 0.0, 0.0), (0.0, 2.25, 0.0), (0.0, 0.0, -3.1)]
FACETS = [(0, 2, 1), (0, 1, 3), (1, 2, 3), (0, 3, 2)]


def normal(a, b, c):
    u = [b[i] - a[i] for i in range(3)]
    v = [c[i] - a[i] for i in range(3)]
    n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
    length = math.sqrt(sum(x * x for x in n))
    return [x / length for x in n] if length > 0 else [0.0, 0.0, 0.0]


def main():
    out = bytearray(HEADER)
    out += struct.pack("<I", len(FACETS))
    for f in FACETS:
        p = [POINTS[i] for i in f]
        out += struct.pack("<3f", *normal(*p))
        for q in p:
            out += struct.pack("<3f", *q)
        out += struct.pack("<H", 0)
    sys.stdout.write(out.hex())


if __name__ == "__main__":
    main()
