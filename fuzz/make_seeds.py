#!/usr/bin/env python3
"""Writes the seed corpus under fuzz/corpus/: a few small hand-made PWADs and
map files that reach the tool's main paths. Run it from anywhere; it
rewrites the seeds in place."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def name8(name):
    return name.encode("latin-1")[:8].ljust(8, b"\0")


def sidedef(t1, t2, t3):
    return struct.pack("<hh", 16, -8) + name8(t1) + name8(t2) + name8(t3) + struct.pack("<h", 0)


def sector(floor, ceil):
    return struct.pack("<hh", 0, 128) + name8(floor) + name8(ceil) + struct.pack("<hhh", 160, 9, 3)


def thing(kind):
    return struct.pack("<hhhhh", 0, 0, 90, kind, 7)


def pwad(lumps, dir_first=False):
    """Lumps after the header and the directory at the end, or the directory
    right after the header when dir_first."""
    dir_size = 16 * len(lumps)
    at = 12 + (dir_size if dir_first else 0)
    data = b""
    entries = b""
    for name, body in lumps:
        entries += struct.pack("<ii", at + len(data), len(body)) + name8(name)
        data += body
    dir_start = 12 if dir_first else 12 + len(data)
    header = b"PWAD" + struct.pack("<ii", len(lumps), dir_start)
    return header + (entries + data if dir_first else data + entries)


def with_length(wad, entry, length):
    """wad with the length of directory entry entry set to length."""
    dir_start = struct.unpack_from("<i", wad, 8)[0]
    at = dir_start + 16 * entry + 4
    return wad[:at] + struct.pack("<i", length) + wad[at + 4:]


LEVEL = [
    ("E1M1", b""),
    ("THINGS", thing(1) + thing(2001) + thing(82)),
    ("SIDEDEFS", sidedef("A", "-", "STARTAN3") + sidedef("b", "B", "LONGNAME")),
    ("SECTORS", sector("F", "CEIL3_5") + sector("FLOOR4_8", "A")),
    ("D_E1M1", b"MUS\x1a"),
]

PWADS = {
    "level.wad": pwad(LEVEL),
    "dir-first.wad": pwad(LEVEL, dir_first=True),
    "renamed-lumps.wad": pwad([("S", sidedef("A", "A", "A")), ("C", sector("F", "F")),
                               ("T", thing(2001)), ("sidedefs", sidedef("-", "b", "-"))]),
    "partial-records.wad": pwad([("SIDEDEFS", sidedef("A", "A", "A") + b"A" * 29),
                                 ("SECTORS", b"F" * 25), ("THINGS", b"123456789")]),
    "demos.wad": pwad([("DEMO2", bytes([109, 2, 2, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 25, 0, 0, 0, 0x80])),
                       ("X", bytes([109, 2, 1, 1]) + bytes(9)), ("DEMO4", bytes([3, 1, 8, 1, 0, 0, 0])),
                       ("E2M3", b""), ("THINGS", thing(2001))]),
    "empty-dir.wad": b"PWAD" + struct.pack("<ii", 0, 12),
    # Damage the fuzzer found the model missing: a lump the walk edits, of a
    # negative length, or whose part record runs past the end of the file.
    "negative-length.wad": with_length(pwad(LEVEL), 1, -30),
    "part-record-past-end.wad": with_length(
        pwad([("E1M1", b""), ("SIDEDEFS", sidedef("A", "-", "-") + b"A" * 10)], dir_first=True), 1, 59),
    "lump-outside.wad": pwad([("E1M1", b""), ("SIDEDEFS", sidedef("A", "-", "-"))])[:-16]
    + struct.pack("<ii", 5000, 30) + name8("SIDEDEFS"),
}

MAPS = {
    "sections.map": b"[level1 ]\r\nE1M1 MAP01\r\nD_E1M1 D_RUNNIN\r\n[textur1 ]\r\nSTARTAN1 STARTAN3\r\n"
    b"compute2 compsta1\r\n[floor1 ]\r\nFLOOR4_1 FLAT1\r\n",
    "quirks.map": b"A B [floor1] C D [textur1]\r\nABCDEFGHIJK XY\t[demo1 x e\xe9 f\xc9\r\n\x1aafter end",
    "every-header.map": b"[patch1 x P1 Q1 [sound1 x S1 T1 [music1 x M1 N1 [demo1 x D1 E1 [floor1 x F1 G1",
    "full.map": b"A b\r\n" * 500 + b"[level1 x E1M1 MAP01",
}


def main():
    for sub, files in (("pwad", PWADS), ("mapfile", MAPS)):
        os.makedirs(os.path.join(HERE, "corpus", sub), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(HERE, "corpus", sub, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
