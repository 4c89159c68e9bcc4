"""Converts Freedoom's 36 DOOM 1 levels with LUMPORT.MAP and plays them as DOOM 2.

usage: engine_test.py --lumport BIN --source REPO_ROOT --manual LUMPORT.1
                      [--engine chocolate-doom] [--iwads DIR] [--hold SECONDS]
                      [--keep DIR]

1. Builds a DOOM 2 IWAD: freedoom2.wad without the 55 DOOM 1-only textures
   (Freedoom ships both games' textures in each IWAD), so the engine refuses
   them as DOOM 2 does.
2. Cuts E1M1-E4M9 out of freedoom1.wad into a PWAD and converts it with
   `lumport IN OUT LUMPORT.MAP -s`, printing its warnings: those for
   E4M6-E4M9 (no slot) and Freedoom's E1M8 (its boss ending) must be there.
3. Reads the output back with Debian's python3-omg, a reader independent of
   lumport and of these tests, and checks it as data: level names, every
   sidedef texture and sector flat as the map renames it, no DOOM 1-only
   texture, Shotguns become Super Shotguns, and every other field and lump
   as it was.
4. Runs the manual page's recipe for E4M6, which the default map leaves
   without a slot: it cuts Freedoom's E4M6 out with DeuTex and converts it.
5. Runs Chocolate Doom with -warp on each of the 32 converted levels and on
   the recipe's MAP01 at once; each must load and keep running for --hold
   seconds. A control run of the unconverted E1M1 named MAP01 must stop with
   R_TextureNumForName, which shows the check can fail.

A missing engine, Freedoom, DeuTex or python3-omg makes the test report itself
skipped (exit status 77).
"""

import argparse
import contextlib
import ctypes
import os
import re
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


try:
    import omg
    import omg.txdef
    import omg.wadio
    from omg.mapedit import Sector, Sidedef, Thing
except ImportError:
    omg = None

SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this test

# Warnings the conversion must print: E4M6-E4M9 get no slot from the default
# map, and Freedoom's E1M8 ends as DOOM 1's does (Barons, a floor tagged 666).
EXPECTED_WARNINGS = [
    "Warning: level E1M8 --> MAP08: in DOOM 2 the floor tagged 666 does not lower"
    " when the last Baron of Hell dies",
] + [f"Warning: level E4M{n} keeps its DOOM 1 name, which DOOM 2 never loads:"
     " give it a MAPnn slot with a map-file pair" for n in range(6, 10)]

# LUMPORT_TEST_WRAPPER, as for the binary-level tests: `wine` for lumport.exe.
WRAPPER = shlex.split(os.environ.get("LUMPORT_TEST_WRAPPER", ""))


class Failed(Exception):
    pass


class Skipped(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failed(message)


def find_engine(name, package="chocolate-doom"):
    path = shutil.which(name) or shutil.which(name, path="/usr/games")
    if not path:
        raise Skipped(f"{name} not found: install the Debian package {package}")
    return path


def require_tools(args):
    """Skips the test unless omg, the engine and both Freedoom IWADs are
    there; returns the engine's path."""
    if omg is None:
        raise Skipped("python3 cannot import omg: install the Debian package python3-omg "
                      "and run this with Debian's python3")
    engine = find_engine(args.engine)
    require_iwads(args.iwads)
    return engine


def require_iwads(iwads):
    """Skips the test unless both Freedoom IWADs are in the folder iwads."""
    for iwad in ("freedoom1.wad", "freedoom2.wad"):
        if not os.path.exists(os.path.join(iwads, iwad)):
            raise Skipped(f"{iwad} not in {iwads}: install the Debian package freedoom")


def arguments(kept, engine=True, hold=None):
    """The options every engine test takes: the binary, the source tree, the
    engine if it names one, the IWADs' folder, the seconds each run must keep
    running if it holds runs, and --keep; kept says what --keep keeps.
    A test adds its own options to the parser this returns."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--lumport", required=True)
    ap.add_argument("--source", required=True, help="repository root")
    if engine:
        ap.add_argument("--engine", default="chocolate-doom")
    ap.add_argument("--iwads", default="/usr/share/games/doom")
    if hold is not None:
        ap.add_argument("--hold", type=float, default=hold,
                        help="seconds each level must keep running after set-up")
    ap.add_argument("--keep", help=f"write the {kept} here and keep them")
    return ap


@contextlib.contextmanager
def work_dir(args, prefix):
    """The test's work directory: --keep's, kept afterwards, or a new
    temporary one, removed afterwards."""
    work = args.keep or tempfile.mkdtemp(prefix=prefix)
    os.makedirs(work, exist_ok=True)
    try:
        yield work
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


class Tally:
    """A table test's verdicts: each printed, ok or FAIL, with its label, and counted for finish()."""

    def __init__(self):
        self.failed = 0
        self.total = 0

    def __call__(self, ok, label):
        self.total += 1
        self.failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {label}")


def finish(failed, total, t0, engine_seconds, head=""):
    """Prints the closing lines (the times, after head, and the count) and
    returns the test's status."""
    print(f"{head}engine runs {engine_seconds:.1f} s, whole test {time.monotonic() - t0:.1f} s")
    print(f"{total - failed} passed, {failed} failed")
    return 1 if failed else 0


def doom1_only_textures(source):
    """The wall textures DOOM 1 has and DOOM 2 lacks, from tests/data."""
    data = os.path.join(source, "tests", "data")
    d1 = wadtools.read_tsv_sizes(os.path.join(data, "doom1-textures.tsv"))
    d2 = wadtools.read_tsv_sizes(os.path.join(data, "doom2-textures.tsv"))
    return sorted(set(d1) - set(d2))


def run_test(main):
    """Runs a test's main as a CTest test: its status, 1 on a failed check,
    SKIPPED when something it needs is missing."""
    try:
        sys.exit(main())
    except Failed as e:
        print(f"FAIL {e}")
        sys.exit(1)
    except Skipped as e:
        print(f"skipped: {e}")
        sys.exit(SKIPPED)


def textures(wad):
    """omg's texture definitions of a WAD, in TEXTURE1-then-TEXTURE2 order."""
    return omg.txdef.Textures(wad.txdefs)


def build_doom2_iwad(iwads, doom1_only, out):
    """freedoom2.wad without the DOOM 1-only textures; checks the result."""
    kind, lumps = wadtools.read_wad(os.path.join(iwads, "freedoom2.wad"))
    wadtools.write_wad(out, kind, wadtools.strip_textures(lumps, doom1_only))
    before = set(textures(omg.WAD(os.path.join(iwads, "freedoom2.wad"))))
    check(set(doom1_only) <= before, "freedoom2.wad lacks some DOOM 1 textures")
    stripped = omg.WAD(out)
    check(set(textures(stripped)) == before - set(doom1_only), "stripping lost other textures")
    return stripped


def see_through(wad, names):
    """Those of names whose texture has pixels that no patch covers: the
    engine draws them see-through."""
    defs = textures(wad)
    out = set()
    for name in names:
        tex = defs[name]
        covered = set()
        for p in tex.patches:
            patch = wad.patches.get(p.name) or wad.graphics[p.name]
            width, height = patch.dimensions
            for i, pixel in enumerate(patch.to_pixels()):
                x, y = p.x + i % width, p.y + i // width
                if pixel is not None and 0 <= x < tex.width and 0 <= y < tex.height:
                    covered.add((x, y))
        if len(covered) < tex.width * tex.height:
            out.add(name)
    return out


def run_lumport(lumport, src, dst, mapfile_path):
    proc = subprocess.run(WRAPPER + [lumport, src, dst, mapfile_path, "-s"], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(proc.returncode == 0,
          f"lumport exited {proc.returncode}: {proc.stderr.decode(errors='replace')}")
    return proc.stdout


def warning_lines(stdout):
    """The warning lines of lumport's output, without their line ends."""
    return [ln for ln in stdout.decode("latin-1").split("\r\n") if ln.startswith("Warning: ")]


# The fields of each record that the checks read, names first; lumport may
# change only the names (and, for things, the type).
SIDEDEF_FIELDS = ("tx_up", "tx_low", "tx_mid", "off_x", "off_y", "sector")
SECTOR_FIELDS = ("tx_floor", "tx_ceil", "z_floor", "z_ceil", "light", "type", "tag")
THING_FIELDS = ("type", "x", "y", "angle", "flags")


def records(level, lump, record_type, names):
    """A level lump's whole records, decoded by omg's record types, as tuples
    of the named fields (omg's records are slow to read field by field)."""
    data = level[lump].data
    size = ctypes.sizeof(record_type)
    out = []
    for i in range(0, len(data) - size + 1, size):
        record = record_type(bytes=data[i:i + size])
        out.append(tuple(getattr(record, n) for n in names))
    return out


def level_records(level):
    return (records(level, "SIDEDEFS", Sidedef, SIDEDEF_FIELDS),
            records(level, "SECTORS", Sector, SECTOR_FIELDS),
            records(level, "THINGS", Thing, THING_FIELDS))


def static_checks(src, dst, word_pairs, dir_pairs, doom1_only):
    """The converted PWAD, read back with omg. Returns the DOOM 2 level names
    and how many texture and flat fields were renamed."""
    entries_in = omg.wadio.WadIO(src).entries
    entries_out = omg.wadio.WadIO(dst).entries
    check(len(entries_out) == len(entries_in), "lump count changed")
    check([e.name for e in entries_out] == [mapfile.lookup(dir_pairs, e.name) for e in entries_in],
          "directory names are not the map's renames of the input's")
    in_wad, out_wad = omg.WAD(src), omg.WAD(dst)
    expect = [mapfile.lookup(dir_pairs, n) for n in in_wad.maps]
    check(list(out_wad.maps) == expect, f"level names {list(out_wad.maps)} instead of {expect}")
    doom2 = [n for n in out_wad.maps if wadtools.DOOM2_LEVEL.match(n)]
    check(len(doom2) == 32, f"{len(doom2)} DOOM 2 levels")

    first_match = {}
    for old, new in word_pairs:
        first_match.setdefault(old, new)

    def renamed(name):  # mapfile.lookup, by a dict: it runs once per field
        return first_match.get(name.upper(), name.upper())

    bad = set(doom1_only)
    count = 0
    for name, new_name in zip(in_wad.maps, out_wad.maps):
        lumps_in, lumps_out = in_wad.maps[name], out_wad.maps[new_name]
        check(list(lumps_in) == list(lumps_out), f"{name}: lumps {list(lumps_out)}")
        for lump in lumps_in:
            if lump not in ("SIDEDEFS", "SECTORS", "THINGS"):
                check(lumps_in[lump].data == lumps_out[lump].data, f"{name}: {lump} changed")
        (sides_in, sectors_in, things_in), (sides_out, sectors_out, things_out) = \
            level_records(lumps_in), level_records(lumps_out)
        check((len(sides_in), len(sectors_in), len(things_in)) ==
              (len(sides_out), len(sectors_out), len(things_out)), f"{name}: record counts changed")
        for i, (x, y) in enumerate(zip(sides_in, sides_out)):
            want = tuple(renamed(t) for t in x[:3]) + x[3:]
            check(y == want, f"{name}: sidedef {i} {x} became {y}, not {want}")
            count += sum(p != q for p, q in zip(x[:3], y[:3]))
            left = set(y[:3]) & bad
            check(not left, f"{name}: DOOM 1-only textures left: {sorted(left)}")
        for i, (x, y) in enumerate(zip(sectors_in, sectors_out)):
            want = (renamed(x[0]), renamed(x[1])) + x[2:]
            check(y == want, f"{name}: sector {i} {x} became {y}, not {want}")
            count += (x[0] != y[0]) + (x[1] != y[1])
        for i, (x, y) in enumerate(zip(things_in, things_out)):
            want = (82 if x[0] == 2001 else x[0],) + x[1:]
            check(y == want, f"{name}: thing {i} {x} became {y}, not {want}")
    return doom2, count


def manual_recipe(manual, marker):
    """The shell lines of the manual page's example that mentions marker, as
    a reader types them."""
    with open(manual, encoding="utf-8") as f:
        text = f.read()
    for block in re.findall(r"^\.EX\n(.*?)^\.EE$", text, re.S | re.M):
        if marker in block:
            return block.replace("\\(aq", "'").replace("\\-", "-").replace("\\e", "\\")
    raise Failed(f"no example with {marker} in {manual}")


def run_e4m6_recipe(args, map_path, work):
    """Freedoom's E4M6 through the manual page's recipe, in a folder of its
    own; the recipe's installed map file is the repository's here. Returns
    the output PWAD, which must hold E4M6 as MAP01 with DOOM 2 textures."""
    folder = os.path.join(work, "e4m6-recipe")
    bin_dir = os.path.join(folder, "bin")
    os.makedirs(bin_dir)
    command = os.path.join(bin_dir, "lumport")
    if WRAPPER:
        with open(command, "w") as f:
            f.write("#!/bin/sh\nexec " + shlex.join(WRAPPER + [os.path.abspath(args.lumport)]) + ' "$@"\n')
        os.chmod(command, 0o755)
    else:
        os.symlink(os.path.abspath(args.lumport), command)
    # The recipe cuts E4M6 out of Freedoom itself, with DeuTex.
    deutex = find_engine("deutex", "deutex")
    script = manual_recipe(args.manual, "e4m6.map")
    # The installed default map, under whatever prefix the page was configured with.
    installed = re.search(r"\S*/share/lumport/LUMPORT\.MAP", script)
    check(installed is not None, "the E4M6 recipe does not use the default map")
    script = script.replace(installed.group(0), os.path.abspath(map_path))
    script = script.replace("/usr/share/games/doom/freedoom1.wad",
                            os.path.abspath(os.path.join(args.iwads, "freedoom1.wad")))
    env = dict(os.environ, PATH=os.pathsep.join([bin_dir, os.path.dirname(deutex), os.environ["PATH"]]))
    proc = subprocess.run(["sh", "-ec", script], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(proc.returncode == 0, f"the E4M6 recipe exited {proc.returncode}: "
          f"{proc.stdout.decode(errors='replace')[-500:]}")
    out = os.path.join(folder, "map01.wad")
    maps = omg.WAD(out).maps
    check(list(maps) == ["MAP01"], f"the E4M6 recipe made levels {list(maps)}")
    return out


class EngineRun:
    """One engine process warped to a level, output in files. pwad is one
    file or a list loaded in order; load is how: "-file", or Chocolate
    Doom's "-merge"."""

    def __init__(self, engine, iwad, pwad, slot, workdir, load="-file"):
        home = os.path.join(workdir, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_DATA_HOME", None)
        self.out_path = os.path.join(workdir, "stdout")
        self.err_path = os.path.join(workdir, "stderr")
        # Line buffering: the progress lines must show while the engine runs.
        pwads = [pwad] if isinstance(pwad, str) else list(pwad)
        cmd = ["stdbuf", "-oL", "-eL", engine, "-iwad", iwad, load, *pwads,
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
    ap = arguments("WADs and engine logs", hold=3.0)
    ap.add_argument("--manual", required=True, help="the configured manual page, lumport.1")
    args = ap.parse_args()

    t0 = time.monotonic()
    engine = require_tools(args)
    doom1_only = doom1_only_textures(args.source)
    map_path = os.path.join(args.source, "LUMPORT.MAP")
    with open(map_path, "rb") as f:
        word_pairs, dir_pairs = mapfile.tables(mapfile.parse(f.read()))

    with work_dir(args, "lumport-engine-") as work:
        iwad = os.path.join(work, "doom2-textures.wad")
        doom2_iwad = build_doom2_iwad(args.iwads, doom1_only, iwad)

        _, fd1 = wadtools.read_wad(os.path.join(args.iwads, "freedoom1.wad"))
        in_lumps = wadtools.extract_levels(fd1)
        src = os.path.join(work, "freedoom1-levels.wad")
        dst = os.path.join(work, "freedoom1-levels-doom2.wad")
        wadtools.write_wad(src, "PWAD", in_lumps)
        levels_in = omg.WAD(src).maps
        check(len(levels_in) == 36, "freedoom1.wad lacks some of E1M1-E4M9")
        used = {t for lv in levels_in.values()
                for side in records(lv, "SIDEDEFS", Sidedef, SIDEDEF_FIELDS[:3]) for t in side}
        if os.path.exists(dst):
            os.remove(dst)
        warnings = warning_lines(run_lumport(args.lumport, src, dst, map_path))
        for line in warnings:
            print(line)
        for line in EXPECTED_WARNINGS:
            check(line in warnings, f"lumport did not print: {line}")
        check(os.path.getsize(dst) == os.path.getsize(src), "output size differs")
        doom2_levels, renamed = static_checks(src, dst, word_pairs, dir_pairs, doom1_only)

        # Texture 0 is never drawn; the map must keep it so, and a solid wall
        # must not become see-through (the engine would draw garbage there).
        doom1_iwad = omg.WAD(os.path.join(args.iwads, "freedoom1.wad"))
        pairs = dict(word_pairs)
        check(pairs.get(next(iter(textures(doom1_iwad)))) == next(iter(textures(doom2_iwad))),
              "DOOM 1's texture 0 does not map to DOOM 2's")
        holes1 = see_through(doom1_iwad, pairs)
        holes2 = see_through(doom2_iwad, set(pairs.values()))
        wrong = sorted(f"{a}->{b}" for a, b in pairs.items() if b in holes2 and a not in holes1)
        check(not wrong, f"solid textures mapped to see-through ones: {wrong}")

        recipe = run_e4m6_recipe(args, map_path, work)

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
        wd = os.path.join(work, "run-e4m6-recipe")
        os.makedirs(wd, exist_ok=True)
        runs["E4M6 recipe"] = EngineRun(engine, iwad, recipe, 1, wd)
        run_engines(runs, args.hold)
        engine_time = time.monotonic() - t_engine

        failed = 0
        for name, run in runs.items():
            status, detail = run.result
            if name == "control":
                ok = status in ("missing", "exit") and "R_TextureNumForName" in run.output()
                label = "control (unconverted E1M1 as MAP01) refused"
            elif name == "E4M6 recipe":
                ok = status == "ok"
                label = "E4M6, converted with the manual page's recipe, loads and runs as MAP01"
            else:
                ok = status == "ok"
                label = f"{name} loads and runs"
            failed += not ok
            print(f"{'ok  ' if ok else 'FAIL'} {label}: {detail}")
        return finish(failed, len(runs), t0, engine_time,
                      f"{len(used & set(doom1_only))} of the DOOM 1-only textures in Freedoom's levels, "
                      f"{renamed} texture and flat fields renamed; ")


if __name__ == "__main__":
    run_test(main)
