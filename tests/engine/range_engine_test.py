"""Each -t verdict on PWADs with their own flats and sprites, played in three engines.

usage: range_engine_test.py --lumport BIN --source REPO_ROOT [--iwads DIR]
                            [--hold SECONDS] [--keep DIR] [--table]

The fixtures (tests/range_fixtures.py) are Freedoom's E1M1 with new flats
between F_START/F_END, between FF_START/FF_END or bare, half of a flat cycle,
and new imp frames (all, only A, one past a gap, one rotation of a rot=0
frame), COMPTILE on its own patch, STARTAN3 redefined on a stock patch.
Each is converted with `-t freedoom2.wad`, and lumport's verdict is
checked against what Chocolate Doom does with -file and with -merge and what
Woof (a source port) does with -file:

- "works": all three load the level and keep running;
- "needs -merge or a source port": status 0, the last line says so; -file
  stops with the engine message lumport printed, -merge and Woof run;
- "fatal": status 1 and no output; the plain conversion (what the user has
  without -t) stops Chocolate Doom with the message lumport printed, for
  -file and for -merge.

Woof's own outcome is pinned too, as measured. The merged outputs are also
checked as data: COMPTILE drawn on the input's own patch keeps its name on
the walls and its record in the merged TEXTURE1, and the one TEXTURE2 of no
textures hides that of a PWAD loaded before (which is then played first).
freedoom1.wad as -t is refused with no output made. The plain conversions of
the first two fixtures stop Chocolate Doom -file: the renames are what mends
them. --table prints the
table of outcomes. A missing engine or IWAD makes the test report itself skipped.
"""

import os
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import engine_test  # noqa: E402
import range_fixtures  # noqa: E402
import texture_fixtures  # noqa: E402
import wadtools  # noqa: E402

check = engine_test.check
RUNS = "runs"
PORT = "woof"

# fixture -> (lumport's verdict, what lumport prints, the engine text for
# Chocolate Doom -file, -merge and Woof: RUNS, or words it stops with).
TABLE = {
    "flats-f": ("works", "own F_START..F_END would hide the IWAD's", RUNS, RUNS, RUNS),
    "flats-ff": ("works", "own flats end at FF_END, past the IWAD's F_END: renamed to F_END",
                 RUNS, RUNS, RUNS),
    "flats-bare": ("fatal", "W_CacheLumpNum: ... >= numlumps", "W_CacheLumpNum:", "W_CacheLumpNum:",
                   "R_FlatNumForName: LPFLAT2 not found"),
    "flats-cycle": ("fatal", "P_InitPicAnims: bad cycle from NUKAGE1 to NUKAGE3",
                    "P_InitPicAnims: bad cycle from NUKAGE1 to NUKAGE3",
                    "P_InitPicAnims: bad cycle from NUKAGE1 to NUKAGE3",
                    "P_InitPicAnims: bad cycle from NUKAGE1 to NUKAGE3"),
    "sprites-all": ("needs", "-file stops at R_ProjectSprite: invalid sprite frame",
                    "R_ProjectSprite: invalid sprite frame", RUNS, RUNS),
    "sprites-some": ("needs", "-file stops at R_ProjectSprite: invalid sprite frame",
                     "R_ProjectSprite: invalid sprite frame", RUNS, RUNS),
    "sprites-gap": ("fatal", "R_InitSprites: No patches found for TROO frame A (with -merge: "
                    "R_InitSprites: No patches found for TROO frame V)",
                    "R_InitSprites: No patches found for TROO frame A",
                    "R_InitSprites: No patches found for TROO frame V", RUNS),
    "sprites-rotation": ("fatal", "R_InitSprites: Sprite PISG frame A is missing rotations (with "
                         "-merge: R_InitSprites: Sprite PISG frame A has rotations and a rot=0 lump)",
                         "R_InitSprites: Sprite PISG frame A is missing rotations",
                         "R_InitSprites: Sprite PISG frame A has rotations and a rot=0 lump", RUNS),
    "own-art": ("works", "COMPTILE keeps its name, not COMPSTA1: the input draws it on its own patches",
                RUNS, RUNS, RUNS),
    "stock-redef": ("works", "kept the IWAD's STARTAN3: the input redefines it on stock patches only",
                    RUNS, RUNS, RUNS),
}
# Plays of a converted fixture after another PWAD: (fixture, the one loaded before it).
AFTER = {"own-art after a TEXTURE2": ("own-art", "earlier-texture2")}
# The plain conversions the marker renames mend, in Chocolate Doom -file: (fixture, how it stops;
# "" for a crash, which prints nothing of its own).
PLAIN = {"flats-f without -t": ("flats-f", ""), "flats-ff without -t": ("flats-ff", "W_CacheLumpNum:")}
LAST_LINE = {"works": " works with ", "needs": " needs -merge or a source port with "}


def lumport(binary, src, dst, map_path, iwad=None):
    if os.path.exists(dst):
        os.remove(dst)
    cmd = engine_test.WRAPPER + [binary, src, dst, map_path] + (["-t", iwad] if iwad else [])
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc.returncode, proc.stdout.decode("latin-1")


def texture_checks(name, out, before):
    """The merged lists as data: own art kept by name, one TEXTURE2 of no textures
    that hides the one of a file loaded before."""
    _, lumps = wadtools.read_wad(out)
    by_name = dict(lumps)
    names = [n for n, _ in lumps]
    check(names.count("TEXTURE2") == 1 and by_name["TEXTURE2"] == b"\0\0\0\0",
          f"{name}: no TEXTURE2 of no textures")
    if before:
        _, earlier = wadtools.read_wad(before)
        last = [d for n, d in earlier + lumps if n == "TEXTURE2"][-1]
        check(last == b"\0\0\0\0", f"{name}: the earlier file's TEXTURE2 is the last")
    if name == "own-art":
        sides = by_name["SIDEDEFS"]
        walls = sum(range_fixtures.OWN_ART.encode() in sides[i:i + 30] for i in range(0, len(sides), 30))
        check(walls == range_fixtures.SIDES_PER_TEXTURE, f"{name}: {walls} walls keep COMPTILE")
        records = {t[0]: t[3] for t in wadtools.parse_textures(by_name["TEXTURE1"])}
        pnames = texture_fixtures.parse_pnames(by_name["PNAMES"])
        patch = struct.unpack_from("<h", records[range_fixtures.OWN_ART], 26)[0]
        check(pnames[patch] == range_fixtures.OWN_ART_PATCH, f"{name}: COMPTILE is not the input's")


def outcome(run, want):
    """RUNS, or what the engine stopped with: the words wanted when it said them."""
    if run.result[0] == "ok":
        return RUNS
    text = run.output()
    return "stops: " + (want if want != RUNS and want in text else engine_test.last_lines(text, 1))


def main():
    ap = engine_test.arguments("WADs and engine logs", engine=False, hold=2.0)
    ap.add_argument("--table", action="store_true", help="print the outcomes as a table")
    args = ap.parse_args()

    t0 = time.monotonic()
    choco = engine_test.find_engine("chocolate-doom")
    port = engine_test.find_engine(PORT)
    engine_test.require_iwads(args.iwads)
    iwad = os.path.join(args.iwads, "freedoom2.wad")
    map_path = os.path.join(args.source, "LUMPORT.MAP")
    with engine_test.work_dir(args, "lumport-ranges-") as work:
        w = lambda name: os.path.join(work, name)  # noqa: E731
        _, fd1 = wadtools.read_wad(os.path.join(args.iwads, "freedoom1.wad"))
        _, fd2 = wadtools.read_wad(iwad)
        runs = {}
        for name, (verdict, words, *_) in TABLE.items():
            src = w(name + ".wad")
            wadtools.write_wad(src, "PWAD", range_fixtures.build(name, fd1, fd2))
            plain, out = w(name + "-plain.wad"), w(name + "-t.wad")
            lumport(args.lumport, src, plain, map_path)
            status, text = lumport(args.lumport, src, out, map_path, iwad)
            lines = [ln for ln in text.split("\r\n") if ln]
            check(words in text, f"{name}: lumport did not print {words!r}: {text[-600:]!r}")
            if verdict == "fatal":
                check(status == 1 and "would stop a DOOM 2 engine" in lines[-1],
                      f"{name}: not fatal: {status} {lines[-1]!r}")
                check(not os.path.exists(out), f"{name}: a fatal finding left an output")
            else:
                check(status == 0 and LAST_LINE[verdict] in lines[-1],
                      f"{name}: last line {lines[-1]!r}, status {status}")
            if verdict != "fatal" and name in ("own-art", "stock-redef"):
                texture_checks(name, out, None)
            print(f"ok   lumport {name}: {verdict}: {lines[-1]}")
        # DOOM 1's IWAD given by mistake: refused before any output exists.
        doom1_out = w("doom1-iwad-t.wad")
        status, text = lumport(args.lumport, w("flats-f.wad"), doom1_out, map_path,
                               os.path.join(args.iwads, "freedoom1.wad"))
        check(status == 1 and "is DOOM 1's (E1M1 and no MAP01), not DOOM 2's" in text
              and not os.path.exists(doom1_out), f"freedoom1.wad as -t: {status} {text[-300:]!r}")
        print("ok   lumport refuses freedoom1.wad as -t, no output made")
        # A fatal finding leaves no output: the engine plays what the user has
        # without -t, the plain conversion.
        plays = {name: [w(name + ("-plain.wad" if TABLE[name][0] == "fatal" else "-t.wad"))]
                 for name in TABLE}
        for label, (name, before) in AFTER.items():
            earlier = w(before + ".wad")
            wadtools.write_wad(earlier, "PWAD", range_fixtures.build(before, fd1, fd2))
            texture_checks(name, w(name + "-t.wad"), earlier)
            plays[label] = [earlier, w(name + "-t.wad")]
        for name, files in plays.items():
            for label, engine, load in (("file", choco, "-file"), ("merge", choco, "-merge"),
                                        ("port", port, "-file")):
                wd = w(f"run-{name.replace(' ', '-')}-{label}")
                os.makedirs(wd, exist_ok=True)
                runs[(name, label)] = engine_test.EngineRun(engine, iwad, files, 1, wd, load)
        for label, (name, _) in PLAIN.items():
            wd = w(f"run-{name}-plain")
            os.makedirs(wd, exist_ok=True)
            runs[(label, "file")] = engine_test.EngineRun(choco, iwad, w(name + "-plain.wad"), 1, wd)
        t_engine = time.monotonic()
        engine_test.run_engines(runs, args.hold)
        failed = 0
        rows = []
        table = dict(TABLE)
        for label, (name, _) in AFTER.items():
            table[label] = TABLE[name]
        for name, (verdict, _, *expected) in table.items():
            row = [name, verdict]
            for label, want in zip(("file", "merge", "port"), expected):
                run = runs[(name, label)]
                got = outcome(run, want)
                ok = got == RUNS if want == RUNS else (run.result[0] != "ok" and want in run.output())
                failed += not ok
                row.append(got)
                print(f"{'ok  ' if ok else 'FAIL'} {name} {label}: want {want}; {run.result[1]}")
            rows.append(row)
        for label, (_, words) in PLAIN.items():
            run = runs[(label, "file")]
            crashed = run.result[0] == "exit" and run.proc.returncode < 0
            ok = run.result[0] != "ok" and (words in run.output() if words else crashed)
            failed += not ok
            rows.append([label, "-", outcome(run, words) if words else "stops: a crash", "", ""])
            print(f"{'ok  ' if ok else 'FAIL'} {label}: stops with -file ({words or 'a crash'}); {run.result[1]}")
        if args.table:
            print("| fixture | lumport | Chocolate Doom -file | Chocolate Doom -merge | Woof -file |")
            print("|---|---|---|---|---|")
            for row in rows:
                print("| " + " | ".join(row) + " |")
        return engine_test.finish(failed, len(runs), t0, time.monotonic() - t_engine)


if __name__ == "__main__":
    engine_test.run_test(main)
