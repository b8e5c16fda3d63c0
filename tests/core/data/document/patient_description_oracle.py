#!/usr/bin/env python3
"""Expected bytes of the workspace block "PatientDescription", written from its
description: the 256-byte block header (32-byte zero-padded name, int32 method 0,
int32 chunk size 4096, zeros), then the chunk stream (int32 0x5A53, int32 length,
bytes; every chunk but the last holds 4096 bytes) of the payload: six texts, each
a little-endian uint32 byte count and its UTF-8 bytes. Usage:
patient_description_oracle.py NAME ID MODALITY UID DATE TIME; prints the bytes as hex."""
import struct
import sys


def main():
    texts = [t.encode("utf-8") for t in sys.argv[1:7]]
    payload = b"".join(struct.pack("<I", len(t)) + t for t in texts)
    name = b"PatientDescription"
    out = name + bytes(32 - len(name)) + struct.pack("<ii", 0, 4096) + bytes(216)
    chunk = 4096
    full = len(payload) - len(payload) % chunk
    for i in range(0, full, chunk):
        out += struct.pack("<ii", 0x5A53, chunk) + payload[i:i + chunk]
    out += struct.pack("<ii", 0x5A53, len(payload) - full) + payload[full:]
    sys.stdout.write(out.hex())


if __name__ == "__main__":
    main()
