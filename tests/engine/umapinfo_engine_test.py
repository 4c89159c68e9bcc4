"""lumport -u's UMAPINFO lump, played in two source ports: dsda-doom and Woof.

usage: umapinfo_engine_test.py --lumport BIN --source REPO_ROOT [--iwads DIR] [--keep DIR]

Fixtures (umapinfo_fixtures.py) are converted with LUMPORT.MAP, and demo
lumps of their own are played with -timedemo -nodraw -nosound -levelstat;
levelstat.txt names each map finished, in order.

1. next and nextsecret: E1M3 and E4M2 end by secret exits (W1 124), the
   others by exits (W1 52). With -u the demos must visit, in both ports,
   E1M3 -> E1M9 -> E1M4 -> E1M8 (E1M5-E1M7 are missing, so skipped) as
   MAP03 MAP09 MAP04 MAP08, and E4M2 -> E4M9 -> E4M3 -> E4M4 -> E4M5 -> E4M6
   as MAP29 MAP36 MAP30 MAP31 MAP32 MAP33: past DOOM 2's end at MAP30 and its
   secret-only MAP31/MAP32, onto the slots -u gives E4M6 and E4M9. The
   boss level and the last level end the game there. Control: converted
   without -u, dsda-doom visits another order.
2. bossaction: on E1M8 the player telefrags the Baron; its death lowers the
   floor tagged 666 that blocks the way to a W1 exit. With -u both ports
   finish the level; so they do E4M6, on the MAP33 that -u gives it, where
   the Cyberdemon's death opens the door tagged 666 that blocks the way.
   Controls: without -u dsda-doom finishes neither, nor does
   Chocolate Doom with -u (it reads no UMAPINFO); Chocolate Doom finishes
   the same demo on the level with the floor already down, so the walk
   itself reaches the exit.
3. Woof reads the lump: its runs above, and no UMAPINFO complaint in its output.
4. Endings that end: E1M1-E1M3, E1M3 left by a secret exit, and E2M8 alone,
   left by one: with -u both ports finish MAP01 MAP02 MAP03 and MAP17 and
   nothing after, though every other slot holds a level the demo leaves at
   once (traps.wad). Control: with the secret exits put back, Woof goes on.
   E1M5 + E1M6, ending on DOOM 2's text slot MAP06: both finish MAP05 MAP06
   and nothing after. Control: with a bare intertext = clear there,
   dsda-doom goes on to MAP07.
5. The input's own UMAPINFO, naming E1M1 and E1M2: converted with and
   without -u, both ports start and play MAP01 MAP02. Control: with the
   input's lump put back untranslated, neither starts.
7. An input's own MAPINFO (Hexen's form, "next 3" on MAP01) and ZMAPINFO
   (ZDoom's, next = "MAP03"), converted: dsda-doom plays MAP01 MAP02 with
   them, but otherwise with -mapinfo and the MAPINFO; Woof plays MAP01
   MAP02 with both, as lumport's warning says.
6. E3M8 with PFUB1 and PFUB2 only: with -u both ports play past the text
   and the picture, drawing (-fastdemo), and end the demo. Control: with
   endbunny = true both stop on the missing END0.
8. The input's DEHACKED (freedoom1's own, with a quoted level name, a Text
   block and [MUSIC] renaming songs): its pars, backdrop, songs and the
   name escaped reach the lump, and both ports play it.
9. Engines that read no UMAPINFO (Chocolate Doom, Crispy Doom): E1M3's
   secret exit, which -u made an exit, leads to MAP04; in the plain
   conversion to MAP01. A demo on MAP36 (E4M9 with -u) plays in the ports
   and Crispy Doom and stops Chocolate Doom (Bad music number 68).

A missing engine, zdbsp or Freedoom makes the test report itself skipped.
"""

import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import engine_test  # noqa: E402
import umapinfo_fixtures as fx  # noqa: E402
import wadtools  # noqa: E402

check = engine_test.check
RUN_LIMIT = 60  # seconds for one demo run; each takes well under one

# (marker, special): the levels of the order fixture, in the input's order.
ORDER_LEVELS = [("E1M3", fx.W1_SECRET_EXIT), ("E1M4", fx.W1_EXIT), ("E1M8", fx.W1_EXIT),
                ("E1M9", fx.W1_EXIT), ("E4M2", fx.W1_SECRET_EXIT), ("E4M3", fx.W1_EXIT),
                ("E4M4", fx.W1_EXIT), ("E4M5", fx.W1_EXIT), ("E4M6", fx.W1_EXIT),
                ("E4M9", fx.W1_EXIT)]
# (demo name, its first slot, the maps it must finish with -u)
ORDER_DEMOS = [("episode1", 3, ["MAP03", "MAP09", "MAP04", "MAP08"]),
               ("episode4", 29, ["MAP29", "MAP36", "MAP30", "MAP31", "MAP32", "MAP33"])]


def find(name, package):
    path = shutil.which(name) or shutil.which(name, path="/usr/games")
    if not path:
        raise engine_test.Skipped(f"{name} not found: install the Debian package {package}")
    return path


def lumport(binary, src, dst, map_path, *switches):
    if os.path.exists(dst):
        os.remove(dst)
    proc = subprocess.run(engine_test.WRAPPER + [binary, src, dst, map_path, *switches],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    text = proc.stdout.decode("latin-1")
    check(proc.returncode == 0, f"lumport {' '.join(switches)} on {src} exited {proc.returncode}: {text[-400:]!r}")
    return text


class Play:
    """One engine playing one demo in a folder of its own, started at once."""

    def __init__(self, engine, iwad, pwad, demo, workdir, draw=False, extra=()):
        os.makedirs(workdir, exist_ok=True)
        self.workdir = workdir
        # Crispy Doom, Chocolate Doom's child, writes the same statistics.
        self.chocolate = any(n in os.path.basename(engine) for n in ("chocolate", "crispy"))
        env = dict(os.environ, HOME=workdir, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("XDG_DATA_HOME", None)
        env.pop("XDG_CONFIG_HOME", None)
        stats = ["-statdump", "stat.txt"] if self.chocolate else ["-levelstat"]
        play = ["-fastdemo", demo] if draw else ["-timedemo", demo, "-nodraw"]
        pwads = pwad if isinstance(pwad, list) else [pwad]
        cmd = [engine, "-iwad", iwad, "-file", *pwads, *play, "-nosound", *extra] + stats
        self.log = open(os.path.join(workdir, "output"), "wb")
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, env=env, cwd=workdir)

    def finish(self):
        """The maps finished, in order (a secret exit's 's' mark dropped)."""
        try:
            self.proc.wait(RUN_LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise engine_test.Failed(f"{self.workdir}: no end in {RUN_LIMIT} s")
        finally:
            self.log.close()
        if self.chocolate:
            path = os.path.join(self.workdir, "stat.txt")
            text = open(path, encoding="latin-1").read() if os.path.exists(path) else ""
            # A heading names the level, or where the game has both names
            # for it, both: "E1M3 / MAP03", and then the MAPnn counts.
            return [m.group(2) or m.group(1) for m in
                    re.finditer(r"^(E\dM\d|MAP\d\d)(?: / (MAP\d\d))?\s*$", text, re.M)]
        path = os.path.join(self.workdir, "levelstat.txt")
        if not os.path.exists(path):
            return []
        with open(path, encoding="latin-1") as f:
            return [ln.split()[0].rstrip("s") for ln in f if ln.strip()]

    def output(self):
        with open(os.path.join(self.workdir, "output"), "rb") as f:
            return f.read().decode("latin-1")


def main():
    ap = engine_test.arguments("WADs, demos and engine logs", engine=False)
    args = ap.parse_args()

    t0 = time.monotonic()
    dsda = find("dsda-doom", "dsda-doom")
    woof = find("woof", "woof-doom")
    chocolate = find("chocolate-doom", "chocolate-doom")
    crispy = find("crispy-doom", "crispy-doom")
    zdbsp = find("zdbsp", "zdbsp")
    engine_test.require_iwads(args.iwads)
    iwad = os.path.join(args.iwads, "freedoom2.wad")
    map_path = os.path.join(args.source, "LUMPORT.MAP")

    with engine_test.work_dir(args, "lumport-umapinfo-") as work:
        w = lambda name: os.path.join(work, name)  # noqa: E731
        _, fd1 = wadtools.read_wad(os.path.join(args.iwads, "freedoom1.wad"))
        order = []
        for marker, special in ORDER_LEVELS:
            order += fx.exit_level(fd1, marker, special)
        wadtools.write_wad(w("order.wad"), "PWAD", order)
        wadtools.write_wad(w("boss.wad"), "PWAD", fx.boss_level("E1M8", zdbsp))
        wadtools.write_wad(w("boss-open.wad"), "PWAD", fx.boss_level("MAP08", zdbsp, blocked=False))
        wadtools.write_wad(w("door.wad"), "PWAD",
                           fx.boss_level("E4M6", zdbsp, boss=fx.CYBERDEMON, door=True))

        text = lumport(args.lumport, w("order.wad"), w("order-u.wad"), map_path, "-u")
        check("writing UMAPINFO:  10 levels in 2 episodes" in text, f"no UMAPINFO line: {text[-400:]!r}")
        lumport(args.lumport, w("order.wad"), w("order-plain.wad"), map_path)
        text = lumport(args.lumport, w("boss.wad"), w("boss-u.wad"), map_path, "-U")
        warning = ("Warning: level E1M8 --> MAP08: in DOOM 2 the floor tagged 666 does not lower when"
                   " the last Baron of Hell dies; with -u, UMAPINFO source ports run it")
        check(warning in text, f"no boss warning with -u: {text[-400:]!r}")
        lumport(args.lumport, w("boss.wad"), w("boss-plain.wad"), map_path)
        text = lumport(args.lumport, w("door.wad"), w("door-u.wad"), map_path, "-u")
        check("writing...       E4M6 --> MAP33" in text, f"E4M6 took no MAP33: {text[-400:]!r}")
        # The control: E4M6 on MAP33 by a map file, without -u.
        with open(w("e4m6.map"), "w") as f:
            f.write("[level1 ]\nE4M6 MAP33\n")
        lumport(args.lumport, w("door.wad"), w("door-plain.wad"), w("e4m6.map"))
        lump = dict(wadtools.read_wad(w("boss-u.wad"))[1])["UMAPINFO"].decode("ascii")
        check("bossaction = BaronOfHell, 23, 666" in lump, f"no boss action in {lump!r}")

        # 4: endings on a secret exit, with a trap on every slot they leave free.
        wadtools.write_wad(w("short.wad"), "PWAD",
                           fx.exit_level(fd1, "E1M1", fx.W1_EXIT) + fx.exit_level(fd1, "E1M2", fx.W1_EXIT)
                           + fx.exit_level(fd1, "E1M3", fx.W1_SECRET_EXIT)
                           + fx.exit_level(fd1, "E2M8", fx.W1_SECRET_EXIT))
        text = lumport(args.lumport, w("short.wad"), w("short-u.wad"), map_path, "-u")
        check("writing LINEDEFS:  MAP03: its secret exits end the episode too" in text
              and "writing LINEDEFS:  MAP17: its secret exits end the episode too" in text,
              f"no LINEDEFS lines: {text[-400:]!r}")
        wadtools.write_wad(w("traps.wad"), "PWAD", [lump for slot in range(1, 33) if slot not in (1, 2, 3, 17)
                                                    for lump in fx.exit_level(fd1, f"MAP{slot:02d}", fx.W1_EXIT)])
        lumport(args.lumport, w("short.wad"), w("short-plain.wad"), map_path)
        # 8: the input's DEHACKED: freedoom1's own (pars with comments, BGFLATE1),
        # a Cheat block after its [PARS], a quoted name, a Text block and
        # [MUSIC] renaming songs.
        dehacked = dict(fd1)["DEHACKED"] + (b'\nCheat 0\nChange music = idmus\n'
                                             b'[STRINGS]\nHUSTR_E1M1 = The "First"\n'
                                             b'[MUSIC]\nE1M2 = e1m3\nText 4 4\ne1m1e1m9\n')
        wadtools.write_wad(w("deh.wad"), "PWAD", fx.exit_level(fd1, "E1M1", fx.W1_EXIT)
                           + fx.exit_level(fd1, "E1M2", fx.W1_EXIT) + [("DEHACKED", dehacked)])
        text = lumport(args.lumport, w("deh.wad"), w("deh-u.wad"), map_path, "-u")
        check("DEHACKED" not in text, f"a DEHACKED warning for freedoom1's own: {text[-400:]!r}")
        lump = dict(wadtools.read_wad(w("deh-u.wad"))[1])["UMAPINFO"].decode("ascii")
        for want in ('levelname = "The \\"First\\""\n', 'music = "D_IN_CIT"\n    partime = 30\n',
                     'music = "D_COUNTD"\n    partime = 120\n', 'interbackdrop = "AQF051"'):
            check(want in lump, f"no {want!r} in {lump!r}")
        wadtools.write_wad(w("short-secret.wad"), "PWAD", fx.with_secret_exits(
            wadtools.read_wad(w("short-u.wad"))[1], wadtools.read_wad(w("short.wad"))[1]))
        # An episode that ends on MAP06, a DOOM 2 text slot: the traps come
        # first, so the output's MAP05 and MAP06 win.
        wadtools.write_wad(w("e56.wad"), "PWAD", fx.exit_level(fd1, "E1M5", fx.W1_EXIT)
                           + fx.exit_level(fd1, "E1M6", fx.W1_EXIT))
        lumport(args.lumport, w("e56.wad"), w("e56-u.wad"), map_path, "-u")
        lumps = wadtools.read_wad(w("e56-u.wad"))[1]
        lump = dict(lumps)["UMAPINFO"]
        start = lump.index(b"    intertext = ", lump.index(b"MAP MAP06"))
        bare = lump[:start] + b"    intertext = clear\n" + lump[lump.index(b"\n", start) + 1:]
        wadtools.write_wad(w("e56-clear.wad"), "PWAD", [(n, bare if n == "UMAPINFO" else d) for n, d in lumps])
        # 5: the input's own UMAPINFO.
        own = b'MAP E1M1\n{\n    levelname = "One"\n    next = "E1M2"\n}\nMAP E1M2\n{\n    endpic = "CREDIT"\n}\n'
        wadtools.write_wad(w("own.wad"), "PWAD", fx.exit_level(fd1, "E1M1", fx.W1_EXIT)
                           + fx.exit_level(fd1, "E1M2", fx.W1_EXIT) + [("UMAPINFO", own)])
        lumport(args.lumport, w("own.wad"), w("own-u.wad"), map_path, "-u")
        text = lumport(args.lumport, w("own.wad"), w("own-plain.wad"), map_path)
        check("writing UMAPINFO:  " in text, f"no translation line: {text[-400:]!r}")
        wadtools.write_wad(w("own-kept.wad"), "PWAD", [(n, own if n == "UMAPINFO" else d)
                                                       for n, d in wadtools.read_wad(w("own-plain.wad"))[1]])
        # 6: a partial bunny set.
        credit = dict(wadtools.read_wad(iwad)[1])["CREDIT"]
        wadtools.write_wad(w("bunny.wad"), "PWAD", fx.exit_level(fd1, "E3M8", fx.W1_EXIT)
                           + [("PFUB1", credit), ("PFUB2", credit)])
        lumport(args.lumport, w("bunny.wad"), w("bunny-u.wad"), map_path, "-u")
        lumps = wadtools.read_wad(w("bunny-u.wad"))[1]
        check(b'endpic = "CREDIT"' in dict(lumps)["UMAPINFO"], "E3M8 does not end on CREDIT")
        wadtools.write_wad(w("bunny-forced.wad"), "PWAD", [
            (n, d.replace(b'endpic = "CREDIT"', b"endbunny = true") if n == "UMAPINFO" else d)
            for n, d in lumps])

        # 7: MAPINFO and ZMAPINFO, which lumport does not translate.
        for name, lump, text in (("mapinfo", "MAPINFO", b'map 1 "One"\nnext 3\n'),
                                 ("zmapinfo", "ZMAPINFO", b'map MAP01 "One"\n{\n    next = "MAP03"\n}\n')):
            wadtools.write_wad(w(name + ".wad"), "PWAD", fx.exit_level(fd1, "E1M1", fx.W1_EXIT) + [(lump, text)])
            lumport(args.lumport, w(name + ".wad"), w(name + "-plain.wad"), map_path)
        wadtools.write_wad(w("traps-one.wad"), "PWAD", [lump for slot in range(2, 33)
                                                        for lump in fx.exit_level(fd1, f"MAP{slot:02d}", fx.W1_EXIT)])

        per_level = fx.walk(1) + fx.press_use(6)
        for name, slot, cycles in (("short", 1, 6), ("boss17", 17, 4), ("own", 1, 4), ("two", 1, 2), ("e56", 5, 4),
                                   ("short3", 3, 2)):
            with open(w(name + ".lmp"), "wb") as f:
                f.write(fx.demo(1, slot, per_level * cycles))
        # Past the text (use skips it), then long enough for the bunny
        # scroll to reach END0 (F_BunnyScroll, after 1130 tics).
        with open(w("bunny.lmp"), "wb") as f:
            f.write(fx.demo(1, 26, fx.walk(2) + fx.press_use(3) + fx.wait(45)))
        for name, slot, maps in ORDER_DEMOS:
            with open(w(name + ".lmp"), "wb") as f:
                f.write(fx.demo(1, slot, per_level * (len(maps) + 1)))
        with open(w("boss.lmp"), "wb") as f:
            f.write(fx.demo(1, 8, fx.walk(10)))
        with open(w("door.lmp"), "wb") as f:
            f.write(fx.demo(1, 33, fx.walk(10)))
        with open(w("stand36.lmp"), "wb") as f:
            f.write(fx.demo(1, 36, fx.wait(1)))

        # (label, engine, pwad, demo, the maps it must finish, or None: not
        # these; or a text its output must hold, and draw)
        cases = []
        short = [w("short-u.wad"), w("traps.wad")]
        for engine in (dsda, woof):
            cases += [("E1M3's secret exit ends episode 1 with -u", engine, short, "short",
                       ["MAP01", "MAP02", "MAP03"]),
                      ("E1M6 on MAP06 ends episode 1 with -u", engine, [w("traps.wad"), w("e56-u.wad")],
                       "e56", ["MAP05", "MAP06"]),
                      ("E2M8's secret exit ends episode 2 with -u", engine, short, "boss17", ["MAP17"]),
                      ("its own UMAPINFO, translated, with -u", engine, "own-u.wad", "own", ["MAP01", "MAP02"]),
                      ("its own UMAPINFO, translated, without -u", engine, "own-plain.wad", "own",
                       ["MAP01", "MAP02"]),
                      ("its own UMAPINFO kept as it was (control)", engine, "own-kept.wad", "own",
                       "Invalid map name"),
                      ("E3M8 with PFUB1 and PFUB2 only, with -u", engine, "bunny-u.wad", "bunny", ["MAP26"], True),
                      ("E3M8 with endbunny = true and no END0 (control)", engine, "bunny-forced.wad", "bunny",
                       "END0 not found", True)]
            for name, _, maps in ORDER_DEMOS:
                cases.append((f"{name} with -u", engine, "order-u.wad", name, maps))
            cases.append(("E1M8's boss action with -u", engine, "boss-u.wad", "boss", ["MAP08"]))
            cases.append(("E4M6's boss action on MAP33 with -u", engine, "door-u.wad", "door", ["MAP33"]))
            cases.append(("its DEHACKED: pars, backdrop, songs and a quoted name, with -u", engine,
                          "deh-u.wad", "two", ["MAP01", "MAP02"]))
            cases.append(("E4M9 on MAP36 with -u", engine, "order-u.wad", "stand36", []))
        # Engines that read no UMAPINFO: the secret exits -u made exits lead
        # on to the next slot, where the plain conversion's lead to MAP01;
        # MAP36 stops Chocolate Doom (its music number is past DOOM 2's).
        for engine in (chocolate, crispy):
            cases += [("E1M3's secret exit made an exit by -u", engine, [w("traps.wad"), w("short-u.wad")],
                       "short3", ["MAP03", "MAP04"]),
                      ("E1M3's secret exit, the plain conversion", engine,
                       [w("traps.wad"), w("short-plain.wad")], "short3", ["MAP03", "MAP01"])]
        cases += [("E4M9 on MAP36 with -u", crispy, "order-u.wad", "stand36", []),
                  ("E4M9 on MAP36 with -u", chocolate, "order-u.wad", "stand36", "Bad music number 68")]
        mapinfo = [w("mapinfo-plain.wad"), w("traps-one.wad")]
        zmapinfo = [w("zmapinfo-plain.wad"), w("traps-one.wad")]
        cases += [("its own MAPINFO, not read", dsda, mapinfo, "two", ["MAP01", "MAP02"]),
                  ("its own MAPINFO, read with -mapinfo", dsda, mapinfo, "two", "not two", False,
                   ["-mapinfo"]),
                  ("its own ZMAPINFO with -mapinfo, not read", dsda, zmapinfo, "two", ["MAP01", "MAP02"],
                   False, ["-mapinfo"]),
                  ("its own MAPINFO, not read", woof, mapinfo, "two", ["MAP01", "MAP02"]),
                  ("its own ZMAPINFO, not read", woof, zmapinfo, "two", ["MAP01", "MAP02"])]
        cases += [("E1M6 on MAP06 with a bare intertext = clear (control)", dsda,
                   [w("traps.wad"), w("e56-clear.wad")], "e56", None),
                  ("E1M3's secret exits put back (control)", woof,
                   [w("short-secret.wad"), w("traps.wad")], "short", None),
                  (f"{ORDER_DEMOS[0][0]} without -u (control)", dsda, "order-plain.wad",
                   ORDER_DEMOS[0][0], None),
                  ("E1M8's boss action without -u (control)", dsda, "boss-plain.wad", "boss", []),
                  ("E4M6 on MAP33 by a map file, without -u (control)", dsda, "door-plain.wad",
                   "door", []),
                  ("E1M8's boss action with -u, no UMAPINFO port (control)", chocolate,
                   "boss-u.wad", "boss", []),
                  ("E1M8 with the floor already down (control)", chocolate, "boss-open.wad",
                   "boss", ["MAP08"])]
        t_engine = time.monotonic()
        cases = [c + (False, ())[len(c) - 5:] for c in cases]
        plays = [Play(engine, iwad, pwad if isinstance(pwad, list) else w(pwad), w(demo + ".lmp"),
                      w(f"run-{i}"), draw, extra)
                 for i, (_, engine, pwad, demo, _, draw, extra) in enumerate(cases)]
        failed = 0
        for (label, engine, _, demo, want, _, _), play in zip(cases, plays):
            got = play.finish()
            if want == "not two":
                # Read: the engine goes elsewhere.
                ok = got != ["MAP01", "MAP02"]
                failed += not ok
                print(f"{'ok  ' if ok else 'FAIL'} {os.path.basename(engine)}: {label}: finished "
                      f"{' '.join(got) or 'nothing'}, not MAP01 MAP02")
                continue
            if isinstance(want, str):
                # A control that must stop the engine with this message.
                ok = want in play.output()
                got = [engine_test.last_lines(play.output(), 1)]
                failed += not ok
                print(f"{'ok  ' if ok else 'FAIL'} {os.path.basename(engine)}: {label}: {' '.join(got)}")
                continue
            if want is None:
                ok = got != {"short": ["MAP01", "MAP02", "MAP03"],
                             "e56": ["MAP05", "MAP06"]}.get(demo, ORDER_DEMOS[0][2])
            else:
                ok = got == want
            # Every run plays its demo to the end: a control that crashed
            # would show nothing.
            if "timed " not in play.output().lower():
                ok = False
                got = [engine_test.last_lines(play.output())]
            elif engine == woof and "UMAPINFO" in play.output():
                ok = False
                got = [ln for ln in play.output().split("\n") if "UMAPINFO" in ln]
            failed += not ok
            print(f"{'ok  ' if ok else 'FAIL'} {os.path.basename(engine)}: {label}: finished "
                  f"{' '.join(got) or 'nothing'}" + ("" if ok or want is None else f", not {' '.join(want) or 'nothing'}"))
        return engine_test.finish(failed, len(cases), t0, time.monotonic() - t_engine)


if __name__ == "__main__":
    engine_test.run_test(main)
