"""Level fixtures and demo lumps for the UMAPINFO engine test (lumport -u).

Levels:
- exit_level(): Freedoom's E1M1 with every two-sided line made a W1 exit
  (52) or W1 secret exit (124): the player crosses one within a second of
  walking forward. Changing only line specials keeps Freedoom's nodes valid.
- boss_level(): a small new level whose nodes zdbsp builds. The player
  starts west of a W1 teleport line (39, tag 1) whose destination (thing 14)
  stands on a Baron of Hell's spot in a closed room tagged 1: walking over
  it telefrags the Baron at once. East of that room a floor tagged 666 is
  raised 64 units, which blocks the corridor to a W1 exit line. Only the
  Baron's death action (lower floor to lowest, tag 666) opens the way.

Demos: a vanilla v1.9 demo is a 13-byte header, then 4 bytes a tic
(forwardmove, sidemove, angleturn, buttons), then 0x80.

Also usable from the shell, to look at a fixture:

    python3 tests/engine/umapinfo_fixtures.py boss freedoom1.wad boss.wad
"""

import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import wadtools  # noqa: E402

W1_EXIT = 52
W1_SECRET_EXIT = 124
W1_TELEPORT = 39
BOSS_TAG = 666
BARON_OF_HELL = 3003
CYBERDEMON = 16
PLAYER1_START = 1
TELEPORT_DESTINATION = 14
ALL_SKILLS = 7

TICRATE = 35
BT_USE = 2


def with_specials(level, special):
    """The level's lumps with every two-sided line's special set to special."""
    out = []
    for name, data in level:
        if name == "LINEDEFS":
            lines = bytearray(data)
            for at in range(0, len(lines) - 13, 14):
                if struct.unpack_from("<h", lines, at + 12)[0] != -1:  # a back side
                    struct.pack_into("<h", lines, at + 6, special)
            data = bytes(lines)
        out.append((name, data))
    return out


def exit_level(iwad_lumps, marker, special):
    """Freedoom's E1M1 under marker, every two-sided line a special."""
    level = wadtools.extract_levels(iwad_lumps, ["E1M1"])
    return [(marker, b"")] + with_specials(level, special)[1:]


# --- a new level from rectangles -------------------------------------------

def _rect_edges(x0, y0, x1, y1):
    """Clockwise in DOOM's y-up map space, so the inside is each edge's right."""
    return [((x0, y0), (x0, y1)), ((x0, y1), (x1, y1)), ((x1, y1), (x1, y0)), ((x1, y0), (x0, y0))]


def _split(edge, points):
    (ax, ay), (bx, by) = edge
    inner = [p for p in points if p not in edge and min(ax, bx) <= p[0] <= max(ax, bx)
             and min(ay, by) <= p[1] <= max(ay, by) and (bx - ax) * (p[1] - ay) == (by - ay) * (p[0] - ax)]
    inner.sort(key=lambda p: abs(p[0] - ax) + abs(p[1] - ay))
    chain = [edge[0]] + inner + [edge[1]]
    return list(zip(chain, chain[1:]))


def build_level(marker, sectors, specials, things, texture="BROWN1"):
    """Level lumps without nodes. sectors: [(x0, y0, x1, y1, floor, ceiling,
    tag)]; specials: {frozenset((a, b)): (special, tag, front sector)};
    things: [(x, y, angle, type)]."""
    points = sorted({p for s in sectors for e in _rect_edges(*s[:4]) for p in e})
    segs = {}
    for k, s in enumerate(sectors):
        for e in _rect_edges(*s[:4]):
            for seg in _split(e, points):
                segs[seg] = k
    index = {p: i for i, p in enumerate(points)}
    lines, sides = b"", b""
    done = set()

    def side(sector, two):
        return struct.pack("<hh8s8s8sh", 0, 0, wadtools.pad_name(texture if two else "-"),
                           wadtools.pad_name(texture if two else "-"),
                           wadtools.pad_name("-" if two else texture), sector)

    n_sides = 0
    for (a, b), k in segs.items():
        key = frozenset((a, b))
        if key in done:
            continue
        done.add(key)
        special, tag, front = specials.get(key, (0, 0, None))
        back = segs.get((b, a))
        if back is not None and front == back:  # the special's front side is the other one
            a, b, k, back = b, a, back, k
        if back is None:
            lines += struct.pack("<7h", index[a], index[b], 1, special, tag, n_sides, -1)
            sides += side(k, False)
            n_sides += 1
        else:
            lines += struct.pack("<7h", index[a], index[b], 4, special, tag, n_sides, n_sides + 1)
            sides += side(k, True) + side(back, True)
            n_sides += 2
    vertexes = b"".join(struct.pack("<hh", x, y) for x, y in points)
    sectors_lump = b"".join(struct.pack("<hh8s8shhh", f, c, wadtools.pad_name("FLOOR4_8"),
                                        wadtools.pad_name("CEIL3_5"), 192, 0, tag)
                            for _, _, _, _, f, c, tag in sectors)
    things_lump = b"".join(struct.pack("<5h", x, y, angle, kind, ALL_SKILLS) for x, y, angle, kind in things)
    empty = b""
    return [(marker, b""), ("THINGS", things_lump), ("LINEDEFS", lines), ("SIDEDEFS", sides),
            ("VERTEXES", vertexes), ("SEGS", empty), ("SSECTORS", empty), ("NODES", empty),
            ("SECTORS", sectors_lump), ("REJECT", empty), ("BLOCKMAP", empty)]


def with_nodes(lumps, zdbsp="zdbsp"):
    """The lumps with nodes, REJECT and BLOCKMAP built by zdbsp."""
    with tempfile.TemporaryDirectory(prefix="lumport-zdbsp-") as tmp:
        src, dst = os.path.join(tmp, "in.wad"), os.path.join(tmp, "out.wad")
        wadtools.write_wad(src, "PWAD", lumps)
        proc = subprocess.run([zdbsp, "-R", "-o", dst, src], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if proc.returncode != 0:
            raise RuntimeError("zdbsp failed: " + proc.stdout.decode(errors="replace"))
        return wadtools.read_wad(dst)[1]


def boss_level(marker, zdbsp="zdbsp", blocked=True, boss=None, door=False):
    """The telefrag-a-Baron level described at the top (with nodes); not
    blocked, the floor tagged 666 lies level with the corridor from the
    start, for a control that the walk itself reaches the exit. boss: another
    monster on the Baron's spot; door: the sector tagged 666 is a closed door
    (ceiling on the floor) in place of the raised floor."""
    blocker = (0, 0) if door else (64 if blocked else 0, 128)
    sectors = [
        (0, 0, 160, 256, 0, 128, 0),        # 0: the start
        (160, 0, 256, 256, 0, 128, 0),      # 1: past the teleport line
        (0, 512, 256, 768, 0, 128, 1),      # 2: the Baron's room, the teleport's tag
        (256, 608, 320, 672, blocker[0], blocker[1], BOSS_TAG),  # 3: what blocks the way
        (320, 608, 384, 672, 0, 128, 0),    # 4: the corridor on
        (384, 608, 448, 672, 0, 128, 0),    # 5: past the exit line
    ]
    specials = {frozenset(((160, 256), (160, 0))): (W1_TELEPORT, 1, 0),
                frozenset(((384, 608), (384, 672))): (W1_EXIT, 0, 4)}
    things = [(64, 128, 0, PLAYER1_START), (64, 640, 0, TELEPORT_DESTINATION),
              (64, 640, 0, boss or BARON_OF_HELL)]
    return with_nodes(build_level(marker, sectors, specials, things), zdbsp)


# --- demos -----------------------------------------------------------------

def demo(episode, level, tics, skill=2):
    """A v1.9 single-player demo: skill index (2 is Hurt me plenty), the
    level's episode and map numbers, then the tics."""
    header = bytes([109, skill, episode, level, 0, 0, 0, 0, 0, 1, 0, 0, 0])
    return header + b"".join(tics) + b"\x80"


def with_secret_exits(converted, original):
    """converted's lumps with each level's LINEDEFS as original has it, by
    the order the levels come in: the secret exits -u made exits put back."""
    lines = [d for n, d in original if n == "LINEDEFS"]
    out = []
    for name, data in converted:
        if name == "LINEDEFS":
            data = lines.pop(0)
        out.append((name, data))
    return out


def wait(seconds):
    return [bytes(4)] * int(seconds * TICRATE)


def walk(seconds, forward=50):
    return [bytes([forward, 0, 0, 0])] * int(seconds * TICRATE)


def press_use(seconds):
    """Use pressed and released in turn: each press moves an intermission on."""
    return [bytes([0, 0, 0, BT_USE]), bytes(4)] * int(seconds * TICRATE / 2)


def _main(argv):
    if len(argv) == 3 and argv[0] == "boss":
        _, lumps = wadtools.read_wad(argv[1])
        wadtools.write_wad(argv[2], "PWAD", boss_level("E1M8"))
        return 0
    sys.stderr.write("usage: umapinfo_fixtures.py boss IWAD OUT\n")
    return 2


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
