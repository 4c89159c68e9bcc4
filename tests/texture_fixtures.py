"""DOOM 1-style PWADs that bring their own textures, for the -t tests.

A 1990s add-on level with custom walls carries TEXTURE1 (often TEXTURE2 too),
PNAMES and new patch lumps: the game's whole texture list plus its own. These
helpers make one from a Freedoom level: freedoom1.wad's lists, two new
patches, two new textures built from them, and sidedefs that use them.

    python3 tests/texture_fixtures.py freedoom1.wad out.wad [--texture2]
"""

import struct
import sys

import wadtools

NEW_PATCHES = ("LPPATCH1", "LPPATCH2")
NEW_TEXTURES = ("LPWALL1", "LPWALL2")
SIDES_PER_TEXTURE = 4


def picture(width, height, colour):
    """A solid picture lump: one post per column."""
    header = struct.pack("<hhhh", width, height, 0, 0)
    column = bytes([0, height, 0]) + bytes([colour]) * height + bytes([0, 255])
    first = 8 + 4 * width
    offsets = struct.pack(f"<{width}i", *(first + i * len(column) for i in range(width)))
    return header + offsets + column * width


def texture_record(name, width, height, patches):
    """patches: [(originx, originy, patch number)]."""
    raw = wadtools.pad_name(name) + struct.pack("<ihhih", 0, width, height, 0, len(patches))
    for x, y, number in patches:
        raw += struct.pack("<hhhhh", x, y, number, 1, 0)
    return (name, width, height, raw)


def pnames(names):
    return struct.pack("<i", len(names)) + b"".join(wadtools.pad_name(n) for n in names)


def parse_pnames(data):
    count = struct.unpack_from("<i", data, 0)[0]
    return [wadtools.lump_name(data[4 + 8 * i:12 + 8 * i]) for i in range(count)]


def put_names(lump, size, field, names, per_name, takes, what):
    """Writes each name into the 8-byte field at offset field of per_name
    records (of size bytes) that takes(record) accepts, in record order;
    what names the records for the assertion that enough of them took one."""
    out = bytearray(lump)
    todo = [n for n in names for _ in range(per_name)]
    for ofs in range(0, len(out) - size + 1, size):
        if not todo:
            break
        if takes(out[ofs:ofs + size]):
            out[ofs + field:ofs + field + 8] = wadtools.pad_name(todo.pop(0))
    assert not todo, f"not enough {what}"
    return bytes(out)


def one_sided(sidedef):
    upper, lower, middle = (wadtools.lump_name(sidedef[4 + 8 * k:12 + 8 * k]) for k in range(3))
    return middle != "-" and upper == "-" and lower == "-"


def use_on_sidedefs(sidedefs, names, per_name):
    """Puts each name on the middle of per_name one-sided walls."""
    return put_names(sidedefs, 30, 20, names, per_name, one_sided, "one-sided walls")


def custom_texture_pwad(iwad_lumps, level="E1M1", texture2=False, drop_texture=None, drop_patch=None):
    """The level, the game's lists plus two new textures, and the new patches.

    texture2 brings the game's TEXTURE2 too (the registered names, as DOOM 1's
    registered PWADs did); otherwise the PWAD has TEXTURE1 alone.
    drop_texture / drop_patch leave a new texture's record / patch lump out
    while the sidedefs still use it.
    """
    by_name = dict(iwad_lumps)
    t1 = wadtools.parse_textures(by_name["TEXTURE1"])
    t2 = wadtools.parse_textures(by_name["TEXTURE2"]) if "TEXTURE2" in by_name else []
    names = parse_pnames(by_name["PNAMES"]) + list(NEW_PATCHES)
    new = [texture_record(t, 64, 128, [(0, 0, names.index(p))])
           for t, p in zip(NEW_TEXTURES, NEW_PATCHES) if t != drop_texture]
    lumps = wadtools.extract_levels(iwad_lumps, [level])
    lumps = [(n, use_on_sidedefs(d, NEW_TEXTURES, SIDES_PER_TEXTURE) if n == "SIDEDEFS" else d)
             for n, d in lumps]
    if texture2:
        lumps += [("TEXTURE1", wadtools.build_textures(t1 + new)), ("TEXTURE2", wadtools.build_textures(t2))]
    else:
        lumps += [("TEXTURE1", wadtools.build_textures(t1 + new))]
    lumps += [("PNAMES", pnames(names))]
    lumps += [(p, picture(64, 128, 0x70 + 16 * i)) for i, p in enumerate(NEW_PATCHES) if p != drop_patch]
    return lumps


def _main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    _, lumps = wadtools.read_wad(argv[0])
    wadtools.write_wad(argv[1], "PWAD", custom_texture_pwad(lumps, texture2="--texture2" in argv))
    return 0


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
