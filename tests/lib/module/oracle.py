#!/usr/bin/python3
"""Writes the expected bytes of the data-entity container fixtures.

Built from the written format description only (entity and block headers,
chunk streams, the byte run-length packets, the density predictor planes,
zlib), never from the C++ code. Run it to regenerate tests/lib/module/fixtures/.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")


def entity_header():
    return b"TVK\0" + struct.pack("<i", 51) + bytes(248)


def block_header(name, method, chunk):
    raw = name.encode("ascii")[:32]
    return raw + bytes(32 - len(raw)) + struct.pack("<ii", method, chunk) + bytes(216)


def terminal():
    return block_header("TerminalBlock", 0, 0)


def chunks(payload, n=4096):
    """Full chunks of n bytes, then one chunk of the rest (possibly empty)."""
    n = max(n, 64)
    out = b""
    full = len(payload) // n
    for i in range(full):
        out += struct.pack("<ii", 0x5A53, n) + payload[i * n:(i + 1) * n]
    rest = payload[full * n:]
    return out + struct.pack("<ii", 0x5A53, len(rest)) + rest


def rle(values, width=1):
    """Run-length packets of one write call, as the description's state machine
    makes them: runs 2..127, literals 1..127, a run only after a pending value."""
    def enc(v):
        return bytes([v]) if width == 1 else struct.pack("<H", v)

    out = b""
    i = 0
    n = len(values)
    # Greedy walk that mirrors the four states: pending, run, literal.
    while i < n:
        if i + 1 < n and values[i + 1] == values[i]:
            j = i + 2
            while j < n and values[j] == values[i] and j - i < 127:
                j += 1
            out += bytes([0x80 | (j - i)]) + enc(values[i])
            i = j
        elif i + 1 < n:
            lit = [values[i], values[i + 1]]
            j = i + 2
            while j < n and values[j] != lit[-1] and len(lit) < 127:
                lit.append(values[j])
                j += 1
            out += bytes([len(lit)]) + b"".join(enc(v) for v in lit)
            i = j
        else:
            out += bytes([1]) + enc(values[i])
            i += 1
    return out


def density(values16):
    """Predictor planes of one call: d = v + 8500 - previous (16-bit), previous
    starting at 0; high bytes first, then low bytes; then byte run-length."""
    prev = 0
    codes = []
    for v in values16:
        d = (v + 8500 - prev) & 0xFFFF
        codes.append(d)
        prev = v
    planes = [d >> 8 for d in codes] + [d & 0xFF for d in codes]
    return rle(planes)


def s16(v):
    return v & 0xFFFF


def int32_call(v):
    """A 4-byte int32 written through the predictor is two 16-bit values."""
    lo, hi = struct.unpack("<HH", struct.pack("<i", v))
    return density([lo, hi])


def mixed_value(x, y, z, seed):
    """Rows of every kind of packet stream: tissue with a little noise, noise over
    the whole range, one value, steps of two, noise and flat stretches taking turns,
    and a small alphabet with many equal neighbours."""
    r = seed >> 8
    kind = (y + z) % 6
    if kind == 0:
        return 200 + x * 3 + r % 40
    if kind == 1:
        return r % 8501 - 1500
    if kind == 2:
        return -1000
    if kind == 3:
        return (x // 2) * 300 % 8000 - 1000
    if kind == 4:
        return r % 8501 - 1500 if (x // 40) % 2 == 0 else 40
    return ((x * x) >> 5) % 7 * 3


def volume_values(name, sx, sy, sz):
    """Voxel (x, y, z) of the named test volume; the C++ tests use the same formulas."""
    vals = {}
    seed = 1537
    for z in range(sz):
        for y in range(sy):
            for x in range(sx):
                if name == "steps":
                    v = -1000 if x < 150 else (x * 37 + y * 101 + z * 977) % 8500 - 1500
                    if 200 <= x < 260:
                        v = 40
                elif name == "mixed":
                    v = mixed_value(x, y, z, seed)
                    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                else:
                    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                    v = (seed >> 8) % 8501 - 1500
                vals[(x, y, z)] = v
    return vals


def vlm(name, sx, sy, sz, voxel):
    vals = volume_values(name, sx, sy, sz)
    payload = int32_call(sx) + int32_call(sy) + int32_call(sz)
    for z in range(sz):
        for y in range(sy):
            payload += density([s16(vals[(x, y, z)]) for x in range(sx)])
    out = entity_header()
    out += block_header("Volume<tDensityPixel>", 8, 4096) + chunks(payload)
    out += block_header("DensityVolume", 0, 4096) + chunks(struct.pack("<ddd", *voxel))
    return out + terminal()


def raw_volume(name, sx, sy, sz, voxel):
    vals = volume_values(name, sx, sy, sz)
    out = struct.pack("<iii", sx, sy, sz)
    for z in range(sz):
        for y in range(sy):
            out += b"".join(struct.pack("<h", vals[(x, y, z)]) for x in range(sx))
    return out + struct.pack("<ddd", *voxel)


def shm_volume(name, sx, sy, sz, voxel):
    raw = raw_volume(name, sx, sy, sz, voxel)
    out = entity_header()
    out += block_header("Volume<tDensityPixel>", 0, 0) + raw[:-24]
    out += block_header("DensityVolume", 0, 0) + raw[-24:]
    return out + terminal()


def fixtures():
    f = {}
    f["entity_header.bin"] = entity_header()
    f["block_header_volume.bin"] = block_header("Volume<tDensityPixel>", 8, 4096)
    f["block_header_long.bin"] = block_header("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn", 3, 4096)
    ramp = bytes(i * 7 % 251 for i in range(8192))
    for size in (0, 10, 5000, 4096, 8192):
        f["chunks_%d.bin" % size] = chunks(ramp[:size])
    f["chunks_100_of_10.bin"] = chunks(ramp[:100], 10)
    text = bytes(((i * i) >> 3) % 7 + 65 for i in range(3000))
    f["rle8_text.bin"] = rle(list(text))
    f["rle16_text.bin"] = rle([((i * i) >> 4) % 5 * 1000 for i in range(900)], 2)
    # Two complete zlib streams in one block read as their concatenation.
    first, second = b"first stream " * 50, bytes(range(256)) * 3
    f["zlib_two_streams.bin"] = (block_header("Labels", 3, 4096)
                                 + chunks(zlib.compress(first, 6) + zlib.compress(second, 9)) + terminal())
    f["zlib_two_streams.expected"] = first + second
    f["steps.vlm"] = vlm("steps", 300, 3, 2, (0.4, 0.4, 1.25))
    f["noise.vlm"] = vlm("noise", 40, 40, 3, (0.3125, 0.3125, 0.5))
    # Rows wider than a scanner's, of odd length: packets cut at 127 in both planes.
    f["mixed.vlm"] = vlm("mixed", 517, 6, 2, (0.48, 0.48, 0.375))
    f["steps.raw"] = raw_volume("steps", 300, 3, 2, (0.4, 0.4, 1.25))
    f["steps.shm"] = shm_volume("steps", 300, 3, 2, (0.4, 0.4, 1.25))
    return f


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    os.makedirs(out, exist_ok=True)
    for name, data in fixtures().items():
        with open(os.path.join(out, name), "wb") as fh:
            fh.write(data)


if __name__ == "__main__":
    main()
