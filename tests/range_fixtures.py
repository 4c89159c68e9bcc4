"""DOOM 1-style PWADs with their own flats, sprites and texture art, for the -t tests.

Each fixture is Freedoom's E1M1 plus what a 1990s add-on brought along:
new flats between F_START/F_END, between FF_START/FF_END, with no markers,
before an F_END with no start, one of 1000 bytes; a flat cycle half new
(its first frame or its last); new monster frames between S_START/S_END,
all of a monster's, only its A frames, one past a gap, or one rotation of a
frame the IWAD draws alike from every side, between SS_START/SS_END, or
before an S_END with no start; a section opened before the level and never
closed; a wall texture drawn on new patches under a stock name (COMPTILE);
a stock texture redefined on stock patches; new textures whose patch is past
PNAMES (or behind a second, stale PNAMES), an empty lump, a flat of the
PWAD's own or the IWAD's FLAT5_4; Chocolate Doom's 4,046 entries; a negative
entry count; levels padded past the vanilla numbers or the save buffer; and a
PWAD with only a TEXTURE2, loaded before the converted one.

    python3 tests/range_fixtures.py freedoom1.wad freedoom2.wad OUTDIR [NAME...]
"""

import os
import struct
import sys

import texture_fixtures
import wadtools

NEW_FLATS = ("LPFLAT1", "LPFLAT2")
SECTORS_PER_FLAT = 6
FLAT_SIZE = 64 * 64
SPRITE = "TROO"  # the imp: E1M1 places some, and its frames run A to U
OWN_ART = "COMPTILE"  # the default map turns it into COMPSTA1
OWN_ART_PATCH = "LPCOMPT"
REDEFINED = "STARTAN3"  # drawn from another stock patch
SIDES_PER_TEXTURE = 4
LUMP_LIMIT = 4046  # Chocolate Doom refuses a PWAD of more entries
PAST_PNAMES = 32767


def flat(colour):
    return bytes([colour]) * FLAT_SIZE


def use_on_sectors(sectors, names, per_name):
    """Puts each name on the floor of per_name sectors."""
    return texture_fixtures.put_names(sectors, 26, 4, names, per_name, lambda _: True, "sectors")


def level(fd1, flats=(), textures=()):
    """E1M1 with flats on some floors and textures on some walls."""
    lumps = wadtools.extract_levels(fd1, ["E1M1"])
    out = []
    for name, data in lumps:
        if name == "SECTORS" and flats:
            data = use_on_sectors(data, flats, SECTORS_PER_FLAT)
        if name == "SIDEDEFS" and textures:
            data = texture_fixtures.use_on_sidedefs(data, textures, SIDES_PER_TEXTURE)
        out.append((name, data))
    return out


def new_flats():
    return [(n, flat(0x70 + 16 * i)) for i, n in enumerate(NEW_FLATS)]


def sprite_frames(fd2, frames=None):
    """The imp's frame lumps as the DOOM 2 IWAD has them (frames: letters to keep)."""
    return [(n, d) for n, d in fd2 if n.startswith(SPRITE) and len(n) >= 6
            and (frames is None or n[4] in frames)]


def texture_lists(fd1, change):
    """freedoom1's TEXTURE1/TEXTURE2/PNAMES with change(records, pnames) applied to TEXTURE1."""
    by_name = dict(fd1)
    t1 = wadtools.parse_textures(by_name["TEXTURE1"])
    t2 = wadtools.parse_textures(by_name["TEXTURE2"])
    names = texture_fixtures.parse_pnames(by_name["PNAMES"])
    t1 = change(t1, names)
    return [("TEXTURE1", wadtools.build_textures(t1)), ("TEXTURE2", wadtools.build_textures(t2)),
            ("PNAMES", texture_fixtures.pnames(names))]


def replace_record(records, name, record):
    return [record if r[0] == name else r for r in records]


def own_art(fd1, fd2):
    """COMPTILE drawn on a patch of the PWAD's own."""
    def change(t1, names):
        names.append(OWN_ART_PATCH)
        rec = texture_fixtures.texture_record(OWN_ART, 128, 128, [(0, 0, len(names) - 1)])
        return replace_record(t1, OWN_ART, rec)
    return (level(fd1, textures=[OWN_ART]) + texture_lists(fd1, change)
            + [(OWN_ART_PATCH, texture_fixtures.picture(128, 128, 0xb0))])


def stock_redefinition(fd1, fd2):
    """STARTAN3 drawn from the first patch of another stock texture."""
    def change(t1, names):
        other = dict((r[0], r) for r in t1)["STARTAN2"]
        patch = struct.unpack_from("<h", other[3], 26)[0]
        rec = texture_fixtures.texture_record(REDEFINED, 128, 128, [(0, 0, patch)])
        return replace_record(t1, REDEFINED, rec)
    return level(fd1, textures=[REDEFINED]) + texture_lists(fd1, change)


def earlier_texture2(fd1, fd2):
    """A PWAD of TEXTURE2 alone, freedoom1's registered list: loaded first, it
    lends its records to whatever PNAMES comes last."""
    return [("TEXTURE2", dict(fd1)["TEXTURE2"])]


def new_texture(fd1, change):
    """texture_fixtures' two new textures on two new patches, with change(lumps) applied."""
    return change(texture_fixtures.custom_texture_pwad(fd1))


def lump_set(lumps, name, data):
    return [(n, data if n == name else d) for n, d in lumps]


def patch_past_pnames(textures):
    """The named new textures drawn from patch number 32767, past any PNAMES' end."""
    def change(lumps):
        records = [texture_fixtures.texture_record(r[0], 64, 128, [(0, 0, PAST_PNAMES)])
                   if r[0] in textures else r
                   for r in wadtools.parse_textures(dict(lumps)["TEXTURE1"])]
        return lump_set(lumps, "TEXTURE1", wadtools.build_textures(records))
    return change


def stale_pnames(fd1):
    """A second PNAMES after the real one: freedoom1's, without the new patches."""
    return lambda lumps: lumps + [("PNAMES", dict(fd1)["PNAMES"])]


def patch_named(lumps, name):
    """LPPATCH1's PNAMES entry names another lump, and LPPATCH1 goes."""
    names = [name if n == texture_fixtures.NEW_PATCHES[0] else n
             for n in texture_fixtures.parse_pnames(dict(lumps)["PNAMES"])]
    return [(n, d) for n, d in lump_set(lumps, "PNAMES", texture_fixtures.pnames(names))
            if n != texture_fixtures.NEW_PATCHES[0]]


def patch_in_flats(lumps):
    """LPPATCH1 a flat, between F_START and F_END."""
    patch = texture_fixtures.NEW_PATCHES[0]
    return ([(n, d) for n, d in lumps if n != patch]
            + [("F_START", b""), (patch, flat(0x70)), ("F_END", b"")])


def padded(fd1, entries):
    """The new-texture PWAD (no TEXTURE2) padded with empty lumps to entries entries."""
    lumps = texture_fixtures.custom_texture_pwad(fd1)
    return lumps + [(f"LPPAD{i:03X}", b"") for i in range(entries - len(lumps))]


def texture_size(width, height):
    """LPWALL1 of that width and height, on every one-sided wall: whatever
    the player faces draws it."""
    def change(lumps):
        records = [texture_fixtures.texture_record(r[0], width, height, [(0, 0, struct.unpack_from(
            "<h", r[3], 26)[0])]) if r[0] == texture_fixtures.NEW_TEXTURES[0] else r
            for r in wadtools.parse_textures(dict(lumps)["TEXTURE1"])]
        sides = dict(lumps)["SIDEDEFS"]
        walls = sum(texture_fixtures.one_sided(sides[i:i + 30]) for i in range(0, len(sides), 30))
        sides = texture_fixtures.use_on_sidedefs(sides, texture_fixtures.NEW_TEXTURES[:1], walls)
        return lump_set(lump_set(lumps, "TEXTURE1", wadtools.build_textures(records)), "SIDEDEFS", sides)
    return change


# The level lumps whose numbers other lumps hold in 16 bits: (lump, record
# size, [(lump, record size, field offsets)] that number it).
NUMBERED = {
    "SIDEDEFS": (30, [("LINEDEFS", 14, (10, 12))]),
    "VERTEXES": (4, [("LINEDEFS", 14, (0, 2)), ("SEGS", 12, (0, 2))]),
    "LINEDEFS": (14, [("SEGS", 12, (6,))]),
    "SEGS": (12, [("SSECTORS", 4, (2,))]),
}
LIMIT_COUNT = 65535  # records in the padded lump: numbers up to 65,534, past 32,767
# E1M1's 812 linedefs padded with zero-length ones to where a save at its
# start passes DOOM's buffer of 180,224 bytes by 14 (every skill), and to
# where it fits at every skill (skills 4 and 5 spawn the most things).
SAVE_PAST_LINES = 812 + 8367
SAVE_FITS_LINES = 812 + 8210


def renumber_blockmap(data, pad):
    """A BLOCKMAP whose linedef lists (each a 0, numbers, then -1) name each
    linedef pad later."""
    out = bytearray(data)
    cols, rows = struct.unpack_from("<hh", out, 4)
    done = set()
    for b in range(cols * rows):
        at = 2 * struct.unpack_from("<H", out, 8 + 2 * b)[0] + 2  # past the list's leading 0
        while at not in done and at + 2 <= len(out) and struct.unpack_from("<H", out, at)[0] != 0xFFFF:
            done.add(at)
            struct.pack_into("<H", out, at, struct.unpack_from("<H", out, at)[0] + pad)
            at += 2
    return bytes(out)


def padded_level(lumps, lump, count):
    """The level lumps with lump padded at its front to count records, every
    number of it moved past the padding (the BLOCKMAP's linedef lists too):
    the level plays the same where numbers are read unsigned."""
    size, users = NUMBERED[lump]
    by = dict(lumps)
    pad = count - len(by[lump]) // size
    if pad <= 0:
        return lumps
    filler = {"LINEDEFS": struct.pack("<hhhhhhh", 0, 0, 0, 0, 0, 0, -1)}.get(lump, by[lump][:size])
    by[lump] = filler * pad + by[lump]
    for user, usize, fields in users:
        out = bytearray(by[user])
        for at in range(0, len(out) - usize + 1, usize):
            for f in fields:
                n = struct.unpack_from("<H", out, at + f)[0]
                if n != 0xFFFF:
                    struct.pack_into("<H", out, at + f, n + pad)
        by[user] = bytes(out)
    if lump == "LINEDEFS":
        by["BLOCKMAP"] = renumber_blockmap(by["BLOCKMAP"], pad)
    return [(n, by[n]) for n, _ in lumps]


def past_limit(fd1, lump, count=LIMIT_COUNT):
    """E1M1 with lump padded to count records (padded_level)."""
    return padded_level(level(fd1), lump, count)


def with_pnames_tail(fd1, extra):
    """freedoom1's lists, the PNAMES count claiming extra names more than the lump holds."""
    lists = texture_lists(fd1, lambda t1, names: t1)
    by_name = dict(lists)
    count = struct.unpack_from("<i", by_name["PNAMES"])[0]
    return [(n, struct.pack("<i", count + extra) + d[4:] if n == "PNAMES" else d) for n, d in lists]


def boom_switches(pairs):
    """A Boom SWITCHES lump: (off, on, episode) records, then the end record."""
    rec = lambda a, b, e: a.encode().ljust(9, b"\0") + b.encode().ljust(9, b"\0") + struct.pack("<h", e)
    return b"".join(rec(*p) for p in pairs) + rec("", "", 0)


def boom_animated(cycles):
    """A Boom ANIMATED lump: (is a wall texture, last, first, speed) records, then the end."""
    rec = lambda t, last, first, speed: (bytes([t]) + last.encode().ljust(9, b"\0")
                                        + first.encode().ljust(9, b"\0") + struct.pack("<i", speed))
    return b"".join(rec(*c) for c in cycles) + b"\xff"


def sky_texture_dehacked(old, new):
    return f"Patch File for DeHackEd v3.0\n\nDoom version = 21\nPatch format = 6\n\nText {len(old)} {len(new)}\n{old}{new}\n".encode()


def dehacked_texts(pairs):
    """A DEHACKED of one Text block per (old, new) pair."""
    blocks = "".join(f"Text {len(old)} {len(new)}\n{old}{new}\n" for old, new in pairs)
    return f"Patch File for DeHackEd v3.0\n\nDoom version = 21\nPatch format = 6\n\n{blocks}".encode()


def decoy_pnames(lumps):
    """A PNAMES of one stray name before everything else."""
    return [("PNAMES", texture_fixtures.pnames(["LPDECOY"]))] + lumps


def redefined(fd1, name, other):
    """name drawn from the first patch of the stock texture other."""
    def change(t1, names):
        rec = dict((r[0], r) for r in t1)[other]
        patch = struct.unpack_from("<h", rec[3], 26)[0]
        return replace_record(t1, name, texture_fixtures.texture_record(name, 128, 128, [(0, 0, patch)]))
    return level(fd1, textures=[name]) + texture_lists(fd1, change)


def flat_and_patch(lumps, flat_first):
    """LPPATCH1 a picture and also a flat of the same name in F_START..F_END."""
    section = [("F_START", b""), (texture_fixtures.NEW_PATCHES[0], flat(0x70)), ("F_END", b"")]
    return section + lumps if flat_first else lumps + section


# name -> (builder(fd1 lumps, fd2 lumps), what it shows)
FIXTURES = {
    "flats-f": (lambda fd1, fd2: level(fd1, NEW_FLATS) + [("F_START", b"")] + new_flats()
                + [("F_END", b"")], "own flats between F_START and F_END"),
    "flats-ff": (lambda fd1, fd2: level(fd1, NEW_FLATS) + [("FF_START", b"")] + new_flats()
                 + [("FF_END", b"")], "own flats between FF_START and FF_END"),
    "flats-bare": (lambda fd1, fd2: level(fd1, NEW_FLATS) + new_flats(),
                   "own flats with no markers"),
    "flats-cycle": (lambda fd1, fd2: level(fd1, ["NUKAGE1"]) + [("F_START", b""), ("NUKAGE1", flat(0x70)),
                                                              ("F_END", b"")],
                    "the first frame of a flat cycle of the PWAD's own, the rest the IWAD's"),
    "sprites-all": (lambda fd1, fd2: level(fd1) + [("S_START", b"")] + sprite_frames(fd2)
                    + [("S_END", b"")], "every frame of the imp, own"),
    "sprites-some": (lambda fd1, fd2: level(fd1) + [("S_START", b"")] + sprite_frames(fd2, "A")
                     + [("S_END", b"")], "the imp's A frames, own"),
    "sprites-gap": (lambda fd1, fd2: level(fd1) + [("S_START", b""), ("TROOZ0", dict(fd2)["TROOA1"]),
                                                   ("S_END", b"")],
                    "one imp frame, Z, with no frames before it"),
    "sprites-rotation": (lambda fd1, fd2: level(fd1) + [("S_START", b""), ("PISGA1", dict(fd2)["PISGA0"]),
                                                        ("S_END", b"")],
                         "one rotation of the pistol's frame A, which the IWAD draws the same from every side"),
    "own-art": (own_art, "COMPTILE on a patch of its own, the default map pairs it with COMPSTA1"),
    "stock-redef": (stock_redefinition, "STARTAN3 redefined on a stock patch"),
    "earlier-texture2": (earlier_texture2, "a TEXTURE2 alone, for -file before a converted PWAD"),
    "new-textures": (lambda fd1, fd2: new_texture(fd1, lambda ls: ls),
                     "two new textures on two new patches: what the patch faults below change"),
    "patch-past-pnames": (lambda fd1, fd2: new_texture(fd1, patch_past_pnames(texture_fixtures.NEW_TEXTURES[:1])),
                          "a new texture whose patch number is past PNAMES' end"),
    "stale-pnames": (lambda fd1, fd2: new_texture(fd1, stale_pnames(fd1)),
                     "a second, stale PNAMES after the real one"),
    "patch-empty": (lambda fd1, fd2: new_texture(
        fd1, lambda ls: lump_set(ls, texture_fixtures.NEW_PATCHES[0], b"")),
        "a new texture's patch a 0-byte lump"),
    "patch-flat": (lambda fd1, fd2: new_texture(
        fd1, lambda ls: lump_set(ls, texture_fixtures.NEW_PATCHES[0], flat(0x70))),
        "a new texture's patch a flat of the PWAD's own, 4096 raw bytes"),
    "patch-flat-marked": (lambda fd1, fd2: new_texture(fd1, patch_in_flats),
                          "a new texture's patch a flat of the PWAD's own, between F_START and F_END"),
    "patch-iwad-flat": (lambda fd1, fd2: new_texture(fd1, lambda ls: patch_named(ls, "FLAT5_4")),
                        "a new texture's patch the IWAD's flat FLAT5_4"),
    "open-f-start": (lambda fd1, fd2: [("F_START", b"")] + new_flats() + level(fd1),
                     "F_START and two unused flats before the level, no F_END"),
    "open-ff-start": (lambda fd1, fd2: [("FF_START", b"")] + new_flats() + level(fd1),
                      "FF_START and two unused flats before the level, no FF_END"),
    "open-s-start": (lambda fd1, fd2: [("S_START", b"")] + level(fd1),
                     "S_START before the level, no S_END"),
    "open-s-start-frames": (lambda fd1, fd2: [("S_START", b"")] + sprite_frames(fd2) + level(fd1),
                            "S_START and the imp's frames before the level, no S_END"),
    "flats-cycle-split": (lambda fd1, fd2: level(fd1, ["NUKAGE1"]) + [("F_START", b""), ("NUKAGE3", flat(0x70)),
                                                                    ("F_END", b"")],
                          "the last frame of a flat cycle of the PWAD's own, NUKAGE1 on the floors"),
    "flats-no-start": (lambda fd1, fd2: level(fd1, NEW_FLATS) + new_flats() + [("F_END", b"")],
                       "own flats before an F_END with no start marker"),
    "sprites-ss": (lambda fd1, fd2: level(fd1) + [("SS_START", b"")] + sprite_frames(fd2)
                   + [("SS_END", b"")], "every frame of the imp, own, between SS_START and SS_END"),
    "s-end-alone": (lambda fd1, fd2: level(fd1) + sprite_frames(fd2) + [("S_END", b"")],
                    "every frame of the imp, own, before an S_END with no S_START"),
    "flat-short": (lambda fd1, fd2: level(fd1, NEW_FLATS) + [("F_START", b""), (NEW_FLATS[0], flat(0x70)[:1000]),
                                                          (NEW_FLATS[1], flat(0x80)), ("F_END", b"")],
                   "own flats between F_START and F_END, one of 1000 bytes"),
    "lump-limit": (lambda fd1, fd2: padded(fd1, LUMP_LIMIT),
                   "new textures and empty lumps: Chocolate Doom's 4,046 entries"),
    "lump-limit-less": (lambda fd1, fd2: padded(fd1, LUMP_LIMIT - 1),
                        "new textures and empty lumps: one entry fewer, which the TEXTURE2 fills"),
    "texture-width-0": (lambda fd1, fd2: new_texture(fd1, texture_size(0, 128)),
                        "a new texture of width 0 on the walls"),
    "texture-height-0": (lambda fd1, fd2: new_texture(fd1, texture_size(64, 0)),
                         "a new texture of height 0 on the walls"),
    "texture-gap": (lambda fd1, fd2: new_texture(fd1, texture_size(128, 128)),
                    "a new texture 128 wide on its one 64-wide patch (found by oddity_hunt.py)"),
    "flat-patch-gap": (lambda fd1, fd2: new_texture(fd1, lambda ls: flat_and_patch(texture_size(128, 128)(ls),
                                                                              False)),
                       "texture-gap's texture, a flat of its patch's name after the patch (oddity_hunt.py)"),
    "animated-reversed": (lambda fd1, fd2: level(fd1) + [("ANIMATED", boom_animated([(1, "STARTAN2", "STARTAN3", 8)]))],
                          "a Boom ANIMATED cycle from STARTAN3 back to STARTAN2 (oddity_hunt.py)"),
    "nested-sprites": (lambda fd1, fd2: level(fd1) + [("F_START", b""), ("S_START", b"")] + sprite_frames(fd2, "A")
                       + [("S_END", b""), ("F_END", b"")],
                       "the imp's A frames in S_START..S_END inside F_START..F_END (oddity_hunt.py)"),
    "flat-empty": (lambda fd1, fd2: level(fd1, NEW_FLATS) + [("F_START", b""), (NEW_FLATS[0], flat(0x80)),
                                                          (NEW_FLATS[1], b""), ("F_END", b"")],
                   "own flats between F_START and F_END, one of 0 bytes (oddity_hunt.py)"),
    "flat-empty-first": (lambda fd1, fd2: level(fd1, NEW_FLATS) + [("F_START", b""), (NEW_FLATS[0], b""),
                                                                (NEW_FLATS[1], flat(0x80)), ("F_END", b"")],
                         "own flats between F_START and F_END, the first of 0 bytes"),
    "flats-two-sections": (lambda fd1, fd2: level(fd1, NEW_FLATS) + [("F_START", b""), (NEW_FLATS[0], flat(0x70)),
                                                                  ("F_END", b""), ("F_START", b""),
                                                                  (NEW_FLATS[1], flat(0x80)), ("F_END", b"")],
                           "own flats in two F_START..F_END sections, both on the floors (oddity_hunt.py)"),
    "flats-stray-and-section": (lambda fd1, fd2: level(fd1, NEW_FLATS) + [(NEW_FLATS[0], flat(0x70)), ("F_END", b""),
                                                                       ("FF_START", b""), (NEW_FLATS[1], flat(0x80)),
                                                                       ("F_END", b"")],
                                "a flat before an F_END with no start, then FF_START..F_END (oddity_hunt.py)"),
    "level-in-flats": (lambda fd1, fd2: [("F_START", b"")] + level(fd1, NEW_FLATS) + [("F_START", b"")]
                       + new_flats() + [("F_END", b"")],
                       "an F_START before the level, closed by the F_END of its own flats after it "
                       "(oddity_hunt.py)"),
    "sprites-two-sections": (lambda fd1, fd2: level(fd1) + [("S_START", b"")] + sprite_frames(fd2, "A")
                             + [("SS_END", b""), ("S_START", b"")] + sprite_frames(fd2) + [("S_END", b"")],
                             "the imp's A frames in S_START..SS_END, then all of them in S_START..S_END "
                             "(oddity_hunt.py)"),
    "flats-stray-unused": (lambda fd1, fd2: level(fd1, NEW_FLATS[1:]) + [(NEW_FLATS[0], flat(0x70)), ("F_END", b""),
                                                                     ("FF_START", b""), (NEW_FLATS[1], flat(0x80)),
                                                                     ("F_END", b"")],
                           "an unused flat before an F_END with no start, then FF_START..F_END (oddity_hunt.py)"),
    "dehacked-two": (lambda fd1, fd2: level(fd1) + [("DEHACKED", sky_texture_dehacked("SKY1", "LPSK")),
                                                   ("DEHACKED", sky_texture_dehacked("SKY3", "SKY2"))],
                     "two DEHACKED lumps, the first renaming SKY1 to LPSK (oddity_hunt.py)"),
    "flats-section-then-stray": (lambda fd1, fd2: level(fd1, ["LPFLAT0"] + list(NEW_FLATS))
                                 + [("F_START", b""), ("LPFLAT0", flat(0x60)), ("F_END", b""),
                                    (NEW_FLATS[0], b""), (NEW_FLATS[1], flat(0x80)), ("F_END", b"")],
                                 "a flat section, then flats (one empty) before an F_END with no start "
                                 "(oddity_hunt.py)"),
    "flats-ffend-then-stray": (lambda fd1, fd2: level(fd1, ["LPFLAT0"] + list(NEW_FLATS))
                               + [("F_START", b""), ("LPFLAT0", flat(0x60)), ("FF_END", b""),
                                  (NEW_FLATS[0], b""), (NEW_FLATS[1], flat(0x80)), ("F_END", b"")],
                               "flats-section-then-stray with FF_END closing the section: -merge's flat "
                               "list runs on to the F_END, one entry past its room (oddity_hunt.py)"),
    "flats-ffend-fits": (lambda fd1, fd2: level(fd1, ["LPFLAT0"]) + [("F_START", b""), ("LPFLAT0", flat(0x60)),
                                                                    ("FF_END", b""), (NEW_FLATS[0], flat(0x70)),
                                                                    ("F_END", b"")],
                         "a flat section closed by FF_END, one unused flat, then an F_END: -merge's list "
                         "fills its room exactly"),
    "level-in-sprites-ss": (lambda fd1, fd2: [("S_START", b"")] + level(fd1) + [("SS_START", b"")]
                         + sprite_frames(fd2) + [("SS_END", b"")],
                         "an S_START before the level, closed by the SS_END of its own sprites after it "
                         "(oddity_hunt.py)"),
    "flats-bare-then-section": (lambda fd1, fd2: level(fd1, ["LPFLAT0", NEW_FLATS[0]])
                                + [(NEW_FLATS[0], flat(0x70)), ("F_START", b""), ("LPFLAT0", flat(0x60)),
                                   ("F_END", b"")],
                                "a flat with no markers, then a flat section of its own: no F_END that "
                                "-merge keeps after it (oddity_hunt.py)"),
    "flat-empty-middle": (lambda fd1, fd2: level(fd1, ["LPFLAT0"] + list(NEW_FLATS))
                          + [("F_START", b""), ("LPFLAT0", flat(0x60)), ("F_END", b""), ("F_START", b""),
                             (NEW_FLATS[0], b""), ("F_END", b""), ("F_START", b""), (NEW_FLATS[1], flat(0x80)),
                             ("F_END", b"")],
                          "three flat sections, the middle one's flat of 0 bytes (oddity_hunt.py)"),
    "sidedefs-past": (lambda fd1, fd2: past_limit(fd1, "SIDEDEFS"),
                      "E1M1 with 65,535 sidedefs, its own numbered past 32,767"),
    "vertexes-past": (lambda fd1, fd2: past_limit(fd1, "VERTEXES"),
                      "E1M1 with 65,535 vertexes, its own numbered past 32,767"),
    "linedefs-past": (lambda fd1, fd2: past_limit(fd1, "LINEDEFS"),
                      "E1M1 with 65,535 linedefs, its own numbered past 32,767"),
    "linedefs-save": (lambda fd1, fd2: past_limit(fd1, "LINEDEFS", SAVE_PAST_LINES),
                      "E1M1 padded to 9,179 linedefs: a save at its start 14 bytes past DOOM's buffer "
                      "(oddity_hunt.py)"),
    "linedefs-save-fits": (lambda fd1, fd2: past_limit(fd1, "LINEDEFS", SAVE_FITS_LINES),
                           "E1M1 padded to 9,022 linedefs: a save at its start fits at every skill"),
    "segs-past": (lambda fd1, fd2: past_limit(fd1, "SEGS"),
                  "E1M1 with 65,535 segs, its own numbered past 32,767"),
    "sides-at-limit": (lambda fd1, fd2: past_limit(fd1, "SIDEDEFS", 32768),
                       "E1M1 with 32,768 sidedefs: numbers up to 32,767"),
    "sky-patch": (lambda fd1, fd2: level(fd1) + [("SKY1", texture_fixtures.picture(256, 128, 0xb0))],
                  "a new SKY1 patch lump alone, DOOM 1's sky swap"),
    "sky4-patch": (lambda fd1, fd2: level(fd1) + [("SKY4", texture_fixtures.picture(256, 128, 0xb0))],
                   "a new SKY4 patch lump alone"),
    "patch-of-renamed": (lambda fd1, fd2: level(fd1, textures=[OWN_ART])
                         + [("COMP03_1", texture_fixtures.picture(64, 128, 0xb0))],
                         "a new COMP03_1 (a patch of COMPTILE) alone, COMPTILE on the walls"),
    "renamed-redef": (lambda fd1, fd2: redefined(fd1, OWN_ART, "STARTAN2"),
                      "COMPTILE, which the map renames, redefined on a stock patch"),
    "pnames-tail": (lambda fd1, fd2: level(fd1) + with_pnames_tail(fd1, 16),
                    "freedoom1's lists, PNAMES claiming 16 names more than it holds, none used"),
    "flat-patch-after": (lambda fd1, fd2: new_texture(fd1, lambda ls: flat_and_patch(ls, False)),
                         "a new texture's patch LPPATCH1, and a flat LPPATCH1 after it"),
    "flat-patch-before": (lambda fd1, fd2: new_texture(fd1, lambda ls: flat_and_patch(ls, True)),
                          "a new texture's patch LPPATCH1, and a flat LPPATCH1 before it"),
    "flat-8192": (lambda fd1, fd2: level(fd1, NEW_FLATS) + [("F_START", b""), (NEW_FLATS[0], flat(0x70) * 2),
                                                         (NEW_FLATS[1], flat(0x80)), ("F_END", b"")],
                  "own flats between F_START and F_END, one of 8192 bytes"),
    "switches-unknown": (lambda fd1, fd2: level(fd1) + [("SWITCHES", boom_switches([("SW1LPNO", "SW2LPNO", 1)]))],
                         "a Boom SWITCHES lump naming a texture nothing defines"),
    "animated-unknown": (lambda fd1, fd2: level(fd1) + [("ANIMATED", boom_animated([(1, "LPNOTEX2", "STARTAN3", 8)]))],
                         "a Boom ANIMATED cycle from STARTAN3 to a texture nothing defines"),
    "dehacked-sky": (lambda fd1, fd2: level(fd1) + [("DEHACKED", sky_texture_dehacked("SKY1", "LPSK"))],
                     "a DEHACKED that renames the sky SKY1 to LPSK, which nothing defines"),
    "decoy-pnames": (lambda fd1, fd2: new_texture(fd1, decoy_pnames),
                     "two new textures, a PNAMES of one stray name before everything"),
    "animated-flat-unknown": (lambda fd1, fd2: level(fd1, ["NUKAGE1"])
                              + [("ANIMATED", boom_animated([(0, "LPNOFL", "NUKAGE1", 8)]))],
                              "a Boom ANIMATED flat cycle from NUKAGE1 to a flat nothing defines"),
    "animated-flat-reversed": (lambda fd1, fd2: level(fd1, ["NUKAGE1"])
                               + [("ANIMATED", boom_animated([(0, "NUKAGE1", "NUKAGE3", 8)]))],
                               "a Boom ANIMATED flat cycle from NUKAGE3 back to NUKAGE1"),
    "animated-flat-span": (lambda fd1, fd2: level(fd1, ["NUKAGE1"] + list(NEW_FLATS)) + [("F_START", b"")]
                           + new_flats() + [("F_END", b""), ("ANIMATED", boom_animated([(0, "LPFLAT2", "NUKAGE1", 8)]))],
                           "a Boom ANIMATED flat cycle from the IWAD's NUKAGE1 to the PWAD's own LPFLAT2"),
    "dehacked-sprite": (lambda fd1, fd2: level(fd1) + [("DEHACKED", sky_texture_dehacked("PISG", "LPNO"))],
                        "a DEHACKED that renames the pistol's sprite PISG to LPNO, which no lump has"),
    "dehacked-switch": (lambda fd1, fd2: level(fd1) + [("DEHACKED", sky_texture_dehacked("SW1BRCOM", "LPNOSW"))],
                        "a DEHACKED that renames the switch texture SW1BRCOM to LPNOSW, which nothing defines"),
    "dehacked-flats": (lambda fd1, fd2: level(fd1, ["NUKAGE1"]) + [("DEHACKED", dehacked_texts(
        [("F_SKY1", "LPNOFL"), ("NUKAGE3", "LPNOFL3"), ("BLODGR4", "LPNOBG4")]))],
        "a DEHACKED that renames F_SKY1 and the last names of NUKAGE1..NUKAGE3 and BLODGR1..BLODGR4 to nothing"),
    "dehacked-sky2": (lambda fd1, fd2: level(fd1) + [("DEHACKED", sky_texture_dehacked("SKY2", "LPSK"))],
                      "a DEHACKED that renames SKY2, which MAP01 does not look up, to LPSK (oddity_hunt.py)"),
    "dehacked-sky-flat": (lambda fd1, fd2: level(fd1) + [("DEHACKED", dehacked_texts([("F_SKY1", "LPNOFL")]))],
                          "a DEHACKED that renames the sky flat F_SKY1 to LPNOFL, which nothing defines"),
    "dehacked-wall-cycle": (lambda fd1, fd2: level(fd1) + [("DEHACKED", dehacked_texts([("BLODGR4", "LPNOBG4")]))],
                            "a DEHACKED that renames BLODGR4, the last of BLODGR1..BLODGR4, to LPNOBG4"),
    "sprites-nested-start": (lambda fd1, fd2: level(fd1) + [("S_START", b""), ("S_START", b"")]
                             + sprite_frames(fd2, "A") + [("S_END", b"")],
                             "the imp's A frames after two S_STARTs, one S_END"),
    "flats-in-sprites": (lambda fd1, fd2: level(fd1) + [("S_START", b""), ("F_START", b"")] + sprite_frames(fd2, "A")
                         + [("F_END", b""), ("S_END", b"")],
                         "the imp's A frames in F_START..F_END inside S_START..S_END"),
    "level-in-sprites": (lambda fd1, fd2: [("S_START", b"")] + level(fd1) + [("S_END", b"")],
                         "an S_START before the level and an S_END after it"),
    "level-in-sprites-flat": (lambda fd1, fd2: [("S_START", b"")] + level(fd1, NEW_FLATS[:1]) + [("S_END", b"")]
                              + [(NEW_FLATS[0], flat(0x70)), ("F_END", b"")],
                              "an S_START before the level, an S_END after it, a flat of its floors before an "
                              "F_END with no start (oddity_hunt.py)"),
    "open-s-start-ss": (lambda fd1, fd2: [("S_START", b"")] + level(fd1) + [("S_START", b"")]
                        + sprite_frames(fd2, "A") + [("SS_END", b"")],
                        "an S_START before the level, the imp's A frames in S_START..SS_END after it (oddity_hunt.py)"),
    "negative-count": (lambda fd1, fd2: level(fd1), "E1M1 with a negative entry count (written by the test)"),
}


def named_ff_start(lumps):
    """F_START as -t renames it."""
    return [("FF_START" if n == "F_START" else n, d) for n, d in lumps]


# What -t would have written for a fixture it refuses, had it merged: the
# merged output of new-textures with the same fault, in the merge's own
# numbering. fixture -> change(lumps of new-textures' merged output).
MERGED_FAULTS = {
    "patch-past-pnames": patch_past_pnames(texture_fixtures.NEW_TEXTURES[:1]),
    "stale-pnames": patch_past_pnames(texture_fixtures.NEW_TEXTURES),
    "patch-empty": lambda ls: lump_set(ls, texture_fixtures.NEW_PATCHES[0], b""),
    "patch-flat": lambda ls: lump_set(ls, texture_fixtures.NEW_PATCHES[0], flat(0x70)),
    "patch-flat-marked": lambda ls: named_ff_start(patch_in_flats(ls)),
    "patch-iwad-flat": lambda ls: patch_named(ls, "FLAT5_4"),
}

# Fixtures whose header gives another entry count than the directory holds.
ENTRY_COUNTS = {"negative-count": -2 ** 31}


def build(name, fd1, fd2):
    return FIXTURES[name][0](fd1, fd2)


def write(path, name, fd1, fd2):
    wadtools.write_wad(path, "PWAD", build(name, fd1, fd2))
    if name in ENTRY_COUNTS:
        with open(path, "r+b") as f:
            f.seek(4)
            f.write(struct.pack("<i", ENTRY_COUNTS[name]))


def _main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    _, fd1 = wadtools.read_wad(argv[0])
    _, fd2 = wadtools.read_wad(argv[1])
    os.makedirs(argv[2], exist_ok=True)
    for name in argv[3:] or FIXTURES:
        write(os.path.join(argv[2], name + ".wad"), name, fd1, fd2)
    return 0


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
