"""Converts Freedoom's 36 DOOM 1 levels with LUMPORT.MAP and plays them as DOOM 2.

usage: engine_test.py --lumport BIN --source REPO_ROOT [--engine chocolate-doom]
                      [--iwads DIR] [--hold SECONDS] [--keep DIR]

1. Builds a DOOM 2 IWAD: freedoom2.wad without the 55 DOOM 1-only textures
   (Freedoom ships both games' textures in each IWAD), so the engine refuses
   them as DOOM 2 does.
2. Cuts E1M1-E4M9 out of freedoom1.wad into a PWAD and converts it with
   `lumport IN OUT LUMPORT.MAP -s`, printing its warnings: those for
   E4M6-E4M9 (no slot) and Freedoom's E1M8 (its boss ending) must be there.
3. Checks the output as data: level names, no DOOM 1-only texture, no
   Shotgun, every sidedef texture renamed by the map.
4. Runs Chocolate Doom with -warp on each of the 32 converted levels at once;
   each must load and keep running for --hold seconds. A control run of the
   unconverted E1M1 named MAP01 must stop with R_TextureNumForName, which
   shows the check can fail.
"""

import argparse
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import mapfile  # noqa: E402
import wadtools  # noqa: E402

# Chocolate Doom prints this just before it sets up the level given by -warp;
# a missing texture stops it within that setup.
LEVEL_SETUP = "ST_Init:"
MISSING = "not found"
STARTUP_LIMIT = 120  # seconds for the engine to reach LEVEL_SETUP, loaded CI


# Warnings the conversion must print: E4M6-E4M9 get no slot from the default
# map, and Freedoom's E1M8 ends as DOOM 1's does (Barons, a floor tagged 666).
EXPECTED_WARNINGS = [
    "Warning: level E1M8 --> MAP08: in DOOM 2 the floor tagged 666 does not lower"
    " when the last Baron of Hell dies",
] + [f"Warning: level E4M{n} keeps its DOOM 1 name, which DOOM 2 never loads:"
     " give it a MAPnn slot with a map-file pair" for n in range(6, 10)]


class Failed(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failed(message)


def find_engine(name):
    path = shutil.which(name) or shutil.which(name, path="/usr/games")
    check(path, f"{name} not found: install the Debian packages chocolate-doom and freedoom")
    return path


def build_doom2_iwad(iwads, doom1_only, out):
    """freedoom2.wad without the DOOM 1-only textures; checks the result."""
    kind, lumps = wadtools.read_wad(os.path.join(iwads, "freedoom2.wad"))
    before = wadtools.texture_sizes(lumps)
    check(set(doom1_only) <= set(before), "freedoom2.wad lacks some DOOM 1 textures")
    stripped = wadtools.strip_textures(lumps, doom1_only)
    after = wadtools.texture_sizes(stripped)
    check(set(after) == set(before) - set(doom1_only), "stripping lost other textures")
    wadtools.write_wad(out, kind, stripped)
    return stripped


def texture_zero(lumps):
    data = dict(lumps)["TEXTURE1"]
    return wadtools.parse_textures(data)[0][0]


def run_lumport(lumport, src, dst, mapfile_path):
    # LUMPORT_TEST_WRAPPER, as for the binary-level tests: `wine` for lumport.exe.
    wrapper = shlex.split(os.environ.get("LUMPORT_TEST_WRAPPER", ""))
    proc = subprocess.run(wrapper + [lumport, src, dst, mapfile_path, "-s"], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(proc.returncode == 0,
          f"lumport exited {proc.returncode}: {proc.stderr.decode(errors='replace')}")
    return proc.stdout


def warning_lines(stdout):
    """The warning lines of lumport's output, without their line ends."""
    return [ln for ln in stdout.decode("latin-1").split("\r\n") if ln.startswith("Warning: ")]


def static_checks(in_lumps, out_lumps, word_pairs, dir_pairs, doom1_only):
    """The converted PWAD, read back as data. Returns the DOOM 2 level names."""
    check(len(out_lumps) == len(in_lumps), "lump count changed")
    in_levels = wadtools.levels(in_lumps)
    out_levels = wadtools.levels(out_lumps)
    expect = [mapfile.lookup(dir_pairs, n) for n in in_levels]
    check(list(out_levels) == expect,
          f"level names {list(out_levels)} instead of {expect}")
    doom2 = [n for n in out_levels if wadtools.DOOM2_LEVEL.match(n)]
    check(len(doom2) == 32, f"{len(doom2)} DOOM 2 levels")

    bad = set(doom1_only)
    renamed = 0
    for (name, src), (_, dst) in zip(in_levels.items(), out_levels.items()):
        sides_in = wadtools.sidedef_textures(src["SIDEDEFS"])
        sides_out = wadtools.sidedef_textures(dst["SIDEDEFS"])
        for a, b in zip(sides_in, sides_out):
            want = tuple(mapfile.lookup(word_pairs, t) for t in a)
            check(b == want, f"{name}: sidedef {a} became {b}, not {want}")
            renamed += sum(x != y for x, y in zip(a, b))
        left = {t for side in sides_out for t in side} & bad
        check(not left, f"{name}: DOOM 1-only textures left: {sorted(left)}")
        types_in = wadtools.thing_types(src["THINGS"])
        types_out = wadtools.thing_types(dst["THINGS"])
        check(2001 not in types_out, f"{name}: a Shotgun is left")
        check(types_out.count(82) == types_in.count(82) + types_in.count(2001),
              f"{name}: Shotguns did not become Super Shotguns")
    return doom2, renamed


class EngineRun:
    """One chocolate-doom process warped to a level, output in files."""

    def __init__(self, engine, iwad, pwad, slot, workdir):
        home = os.path.join(workdir, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_DATA_HOME", None)
        self.out_path = os.path.join(workdir, "stdout")
        self.err_path = os.path.join(workdir, "stderr")
        # Line buffering: the progress lines must show while the engine runs.
        cmd = ["stdbuf", "-oL", "-eL", engine, "-iwad", iwad, "-file", pwad,
               "-warp", str(slot)]
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=err, env=env, cwd=workdir,
                                         start_new_session=True)
        self.started = time.monotonic()
        self.setup_seen = None
        self.result = None  # ("ok" | "exit" | "missing" | "stuck", detail)

    def output(self):
        text = ""
        for path in (self.out_path, self.err_path):
            with open(path, "rb") as f:
                text += f.read().decode("latin-1")
        return text

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()

    def poll(self, hold, now):
        """Sets self.result once the run has passed or failed."""
        text = self.output()
        if MISSING in text:
            self.stop()
            self.result = ("missing", last_lines(self.output()))
        elif self.proc.poll() is not None:
            self.result = ("exit", f"exited {self.proc.returncode}: {last_lines(text)}")
        elif self.setup_seen is None and LEVEL_SETUP in text:
            self.setup_seen = now
        elif self.setup_seen is not None and now - self.setup_seen >= hold:
            self.stop()
            text = self.output()  # what it printed up to the end counts too
            self.result = (("missing", last_lines(text)) if MISSING in text
                           else ("ok", f"ran {now - self.setup_seen:.1f} s on the level"))
        elif self.setup_seen is None and now - self.started > STARTUP_LIMIT:
            self.stop()
            self.result = ("stuck", f"no '{LEVEL_SETUP}' in {STARTUP_LIMIT} s")


def last_lines(text, n=3):
    lines = [ln for ln in text.replace("\r", "\n").split("\n") if ln.strip()]
    return " | ".join(lines[-n:])


def run_engines(runs, hold):
    try:
        while any(r.result is None for r in runs.values()):
            time.sleep(0.1)
            now = time.monotonic()
            for r in runs.values():
                if r.result is None:
                    r.poll(hold, now)
    finally:
        for r in runs.values():
            r.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lumport", required=True)
    ap.add_argument("--source", required=True, help="repository root")
    ap.add_argument("--engine", default="chocolate-doom")
    ap.add_argument("--iwads", default="/usr/share/games/doom")
    ap.add_argument("--hold", type=float, default=3.0,
                    help="seconds each level must keep running after set-up")
    ap.add_argument("--keep", help="write the WADs and engine logs here and keep them")
    args = ap.parse_args()

    t0 = time.monotonic()
    engine = find_engine(args.engine)
    for iwad in ("freedoom1.wad", "freedoom2.wad"):
        check(os.path.exists(os.path.join(args.iwads, iwad)),
              f"{iwad} not in {args.iwads}: install the Debian package freedoom")
    data = os.path.join(args.source, "tests", "data")
    d1 = wadtools.read_tsv_sizes(os.path.join(data, "doom1-textures.tsv"))
    d2 = wadtools.read_tsv_sizes(os.path.join(data, "doom2-textures.tsv"))
    doom1_only = sorted(set(d1) - set(d2))
    map_path = os.path.join(args.source, "LUMPORT.MAP")
    with open(map_path, "rb") as f:
        word_pairs, dir_pairs = mapfile.tables(mapfile.parse(f.read()))

    work = args.keep or tempfile.mkdtemp(prefix="lumport-engine-")
    os.makedirs(work, exist_ok=True)
    try:
        iwad = os.path.join(work, "doom2-textures.wad")
        doom2_lumps = build_doom2_iwad(args.iwads, doom1_only, iwad)

        _, fd1 = wadtools.read_wad(os.path.join(args.iwads, "freedoom1.wad"))
        in_lumps = wadtools.extract_levels(fd1)
        check(len(wadtools.levels(in_lumps)) == 36, "freedoom1.wad lacks some of E1M1-E4M9")
        used = {t for lv in wadtools.levels(in_lumps).values()
                for side in wadtools.sidedef_textures(lv["SIDEDEFS"]) for t in side}
        src = os.path.join(work, "freedoom1-levels.wad")
        dst = os.path.join(work, "freedoom1-levels-doom2.wad")
        wadtools.write_wad(src, "PWAD", in_lumps)
        if os.path.exists(dst):
            os.remove(dst)
        warnings = warning_lines(run_lumport(args.lumport, src, dst, map_path))
        for line in warnings:
            print(line)
        for line in EXPECTED_WARNINGS:
            check(line in warnings, f"lumport did not print: {line}")
        _, out_lumps = wadtools.read_wad(dst)
        check(os.path.getsize(dst) == os.path.getsize(src), "output size differs")
        doom2_levels, renamed = static_checks(in_lumps, out_lumps, word_pairs, dir_pairs,
                                              doom1_only)

        # Texture 0 is never drawn; the map must keep it so, and a solid wall
        # must not become see-through (the engine would draw garbage there).
        pairs = dict(word_pairs)
        check(pairs.get(texture_zero(fd1)) == texture_zero(doom2_lumps),
              "DOOM 1's texture 0 does not map to DOOM 2's")
        holes1 = wadtools.see_through_textures(fd1)
        holes2 = wadtools.see_through_textures(doom2_lumps)
        wrong = sorted(f"{a}->{b}" for a, b in pairs.items()
                       if b in holes2 and a not in holes1)
        check(not wrong, f"solid textures mapped to see-through ones: {wrong}")

        control = os.path.join(work, "control-e1m1-as-map01.wad")
        e1m1 = wadtools.extract_levels(in_lumps, ["E1M1"])
        wadtools.write_wad(control, "PWAD", [("MAP01", e1m1[0][1])] + e1m1[1:])

        t_engine = time.monotonic()
        runs = {}
        for name in doom2_levels:
            wd = os.path.join(work, "run-" + name)
            os.makedirs(wd, exist_ok=True)
            runs[name] = EngineRun(engine, iwad, dst, int(name[3:]), wd)
        wd = os.path.join(work, "run-control")
        os.makedirs(wd, exist_ok=True)
        runs["control"] = EngineRun(engine, iwad, control, 1, wd)
        run_engines(runs, args.hold)
        engine_time = time.monotonic() - t_engine

        failed = 0
        for name, run in runs.items():
            status, detail = run.result
            if name == "control":
                ok = status in ("missing", "exit") and "R_TextureNumForName" in run.output()
                label = "control (unconverted E1M1 as MAP01) refused"
            else:
                ok = status == "ok"
                label = f"{name} loads and runs"
            failed += not ok
            print(f"{'ok  ' if ok else 'FAIL'} {label}: {detail}")
        print(f"{len(used & set(doom1_only))} of the DOOM 1-only textures in Freedoom's levels, "
              f"{renamed} sidedef textures renamed; engine runs {engine_time:.1f} s, "
              f"whole test {time.monotonic() - t0:.1f} s")
        print(f"{len(runs) - failed} passed, {failed} failed")
        return 1 if failed else 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failed as e:
        print(f"FAIL {e}")
        sys.exit(1)
