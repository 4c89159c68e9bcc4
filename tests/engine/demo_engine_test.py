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
- A v1.9 engine refuses the demo versions lumport leaves alone, and the
  -gameversion its warning names makes Chocolate Doom play each.

The saves are compared leaving out what depends on the process or the IWAD,
not on the game (see masked_save): pointers, texture and flat numbers, the
episode and map numbers, which name the same level in both games, and the
few fields of moving floors, doors and lifts that the engine leaves unset
until it needs them (old bytes of its memory).

Missing Chocolate Doom or Freedoom makes the test report itself skipped
(exit status 77).
"""

import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import engine_test  # noqa: E402
import mapfile  # noqa: E402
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

# Demo versions lumport leaves alone, and the -gameversion its warning names.
OLD_VERSIONS = [("old", None, "1.2"), ("v1.666", 106, "1.666"), ("v1.7", 107, "1.7"),
                ("v1.8", 108, "1.8")]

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

def probe_demo(demo, tics):
    """The demo's header and first tics, then the save tic and the end."""
    body = demo[HEADER:HEADER + 4 * tics]
    check(len(body) == 4 * tics and DEMO_END[0] not in body[::4], f"the demo has no {tics} tics")
    return demo[:HEADER] + body + SAVE_TIC + DEMO_END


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
               f"Shotguns: in DOOM 2 it goes out of sync once the player picks one up\r\n")
    check((warning in out["-s"][0]) == shotguns, f"-s warning for {name}: {shotguns=}")
    check("Warning" not in out["plain"][0], f"lumport warned about {name} without -s")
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


def queue_versions(pool, args, iwads, c, work):
    """DEMO2 with the header of each version lumport leaves alone: lumport
    warns and keeps the bytes; the engine refuses it, and plays it with the
    -gameversion the warning names."""
    fd2 = os.path.join(iwads, "freedoom2.wad")
    demo = c["demo"]
    for label, version, option in OLD_VERSIONS:
        if version is None:  # no version byte: skill, episode, map, playeringame[4]
            fixture = demo[1:4] + demo[9:13] + demo[HEADER:]
        else:
            fixture = bytes([version]) + demo[1:]
        src = os.path.join(work, f"version-{label}.wad")
        dst = os.path.join(work, f"version-{label}-doom2.wad")
        wadtools.write_wad(src, "PWAD", with_demo(c["lumps"], "DEMO2", fixture))
        printed = lumport(args.lumport, src, dst, args.map)
        check(f"Chocolate Doom plays it with -gameversion {option}\r\n" in printed,
              f"no -gameversion {option} in lumport's warning for a {label} demo")
        lumps = wadtools.read_wad(dst)[1]
        check(dict(lumps)["DEMO2"] == fixture, f"lumport changed a {label} demo")
        size = HEADER if version else 7
        cut = fixture[:size] + fixture[size:size + 4 * VERSION_PROBE] + SAVE_TIC + DEMO_END
        lumps = with_demo(lumps, "DEMO2", cut)
        pool.add(("version", label, "refused"), fd2, lumps, "DEMO2")
        pool.add(("version", label, "option"), fd2, lumps, "DEMO2", ("-gameversion", option))


def judge_versions(pool):
    failures = []
    for label, _, option in OLD_VERSIONS:
        _, refused = pool[("version", label, "refused")]
        save, text = pool[("version", label, "option")]
        ok = REFUSED in refused and save is not None
        print(f"{'ok  ' if ok else 'FAIL'} a {label} demo: refused by default, played with "
              f"-gameversion {option}")
        if not ok:
            failures.append(f"the {label} demo: {refused[-150:]} | {text[-150:]}")
    return failures


def main():
    ap = engine_test.arguments("WADs, saves and engine logs")
    ap.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 2))
    args = ap.parse_args()

    t0 = time.monotonic()
    engine = engine_test.find_engine(args.engine)
    engine_test.require_iwads(args.iwads)
    args.map = os.path.join(args.source, "LUMPORT.MAP")
    with open(args.map, "rb") as f:
        _, dir_pairs = mapfile.tables(mapfile.parse(f.read()))
    _, fd1 = wadtools.read_wad(os.path.join(args.iwads, "freedoom1.wad"))

    with engine_test.work_dir(args, "lumport-demo-") as work:
        shutil.rmtree(os.path.join(work, "runs"), ignore_errors=True)  # a --keep of an earlier run
        pool = Pool(engine, args.jobs, os.path.join(work, "runs"))
        try:
            converted = {name: convert(args, fd1, dir_pairs, work, name) for name in DEMOS}
            for name, c in converted.items():
                queue_demo(pool, args.iwads, name, c)
            queue_versions(pool, args, args.iwads, converted["DEMO2"], work)
            failures = []
            for name, c in converted.items():
                failures += judge_demo(pool, name, c)
            failures += judge_versions(pool)
            pool.executor.shutdown()
            print(f"{len(pool.runs)} engine runs on {args.jobs} jobs, whole test "
                  f"{time.monotonic() - t0:.1f} s")
            for failure in failures:
                print(f"FAIL {failure}")
            return 1 if failures else 0
        finally:
            pool.executor.shutdown(cancel_futures=True)


if __name__ == "__main__":
    engine_test.run_test(main)
