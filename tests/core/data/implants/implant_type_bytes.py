#!/usr/bin/python3
"""Expected stored form of an implant type part, written from the format description:
ten float32 (radius, r1, r1e, r2, r2e, r3, r4, length, lh, lb), int32 type id, float32
pilot, all little-endian. Prints the bytes as a C array body."""
import struct

values = [2.05, 1.0, 0.95, 0.9, 0.85, 0.5, 0.3, 11.5, 1.0, 3.5]
type_id = -7
pilot = 2.8

data = struct.pack("<10f", *values) + struct.pack("<i", type_id) + struct.pack("<f", pilot)
assert len(data) == 48
for row in range(0, 48, 12):
    print("    " + ", ".join("0x%02x" % b for b in data[row:row + 12]) + ",")
