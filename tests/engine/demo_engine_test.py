"""Freedoom's demos, converted by lumport, play in DOOM 2 exactly as in DOOM 1.

usage: demo_engine_test.py --lumport BIN --source REPO_ROOT [--engine chocolate-doom]
                           [--iwads DIR] [--jobs N] [--keep DIR]

For freedoom1.wad's DEMO2 (E2M3) and DEMO3 (E3M3): a PWAD of the demo and
its level is converted with `lumport IN OUT LUMPORT.MAP`, and again with -s;
the test itself changes no header byte. Then Chocolate Doom plays, at each
probe p, the demo's first p tics, one tic whose buttons byte is 0x82 (the
in-demo "save game" command, slot 0) and the end marker 0x80, under
-timedemo, headless: it writes doomsav0.dsg, the whole game state after p + 1
tics. The DOOM 1 run (freedoom1.wad, the input PWAD) and the DOOM 2 run
(freedoom2.wad, the converted PWAD) must save the same state at every probe,
all taken while the player lives (a 0x82 tic after the player's death is
"use": a respawn, and no save).

- Without -s: in sync at every probe. A control, the converted level with the
  demo's header as the input has it, plays another level: out of sync.
- With -s: in sync (the changed Shotgun things themselves left out) at every
  probe before the DOOM 1 player picks up one of the level's Shotguns;
  lumport's warning says the demo goes out of sync once one is picked up, and
  where the player does so before dying (DEMO2), some later probe must be out
  of sync.
- Other versions: DEMO2 with each older header is pointed at the slot. A v1.9
  engine refuses each; the -gameversion the warning names makes Chocolate
  Doom play it, and for v1.8 and a pre-v1.4 header (7 bytes, the level at
  bytes 1-2) in sync with the DOOM 1 run under the same option. dsda-doom
  plays a v1.4 header as it is, the player's path (its -export_ghost) the
  same as in DOOM 1.
- Lost Souls and -u: DEMO4 (E4M6) converted with -u is pointed at MAP33. In
  Chocolate Doom it is in sync at every probe with -gameversion ultimate and
  out of sync after a Lost Soul's first bounce without; in dsda-doom the
  player's path is the DOOM 1 one with -complevel 3 and not without; Woof
  loads MAP33 and takes -complevel 3 as the Ultimate Doom compatibility its
  DOOM 1 run has. With freedoom2.wad named plutonia.wad (Final Doom's name,
  by which the engines tell it), lumport -t gives no Lost Soul warning, and
  both engines play the demo in sync as it is.
- Two levels on one slot: E1M1 and, later, E1M1's layout with every
  two-sided line an exit, both on MAP01; a demo of E1M1 that walks ahead
  finishes MAP01 in all three engines (they load the last), and does not
  with the two levels in the other order.
- A boss ending: a made-up E1M8 whose way out opens when its Baron dies; in
  dsda-doom the player's path parts from DOOM 1's after the death without
  -u and not with it; Chocolate Doom saves the DOOM 1 state before the
  death and another after it without -u; Woof finishes the level in DOOM 1,
  not in DOOM 2 without -u, and with -u.
- A demo across an exit: in dsda-doom, the player's path is DOOM 1's on the
  first level and parts from it on the second.
- The title loop: DEMO1-DEMO3 short and DEMO4 of a version no engine plays.
  dsda-doom and Chocolate Doom with -gameversion ultimate stop at DEMO4;
  Chocolate Doom as it is still runs after that; Crispy Doom says it cannot
  play DEMO4 and goes on; Woof comes round to DEMO1 again without a word.
- What each other warning says of an engine (queue_claims), on short
  made-up demos in Chocolate Doom, Crispy Doom, dsda-doom and Woof: a demo on
  MAP35 plays in all four, on MAP36 (E4M9 with -u) and MAP40 Chocolate Doom
  stops (Bad music number); DOOM 2's eight monsters a DOOM 1 game never
  spawns and a DOOM 2 game does (the statistics' monster count), Chocolate
  Doom's two states differing; skill bytes 5 and 7 spawn what Nightmare
  spawns; a Lost Soul for skills 4-5 spawns at skill 4, not 3 (Chocolate
  Doom's save), as the warning is given; E0M0 and E5M1 finish the PWAD's
  MAP01; E1M4's demo finishes the E2M1 a map file puts on MAP04; a demo
  before v1.4 on MAP12 is refused by dsda-doom and on MAP03 played; E1M8's
  boss ending with -u: Crispy Doom never finishes, Chocolate Doom's state
  parts after the Baron's death (judge_boss); DEMO5 is played by
  -playdemo on its slot. Crispy Doom writes no save for the in-demo save
  tic, so the state probes are Chocolate Doom's alone.

The saves are compared leaving out what depends on the process or the IWAD,
not on the game (see masked_save): pointers, texture and flat numbers, the
episode and map numbers, which name the same level in both games, and the
few fields of moving floors, doors and lifts that the engine leaves unset
until it needs them (old bytes of its memory).

Missing Chocolate Doom, Crispy Doom, dsda-doom, Woof, zdbsp or Freedoom
makes the test report itself skipped (exit status 77).
"""

import concurrent.futures
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import engine_test  # noqa: E402
import mapfile  # noqa: E402
import umapinfo_engine_test  # noqa: E402
import umapinfo_fixtures as fx  # noqa: E402
import wadtools  # noqa: E402

check = engine_test.check
Failed = engine_test.Failed

# The demos and their probes: tics played before the save tic. The player
# dies on tic 2625 of DEMO2 and 1107 of DEMO3 (freedoom 0.12.1); each probe is
# checked to be taken while the player lives.
DEMOS = {
    "DEMO2": [1, 400, 800, 1200, 1600, 2000, 2400, 2620],
    "DEMO3": [1, 150, 300, 450, 600, 750, 900, 1100],
}
CONTROL_PROBE = 35
VERSION_PROBE = 35

SAVE_TIC = bytes([0, 0, 0, 0x82])  # forward, side, turn, buttons: save game, slot 0
DEMO_END = bytes([0x80])
HEADER = 13  # a v1.9 demo's header
REFUSED = "Demo is from a different game version"

# Older demo versions, and the -gameversion lumport's warning names; those
# probed for sync at VERSION_PROBES.
OLD_VERSIONS = [("old", None, "1.2"), ("v1.666", 106, "1.666"), ("v1.7", 107, "1.7"),
                ("v1.8", 108, "1.8")]
SYNC_VERSIONS = ("old", "v1.8")
VERSION_PROBES = [1, 400, 800, 1600, 2400]
OLD_HEADER = 7  # before v1.4: skill, episode, map, playeringame[4]

# DEMO4 (E4M6): the player lives past tic 6000; in DOOM 2 v1.9 a Lost Soul
# bounces otherwise from tic 5521 on.
DEMO4_PROBES = [1, 2000, 4000, 5500, 5600, 6000]
DEMO4_LOST_SOUL = 5521
LOST_SOULS = ("whose Lost Souls a DOOM 1 with four episodes moves otherwise: a demo recorded "
              "there goes out of sync in DOOM 2 if a charging one hits a floor or ceiling, unless played "
              "with -gameversion ultimate (Chocolate Doom) or -complevel 3 (dsda-doom, Woof)")
TITLE_LOOP = ("Warning: demo DEMO4 is never played by the DOOM 2 title loops of Chocolate Doom "
              "and Woof, which play DEMO1 to DEMO3 only; Crispy Doom's and dsda-doom's, and "
              "Chocolate Doom's with -gameversion ultimate, play DEMO4 too")
# The boss level's demo: before the player telefrags the Baron, and after.
BOSS_PROBES = [5, 60]
TITLE_LIMIT = 90  # seconds for the title loop to reach DEMO4 (about 30)
TITLE_AFTER = 5   # seconds Chocolate Doom as it is must run on after that

SHOTGUN, SUPER_SHOTGUN = 2001, 82


# --- the saved game -------------------------------------------------------
# Vanilla's layout (p_saveg.c), little-endian, each record aligned to 4 bytes
# from the start of the file:
#   header: description[24], version[16], skill, episode, map, playeringame[4],
#           leveltime[3]
#   each player in the game: player_t, 280 bytes
#   each sector: 7 int16 (floor and ceiling height, floor and ceiling flat
#           number, light, special, tag)
#   each line: 3 int16 (flags, special, tag), then for each of its sides
#           5 int16 (x and y offset, top, bottom and middle texture number)
#   thinkers: tc_mobj (1) and a 154-byte mobj_t each, then tc_end (0)
#   specials: a type byte (0-6) and the record each, then tc_endspecials (7)
#   0x1d
# The walk below must end on that last byte: a layout read wrong fails.

PLAYER_SIZE = 280
PLAYER_POINTERS = (0, 216, 228)  # mo, message, attacker
PLAYER_STATE = 4
MOBJ_SIZE = 154
# thinker prev, next, function; snext, sprev; bnext, bprev; subsector; info;
# target; player; tracer
MOBJ_POINTERS = (0, 4, 8, 24, 28, 44, 48, 52, 92, 120, 132, 150)
MOBJ_SPAWN_TYPE = 140 + 6  # spawnpoint.type
# ceiling, door, floor, plat, light flash, strobe, glow; each starts with a
# thinker (three pointers); sectors are saved as numbers
SPECIAL_SIZES = {0: 48, 1: 40, 2: 44, 3: 56, 4: 36, 5: 36, 6: 28}
FLOOR_TEXTURE = 32  # floormove_t's flat number
# Fields the engine leaves as the memory held them (Z_Malloc does not clear)
# until the state that reads them sets them: old pointers, different in every
# process, and no game state until then. (kind, offset, test of the record's
# 32-bit words: True once the field is set)
UNSET_UNTIL = [
    (0, 44, lambda w: w[2] == 0),        # ceiling olddirection: in stasis (no function)
    (1, 36, lambda w: w[7] in (0, 2)),   # door topcountdown: waiting (direction 0 or 2)
    (2, 28, lambda w: w[3] in (6, 11)),  # floor newspecial: lowerAndChange, donutRaise
    (3, 32, lambda w: w[9] == 2 or (w[9] == 3 and w[10] == 2)),  # plat count: waiting
    (3, 40, lambda w: w[9] == 3),        # plat oldstatus: in stasis
]


def level_shape(lumps):
    """The sector count and each line's side count: what the world part of
    a save holds for a level."""
    by_name = dict(lumps)
    lines = by_name["LINEDEFS"]
    sides = []
    for at in range(0, len(lines) - 13, 14):
        front, back = struct.unpack_from("<HH", lines, at + 10)
        sides.append((front != 0xFFFF) + (back != 0xFFFF))
    return len(by_name["SECTORS"]) // 26, sides


def masked_save(save, shape, shotgun_things=False, spawned=None):
    """The save with every byte that is no game state zeroed: pointers (the
    process's addresses), texture and flat numbers (positions in the IWAD's
    lists), the episode and map (E2M3 is MAP12 in DOOM 2), and the fields of
    UNSET_UNTIL while unset. With
    shotgun_things, also the whole record of each thing placed as a Shotgun
    or a Super Shotgun, which -s changes on purpose. Appends each thing's
    placed type (0 when not placed by the level) to spawned, when given. None
    when the save does not have the level's layout."""
    out = bytearray(save)
    pos = 0

    def zero(at, n):
        out[at:at + n] = bytes(n)

    def align(at):
        return at + (-at & 3)

    try:
        zero(41, 2)  # episode, map
        in_game = save[43:47]
        pos = align(50)
        for player in range(4):
            if in_game[player]:
                for off in PLAYER_POINTERS:
                    zero(pos + off, 4)
                pos = align(pos + PLAYER_SIZE)
        sectors, sides = shape
        for _ in range(sectors):
            zero(pos + 4, 4)
            pos += 14
        for count in sides:
            pos += 6
            for _ in range(count):
                zero(pos + 4, 6)
                pos += 10
        while save[pos] == 1:
            pos = align(pos + 1)
            placed = struct.unpack_from("<h", save, pos + MOBJ_SPAWN_TYPE)[0]
            if spawned is not None:
                spawned.append(placed)
            if shotgun_things and placed in (SHOTGUN, SUPER_SHOTGUN):
                zero(pos, MOBJ_SIZE)
            for off in MOBJ_POINTERS:
                zero(pos + off, 4)
            pos += MOBJ_SIZE
        if save[pos] != 0:
            return None
        pos += 1
        while save[pos] != 7:
            kind = save[pos]
            pos = align(pos + 1)
            words = struct.unpack_from(f"<{SPECIAL_SIZES[kind] // 4}i", save, pos)
            for unset_kind, off, is_set in UNSET_UNTIL:
                if kind == unset_kind and not is_set(words):
                    zero(pos + off, 4)
            zero(pos, 12)
            if kind == 2:
                zero(pos + FLOOR_TEXTURE, 2)
            pos += SPECIAL_SIZES[kind]
        pos += 1
    except (IndexError, KeyError, struct.error):
        return None
    return bytes(out) if pos == len(save) - 1 and save[pos] == 0x1D else None


def player_field(save, off):
    return struct.unpack_from("<i", save, 52 + off)[0]


# --- runs -----------------------------------------------------------------

def probe_demo(demo, tics, header=HEADER):
    """The demo's header and first tics, then the save tic and the end."""
    body = demo[header:header + 4 * tics]
    check(len(body) == 4 * tics and DEMO_END[0] not in body[::4], f"the demo has no {tics} tics")
    return demo[:header] + body + SAVE_TIC + DEMO_END


def play(engine, iwad, lumps, demo_name, workdir, extra=()):
    """Writes the PWAD, plays its demo headless and returns (save or None,
    the engine's output)."""
    os.makedirs(workdir)
    pwad = os.path.join(workdir, "probe.wad")
    wadtools.write_wad(pwad, "PWAD", lumps)
    home = os.path.join(workdir, "home")
    saves = os.path.join(workdir, "saves")
    os.makedirs(home)
    os.makedirs(saves)
    env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("XDG_DATA_HOME", None)
    # -nodraw: the game runs without drawing a frame, many times faster.
    cmd = [engine, "-iwad", iwad, "-file", pwad, "-timedemo", demo_name, "-savedir", saves,
           "-nosound", "-nomusic", "-nodraw", "-noblit", *extra]
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env=env, cwd=workdir, timeout=120)
    path = os.path.join(saves, "doomsav0.dsg")
    save = None
    if os.path.exists(path):
        with open(path, "rb") as f:
            save = f.read()
    return save, proc.stdout.decode("latin-1")


def lumport(binary, src, dst, map_path, *switches):
    if os.path.exists(dst):
        os.remove(dst)
    proc = subprocess.run(engine_test.WRAPPER + [binary, src, dst, map_path, *switches],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(proc.returncode == 0, f"lumport exited {proc.returncode}")
    return proc.stdout.decode("latin-1")


def with_demo(lumps, name, demo):
    return [(n, demo if n == name else data) for n, data in lumps]


class Pool:
    """Engine runs in parallel; each result is read once all have ended."""

    def __init__(self, engine, jobs, work):
        self.engine, self.work = engine, work
        self.executor = concurrent.futures.ThreadPoolExecutor(jobs)
        self.runs = {}

    def add(self, key, iwad, lumps, demo_name, extra=()):
        wd = os.path.join(self.work, "-".join(str(k) for k in key))
        self.runs[key] = self.executor.submit(play, self.engine, iwad, lumps, demo_name, wd, extra)

    def submit(self, key, fn, *args):
        self.runs[key] = self.executor.submit(fn, *args)

    def __getitem__(self, key):
        return self.runs[key].result()


# --- the test -------------------------------------------------------------

def convert(args, fd1, dir_pairs, work, name):
    """The demo and its level in a PWAD, converted with and without -s.
    Returns what the probes need; checks lumport's output."""
    demo = dict(fd1)[name]
    check(demo[0] == 109, f"{name} is no v1.9 demo")
    level = f"E{demo[2]}M{demo[3]}"
    slot = mapfile.lookup(dir_pairs, level)
    check(wadtools.DOOM2_LEVEL.match(slot), f"the default map gives {level} no slot")
    lumps = [(name, demo)] + wadtools.extract_levels(fd1, [level])
    src = os.path.join(work, f"{name}.wad")
    wadtools.write_wad(src, "PWAD", lumps)
    progress = f"converting...   {name}: {level} --> {slot}\r\n"
    out = {}
    for mode, switches in (("plain", ()), ("-s", ("-s",))):
        dst = os.path.join(work, f"{name}-doom2{'-s' if switches else ''}.wad")
        printed = lumport(args.lumport, src, dst, args.map, *switches)
        check(progress in printed, f"lumport {' '.join(switches)} did not print {progress!r}")
        out[mode] = (printed, wadtools.read_wad(dst)[1])
    converted = dict(out["plain"][1])[name]
    check(converted[:2] + converted[4:] == demo[:2] + demo[4:] and
          converted[2:4] == bytes([1, int(slot[3:])]),
          f"{name}'s header became {list(converted[:HEADER])}")
    things = dict(lumps)["THINGS"]
    shotguns = any(struct.unpack_from("<h", things, at + 6)[0] == SHOTGUN
                   for at in range(0, len(things) - 9, 10))
    warning = (f"Warning: demo {name} plays {level} --> {slot}, whose Shotguns -s made Super "
               f"Shotguns: in DOOM 2 it goes out of sync once the player picks one up; converted "
               f"without -s it stays in sync\r\n")
    check((warning in out["-s"][0]) == shotguns, f"-s warning for {name}: {shotguns=}")
    # Freedoom's E2M3 and E3M3 have Lost Souls; none bounces in these demos.
    lost_souls = f"Warning: demo {name} plays {level} --> {slot}, {LOST_SOULS}"
    others = [ln for ln in engine_test.warning_lines(out["plain"][0].encode("latin-1"))
              if ln != lost_souls]
    check(not others, f"lumport warned about {name} without -s: {others}")
    return {"demo": demo, "level": level, "slot": slot, "lumps": lumps,
            "doom2": out["plain"][1], "doom2-s": out["-s"][1],
            "shape": level_shape(lumps[1:])}


def queue_demo(pool, iwads, name, c):
    fd1, fd2 = (os.path.join(iwads, w) for w in ("freedoom1.wad", "freedoom2.wad"))
    for p in DEMOS[name]:
        pool.add((name, "doom1", p), fd1, with_demo(c["lumps"], name, probe_demo(c["demo"], p)), name)
        for mode in ("doom2", "doom2-s"):
            converted = dict(c[mode])[name]
            pool.add((name, mode, p), fd2, with_demo(c[mode], name, probe_demo(converted, p)), name)
    pool.add((name, "doom1", CONTROL_PROBE), fd1,
             with_demo(c["lumps"], name, probe_demo(c["demo"], CONTROL_PROBE)), name)
    # The converted level with the header as the input has it.
    pool.add((name, "control", CONTROL_PROBE), fd2,
             with_demo(c["doom2"], name, probe_demo(c["demo"], CONTROL_PROBE)), name)


def judge_demo(pool, name, c):
    """Prints and checks one demo's probes; returns the failures."""
    failures = []
    in_sync = {"doom2": [], "doom2-s": []}
    before_pickup, after_pickup = [], []
    placed_shotguns = None  # the level's Shotguns still there at the first probe
    for p in DEMOS[name]:
        save1, text1 = pool[(name, "doom1", p)]
        check(save1 is not None, f"{name} probe {p}: the DOOM 1 run saved nothing: {text1[-300:]}")
        check(save1[41:43] == bytes(c["demo"][2:4]), f"{name} probe {p}: DOOM 1 played another level")
        check(player_field(save1, PLAYER_STATE) == 0, f"{name} probe {p}: the player is dead")
        spawned = []
        masked_save(save1, c["shape"], spawned=spawned)
        if placed_shotguns is None:
            placed_shotguns = spawned.count(SHOTGUN)
        picked = spawned.count(SHOTGUN) < placed_shotguns
        (after_pickup if picked else before_pickup).append(p)
        for mode in in_sync:
            save2, _ = pool[(name, mode, p)]
            mask_things = mode == "doom2-s"
            a = masked_save(save1, c["shape"], mask_things)
            check(a is not None, f"{name} probe {p}: the DOOM 1 save has another layout")
            b = masked_save(save2, c["shape"], mask_things) if save2 else None
            if b is not None and save2[41:43] != bytes([1, int(c["slot"][3:])]):
                b = None
            if a == b:
                in_sync[mode].append(p)
    probes = DEMOS[name]
    print(f"{name} ({c['level']} --> {c['slot']}): header {list(c['demo'][:HEADER])} --> "
          f"{list(dict(c['doom2'])[name][:HEADER])}")
    print(f"  in sync without -s at {len(in_sync['doom2'])} of {len(probes)} probes "
          f"{in_sync['doom2']}")
    print(f"  in sync with -s at {len(in_sync['doom2-s'])} of {len(probes)} probes "
          f"{in_sync['doom2-s']}; the DOOM 1 player has picked up a placed Shotgun by probe "
          f"{after_pickup[0] if after_pickup else '(never)'}")
    if in_sync["doom2"] != probes:
        failures.append(f"{name}: out of sync without -s at "
                        f"{sorted(set(probes) - set(in_sync['doom2']))}")
    if not set(before_pickup) <= set(in_sync["doom2-s"]):
        failures.append(f"{name}: out of sync with -s before any Shotgun is picked up")
    if after_pickup and set(after_pickup) <= set(in_sync["doom2-s"]):
        failures.append(f"{name}: with -s still in sync after the Shotgun pickup")

    save1, _ = pool[(name, "doom1", CONTROL_PROBE)]
    save2, text = pool[(name, "control", CONTROL_PROBE)]
    plays = save2[41:43] if save2 else None
    same = save2 is not None and masked_save(save2, c["shape"]) == masked_save(save1, c["shape"])
    print(f"  control, the header left as is: plays map {plays[1] if plays else '?'}, "
          f"{'in sync' if same else 'out of sync'} at probe {CONTROL_PROBE}")
    if same or plays is None or plays[1] != c["demo"][3]:
        failures.append(f"{name}: the control did not play map {c['demo'][3]} out of sync: "
                        f"{text[-200:]}")
    return failures


def version_fixture(demo, version):
    """DEMO2 with another version's header: the version byte, or the 7-byte
    header of a demo before v1.4 (version None)."""
    if version is None:
        return demo[1:4] + demo[9:13] + demo[HEADER:]
    return bytes([version]) + demo[1:]


def queue_versions(pool, args, iwads, c, work):
    """DEMO2 with the header of each older version: lumport points it at the
    slot and names the -gameversion that plays it; the engine refuses it
    without that option and plays it with it, in sync with DOOM 1 for
    SYNC_VERSIONS."""
    fd1, fd2 = (os.path.join(iwads, w) for w in ("freedoom1.wad", "freedoom2.wad"))
    demo = c["demo"]
    slot = int(c["slot"][3:])
    for label, version, option in OLD_VERSIONS:
        fixture = version_fixture(demo, version)
        size = HEADER if version else OLD_HEADER
        src = os.path.join(work, f"version-{label}.wad")
        dst = os.path.join(work, f"version-{label}-doom2.wad")
        lumps1 = with_demo(c["lumps"], "DEMO2", fixture)
        wadtools.write_wad(src, "PWAD", lumps1)
        printed = lumport(args.lumport, src, dst, args.map)
        # Before v1.4 on MAP10 and later, dsda-doom refuses it (queue_claims).
        tail = ("; dsda-doom refuses it on MAP10 and later (Unrecognised demo format.)"
                if version is None and slot >= 10 else "")
        check(f"Chocolate Doom plays it with -gameversion {option}{tail}\r\n" in printed,
              f"no -gameversion {option} in lumport's warning for a {label} demo")
        check(f"converting...   DEMO2: {c['level']} --> {c['slot']}\r\n" in printed,
              f"no progress line for a {label} demo")
        lumps = wadtools.read_wad(dst)[1]
        at = 2 if version else 1  # the episode
        converted = dict(lumps)["DEMO2"]
        check(converted == fixture[:at] + bytes([1, slot]) + fixture[at + 2:],
              f"a {label} demo became {list(converted[:size])}")
        lumps = with_demo(lumps, "DEMO2", probe_demo(converted, VERSION_PROBE, size))
        pool.add(("version", label, "refused"), fd2, lumps, "DEMO2")
        pool.add(("version", label, "option"), fd2, lumps, "DEMO2", ("-gameversion", option))
        if label in SYNC_VERSIONS:
            for p in VERSION_PROBES:
                pool.add(("version", label, "doom1", p), fd1,
                         with_demo(lumps1, "DEMO2", probe_demo(fixture, p, size)), "DEMO2",
                         ("-gameversion", option))
                pool.add(("version", label, "doom2", p), fd2,
                         with_demo(lumps, "DEMO2", probe_demo(converted, p, size)), "DEMO2",
                         ("-gameversion", option))


def judge_versions(pool, c):
    failures = []
    for label, _, option in OLD_VERSIONS:
        _, refused = pool[("version", label, "refused")]
        save, text = pool[("version", label, "option")]
        ok = REFUSED in refused and save is not None
        print(f"{'ok  ' if ok else 'FAIL'} a {label} demo: refused by default, played with "
              f"-gameversion {option}")
        if not ok:
            failures.append(f"the {label} demo: {refused[-150:]} | {text[-150:]}")
        if label not in SYNC_VERSIONS:
            continue
        # DEMO2 was recorded in v1.9: under an older version's rules the
        # player may die sooner, and a save tic after the death saves
        # nothing, in both games alike.
        in_sync, saved = [], []
        for p in VERSION_PROBES:
            save1, _ = pool[("version", label, "doom1", p)]
            save2, _ = pool[("version", label, "doom2", p)]
            if save1 is not None:
                saved.append(p)
            if (save1 is None and save2 is None) or (
                    save1 is not None and save2 is not None and
                    masked_save(save1, c["shape"]) is not None and
                    masked_save(save1, c["shape"]) == masked_save(save2, c["shape"])):
                in_sync.append(p)
        ok = in_sync == VERSION_PROBES and len(saved) >= 2
        print(f"{'ok  ' if ok else 'FAIL'} a {label} demo pointed at {c['slot']}, with "
              f"-gameversion {option}: in sync at {in_sync} of {VERSION_PROBES}, saves at {saved}")
        if not ok:
            failures.append(f"the {label} demo is out of sync")
    return failures


def source_port_run(engine, iwad, lumps, demo, workdir, extra=()):
    """dsda-doom or Woof playing a demo file (they play no demo lump by
    name) under -timedemo, headless; dsda-doom also writes its ghost, the
    player's x, y, z, angle, sprite and frame each tic on a level. Returns
    (those records, or None; the map of each, which the two games number
    differently; the engine's output)."""
    os.makedirs(workdir)
    pwad, lmp, ghost = (os.path.join(workdir, n) for n in ("probe.wad", "demo.lmp", "ghost"))
    wadtools.write_wad(pwad, "PWAD", lumps)
    with open(lmp, "wb") as f:
        f.write(demo)
    env = dict(os.environ, HOME=workdir, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("XDG_DATA_HOME", None)
    dsda = "dsda" in os.path.basename(engine)
    cmd = [engine, "-iwad", iwad, "-file", pwad, "-timedemo", lmp, "-nodraw", "-nosound",
           *(["-export_ghost", ghost] if dsda else []), *extra]
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env=env, cwd=workdir, timeout=120)
    records, maps = None, []
    if os.path.exists(ghost + ".gst"):
        with open(ghost + ".gst", "rb") as f:
            data = f.read()
        # 8 bytes of version and player count, then 36 bytes a tic: x, y, z,
        # angle, sprite, frame, then the map, the episode and a count that
        # starts again on each level.
        starts = range(8, len(data) - 35, 36)
        records = [data[at:at + 24] for at in starts]
        maps = [struct.unpack_from("<i", data, at + 24)[0] for at in starts]
    return records, maps, proc.stdout.decode("latin-1")


def first_difference(a, b):
    """The first tic at which two ghosts differ, or None when they match."""
    if a is None or b is None:
        return 0
    for tic, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return tic
    return None if len(a) == len(b) else min(len(a), len(b))


def compatibility(text):
    """Woof's words for what it emulates on the level."""
    lines = [ln for ln in text.split("\n") if ln.startswith("P_SetupLevel:")]
    return lines[-1].split(", ")[-1] if lines else None


def convert_demo4(args, fd1, work):
    """DEMO4 and E4M6 converted with -u: pointed at MAP33, with the slot's
    and the Lost Souls' warnings."""
    demo = dict(fd1)["DEMO4"]
    check(demo[:4] == bytes([109, 3, 4, 6]), "DEMO4 is no v1.9 demo of E4M6")
    lumps = [("DEMO4", demo)] + wadtools.extract_levels(fd1, ["E4M6"])
    src, dst = (os.path.join(work, n) for n in ("demo4.wad", "demo4-u.wad"))
    wadtools.write_wad(src, "PWAD", lumps)
    printed = lumport(args.lumport, src, os.path.join(work, "demo4-plain.wad"), args.map)
    line = ("Warning: demo DEMO4 plays E4M6, which got no MAPnn slot: in DOOM 2 it plays MAP06 "
            "instead; give E4M6 a slot with a map-file pair, or convert with -u, which gives it "
            "MAP33\r\n")
    check(line in printed, f"lumport without -u did not print {line!r}")
    printed = lumport(args.lumport, src, dst, args.map, "-u")
    for line in ("converting...   DEMO4: E4M6 --> MAP33\r\n",
                 "Warning: demo DEMO4 plays E4M6 --> MAP33, a slot past DOOM 2's 32 that -u gives "
                 "for source ports: Chocolate Doom, Crispy Doom, dsda-doom and Woof play it there\r\n",
                 f"Warning: demo DEMO4 plays E4M6 --> MAP33, {LOST_SOULS}\r\n"):
        check(line in printed, f"lumport -u did not print {line!r}")
    converted = wadtools.read_wad(dst)[1]
    check(dict(converted)["DEMO4"] == demo[:2] + bytes([1, 33]) + demo[4:],
          "DEMO4 was not pointed at MAP33")
    # Final Doom's name on a DOOM 2 IWAD: the engines bounce Lost Souls as
    # The Ultimate Doom does, and lumport -t gives no Lost Soul warning.
    final = os.path.join(work, "plutonia.wad")
    if not os.path.lexists(final):
        os.symlink(os.path.join(args.iwads, "freedoom2.wad"), final)
    dst_final = os.path.join(work, "demo4-u-t.wad")
    printed = lumport(args.lumport, src, dst_final, args.map, "-u", "-t", final)
    check("converting...   DEMO4: E4M6 --> MAP33\r\n" in printed and LOST_SOULS not in printed,
          "lumport -t plutonia.wad warned about Lost Souls")
    return {"demo": demo, "lumps": lumps, "doom2": converted, "shape": level_shape(lumps[1:]),
            "final": final, "doom2-final": wadtools.read_wad(dst_final)[1]}


def queue_demo4(pool, iwads, engines, d):
    fd1, fd2 = (os.path.join(iwads, w) for w in ("freedoom1.wad", "freedoom2.wad"))
    converted = dict(d["doom2"])["DEMO4"]
    for p in DEMO4_PROBES:
        pool.add(("DEMO4", "doom1", p), fd1, with_demo(d["lumps"], "DEMO4", probe_demo(d["demo"], p)),
                 "DEMO4")
        for label, extra in (("as-is", ()), ("ultimate", ("-gameversion", "ultimate"))):
            pool.add(("DEMO4", label, p), fd2, with_demo(d["doom2"], "DEMO4", probe_demo(converted, p)),
                     "DEMO4", extra)
        pool.add(("DEMO4", "final", p), d["final"],
                 with_demo(d["doom2-final"], "DEMO4", probe_demo(converted, p)), "DEMO4")
    runs = [("dsda", "doom1", fd1, d["lumps"], d["demo"], ()),
            ("dsda", "as-is", fd2, d["doom2"], converted, ()),
            ("dsda", "complevel 3", fd2, d["doom2"], converted, ("-complevel", "3")),
            ("dsda", "final", d["final"], d["doom2-final"], converted, ()),
            ("woof", "doom1", fd1, d["lumps"], d["demo"], ()),
            ("woof", "as-is", fd2, d["doom2"], converted, ()),
            ("woof", "complevel 3", fd2, d["doom2"], converted, ("-complevel", "3"))]
    for engine, label, iwad, lumps, demo, extra in runs:
        key = ("DEMO4", engine, label)
        pool.submit(key, source_port_run, engines[engine], iwad, lumps, demo,
                    os.path.join(pool.work, "-".join(key).replace(" ", "")), extra)


def judge_demo4(pool, d):
    failures = []
    in_sync = {"as-is": [], "ultimate": [], "final": []}
    for p in DEMO4_PROBES:
        save1, text1 = pool[("DEMO4", "doom1", p)]
        check(save1 is not None, f"DEMO4 probe {p}: the DOOM 1 run saved nothing: {text1[-300:]}")
        check(player_field(save1, PLAYER_STATE) == 0, f"DEMO4 probe {p}: the player is dead")
        a = masked_save(save1, d["shape"])
        for label in in_sync:
            save2, _ = pool[("DEMO4", label, p)]
            if save2 is not None and save2[41:43] == bytes([1, 33]) and \
                    a == masked_save(save2, d["shape"]):
                in_sync[label].append(p)
    before = [p for p in DEMO4_PROBES if p < DEMO4_LOST_SOUL]
    ok = (in_sync["ultimate"] == DEMO4_PROBES == in_sync["final"] and
          in_sync["as-is"] == before)
    print(f"{'ok  ' if ok else 'FAIL'} DEMO4 (E4M6 --> MAP33 with -u), Chocolate Doom: in sync at "
          f"{in_sync['ultimate']} with -gameversion ultimate, at {in_sync['as-is']} without, at "
          f"{in_sync['final']} with the IWAD named plutonia.wad")
    if not ok:
        failures.append("DEMO4 in Chocolate Doom")
    ghost1, _, _ = pool[("DEMO4", "dsda", "doom1")]
    ghost2, _, _ = pool[("DEMO4", "dsda", "as-is")]
    ghost3, maps3, text3 = pool[("DEMO4", "dsda", "complevel 3")]
    ghost4, _, _ = pool[("DEMO4", "dsda", "final")]
    off_as_is, off_c3 = first_difference(ghost1, ghost2), first_difference(ghost1, ghost3)
    off_final = first_difference(ghost1, ghost4)
    ok = (ghost1 is not None and len(ghost1) > 6000 and off_c3 is None and off_as_is is not None
          and off_as_is > DEMO4_LOST_SOUL and set(maps3) == {33} and off_final is None)
    print(f"{'ok  ' if ok else 'FAIL'} DEMO4 on MAP33, dsda-doom: the DOOM 1 path with -complevel 3 "
          f"(first difference {off_c3}) and with the IWAD named plutonia.wad ({off_final}), apart "
          f"from tic {off_as_is} on without")
    if not ok:
        failures.append(f"DEMO4 in dsda-doom: {text3[-200:]}")
    woof = {label: compatibility(pool[("DEMO4", "woof", label)][2])
            for label in ("doom1", "as-is", "complevel 3")}
    text = pool[("DEMO4", "woof", "complevel 3")][2]
    ok = (woof["doom1"] == woof["complevel 3"] != woof["as-is"] and "P_SetupLevel: MAP33" in text
          and "Timed " in text)
    print(f"{'ok  ' if ok else 'FAIL'} DEMO4 on MAP33, Woof: {woof}")
    if not ok:
        failures.append(f"DEMO4 in Woof: {text[-200:]}")
    return failures


def queue_v14(pool, iwads, engines, c, args, work):
    """DEMO2 with a v1.4 header, pointed at its slot: dsda-doom plays it on
    the DOOM 1 path."""
    fd1, fd2 = (os.path.join(iwads, w) for w in ("freedoom1.wad", "freedoom2.wad"))
    fixture = version_fixture(c["demo"], 104)
    src, dst = (os.path.join(work, n) for n in ("version-v1.4.wad", "version-v1.4-doom2.wad"))
    wadtools.write_wad(src, "PWAD", with_demo(c["lumps"], "DEMO2", fixture))
    printed = lumport(args.lumport, src, dst, args.map)
    check("dsda-doom plays it; no -gameversion of Chocolate Doom does\r\n" in printed,
          "no dsda-doom in lumport's warning for a v1.4 demo")
    lumps = wadtools.read_wad(dst)[1]
    for label, iwad, pwad, demo in (("doom1", fd1, with_demo(c["lumps"], "DEMO2", fixture), fixture),
                                    ("doom2", fd2, lumps, dict(lumps)["DEMO2"])):
        key = ("v1.4", label)
        pool.submit(key, source_port_run, engines["dsda"], iwad, pwad, demo,
                    os.path.join(pool.work, "-".join(key)))


def judge_v14(pool):
    ghost1, _, _ = pool[("v1.4", "doom1")]
    ghost2, maps2, text2 = pool[("v1.4", "doom2")]
    off = first_difference(ghost1, ghost2)
    ok = ghost1 is not None and len(ghost1) > 2000 and off is None and set(maps2) == {12}
    print(f"{'ok  ' if ok else 'FAIL'} a v1.4 demo pointed at MAP12, dsda-doom: the DOOM 1 path "
          f"(first difference {off})")
    return [] if ok else [f"the v1.4 demo in dsda-doom: {text2[-200:]}"]


def queue_exit(pool, args, fd1, engines, work):
    """A made-up demo that leaves E1M1 (every two-sided line an exit) at once,
    presses use through the intermission and walks on E1M2, in dsda-doom."""
    fd1_path, fd2 = (os.path.join(args.iwads, w) for w in ("freedoom1.wad", "freedoom2.wad"))
    lumps = [("DEMO1", fx.demo(1, 1, fx.walk(1) + fx.press_use(8) + fx.walk(3)))] + \
        fx.exit_level(fd1, "E1M1", fx.W1_EXIT) + wadtools.extract_levels(fd1, ["E1M2"])
    src, dst = (os.path.join(work, n) for n in ("exit.wad", "exit-doom2.wad"))
    wadtools.write_wad(src, "PWAD", lumps)
    lumport(args.lumport, src, dst, args.map)
    converted = wadtools.read_wad(dst)[1]
    for label, iwad, pwad in (("doom1", fd1_path, lumps), ("doom2", fd2, converted)):
        key = ("exit", label)
        pool.submit(key, source_port_run, engines["dsda"], iwad, pwad, dict(pwad)["DEMO1"],
                    os.path.join(pool.work, "-".join(key)))


def judge_exit(pool):
    """The same path on the first level, and on the second from the same
    start, but out of sync there: DOOM 1's intermission shows one screen
    more."""
    ghost1, maps1, _ = pool[("exit", "doom1")]
    ghost2, maps2, _ = pool[("exit", "doom2")]
    check(ghost1 and ghost2 and maps1[0] == 1 and 2 in maps1 and 12 > maps2[-1] > 1,
          "the exit demo did not reach the second level")
    second = maps1.index(2)
    off = first_difference(ghost1, ghost2)
    ok = off is not None and off > second and maps2.index(maps2[-1]) == second
    print(f"{'ok  ' if ok else 'FAIL'} a demo across an exit, dsda-doom: level 2 from the "
          f"player's {second}th tic, out of sync there from tic {off} ({len(ghost1)} player tics "
          f"in DOOM 1, {len(ghost2)} in DOOM 2)")
    return [] if ok else ["the exit demo"]


def queue_shared_slot(pool, args, fd1, engines, work):
    """E1M1 and an E1M1 of exits (as E1M2) both on MAP01, a demo of E1M1
    walking ahead; and the two levels in the other order."""
    with open(args.map, "rb") as f:
        default_map = f.read()
    shared_map = os.path.join(work, "shared.map")
    with open(shared_map, "wb") as f:
        f.write(b"[level1 ]\nE1M2 MAP01\n" + default_map)
    plain = wadtools.extract_levels(fd1, ["E1M1"])
    exits = fx.exit_level(fd1, "E1M2", fx.W1_EXIT)
    demo = fx.demo(1, 1, fx.walk(3))
    iwad = os.path.join(args.iwads, "freedoom2.wad")
    for order, lumps, last in (("exits last", plain + exits, "E1M2"),
                               ("exits first", exits + plain, "E1M1")):
        src, dst = (os.path.join(work, f"shared-{order.replace(' ', '-')}{n}.wad") for n in ("", "-doom2"))
        wadtools.write_wad(src, "PWAD", [("DEMO1", demo)] + lumps)
        printed = lumport(args.lumport, src, dst, shared_map)
        first = "E1M1" if last == "E1M2" else "E1M2"
        line = f"Warning: MAP01 holds {first} and {last}: engines load the last\r\n"
        check(line in printed, f"lumport did not print {line!r}")
        warned = ("Warning: demo DEMO1 plays E1M1 --> MAP01, where engines load E1M2, the last level "
                  "on that slot: in DOOM 2 it plays E1M2, out of sync\r\n")
        check((warned in printed) == (last == "E1M2"), f"the demo warning with the {order}")
        for name, engine in engines.items():
            wd = os.path.join(pool.work, f"shared-{order.replace(' ', '-')}-{name}")
            os.makedirs(wd)
            lmp = os.path.join(wd, "demo.lmp")
            with open(lmp, "wb") as f:
                f.write(dict(wadtools.read_wad(dst)[1])["DEMO1"])
            pool.submit(("shared", order, name), play_finished, engine, iwad, dst, lmp, wd)


def play_finished(engine, iwad, pwad, demo, workdir):
    """The maps the demo finishes, and the engine's output."""
    play = umapinfo_engine_test.Play(engine, iwad, pwad, demo, workdir)
    got = play.finish()
    stat = os.path.join(workdir, "stat.txt")
    if play.chocolate and os.path.exists(stat):
        # A level's heading names it, or where the game has both names for
        # it, both: "E1M1 / MAP01", and then the MAPnn counts.
        with open(stat, encoding="latin-1") as f:
            got = [m.group(2) or m.group(1) for m in
                   re.finditer(r"^(E\dM\d|MAP\d\d)(?: / (MAP\d\d))?\s*$", f.read(), re.M)]
    return got, play.output()


def judge_shared_slot(pool, engines):
    failures = []
    for order, want in (("exits last", ["MAP01"]), ("exits first", [])):
        for name in engines:
            got, text = pool[("shared", order, name)]
            ok = got == want and "timed " in text.lower()
            print(f"{'ok  ' if ok else 'FAIL'} {name}: E1M1 and E1M2 on MAP01, the {order}: the demo "
                  f"finished {' '.join(got) or 'nothing'}")
            if not ok:
                failures.append(f"the shared slot in {name}, {order}")
    return failures


def queue_boss(pool, args, engines, zdbsp, work):
    """A made-up E1M8 whose way to the exit opens when the player telefrags
    its Baron of Hell, a demo that walks there, converted without and with
    -u; played in DOOM 1 and in DOOM 2."""
    fd1, fd2 = (os.path.join(args.iwads, w) for w in ("freedoom1.wad", "freedoom2.wad"))
    lumps = [("DEMO1", fx.demo(1, 8, fx.walk(10)))] + fx.boss_level("E1M8", zdbsp)
    src = os.path.join(work, "boss.wad")
    wadtools.write_wad(src, "PWAD", lumps)
    warning = ("Warning: demo DEMO1 plays E1M8 --> MAP08, whose boss ending DOOM 2 does not run: it "
               "goes out of sync once the last Baron of Hell dies; with -u, UMAPINFO source ports "
               "run it\r\n")
    runs = [("doom1", fd1, lumps)]
    for label, switches in (("plain", ()), ("-u", ("-u",))):
        dst = os.path.join(work, f"boss-{label.strip('-')}-doom2.wad")
        printed = lumport(args.lumport, src, dst, args.map, *switches)
        check((warning in printed) == (label == "plain"), f"the boss demo warning, {label}")
        runs.append((label, fd2, wadtools.read_wad(dst)[1]))
    for label, iwad, pwad in runs:
        demo = dict(pwad)["DEMO1"]
        key = ("boss", label, "ghost")
        pool.submit(key, source_port_run, engines["dsda"], iwad, pwad, demo,
                    os.path.join(pool.work, "-".join(key)))
        wd = os.path.join(pool.work, f"boss-{label.strip('-')}-woof")
        os.makedirs(wd)
        path, lmp = os.path.join(wd, "boss.wad"), os.path.join(wd, "demo.lmp")
        wadtools.write_wad(path, "PWAD", pwad)
        with open(lmp, "wb") as f:
            f.write(demo)
        pool.submit(("boss", label, "woof"), play_finished, engines["woof"], iwad, path, lmp, wd)
        # DOOM 1 ends the game at E1M8's exit with no intermission, so no
        # statistics: Chocolate Doom's saves tell instead.
        for p in BOSS_PROBES:
            pool.add(("boss", label, p), iwad, with_demo(pwad, "DEMO1", probe_demo(demo, p)),
                     "DEMO1")
    return level_shape(lumps[1:])


def judge_boss(pool, shape):
    """dsda-doom: the DOOM 1 path until the Baron dies, another after it
    without -u, the same with -u. Chocolate Doom: the DOOM 1 game state
    before the death, another after it without -u. Woof: the level finished
    in DOOM 1, not in DOOM 2 without -u, and with -u."""
    failures = []
    ghost1, _, _ = pool[("boss", "doom1", "ghost")]
    plain, _, _ = pool[("boss", "plain", "ghost")]
    with_u, _, _ = pool[("boss", "-u", "ghost")]
    off_plain, off_u = first_difference(ghost1, plain), first_difference(ghost1, with_u)
    # The player teleports onto the Baron within the first second.
    ok = off_plain is not None and off_plain > 35 and off_u is None
    print(f"{'ok  ' if ok else 'FAIL'} E1M8's boss ending, dsda-doom: the DOOM 1 path to tic "
          f"{off_plain} without -u, all of it with -u ({off_u})")
    if not ok:
        failures.append("the boss demo in dsda-doom")
    in_sync = []
    for p in BOSS_PROBES:
        save1, text1 = pool[("boss", "doom1", p)]
        save2, _ = pool[("boss", "plain", p)]
        check(save1 is not None, f"boss probe {p}: the DOOM 1 run saved nothing: {text1[-300:]}")
        if save2 is not None and masked_save(save1, shape) == masked_save(save2, shape):
            in_sync.append(p)
    ok = in_sync == BOSS_PROBES[:1]
    print(f"{'ok  ' if ok else 'FAIL'} E1M8's boss ending without -u, Chocolate Doom: in sync at "
          f"{in_sync} of {BOSS_PROBES} (the Baron dies between)")
    if not ok:
        failures.append("the boss demo in Chocolate Doom")
    in_sync_u = []
    for p in BOSS_PROBES:
        save1, _ = pool[("boss", "doom1", p)]
        save2, _ = pool[("boss", "-u", p)]
        if save2 is not None and masked_save(save1, shape) == masked_save(save2, shape):
            in_sync_u.append(p)
    ok = in_sync_u == BOSS_PROBES[:1]
    print(f"{'ok  ' if ok else 'FAIL'} E1M8's boss ending with -u, Chocolate Doom (no UMAPINFO): "
          f"in sync at {in_sync_u} of {BOSS_PROBES}")
    if not ok:
        failures.append("the boss demo with -u in Chocolate Doom")
    got = {label: pool[("boss", label, "woof")][0] for label in ("doom1", "plain", "-u")}
    ok = got == {"doom1": ["E1M8"], "plain": [], "-u": ["MAP08"]}
    print(f"{'ok  ' if ok else 'FAIL'} E1M8's boss ending, Woof: finished {got}")
    if not ok:
        failures.append("the boss demo in Woof")
    return failures


# --- what the warnings say of each engine ----------------------------------
# Short made-up demos, one run each, all four engines where the warning names
# them. Each check: (label, engine, IWAD, PWAD, demo lump, what it must show).

DOOM2_MONSTERS = (64, 65, 66, 67, 68, 69, 71, 84)  # the warning's table
MONSTERS_WARNING = ("whose Arch-viles, Chaingunners, Revenants, Mancubi, Arachnotrons, Hell "
                    "Knights, Pain Elementals and Wolfenstein SS a DOOM 1 game never spawns and "
                    "DOOM 2 does: in DOOM 2 it goes out of sync")
PAST_32 = "a slot past DOOM 2's 32"
ALL_PLAY = ": Chocolate Doom, Crispy Doom, dsda-doom and Woof play it there\r\n"
CHOCOLATE_STOPS = (": Crispy Doom, dsda-doom and Woof play it there; Chocolate Doom stops before "
                   "its first tic (Bad music number {})\r\n")


def with_things(lumps, extra, flags=None, kind=fx.BARON_OF_HELL):
    """A level's lumps with things added to THINGS (x, y, angle, type), and
    every thing of type kind's flags set to flags when given."""
    out = []
    for name, data in lumps:
        if name == "THINGS":
            things = bytearray(data)
            for at in range(0, len(things) - 9, 10):
                if flags is not None and struct.unpack_from("<h", things, at + 6)[0] == kind:
                    struct.pack_into("<h", things, at + 8, flags)
            data = bytes(things) + b"".join(struct.pack("<5h", x, y, a, t, fx.ALL_SKILLS)
                                            for x, y, a, t in extra)
        out.append((name, data))
    return out


def stats(engine, iwad, pwads, demo, workdir):
    """Plays the demo file; returns (the maps finished, the monsters counted
    on each, whether the demo played to its end, the output)."""
    play = umapinfo_engine_test.Play(engine, iwad, pwads, demo, workdir)
    try:
        maps = play.finish()
    except Failed:
        maps = []
    text = play.output()
    stat = os.path.join(workdir, "stat.txt")
    if play.chocolate and os.path.exists(stat):
        # A heading names the level, or both its names: "E1M4 / MAP04".
        with open(stat, encoding="latin-1") as f:
            maps = [m.group(2) or m.group(1) for m in
                    re.finditer(r"^(E\dM\d|MAP\d\d)(?: / (MAP\d\d))?\s*$", f.read(), re.M)]
    totals = []
    for name in ("stat.txt", "levelstat.txt"):
        path = os.path.join(workdir, name)
        if os.path.exists(path):
            with open(path, encoding="latin-1") as f:
                got = f.read()
            # Chocolate Doom: "Kills: 0" or "Kills: 1 / 9 (11%)"; the others "K: 1/9".
            totals = [int(m.group(2) or 0) for m in re.finditer(r"Kills: (\d+)(?: / (\d+))?", got)]
            totals += [int(m.group(1)) for m in re.finditer(r"K: \d+/(\d+)", got)]
    return maps, totals, "timed " in text.lower(), text


def queue_claims(pool, args, fd1, engines, zdbsp, work):
    """Converts the fixtures, checks lumport's lines for them, and queues
    the engine runs; returns the checks judge_claims makes."""
    fd1_path, fd2 = (os.path.join(args.iwads, w) for w in ("freedoom1.wad", "freedoom2.wad"))
    checks = []
    n = [0]

    def run(label, engine, iwad, pwads, demo, want):
        n[0] += 1
        wd = os.path.join(pool.work, f"claim-{n[0]}")
        os.makedirs(wd)
        paths = []
        for k, lumps in enumerate(pwads):
            paths.append(os.path.join(wd, f"pwad{k}.wad"))
            wadtools.write_wad(paths[-1], "PWAD", lumps)
        lmp = os.path.join(wd, "demo.lmp")
        with open(lmp, "wb") as f:
            f.write(demo)
        key = ("claim", n[0])
        pool.submit(key, stats, engines[engine], iwad, paths, lmp, wd)
        checks.append((label, engine, key, want))

    def convert(name, lumps, *switches, map_text=None):
        src, dst = (os.path.join(work, f"{name}{x}.wad") for x in ("", "-doom2"))
        wadtools.write_wad(src, "PWAD", lumps)
        map_path = args.map
        if map_text is not None:
            map_path = os.path.join(work, f"{name}.map")
            with open(args.map, "rb") as f:
                default = f.read()
            with open(map_path, "wb") as f:
                f.write(map_text + default)
        printed = lumport(args.lumport, src, dst, map_path, *switches)
        return printed, wadtools.read_wad(dst)[1]

    def expect(printed, line):
        check(line in printed, f"lumport did not print {line!r}: {printed[-600:]!r}")

    wait = fx.demo(1, 1, fx.wait(1))
    # Slots past MAP32: MAP35 and MAP40 by a map file, E4M9 on MAP36 by -u.
    levels = (fx.exit_level(fd1, "E1M6", fx.W1_EXIT) + fx.exit_level(fd1, "E1M5", fx.W1_EXIT) +
              fx.exit_level(fd1, "E4M9", fx.W1_EXIT) + fx.exit_level(fd1, "E4M6", fx.W1_EXIT))
    demos = [("DEMO1", fx.demo(1, 6, fx.wait(1))), ("DEMO2", fx.demo(1, 5, fx.wait(1))),
             ("DEMO3", fx.demo(4, 9, fx.wait(1))), ("DEMO5", fx.demo(4, 6, fx.wait(1)))]
    printed, out = convert("past32", demos + levels, "-u", map_text=b"[level1 ]\nE1M6 MAP35\nE1M5 MAP40\n")
    for level, slot in (("E1M5", 40), ("E4M9", 36)):
        expect(printed, f"Warning: level {level} --> MAP{slot}: Chocolate Doom stops on that slot "
               f"(Bad music number {slot + 32}); Crispy Doom, dsda-doom and Woof play it\r\n")
    check("level E1M6 --> MAP35" not in printed, "a level warning for MAP35")
    expect(printed, "Warning: demo DEMO1 plays E1M6 --> MAP35, " + PAST_32 + ALL_PLAY)
    expect(printed, "Warning: demo DEMO2 plays E1M5 --> MAP40, " + PAST_32 + CHOCOLATE_STOPS.format(72))
    expect(printed, "Warning: demo DEMO3 plays E4M9 --> MAP36, " + PAST_32 +
           " that -u gives for source ports" + CHOCOLATE_STOPS.format(68))
    expect(printed, "Warning: demo DEMO5 plays E4M6 --> MAP33, " + PAST_32 +
           " that -u gives for source ports" + ALL_PLAY)
    for demo, slot in (("DEMO1", 35), ("DEMO2", 40), ("DEMO3", 36), ("DEMO5", 33)):
        for engine in ("chocolate", "crispy", "dsda", "woof"):
            stops = engine == "chocolate" and slot > 35
            run(f"a demo on MAP{slot}", engine, fd2, [out], dict(out)[demo],
                f"Bad music number {slot + 32}" if stops else "plays")

    # DOOM 2's monsters in a DOOM 1 level: the level finishes, and each
    # engine counts the monsters it spawned. They stand along the start
    # room's walls, facing them, out of the player's sight and reach.
    room = [(16 + 40 * (k % 4), 16 if k < 4 else 240, 270 if k < 4 else 90, t)
            for k, t in enumerate(DOOM2_MONSTERS)]
    level = with_things(fx.boss_level("E1M1", zdbsp, blocked=False, boss=DOOM2_MONSTERS[0]), room)
    walk = fx.demo(1, 1, fx.walk(10))
    printed, out = convert("monsters", [("DEMO1", walk)] + level)
    expect(printed, "Warning: demo DEMO1 plays E1M1 --> MAP01, " + MONSTERS_WARNING + "\r\n")
    for engine in ("chocolate", "crispy", "dsda", "woof"):
        run("DOOM 2's monsters in a DOOM 1 game", engine, fd1_path, [level], walk, ("monsters", 0))
        run("DOOM 2's monsters in DOOM 2", engine, fd2, [out], dict(out)["DEMO1"],
            ("monsters", len(DOOM2_MONSTERS) + 1))
    # Out of sync: Chocolate Doom's state in the two games, one second in.
    probe = probe_demo(walk, 35)
    pool.add(("claim", "monsters", "doom1"), fd1_path, [("DEMO1", probe)] + level, "DEMO1")
    pool.add(("claim", "monsters", "doom2"), fd2, with_demo(out, "DEMO1", probe_demo(dict(out)["DEMO1"], 35)),
             "DEMO1")

    # Skill bytes past 4 play as Nightmare: a Baron for skills 1-2 never
    # spawns, one for skills 4-5 does.
    for flags, spawned in ((3, 1), (4, 2)):
        level = fx.boss_level("MAP01", zdbsp, blocked=False)
        level = with_things(level, [], flags)
        for skill in (5, 7):
            demo = bytes([109, skill]) + fx.demo(1, 1, fx.walk(10))[2:]
            for engine in ("chocolate", "crispy", "dsda", "woof"):
                run(f"skill {skill}, a Baron with flags {flags}", engine, fd2, [level], demo,
                    ("monsters", spawned - 1))
    # Lost Souls: told only where one spawns for the header's skill; a Lost
    # Soul for skills 4-5 alone does not spawn in a skill-3 game. Lost Souls
    # are not counted as monsters: Chocolate Doom's save tells, by the
    # things' spawn types.
    level = with_things(fx.boss_level("E1M1", zdbsp, blocked=False, boss=3006), [], 4, 3006)
    lost_souls = []
    for skill, spawned in ((2, 0), (3, 1)):
        demo = bytes([109, skill]) + fx.demo(1, 1, fx.walk(10))[2:]
        printed, out = convert(f"lost-soul-{skill}", [("DEMO1", demo)] + level)
        check((LOST_SOULS in printed) == bool(spawned), f"the Lost Soul warning at skill {skill + 1}")
        key = ("claim", "lost soul", skill)
        pool.add(key, fd2, with_demo(out, "DEMO1", probe_demo(dict(out)["DEMO1"], 1)), "DEMO1")
        lost_souls.append((key, skill, spawned, level_shape(level)))
    checks.append(("lost souls", None, None, lost_souls))
    shotgun = [("E2M3", b""), ("THINGS", struct.pack("<5h", 0, 0, 0, SHOTGUN, 3))]
    printed, _ = convert("skill5", [("DEMO1", bytes([109, 5]) + fx.demo(2, 3, fx.wait(1))[2:])] + shotgun, "-s")
    check("Super Shotguns" not in printed, "a Super Shotgun warning for a skill-5 demo")

    # Headers naming no DOOM 1 level: a DOOM 2 engine loads MAP01 for E0M0 and E5M1.
    slots = fx.exit_level(fd1, "MAP01", fx.W1_EXIT) + fx.exit_level(fd1, "MAP10", fx.W1_EXIT)
    for episode, level_map, slot in ((0, 0, 1), (5, 1, 1), (1, 10, 10)):
        demo = fx.demo(episode, level_map, fx.walk(1) + fx.press_use(2))
        printed, out = convert(f"e{episode}m{level_map}", [("DEMO1", demo)])
        expect(printed, f"Warning: demo DEMO1 plays E{episode}M{level_map}, which is no DOOM 1 level: "
               f"left as it is; a DOOM 2 engine loads MAP{slot:02d} for it\r\n")
        for engine in ("chocolate", "crispy", "dsda", "woof"):
            # Chocolate Doom and Crispy Doom head E5M1's statistics "E3M1":
            # the one level finished is the PWAD's, which the walk leaves.
            run(f"E{episode}M{level_map} finishes the PWAD's MAP{slot:02d}", engine, fd2, [slots],
                dict(out)["DEMO1"], ("one level",) if episode == 5 else [f"MAP{slot:02d}"])

    # A level the PWAD lacks, its slot another's: E2M1 on MAP04 plays.
    demo = fx.demo(1, 4, fx.walk(1) + fx.press_use(2))
    printed, out = convert("e2m1", [("DEMO1", demo)] + fx.exit_level(fd1, "E2M1", fx.W1_EXIT),
                           map_text=b"[level1 ]\nE2M1 MAP04\nE1M4 MAP04\n")
    expect(printed, "Warning: demo DEMO1 plays E1M4 --> MAP04, which this PWAD does not hold: in "
           "DOOM 2 it plays E2M1, which the map file puts on MAP04, out of sync\r\n")
    for engine in ("chocolate", "crispy", "dsda", "woof"):
        run("E1M4's demo, E2M1 on MAP04", engine, fd2, [out], dict(out)["DEMO1"], ["MAP04"])

    # A demo before v1.4 pointed at MAP12: dsda-doom refuses it, and plays
    # one pointed at MAP03.
    for level_map, slot in ((3, 12), (3, 3)):
        episode = 2 if slot == 12 else 1
        demo = bytes([2, episode, level_map, 1, 0, 0, 0]) + b"".join(fx.wait(1)) + DEMO_END
        lumps = [("DEMO1", demo)] + fx.exit_level(fd1, f"E{episode}M{level_map}", fx.W1_EXIT)
        printed, out = convert(f"old-{slot}", lumps)
        refused = "; dsda-doom refuses it on MAP10 and later (Unrecognised demo format.)"
        check((refused in printed) == (slot >= 10), f"the dsda-doom words for an old demo on MAP{slot}")
        run(f"a demo before v1.4 on MAP{slot:02d}", "dsda", fd2, [out], dict(out)["DEMO1"],
            "Unrecognised demo format." if slot >= 10 else "plays")

    # The boss ending with -u: Crispy Doom reads no UMAPINFO and never
    # reaches the exit (Chocolate Doom's saves: judge_boss).
    lumps = [("DEMO1", fx.demo(1, 8, fx.walk(10)))] + fx.boss_level("E1M8", zdbsp)
    printed, out = convert("boss-crispy", lumps, "-u")
    expect(printed, "Warning: demo DEMO1 plays E1M8 --> MAP08, whose boss ending only UMAPINFO "
           "source ports such as dsda-doom and Woof run: in Chocolate Doom and Crispy Doom, which "
           "read no UMAPINFO, it goes out of sync once the last Baron of Hell dies\r\n")
    run("E1M8's boss ending with -u", "crispy", fd2, [out], dict(out)["DEMO1"], [])

    # DEMO5, which no title loop plays, pointed at its slot: -playdemo.
    demo = fx.demo(1, 3, fx.walk(1) + fx.press_use(2))
    printed, out = convert("demo5", [("DEMO5", demo)] + fx.exit_level(fd1, "E1M3", fx.W1_EXIT))
    expect(printed, "converting...   DEMO5: E1M3 --> MAP03\r\n")
    pool.submit(("claim", "demo5"), play_lump, engines["chocolate"], fd2, out, "DEMO5",
                os.path.join(pool.work, "claim-demo5"))
    return checks


def play_lump(engine, iwad, lumps, name, workdir):
    """Chocolate Doom playing a demo lump by its name: the maps it finishes."""
    os.makedirs(workdir)
    pwad = os.path.join(workdir, "demo.wad")
    wadtools.write_wad(pwad, "PWAD", lumps)
    env = dict(os.environ, HOME=workdir, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    subprocess.run([engine, "-iwad", iwad, "-file", pwad, "-timedemo", name, "-nodraw", "-nosound",
                    "-statdump", "stat.txt"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=env, cwd=workdir, timeout=60)
    path = os.path.join(workdir, "stat.txt")
    text = open(path, encoding="latin-1").read() if os.path.exists(path) else ""
    return re.findall(r"(?m)^(?:E\dM\d / )?(MAP\d\d)\s*$", text)


def judge_claims(pool, checks):
    failures = []
    for label, engine, key, want in checks:
        if label == "lost souls":
            for run_key, skill, spawned, shape in want:
                save, _ = pool[run_key]
                types = []
                ok = save is not None and masked_save(save, shape, spawned=types) is not None and \
                    types.count(3006) == spawned
                print(f"{'ok  ' if ok else 'FAIL'} chocolate: skill {skill + 1}, a Lost Soul for "
                      f"skills 4-5: {types.count(3006)} spawned")
                if not ok:
                    failures.append(f"the Lost Soul at skill {skill + 1}")
            continue
        maps, totals, played, text = pool[key]
        if want == "plays":
            ok, got = played and "Bad music" not in text, "played to its end" if played else engine_test.last_lines(text, 1)
        elif isinstance(want, str):
            ok, got = want in text, engine_test.last_lines(text, 1)
        elif want == ("one level",):
            ok, got = played and len(maps) == 1, f"finished {' '.join(maps) or 'nothing'}"
        elif isinstance(want, tuple):
            ok, got = played and totals[:1] == [want[1]], f"{totals[:1]} monsters"
        else:
            ok, got = played and maps == want, f"finished {' '.join(maps) or 'nothing'}"
        print(f"{'ok  ' if ok else 'FAIL'} {engine}: {label}: {got}")
        if not ok:
            failures.append(f"{engine}: {label}")
    save1, _ = pool[("claim", "monsters", "doom1")]
    save2, _ = pool[("claim", "monsters", "doom2")]
    ok = save1 is not None and save2 is not None and save1[50:] != save2[50:]
    print(f"{'ok  ' if ok else 'FAIL'} chocolate: DOOM 2's monsters: the two games' states differ one second in")
    if not ok:
        failures.append("the monsters' states")
    got = pool[("claim", "demo5")]
    ok = got == ["MAP03"]
    print(f"{'ok  ' if ok else 'FAIL'} chocolate: -playdemo DEMO5 pointed at MAP03: finished {got}")
    if not ok:
        failures.append("DEMO5")
    return failures


class TitleLoop:
    """An engine showing its title loop, headless, from the start."""

    def __init__(self, engine, iwad, pwad, workdir, extra=()):
        os.makedirs(workdir)
        env = dict(os.environ, HOME=workdir, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_DATA_HOME", None)
        self.path = os.path.join(workdir, "output")
        with open(self.path, "wb") as out:
            self.proc = subprocess.Popen(
                ["stdbuf", "-oL", "-eL", engine, "-iwad", iwad, "-file", pwad, "-nosound",
                 "-nomusic", *extra], stdin=subprocess.DEVNULL, stdout=out,
                stderr=subprocess.STDOUT, env=env, cwd=workdir, start_new_session=True)

    def output(self):
        with open(self.path, "rb") as f:
            return f.read().decode("latin-1")

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


def start_title_loops(args, engines, work):
    """DEMO1-DEMO3 of five tics on MAP01 and a DEMO4 of version 200, through
    lumport; an engine that plays DEMO4 stops there."""
    def short(version):
        return bytes([version, 2, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0]) + bytes([25, 0, 0, 0]) * 5 + DEMO_END
    src, dst = (os.path.join(work, n) for n in ("title.wad", "title-doom2.wad"))
    wadtools.write_wad(src, "PWAD", [(f"DEMO{n}", short(109)) for n in (1, 2, 3)] +
                       [("DEMO4", short(200))])
    printed = lumport(args.lumport, src, dst, args.map)
    check(TITLE_LOOP + "\r\n" in printed, "lumport did not print the title loop warning")
    iwad = os.path.join(args.iwads, "freedoom2.wad")
    loops = {}
    for label, engine, extra in (("Chocolate Doom", engines["chocolate"], ()),
                                 ("Chocolate Doom -gameversion ultimate", engines["chocolate"],
                                  ("-gameversion", "ultimate")),
                                 ("dsda-doom", engines["dsda"], ()),
                                 ("Crispy Doom", engines["crispy"], ()),
                                 ("Woof", engines["woof"], ())):
        loops[label] = TitleLoop(engine, iwad, dst, os.path.join(work, "title-" + label.replace(" ", "")), extra)
    return loops


def judge_title_loops(loops):
    """The two that play DEMO4 stop on it; Chocolate Doom as it is still
    runs TITLE_AFTER seconds later."""
    failures = []
    try:
        t0 = time.monotonic()
        stopped = {}
        for label in ("Chocolate Doom -gameversion ultimate", "dsda-doom"):
            loop = loops[label]
            try:
                loop.proc.wait(max(1, TITLE_LIMIT - (time.monotonic() - t0)))
            except subprocess.TimeoutExpired:
                pass
            text = loop.output()
            stopped[label] = loop.proc.poll() is not None and (
                "read 200, should be 109" in text or "wrong demo header" in text)
        time.sleep(TITLE_AFTER)
        stopped["Chocolate Doom"] = loops["Chocolate Doom"].proc.poll() is not None
        # Crispy Doom says so and goes on; Woof's loop comes round to DEMO1
        # again (its fourth demo) without a word of DEMO4.
        while time.monotonic() - t0 < TITLE_LIMIT:
            woof = loops["Woof"].output()
            if "read 200, should be 109" in loops["Crispy Doom"].output() and \
                    woof.count("G_DoPlayDemo") >= 4:
                break
            time.sleep(1)
        stopped["Crispy Doom"] = "read 200, should be 109" in loops["Crispy Doom"].output()
        woof = loops["Woof"].output()
        stopped["Woof"] = woof.count("G_DoPlayDemo") < 4 or "200" in woof.replace("(109)", "")
        for label, want in (("Chocolate Doom", False), ("Chocolate Doom -gameversion ultimate", True),
                            ("dsda-doom", True), ("Crispy Doom", True), ("Woof", False)):
            ok = stopped[label] == want
            print(f"{'ok  ' if ok else 'FAIL'} {label}'s DOOM 2 title loop "
                  f"{'plays DEMO4' if stopped[label] else 'never reached DEMO4'}")
            if not ok:
                failures.append(f"{label}'s title loop: {engine_test.last_lines(loops[label].output())}")
    finally:
        for loop in loops.values():
            loop.stop()
    return failures


def main():
    ap = engine_test.arguments("WADs, saves and engine logs")
    ap.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 2))
    args = ap.parse_args()

    t0 = time.monotonic()
    engines = {"chocolate": engine_test.find_engine(args.engine),
               "dsda": umapinfo_engine_test.find("dsda-doom", "dsda-doom"),
               "woof": umapinfo_engine_test.find("woof", "woof-doom"),
               "crispy": umapinfo_engine_test.find("crispy-doom", "crispy-doom")}
    zdbsp = umapinfo_engine_test.find("zdbsp", "zdbsp")
    engine = engines["chocolate"]
    engine_test.require_iwads(args.iwads)
    args.map = os.path.join(args.source, "LUMPORT.MAP")
    with open(args.map, "rb") as f:
        _, dir_pairs = mapfile.tables(mapfile.parse(f.read()))
    _, fd1 = wadtools.read_wad(os.path.join(args.iwads, "freedoom1.wad"))

    with engine_test.work_dir(args, "lumport-demo-") as work:
        shutil.rmtree(os.path.join(work, "runs"), ignore_errors=True)  # a --keep of an earlier run
        for old in os.listdir(work):
            if old.startswith("title-"):
                shutil.rmtree(os.path.join(work, old), ignore_errors=True)
        # The title loops run in real time, about half a minute: first, beside the rest.
        loops = start_title_loops(args, engines, work)
        pool = Pool(engine, args.jobs, os.path.join(work, "runs"))
        try:
            converted = {name: convert(args, fd1, dir_pairs, work, name) for name in DEMOS}
            demo4 = convert_demo4(args, fd1, work)
            for name, c in converted.items():
                queue_demo(pool, args.iwads, name, c)
            queue_versions(pool, args, args.iwads, converted["DEMO2"], work)
            queue_v14(pool, args.iwads, engines, converted["DEMO2"], args, work)
            queue_demo4(pool, args.iwads, engines, demo4)
            queue_shared_slot(pool, args, fd1, engines, work)
            queue_exit(pool, args, fd1, engines, work)
            boss_shape = queue_boss(pool, args, engines, zdbsp, work)
            claims = queue_claims(pool, args, fd1, engines, zdbsp, work)
            failures = []
            for name, c in converted.items():
                failures += judge_demo(pool, name, c)
            failures += judge_versions(pool, converted["DEMO2"])
            failures += judge_v14(pool)
            failures += judge_demo4(pool, demo4)
            failures += judge_shared_slot(pool, engines)
            failures += judge_exit(pool)
            failures += judge_boss(pool, boss_shape)
            failures += judge_claims(pool, claims)
            pool.executor.shutdown()
            failures += judge_title_loops(loops)
            print(f"{len(pool.runs)} engine runs on {args.jobs} jobs and {len(loops)} title loops, "
                  f"whole test {time.monotonic() - t0:.1f} s")
            for failure in failures:
                print(f"FAIL {failure}")
            return 1 if failures else 0
        finally:
            pool.executor.shutdown(cancel_futures=True)
            for loop in loops.values():
                loop.stop()


if __name__ == "__main__":
    engine_test.run_test(main)
