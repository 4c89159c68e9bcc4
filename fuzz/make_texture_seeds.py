#!/usr/bin/env python3
"""Writes the texture_fuzzer seeds under fuzz/corpus/texture/: each is two
bytes giving the IWAD's length, a small IWAD, then an input PWAD. The IWAD
holds every name the check asks for, so the merge is written; the inputs
bring their own TEXTURE1, TEXTURE2 and PNAMES in the shapes the merge tells
apart. Rewrites the seeds in place."""
import os
import struct

from make_seeds import name8, pwad, sector, sidedef

HERE = os.path.dirname(os.path.abspath(__file__))
SWITCHES = ("BRCOM BRN1 BRN2 BRNGN BROWN COMM COMP DIRT EXIT GRAY GRAY1 METAL PIPE SLAD STARG STON1 STON2 "
            "STONE STRTN BLUE CMT GARG GSTON HOT LION SATYR SKIN VINE WOOD PANEL ROCK MET2 WDMET BRIK MOD1 "
            "ZIM STON6 TEK MARB SKULL").split()


# A picture of one pixel: the header, one column offset, one post.
PICTURE = struct.pack("<hhhhi", 1, 1, 0, 0, 12) + bytes([0, 1, 0, 0x50, 0, 0xFF])


def record(name, width, patches):
    raw = name8(name) + struct.pack("<ihhih", 0, width, 128, 0, len(patches))
    return raw + b"".join(struct.pack("<hhhhh", 0, 0, p, 1, 0) for p in patches)


def textures(records):
    first = 4 + 4 * len(records)
    offsets, body = [], b""
    for r in records:
        offsets.append(first + len(body))
        body += r
    return struct.pack(f"<i{len(records)}i", len(records), *offsets) + body


def pnames(names):
    return struct.pack("<i", len(names)) + b"".join(name8(n) for n in names)


def iwad():
    recs = [record("AASHITTY", 64, [0])] + [record(p + s, 64, []) for s in SWITCHES for p in ("SW1", "SW2")]
    recs += [record(s, 256, []) for s in ("SKY1", "SKY2", "SKY3")] + [record("STARTAN3", 64, [0])]
    body = pwad([("MAP01", b""), ("S_START", b""), ("TROOA0", b"t"), ("PISGA0", b"p"), ("S_END", b""),
                 ("TEXTURE1", textures(recs)), ("PNAMES", pnames(["WALLP"])), ("WALLP", b"p"),
                 ("F_START", b""), ("FLAT1", b"f" * 16), ("F_SKY1", b"s" * 16), ("F_END", b"")])
    return b"IWAD" + body[4:]


def level(*walls):
    return [("E1M1", b""), ("SIDEDEFS", b"".join(sidedef("-", "-", w) for w in walls)),
            ("SECTORS", sector("FLAT1", "F_SKY1"))]


def main():
    out = os.path.join(HERE, "corpus", "texture")
    os.makedirs(out, exist_ok=True)
    own = [("PNAMES", pnames(["MYP", "wallp"])), ("MYP", PICTURE)]
    own_as = lambda data: [("PNAMES", pnames(["MYP", "wallp"])), ("MYP", data)]  # noqa: E731
    new = [("TEXTURE1", textures([record("NEWTEX", 64, [0])]))]
    seeds = {
        "new-texture": level("NEWTEX") + [("TEXTURE1", textures([record("NEWTEX", 64, [0])]))] + own,
        "redefined": level("STARTAN3") + [("TEXTURE1", textures([record("STARTAN3", 128, [0])]))] + own,
        "stock-patch": level("STARTAN3") + [("TEXTURE1", textures([record("startan3", 128, [1])]))] + own,
        "texture2-only": level("NEWTEX") + [("TEXTURE2", textures([record("NEWTEX", 64, [0, 5])]))] + own,
        "cycle": level("BLODGR1") + [("TEXTURE1", textures([record(f"BLODGR{i}", 64, [0]) for i in (1, 2, 3, 4)]))]
        + own,
        "no-pnames": level("NEWTEX") + [("TEXTURE1", textures([record("NEWTEX", 64, [0])]))],
        "check-only": level("NOPE", "STARTAN3"),
        "renamed-lump": level("NEWTEX") + [("T", textures([record("NEWTEX", 64, [0])]))] + own,
        "own-flats": level("STARTAN3") + [("F_START", b""), ("MYFLAT", b"m" * 16), ("FF_END", b"")],
        "own-flats-merged": level("NEWTEX") + [("FF_START", b""), ("MYFLAT", b"m" * 16), ("FF_END", b""),
                                               ("TEXTURE1", textures([record("NEWTEX", 64, [0])]))] + own,
        "own-sprites": level("STARTAN3") + [("S_START", b""), ("TROOA0", b"t"), ("S_END", b"")],
        "sprite-gap": level("STARTAN3") + [("SS_START", b""), ("TROOC0", b"t"), ("PISGA1", b"p"), ("SS_END", b"")],
        "patch-empty": level("NEWTEX") + new + own_as(b""),
        "patch-bad-column": level("NEWTEX") + new + own_as(PICTURE[:8] + struct.pack("<i", 99) + PICTURE[12:]),
        "patch-flat": level("NEWTEX") + new + [("PNAMES", pnames(["MYP"])), ("F_START", b""),
                                               ("MYP", PICTURE), ("F_END", b"")],
        "open-sprites": level("STARTAN3") + [("S_START", b""), ("TROOA0", b"t")],
        "ends-alone": level("STARTAN3") + [("MYFLAT", b"m" * 16), ("F_END", b""), ("TROOA0", b"t"),
                                           ("S_END", b"")],
        "sprites-ss": level("NEWTEX") + new + own + [("SS_START", b""), ("TROOA0", b"t"), ("SS_END", b"")],
    }
    base = iwad()
    for name, lumps in seeds.items():
        with open(os.path.join(out, name + ".bin"), "wb") as f:
            f.write(struct.pack("<H", len(base)) + base + pwad(lumps))


if __name__ == "__main__":
    main()
