#!/usr/bin/env python3
"""Expected bytes of a data-entity container holding one raw block (method 0,
chunk size 4096) whose payload is the given int32 values, written from the
container's description: entity header, block header, chunk stream, terminal
block. Usage: small_block_oracle.py NAME INT... ; prints the bytes as hex."""
import struct
import sys


def block_header(name, method, chunk):
    raw = name.encode("ascii")[:32]
    return raw + bytes(32 - len(raw)) + struct.pack("<ii", method, chunk) + bytes(216)


def main():
    name = sys.argv[1]
    payload = b"".join(struct.pack("<i", int(v)) for v in sys.argv[2:])
    chunk = 4096
    out = b"TVK\x00" + struct.pack("<i", 51) + bytes(248)
    out += block_header(name, 0, chunk)
    for i in range(0, len(payload) - len(payload) % chunk, chunk):
        out += struct.pack("<ii", 0x5A53, chunk) + payload[i:i + chunk]
    rest = payload[len(payload) - len(payload) % chunk:]
    out += struct.pack("<ii", 0x5A53, len(rest)) + rest
    out += block_header("TerminalBlock", 0, 0)
    sys.stdout.write(out.hex())


if __name__ == "__main__":
    main()
