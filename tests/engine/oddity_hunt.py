"""Random PWADs from a grammar of the oddities -t judges, each converted with
-t and played in the five engines: every engine the verdict says plays the
output must play it.

usage: oddity_hunt.py --lumport BIN --source REPO_ROOT [--iwads DIR]
                      [--seed N] [--cases N] [--jobs N] [--keep DIR]

A case is Freedoom's E1M1 (freedoom1.wad) with one to three oddities drawn
from the grammar below (texture sizes, patch counts and origins, patch lump
name case, PNAMES counts and names, flats of every size in every kind of
markers, markers nested or left open before the level, sprites, skies,
SWITCHES, ANIMATED wall and flat cycles unknown, reversed or across files,
DEHACKED renames of a sky, a sprite, a switch, the sky flat and cycle ends,
markers nested in sections or a level inside a sprite section, level record
counts past the vanilla limits, a picture and a flat of one name, a decoy
PNAMES). Half the cases put the level under one or two other DOOM 1 names
(E1M1 to E4M9, the first played), half of those with a sky patch of its own
(SKY1 to SKY4, one colour), and a third of all cases add -u (always where the
played level is E4M6 to E4M9, which take MAP33 to MAP36 with -u alone). Each is
converted with `-t freedoom2.wad` (and -u), and the output played as
range_engine_test plays its fixtures (a short -timedemo of the played level's
DOOM 2 slot, headless): Chocolate Doom -file and -merge, dsda-doom, Woof and
Crispy Doom. The hunt checks start and stop claims only: it keeps no frames,
so where a sky is drawn is left to own_art_engine_test. A disagreement is an
engine the last line names as playing the output (a plain "works" names all
five) that stops, crashes, misses a picture, flat or texture, or plays the
IWAD's level (Chocolate Doom's save as the IWAD's alone on that slot; Woof and
Crispy Doom name the file they load MAPnn from), or an engine it names as
printing "R_...NumForName: X not found" whose run plays to its end without
printing it (the lookup is made at start-up or as the level loads, whatever
is drawn).
Engines the line names as failing are played too and counted where they
play on: their other failures are often in what is drawn, which a headless
run cannot see. Each is shrunk to
the fewest oddities that still show it and printed; the test fails on any. A fatal verdict writes no output: the case is
counted, not played. Every disagreement found becomes a fixture of
range_fixtures.py, pinned by range_engine_test.py.

CI runs --seed 1 --cases 30. A long hunt is one command:

    python3 tests/engine/oddity_hunt.py --lumport build/lumport --source . \\
        --seed "$(date +%s)" --cases 300

A missing engine or IWAD makes the test report itself skipped.
"""

import concurrent.futures
import os
import random
import re
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import engine_test  # noqa: E402
import range_engine_test as ranges  # noqa: E402
import range_fixtures  # noqa: E402
import texture_fixtures  # noqa: E402
import wadtools  # noqa: E402

MODES = ranges.MODES
ENGINE_WORDS = {"Chocolate Doom -file": ("file",), "Chocolate Doom -merge": ("merge",),
                "Chocolate Doom": ("file", "merge"), "dsda-doom": ("dsda",), "Woof": ("woof",),
                "Crispy Doom": ("crispy",)}


# The grammar: each oddity is a tuple, first its kind; draw(rng) makes one.
def draw_texture(rng):
    return ("texture", rng.choice([0, 1, 64, 128, 256]), rng.choice([0, 1, 72, 128]),
            rng.choice([1, 1, 2, 3]), rng.choice([0, 0, -32, 16, 200]), rng.choice([0, 0, -8, 64]),
            rng.random() < 0.7, rng.random() < 0.2)


def draw_pnames(rng):
    return ("pnames-tail", rng.choice([1, 16, 300]))


def draw_flats(rng):
    return ("flats", rng.choice(["F", "FF", "F-FF", "FF-F", "bare", "end-only"]),
            tuple(rng.choice([4096, 4096, 1000, 8192, 64, 0]) for _ in range(rng.choice([1, 2]))),
            rng.random() < 0.8)


def draw_sprites(rng):
    return ("sprites", rng.choice(["S", "SS", "S-SS"]), rng.choice(["all", "A"]))


def draw_sky(rng):
    return ("sky", rng.choice([1, 1, 2, 3, 4]))


def draw_switches(rng):
    return ("switches", rng.random() < 0.5)


def draw_animated(rng):
    return ("animated", rng.choice(["known", "unknown", "reversed", "flat-known", "flat-unknown",
                                    "flat-reversed", "flat-span"]))


def draw_dehacked(rng):
    return ("dehacked-sky", rng.choice([1, 2, 3]), rng.random() < 0.5)


def draw_dehacked_rename(rng):
    return ("dehacked-rename", *rng.choice([("PISG", "LPNO"), ("TROO", "SARG"), ("SW1BRCOM", "LPNOSW"),
                                            ("F_SKY1", "LPNOFL"), ("NUKAGE3", "LPNOFL3"),
                                            ("BLODGR4", "LPNOBG4"), ("[SPRITES]", "PISG")]))


def draw_limit(rng):
    return ("limit", rng.choice(["SIDEDEFS", "LINEDEFS", "SEGS", "VERTEXES"]),
            rng.choice([32768, 32769, 40000, 65535]))


def draw_flat_patch(rng):
    return ("flat-patch", rng.random() < 0.5)


def draw_decoy(rng):
    return ("decoy-pnames",)


def draw_markers(rng):
    return rng.choice([("nested",), ("open-before", rng.choice(["F_START", "FF_START", "S_START"])),
                       ("nested-start",), ("flats-in-sprites",),
                       ("level-in", rng.choice(["S_START", "SS_START"]), rng.choice(["S_END", "SS_END"]))])


def draw_patch_name(rng):
    return ("patch-name", rng.choice(["lower", "missing"]))


LEVELS = [f"E{e}M{m}" for e in range(1, 5) for m in range(1, 10)]


def draw_levels(rng):
    """The input's levels (one or two of DOOM 1's names), the first played."""
    return ("levels", tuple(rng.sample(LEVELS, rng.choice([1, 1, 2]))))


def slot_of(odd):
    """The DOOM 2 slot the played level lands on (the default map's, -u's MAP33
    to MAP36 for E4M6 to E4M9), or None where it has none."""
    names = next((o[1] for o in odd if o[0] == "levels"), ("E1M1",))
    episode, number = int(names[0][1]), int(names[0][3])
    slot = (episode - 1) * 9 + number
    return slot if slot <= 32 or any(o[0] == "umapinfo" for o in odd) else None


GRAMMAR = [draw_texture, draw_texture, draw_pnames, draw_flats, draw_flats, draw_sprites, draw_sky,
           draw_switches, draw_animated, draw_dehacked, draw_limit, draw_flat_patch, draw_decoy,
           draw_markers, draw_patch_name, draw_dehacked_rename]
NEEDS_TEXTURE = ("pnames-tail", "flat-patch", "decoy-pnames", "patch-name")


def draw_case(rng):
    odd = [rng.choice(GRAMMAR)(rng) for _ in range(rng.choice([1, 1, 2, 3]))]
    if any(o[0] in NEEDS_TEXTURE for o in odd) and not any(o[0] == "texture" for o in odd):
        odd.insert(0, draw_texture(rng))
    # Half the cases move the level off E1M1 (with a sky patch of its own
    # half the time), a third of them with -u: DOOM 2's skies, -u's
    # skytexture and slots go by the slot each level lands on.
    if rng.random() < 0.5:
        levels = draw_levels(rng)
        odd.append(levels)
        if rng.random() < 0.5:
            odd.append(("sky", rng.choice([int(levels[1][0][1]), rng.randint(1, 4)])))
    if rng.random() < 0.35:
        odd.append(("umapinfo",))
    if slot_of(odd) is None:  # E4M6 to E4M9 take a slot with -u alone
        odd.append(("umapinfo",))
    return odd


def build(odd, fd1, fd2):
    """The PWAD's lumps for a list of oddities."""
    textures = [o for o in odd if o[0] == "texture"]
    tex_names = [f"LPWALL{i + 1}" for i in range(len(textures))]
    walls = [n for n, o in zip(tex_names, textures) if o[6]]
    flat_sets = [o for o in odd if o[0] == "flats"]
    flat_names = [[f"LPFL{i + 1}{k}" for k in range(len(o[2]))] for i, o in enumerate(flat_sets)]
    floors = [n for names, o in zip(flat_names, flat_sets) if o[3] for n in names]
    lumps = range_fixtures.level(fd1, floors, walls)
    for o in odd:
        if o[0] == "limit":
            lumps = range_fixtures.padded_level(lumps, o[1], o[2])
    for o in odd:
        if o[0] == "levels":
            lumps = [part for name in o[1] for part in [(name, b"")] + lumps[1:]]
    extra = []
    if textures:
        by = dict(fd1)
        t1 = wadtools.parse_textures(by["TEXTURE1"])
        t2 = wadtools.parse_textures(by["TEXTURE2"])
        names = texture_fixtures.parse_pnames(by["PNAMES"])
        patches = []
        for i, (o, name) in enumerate(zip(textures, tex_names)):
            _, width, height, count, ox, oy, _, lower = o
            parts = []
            for k in range(count):
                patch = f"LPPAT{i + 1}{k}"
                names.append(patch)
                parts.append((ox * k, oy * k, len(names) - 1))
                patches.append((patch.lower() if lower else patch, texture_fixtures.picture(64, 128, 0x70 + 8 * k)))
            t1.append(texture_fixtures.texture_record(name, width, height, parts))
        for o in odd:
            if o[0] == "patch-name" and "LPPAT10" in names:  # the first new patch's entry
                at = names.index("LPPAT10")
                names[at] = "lppat10" if o[1] == "lower" else "LPNOPAT"
        pnames = texture_fixtures.pnames(names)
        for o in odd:
            if o[0] == "pnames-tail":
                pnames = struct.pack("<i", len(names) + o[1]) + pnames[4:]
        lists = [("TEXTURE1", wadtools.build_textures(t1)), ("TEXTURE2", wadtools.build_textures(t2)),
                 ("PNAMES", pnames)]
        if any(o[0] == "decoy-pnames" for o in odd):
            lists = [("PNAMES", texture_fixtures.pnames(["LPDECOY"]))] + lists
        extra += lists + patches
        for o in odd:
            if o[0] == "flat-patch":
                section = [("F_START", b""), (patches[0][0].upper(), range_fixtures.flat(0x70)), ("F_END", b"")]
                extra = section + extra if o[1] else extra + section
    for o, names in zip(flat_sets, flat_names):
        data = [(n, range_fixtures.flat(0x60 + 8 * k)[:size] if size <= 4096 else range_fixtures.flat(0x60) * 2)
                for k, (n, size) in enumerate(zip(names, o[2]))]
        start, end = {"F": ("F_START", "F_END"), "FF": ("FF_START", "FF_END"), "F-FF": ("F_START", "FF_END"),
                      "FF-F": ("FF_START", "F_END"), "bare": (None, None), "end-only": (None, "F_END")}[o[1]]
        extra += ([(start, b"")] if start else []) + data + ([(end, b"")] if end else [])
    for o in odd:
        kind = o[0]
        if kind == "sprites":
            start, end = {"S": ("S_START", "S_END"), "SS": ("SS_START", "SS_END"), "S-SS": ("S_START", "SS_END")}[o[1]]
            extra += [(start, b"")] + range_fixtures.sprite_frames(fd2, None if o[2] == "all" else "A") + [(end, b"")]
        elif kind == "sky":
            extra.append((f"SKY{o[1]}", texture_fixtures.picture(256, 128, 0xb0)))
        elif kind == "switches":
            name = "STARTAN3" if o[1] else "LPNOSW"
            extra.append(("SWITCHES", range_fixtures.boom_switches([(name, name, 1)])))
        elif kind == "animated":
            first, last = {"known": ("STARTAN2", "STARTAN3"), "unknown": ("STARTAN2", "LPNOTEX"),
                           "reversed": ("STARTAN3", "STARTAN2"), "flat-known": ("NUKAGE1", "NUKAGE3"),
                           "flat-unknown": ("NUKAGE1", "LPNOFL"), "flat-reversed": ("NUKAGE3", "NUKAGE1"),
                           "flat-span": ("NUKAGE1", "LPANIM1")}[o[1]]
            if o[1] == "flat-span":
                extra += [("F_START", b""), ("LPANIM1", range_fixtures.flat(0x50)), ("F_END", b"")]
            wall = 0 if o[1].startswith("flat") else 1
            extra.append(("ANIMATED", range_fixtures.boom_animated([(wall, last, first, 8)])))
        elif kind == "dehacked-rename":
            if o[1] == "[SPRITES]":
                text = f"Patch File for DeHackEd v3.0\n\n[SPRITES]\n{o[2]} = LPNO\n".encode()
            else:
                text = range_fixtures.dehacked_texts([(o[1], o[2])])
            extra.append(("DEHACKED", text))
        elif kind == "nested-start":
            extra += [("S_START", b""), ("S_START", b"")] + range_fixtures.sprite_frames(fd2, "A") + [("S_END", b"")]
        elif kind == "flats-in-sprites":
            extra += ([("S_START", b""), ("F_START", b"")] + range_fixtures.sprite_frames(fd2, "A")
                      + [("F_END", b""), ("S_END", b"")])
        elif kind == "level-in":
            lumps = [(o[1], b"")] + lumps + [(o[2], b"")]
        elif kind == "nested":
            extra += ([("F_START", b"")] + [("S_START", b"")] + range_fixtures.sprite_frames(fd2, "A")
                      + [("S_END", b""), ("F_END", b"")])
        elif kind == "open-before":
            lumps = [(o[1], b"")] + lumps
        elif kind == "dehacked-sky":
            extra.append(("DEHACKED", range_fixtures.sky_texture_dehacked(f"SKY{o[1]}", "SKY2" if o[2] else "LPSK")))
    return lumps + extra


def claimed(status, text):
    """The modes the last line says play the output, or None for a fatal verdict."""
    # The verdict: -u's lines come after it.
    lines = [ln for ln in text.split("\r\n") if ln.startswith(("checking...  ", "Error:  "))
             and any(w in ln for w in (" works with ", " needs -merge or a source port with ", " would stop "))]
    last = lines[-1] if lines else ""
    if status != 0:
        return None, last
    if ranges.LAST_LINE["works"] in last:
        return set(MODES), last
    if ranges.LAST_LINE["needs"] in last:
        return set(MODES) - {"file"}, last
    at = last.find(ranges.LAST_LINE["engines"])
    works = last[at + len(ranges.LAST_LINE["engines"]):].partition(";")[0]
    modes = set()
    for part in works.replace(" and ", ", ").split(", "):
        modes.update(ENGINE_WORDS.get(part.strip(), ()))
    return modes, last


def told_not_found(last):
    """{mode: [the "R_...NumForName: X not found" the last line says it prints]}:
    an engine prints it at the lookup, whatever it draws after, so a run
    without it shows the failure told is not there."""
    at = last.find(ranges.LAST_LINE["engines"])
    told = {}
    for part in last[at:].partition(";")[2].split("; ") if at >= 0 else ():
        who, _, how = part.partition(": ")
        words = re.findall(r"R_\w+NumForName: \S+ not found", how)
        for name in who.replace(" and ", ", ").split(", "):
            for mode in ENGINE_WORDS.get(name.strip(), ()):
                told.setdefault(mode, []).extend(words)
    return {mode: words for mode, words in told.items() if words}


class Hunt:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.iwad = os.path.join(args.iwads, "freedoom2.wad")
        self.map_path = os.path.join(args.source, "LUMPORT.MAP")
        _, self.fd1 = wadtools.read_wad(os.path.join(args.iwads, "freedoom1.wad"))
        _, self.fd2 = wadtools.read_wad(self.iwad)
        self.engines = {"file": engine_test.find_engine("chocolate-doom"),
                        "dsda": engine_test.find_engine("dsda-doom", "dsda-doom"),
                        "woof": engine_test.find_engine("woof", "woof-doom"),
                        "crispy": engine_test.find_engine("crispy-doom", "crispy-doom")}
        self.engines["merge"] = self.engines["file"]
        self.pool = concurrent.futures.ThreadPoolExecutor(args.jobs)
        for slot in range(1, 37):
            ranges.write_demos(work, slot)
        self.iwad_saves = {}
        self.runs = 0

    def play_iwad_alone(self, slots):
        """Chocolate Doom's save of the IWAD alone on each slot it has (up to
        MAP32): a save that equals it is the IWAD's level played. Some of
        freedoom2's levels are too big for its save (Savegame buffer overrun,
        MAP28): there a run that plays the IWAD's level stops the same way."""
        slots = sorted({s for s in slots if s is not None and s <= 32} - set(self.iwad_saves))
        alone = [ranges.Play(self.engines, "file", self.iwad, [], self.work, self.w(f"run-iwad-alone-{s:02d}"),
                             slot=s) for s in slots]
        for s, play in zip(slots, self.pool.map(ranges.Play.run, alone)):
            engine_test.check(play.save is not None or s != 1, "Chocolate Doom saved no game playing the IWAD alone")
            self.iwad_saves[s] = play.save

    def w(self, name):
        return os.path.join(self.work, name)

    def convert(self, label, odd):
        src, out = self.w(label + ".wad"), self.w(label + "-t.wad")
        wadtools.write_wad(src, "PWAD", build(odd, self.fd1, self.fd2))
        u = ["-u"] if any(o[0] == "umapinfo" for o in odd) else []
        status, text = ranges.lumport(self.args.lumport, src, out, self.map_path, "-t", self.iwad, *u)
        return out, claimed(status, text)

    def lies(self, label, odd):
        """The modes the verdict says play the output that do not ({mode: outcome}), the
        modes it says fail that play it (a failure a headless run may not show), and the
        last line."""
        slot = slot_of(odd)
        if slot is None:  # a shrunk case whose level lost its slot: nothing to play
            return {}, set(), ""
        out, (works, last) = self.convert(label, odd)
        if works is None:
            return None, set(), last
        plays = [ranges.Play(self.engines, m, self.iwad, [out], self.work, self.w(f"run-{label}-{m}"),
                             slot=slot).run()
                 for m in MODES]
        self.runs += len(plays)
        save = self.iwad_saves.get(slot)
        runs = {p.mode for p in plays if p.shows(ranges.RUNS, save)}
        lied = {p.mode: p.outcome(save) for p in plays if p.mode in works and p.mode not in runs}
        told = told_not_found(last)
        for p in plays:
            unsaid = [w for w in told.get(p.mode, ()) if w not in p.text]
            if unsaid and p.mode not in works and p.finished():  # not stopped first by another fault
                lied[p.mode] = f"prints no {unsaid[0]!r}"
        return lied, runs - works, last

    def shrink(self, label, odd, lied):
        """The fewest oddities of odd whose output still lies in a mode of lied."""
        k = 0
        while k < len(odd) and len(odd) > 1:
            fewer = odd[:k] + odd[k + 1:]
            got, _, _ = self.lies(f"{label}-s{len(fewer)}-{k}", fewer)
            if got and set(got) & set(lied):
                odd, lied = fewer, got
            else:
                k += 1
        return odd, lied


def main():
    ap = engine_test.arguments("WADs and engine logs", engine=False)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--cases", type=int, default=30)
    ap.add_argument("--jobs", type=int, default=max(8, os.cpu_count() or 1))  # runs wait more than they compute
    args = ap.parse_args()
    t0 = time.monotonic()
    engine_test.require_iwads(args.iwads)
    rng = random.Random(args.seed)
    found = []
    fatal = 0
    with engine_test.work_dir(args, "lumport-oddities-") as work:
        hunt = Hunt(args, work)
        cases = [draw_case(rng) for _ in range(args.cases)]
        hunt.play_iwad_alone([1] + [slot_of(odd) for odd in cases])
        # The cases in parallel, each one's plays in turn; shrinking after.
        labels = [f"case{i:03d}" for i in range(len(cases))]
        results = list(hunt.pool.map(hunt.lies, labels, cases))
        unseen = 0
        for label, odd, (lied, told, last) in zip(labels, cases, results):
            unseen += len(told)
            if lied is None:
                fatal += 1
                print(f"ok   {label} fatal, not played: {odd}")
                continue
            if not lied:
                print(f"ok   {label} {odd}: {last[last.find(' works') + 1:][:160]}")
                continue
            small, small_lied = hunt.shrink(label, odd, lied)
            found.append((label, small, small_lied))
            print(f"FAIL {label} {odd}\n     shrunk to {small}: the verdict is not true in "
                  f"{', '.join(sorted(small_lied))}, which show {small_lied}\n     {last}")
        print(f"seed {args.seed}: {args.cases} cases, {fatal} fatal (not played), {hunt.runs} engine runs, "
              f"{len(found)} disagreement{'s' if len(found) != 1 else ''}; {unseen} told failure"
              f"{'s' if unseen != 1 else ''} the runs did not show (drawing, which a headless run cannot see)")
        hunt.pool.shutdown()
        return engine_test.finish(len(found), args.cases, t0, time.monotonic() - t0)


if __name__ == "__main__":
    engine_test.run_test(main)
