"""WAD building helpers for lumport's tests: what only these tests need.

The tests read what lumport wrote with an independent reader, Debian's
python3-omg. These helpers build the inputs: PWADs cut out of an IWAD, and
a DOOM 2 IWAD without some textures.

A WAD is a 12-byte header ("IWAD"/"PWAD", lump count, directory offset),
the lump data, and a directory of 16-byte entries (offset, size, 8-byte
name). These helpers keep lumps as (name, bytes) pairs in directory order.

Also usable from the shell, e.g. to cut one Freedoom level out as an
example PWAD:

    python3 tests/wadtools.py extract-levels freedoom1.wad e1m1.wad E1M1
    python3 tests/wadtools.py extract freedoom1.wad ep.wad E1M1 D_E1M1 WILV00
    python3 tests/wadtools.py strip-textures freedoom2.wad out.wad NAME...
    python3 tests/wadtools.py list file.wad
    python3 tests/wadtools.py lump file.wad UMAPINFO   # the last lump of the name, raw
"""

import re
import struct
import sys

# Lumps that follow a level's marker lump, in the order the engine loads them.
LEVEL_LUMPS = ("THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
               "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP")

DOOM2_LEVEL = re.compile(r"^MAP(0[1-9]|[12][0-9]|3[0-2])$")


def lump_name(raw):
    """Directory names are NUL-padded to 8 bytes."""
    return raw.split(b"\0", 1)[0].decode("latin-1")


def pad_name(name):
    raw = name.encode("latin-1")
    if len(raw) > 8:
        raise ValueError(f"lump name longer than 8 chars: {name!r}")
    return raw.ljust(8, b"\0")


def read_wad(path):
    """Return (kind, lumps) where kind is 'IWAD' or 'PWAD'."""
    with open(path, "rb") as f:
        data = f.read()
    kind, count, dir_ofs = struct.unpack_from("<4sii", data, 0)
    lumps = []
    for i in range(count):
        ofs, size, raw = struct.unpack_from("<ii8s", data, dir_ofs + 16 * i)
        lumps.append((lump_name(raw), data[ofs:ofs + size]))
    return kind.decode("latin-1"), lumps


def write_wad(path, kind, lumps):
    """Lump data first, directory last, as id's own tools laid WADs out."""
    body = bytearray()
    entries = []
    for name, data in lumps:
        ofs = 12 + len(body) if data else 0
        entries.append(struct.pack("<ii8s", ofs, len(data), pad_name(name)))
        body += data
    header = struct.pack("<4sii", kind.encode("latin-1"), len(lumps),
                         12 + len(body))
    with open(path, "wb") as f:
        f.write(header + bytes(body) + b"".join(entries))


# --- TEXTURE1/TEXTURE2 ---------------------------------------------------
# int32 count, int32 offsets[count], then per texture: name[8], int32 masked,
# int16 width, int16 height, int32 unused, int16 patch count, 10 bytes a patch.

def parse_textures(data):
    """Return [(name, width, height, raw_entry_bytes)], to rebuild the lump."""
    count = struct.unpack_from("<i", data, 0)[0]
    offsets = struct.unpack_from(f"<{count}i", data, 4)
    out = []
    for ofs in offsets:
        name = lump_name(data[ofs:ofs + 8])
        width, height = struct.unpack_from("<hh", data, ofs + 12)
        patches = struct.unpack_from("<h", data, ofs + 20)[0]
        out.append((name, width, height, data[ofs:ofs + 22 + 10 * patches]))
    return out


def build_textures(entries):
    count = len(entries)
    ofs = 4 + 4 * count
    offsets = []
    for _, _, _, raw in entries:
        offsets.append(ofs)
        ofs += len(raw)
    return (struct.pack(f"<i{count}i", count, *offsets)
            + b"".join(raw for _, _, _, raw in entries))


def strip_textures(lumps, drop):
    """Copy of lumps whose texture lumps lack every name in drop.

    Texture 0 is never drawn by the engine (it means "no texture"), so the
    first entry must stay first; it is refused if it is to be dropped.
    """
    drop = {n.upper() for n in drop}
    out = []
    for name, data in lumps:
        if name in ("TEXTURE1", "TEXTURE2"):
            entries = parse_textures(data)
            if name == "TEXTURE1" and entries and entries[0][0] in drop:
                raise ValueError(f"cannot drop texture 0 ({entries[0][0]})")
            data = build_textures([e for e in entries if e[0] not in drop])
        out.append((name, data))
    return out


# --- levels --------------------------------------------------------------

def is_level_marker(lumps, i):
    """A marker is a lump followed by the level lumps, whatever its name."""
    names = tuple(n for n, _ in lumps[i + 1:i + 1 + len(LEVEL_LUMPS)])
    return names == LEVEL_LUMPS


def extract_levels(lumps, names=None):
    """The marker and its 10 lumps for each level named (all if None)."""
    want = None if names is None else {n.upper() for n in names}
    out = []
    for i, (name, _) in enumerate(lumps):
        if is_level_marker(lumps, i) and (want is None or name in want):
            out.extend(lumps[i:i + 1 + len(LEVEL_LUMPS)])
    if want is not None:
        found = {n for n, _ in out}
        missing = sorted(want - found)
        if missing:
            raise ValueError(f"levels not found: {' '.join(missing)}")
    return out


def extract_lumps(lumps, names):
    """The named lumps in the order named; a level name brings its 10 lumps.

    The first lump of a name is taken, as in an IWAD names are unique.
    """
    out = []
    for want in (n.upper() for n in names):
        for i, (name, _) in enumerate(lumps):
            if name == want:
                size = 1 + len(LEVEL_LUMPS) if is_level_marker(lumps, i) else 1
                out.extend(lumps[i:i + size])
                break
        else:
            raise ValueError(f"lump not found: {want}")
    return out


def read_tsv_sizes(path):
    """{name: (width, height)} from a name/width/height table with a header."""
    sizes = {}
    with open(path, encoding="ascii") as f:
        next(f)
        for line in f:
            if line.strip():
                name, w, h = line.split()
                sizes[name] = (int(w), int(h))
    return sizes


def _main(argv):
    usage = ("usage: wadtools.py extract-levels IN OUT [LEVEL...]\n"
             "       wadtools.py extract IN OUT NAME...\n"
             "       wadtools.py strip-textures IN OUT NAME...\n"
             "       wadtools.py list IN\n"
             "       wadtools.py lump IN NAME\n")
    if len(argv) >= 2 and argv[0] == "list":
        kind, lumps = read_wad(argv[1])
        print(kind, len(lumps))
        for name, data in lumps:
            print(f"{name:8} {len(data)}")
        return 0
    if len(argv) == 3 and argv[0] == "lump":
        _, lumps = read_wad(argv[1])
        found = [data for name, data in lumps if name.upper() == argv[2].upper()]
        if not found:
            sys.stderr.write(f"no lump {argv[2]} in {argv[1]}\n")
            return 1
        sys.stdout.buffer.write(found[-1])
        return 0
    if len(argv) >= 3 and argv[0] == "extract-levels":
        _, lumps = read_wad(argv[1])
        write_wad(argv[2], "PWAD", extract_levels(lumps, argv[3:] or None))
        return 0
    if len(argv) >= 4 and argv[0] == "extract":
        _, lumps = read_wad(argv[1])
        write_wad(argv[2], "PWAD", extract_lumps(lumps, argv[3:]))
        return 0
    if len(argv) >= 3 and argv[0] == "strip-textures":
        kind, lumps = read_wad(argv[1])
        write_wad(argv[2], kind, strip_textures(lumps, argv[3:]))
        return 0
    sys.stderr.write(usage)
    return 2


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
