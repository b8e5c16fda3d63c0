#!/usr/bin/python3
"""Expected bytes of a workspace holding only implants, written from the format
description: the 256-byte entity header ("TVK\\0", version 51), then named blocks
(256-byte header: 32-byte name, int32 method, int32 chunk size), each payload cut
into chunks (int32 0x5A53, int32 length, bytes; the last chunk shorter than 4096),
then the terminal block. All little-endian.

Blocks: "SerializationManager" (int32 format 60, uint32 count, int32 ids),
"CAllImplants" (twenty 61-byte records: int32 slot id, visible byte, 48-byte type
of ten float32, int32 type id, float32 pilot, int32 number, int32 status) and
"ImplantPlacements" (int32 20, then per slot sixteen float64 matrix values row by
row, movable byte, label byte).

Writes fixtures/workspace_implants.edp beside this script."""
import os
import struct

CHUNK = 4096


def block_header(name, method, chunk):
    raw = name.encode("ascii")[:32]
    return raw + b"\0" * (32 - len(raw)) + struct.pack("<ii", method, chunk) + b"\0" * 216


def chunks(payload):
    out = b""
    pos = 0
    while len(payload) - pos >= CHUNK:
        out += struct.pack("<ii", 0x5A53, CHUNK) + payload[pos:pos + CHUNK]
        pos += CHUNK
    rest = payload[pos:]
    return out + struct.pack("<ii", 0x5A53, len(rest)) + rest


def block(name, payload):
    return block_header(name, 0, CHUNK) + chunks(payload)


DEFAULT_TYPE = [0.1, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, 1.0, 0.0, 0.0]
IDENTITY = [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]


def slot(slot_id=-1, visible=0, reals=DEFAULT_TYPE, type_id=0, pilot=0.0, number=-1, status=0,
         matrix=IDENTITY, movable=0, label=0):
    return dict(slot_id=slot_id, visible=visible, reals=reals, type_id=type_id, pilot=pilot,
                number=number, status=status, matrix=matrix, movable=movable, label=label)


slots = [slot() for _ in range(20)]
slots[0] = slot(0, 1, [2.0, 1.0, 0.95, 0.9, 0.85, 0.5, 0.3, 10.0, 1.0, 3.5], 7, 2.8, 1, 0,
                [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 10.0, 20.0, 30.0, 1.0], 0, 1)
slots[3] = slot(3, 0, DEFAULT_TYPE, 0, 0.0, 2, 2,
                [1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, -1.0, 0.0, 0.0, 1.5, -2.25, 4.0, 1.0], 1, 0)

records = b""
placements = struct.pack("<i", 20)
for s in slots:
    records += struct.pack("<iB", s["slot_id"], s["visible"])
    records += struct.pack("<10f", *s["reals"]) + struct.pack("<i", s["type_id"]) + struct.pack("<f", s["pilot"])
    records += struct.pack("<ii", s["number"], s["status"])
    placements += struct.pack("<16d", *s["matrix"]) + struct.pack("<BB", s["movable"], s["label"])
assert len(records) == 1220

data = struct.pack("<ii", 0x004B5654, 51) + b"\0" * 248
data += block("SerializationManager", struct.pack("<iIi", 60, 1, 1200))
data += block("CAllImplants", records)
data += block("ImplantPlacements", placements)
data += block_header("TerminalBlock", 0, 0)

here = os.path.dirname(os.path.abspath(__file__))
os.makedirs(os.path.join(here, "fixtures"), exist_ok=True)
with open(os.path.join(here, "fixtures", "workspace_implants.edp"), "wb") as f:
    f.write(data)
