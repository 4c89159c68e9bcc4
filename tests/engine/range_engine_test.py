"""Each -t verdict on PWADs with their own flats and sprites, played in three engines.

usage: range_engine_test.py --lumport BIN --source REPO_ROOT [--iwads DIR]
                            [--hold SECONDS] [--keep DIR] [--table]

The fixtures (tests/range_fixtures.py) are Freedoom's E1M1 with new flats
between F_START/F_END, between FF_START/FF_END or bare, half of a flat cycle,
and new imp frames (all, only A, one past a gap, one rotation of a rot=0
frame). Each is converted with `-t freedoom2.wad`, and lumport's verdict is
checked against what Chocolate Doom does with -file and with -merge and what
Woof (a source port) does with -file:

- "works": all three load the level and keep running;
- "needs -merge or a source port": status 0, the last line says so; -file
  stops with the engine message lumport printed, -merge and Woof run;
- "fatal": status 1, the output is the plain conversion, and Chocolate Doom
  stops with the message lumport printed, for -file and for -merge.

Woof's own outcome is pinned too, as measured. --table prints the table
of outcomes. A missing engine or IWAD makes the test report itself skipped.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import engine_test  # noqa: E402
import range_fixtures  # noqa: E402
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
}
LAST_LINE = {"works": " works with ", "needs": " needs -merge or a source port with "}


def lumport(binary, src, dst, map_path, iwad=None):
    if os.path.exists(dst):
        os.remove(dst)
    cmd = engine_test.WRAPPER + [binary, src, dst, map_path] + (["-t", iwad] if iwad else [])
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc.returncode, proc.stdout.decode("latin-1")


def outcome(run, want):
    """RUNS, or what the engine stopped with: the words wanted when it said them."""
    if run.result[0] == "ok":
        return RUNS
    text = run.output()
    return "stops: " + (want if want != RUNS and want in text else engine_test.last_lines(text, 1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lumport", required=True)
    ap.add_argument("--source", required=True, help="repository root")
    ap.add_argument("--iwads", default="/usr/share/games/doom")
    ap.add_argument("--hold", type=float, default=2.0)
    ap.add_argument("--keep", help="write the WADs and engine logs here and keep them")
    ap.add_argument("--table", action="store_true", help="print the outcomes as a table")
    args = ap.parse_args()

    t0 = time.monotonic()
    choco = engine_test.find_engine("chocolate-doom")
    port = engine_test.find_engine(PORT)
    for iwad in ("freedoom1.wad", "freedoom2.wad"):
        if not os.path.exists(os.path.join(args.iwads, iwad)):
            raise engine_test.Skipped(f"{iwad} not in {args.iwads}: install the Debian package freedoom")
    iwad = os.path.join(args.iwads, "freedoom2.wad")
    map_path = os.path.join(args.source, "LUMPORT.MAP")
    work = args.keep or tempfile.mkdtemp(prefix="lumport-ranges-")
    os.makedirs(work, exist_ok=True)
    w = lambda name: os.path.join(work, name)  # noqa: E731
    try:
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
                with open(plain, "rb") as a, open(out, "rb") as b:
                    check(a.read() == b.read(), f"{name}: the fatal output is not the plain conversion")
            else:
                check(status == 0 and LAST_LINE[verdict] in lines[-1],
                      f"{name}: last line {lines[-1]!r}, status {status}")
            print(f"ok   lumport {name}: {verdict}: {lines[-1]}")
            for label, engine, load in (("file", choco, "-file"), ("merge", choco, "-merge"),
                                        ("port", port, "-file")):
                wd = w(f"run-{name}-{label}")
                os.makedirs(wd, exist_ok=True)
                runs[(name, label)] = engine_test.EngineRun(engine, iwad, out, 1, wd, load)
        t_engine = time.monotonic()
        engine_test.run_engines(runs, args.hold)
        failed = 0
        rows = []
        for name, (verdict, _, *expected) in TABLE.items():
            row = [name, verdict]
            for label, want in zip(("file", "merge", "port"), expected):
                run = runs[(name, label)]
                got = outcome(run, want)
                ok = got == RUNS if want == RUNS else (run.result[0] != "ok" and want in run.output())
                failed += not ok
                row.append(got)
                print(f"{'ok  ' if ok else 'FAIL'} {name} {label}: want {want}; {run.result[1]}")
            rows.append(row)
        if args.table:
            print("| fixture | lumport | Chocolate Doom -file | Chocolate Doom -merge | Woof -file |")
            print("|---|---|---|---|---|")
            for row in rows:
                print("| " + " | ".join(row) + " |")
        print(f"engine runs {time.monotonic() - t_engine:.1f} s, whole test {time.monotonic() - t0:.1f} s")
        print(f"{len(runs) - failed} passed, {failed} failed")
        return 1 if failed else 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    engine_test.run_test(main)
