"""-a: the output carries DOOM 1's art and music, and plays as DOOM 1 drew it.

usage: art_engine_test.py --lumport BIN --source REPO_ROOT [--iwads DIR] [--keep DIR]

1. Builds a DOOM 2 IWAD of the shape of id's doom2.wad: freedoom2.wad
   without the 55 DOOM 1-only textures and the patch lumps only they use,
   with FLAT14 and NUKAGE2 drawn otherwise and CREDIT and INTERPIC screens
   of its own.
2. Cuts E1M1-E4M9 out of freedoom1.wad and converts them with
   `-t` that IWAD `-a freedoom1.wad -u`; a control without `-a`.
3. Frames: one short demo (a full turn in place, then 70 tics forward) on
   a level of each episode (E1M4, E2M5, E3M3, E4M1, E4M6 on -u's MAP33),
   played in dsda-doom with -timedemo and -viddump on DOOM 1 (freedoom1.wad)
   and on the conversion: every frame must be the same, pixel for pixel.
   The control's E1M4 must differ (its renamed textures), which shows the
   comparison can fail, and so must the -a output with its carried flats
   (FLAT14, NUKAGE1-NUKAGE3) taken out.
   Episode 1's end picture (the last frame, after E1M8's exit and a short
   DEHACKED text) and episode 4's tally are DOOM 1's too (CREDIT, INTERPIC,
   carried under new names); without -a they differ.
4. What no lump carries: Freedoom's E1M1 with every two-sided line an exit,
   E1M2, and a "you are here" picture (WIURH0) made a solid square,
   converted the same way; a demo walks into an exit, waits on the tally,
   presses use (the counts end), use again (the tally ends) and waits.
   Every frame of the tally is DOOM 1's (WIMAP0, the level-name picture,
   the par). Then DOOM 1 shows "Entering" on its map with "you are here"
   for the rest of the demo (4 s at most); the DOOM 2 game shows "Entering"
   only for the 10 tics of its last stage, and no "you are here".
5. Music: the lump each level's slot plays must hold DOOM 1's song for that
   level: by -u's music key, 36 of 36, and by the slot's DOOM 2 name, as a
   vanilla engine plays it, 32 of 32.
   Woof starts D_DM2INT on episode 4's tally and D_READ_M on the text
   screen, which hold DOOM 1's D_INTER and D_VICTOR.
6. Chocolate Doom (-file and -merge), Crispy Doom and Woof play the
   conversion: Woof the E1M4 demo to its end, Chocolate Doom (which stops
   headless once the demo ends, printing nothing) to the save game command
   at its last tic, a save of MAP04; Crispy Doom, which takes no save from
   a demo, warped to MAP04 and kept running there for a few seconds.

The engines run at once. A missing engine or Freedoom makes the test report
itself skipped (exit status 77).
"""

import os
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import engine_test  # noqa: E402
import umapinfo_fixtures as fx  # noqa: E402
import wadtools  # noqa: E402
from engine_test import check  # noqa: E402

WIDTH, HEIGHT = 640, 480
FRAME = WIDTH * HEIGHT * 3  # dsda-doom's capture: 24-bit pixels
# dsda-doom pipes each frame to cap_videocommand; a file is all the test needs.
CAPTURE = """cap_soundcommand "cat > /dev/null"
cap_videocommand "cat > %f"
cap_muxcommand "true"
cap_remove_tempfiles 0
cap_wipescreen 0
cap_fps 35
screen_resolution "640x480"
"""
# Flats the test IWAD draws otherwise: E1M4's first floor, and one flat of
# the NUKAGE1-NUKAGE3 cycle, which then travels whole.
OTHER_FLATS = ("FLAT14", "NUKAGE2")
DOOM2_SCREENS = {"CREDIT": 200, "INTERPIC": 112}  # name: its colour in the test IWAD
# The input whose episode 1 ends and whose episode 4 tally is shown: Freedoom's
# E1M1 with every two-sided line an exit as E1M8 and as E4M1, and a short
# episode 1 text, which the conversion's UMAPINFO takes too.
ENDS_DEHACKED = b"Patch File for DeHackEd v3.0\n\n[STRINGS]\nE1TEXT = The end.\n"
# (DOOM 1 level, its slot in the conversion)
CASES = [("E1M4", 4), ("E2M5", 14), ("E3M3", 21), ("E4M1", 28), ("E4M6", 33)]
RUN_LIMIT = 120
DEMO_LUMP = "LPDEMO"
HOLD = 2.0  # seconds Crispy Doom must keep running on the level
SAVE_TIC = bytes([0, 0, 0, 0x82])  # the "save game" command, slot 0
# Words no run that works may print.
BAD = ("Missing patch", "not found", "not valid", "Signal", "crashed", "Error")
# S_Start's table for episode 4 (spmus); episodes 1-3 play D_ExMy.
E4_MUSIC = ["D_E3M4", "D_E3M2", "D_E3M3", "D_E1M5", "D_E2M7", "D_E2M4", "D_E2M6", "D_E2M5",
            "D_E1M9"]
DOOM2_MUSIC = ["D_RUNNIN", "D_STALKS", "D_COUNTD", "D_BETWEE", "D_DOOM", "D_THE_DA", "D_SHAWN",
               "D_DDTBLU", "D_IN_CIT", "D_DEAD", "D_STLKS2", "D_THEDA2", "D_DOOM2", "D_DDTBL2",
               "D_RUNNI2", "D_DEAD2", "D_STLKS3", "D_ROMERO", "D_SHAWN2", "D_MESSAG", "D_COUNT2",
               "D_DDTBL3", "D_AMPIE", "D_THEDA3", "D_ADRIAN", "D_MESSG2", "D_ROMER2", "D_TENSE",
               "D_SHAWN3", "D_OPENIN", "D_EVIL", "D_ULTIMA"]


def demo(episode, map_number):
    """A v1.9 demo: 32 tics turning (a whole turn), then 70 tics forward."""
    header = bytes([109, 2, episode, map_number, 0, 0, 0, 0, 0, 1, 0, 0, 0])
    turn = bytes([0, 0, 8, 0]) * 32
    walk = bytes([50, 0, 0, 0]) * 70
    return header + turn + walk + b"\x80"


def doom2_shaped_iwad(iwads, doom1_only, out):
    """freedoom2.wad without the DOOM 1-only textures and the patch lumps
    that only they use, and with the flats of OTHER_FLATS drawn otherwise
    (their bytes inverted), as a DOOM 2 IWAD whose flats are not DOOM 1's,
    and CREDIT and INTERPIC screens of one colour: id's doom2.wad has its
    own under those names (freedoom2.wad has freedoom1.wad's)."""
    kind, lumps = wadtools.read_wad(os.path.join(iwads, "freedoom2.wad"))
    by_name = dict(lumps)
    pnames_data = by_name["PNAMES"]
    count = struct.unpack_from("<i", pnames_data, 0)[0]
    pnames = [wadtools.lump_name(pnames_data[4 + 8 * i:12 + 8 * i]).upper() for i in range(count)]
    drop = set(doom1_only)
    used_by = {True: set(), False: set()}
    for lump in ("TEXTURE1", "TEXTURE2"):
        if lump not in by_name:
            continue
        for name, _, _, raw in wadtools.parse_textures(by_name[lump]):
            patches = struct.unpack_from("<h", raw, 20)[0]
            for k in range(patches):
                number = struct.unpack_from("<h", raw, 22 + 10 * k + 4)[0]
                used_by[name in drop].add(pnames[number])
    only = used_by[True] - used_by[False]
    kept = [(n, bytes(255 - b for b in d) if n.upper() in OTHER_FLATS
             else full_picture(DOOM2_SCREENS[n.upper()]) if n.upper() in DOOM2_SCREENS else d)
            for n, d in wadtools.strip_textures(lumps, drop) if n.upper() not in only]
    wadtools.write_wad(out, kind, kept)
    return len(only)


class Engine:
    """One engine run in a folder of its own, started at once."""

    def __init__(self, engine, iwad, pwads, demo_path, workdir, extra=(), sound=False):
        os.makedirs(workdir, exist_ok=True)
        self.workdir = workdir
        env = dict(os.environ, HOME=workdir, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_DATA_HOME", None)
        cmd = [engine, "-iwad", iwad, *pwads, "-timedemo", demo_path,
               *([] if sound else ["-nosound"]), *extra]
        self.log = open(os.path.join(workdir, "output"), "wb")
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, env=env, cwd=workdir)

    def wait(self):
        try:
            self.proc.wait(RUN_LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        with open(os.path.join(self.workdir, "output"), "rb") as f:
            return self.proc.returncode, f.read().decode("latin-1")


def dsda(engine, iwad, pwads, demo_bytes, workdir, last_only=False):
    """dsda-doom capturing every frame of a demo into workdir/frames, or
    (last_only) its last frame only."""
    os.makedirs(workdir, exist_ok=True)
    with open(os.path.join(workdir, "capture.cfg"), "w") as f:
        f.write(CAPTURE.replace("cat >", f"tail -c {FRAME} >") if last_only else CAPTURE)
    lmp = os.path.join(workdir, "demo.lmp")
    with open(lmp, "wb") as f:
        f.write(demo_bytes)
    return Engine(engine, iwad, pwads, lmp, workdir,
                  ["-config", "capture.cfg", "-viddump", os.path.join(workdir, "frames")])


# The intermission demo: into an exit, the tally, use, then what follows.
EXIT_WALK, TALLY_WAIT, AFTER_USE = 1, 2, 3  # seconds


def intermission_demo():
    """The demo, and the tic of the use that ends the tally: a first use
    ends its counting, the second the tally."""
    use = [bytes([0, 0, 0, fx.BT_USE])]
    tics = fx.walk(EXIT_WALK) + fx.wait(TALLY_WAIT) + use + fx.wait(1) + use
    return fx.demo(1, 1, tics + fx.wait(AFTER_USE)), len(tics)


def end_demo(slot):
    """Into E1M8's exit, two uses through DOOM 1's tally, "The end." typed
    (3 tics a letter, 250 more), then the end picture."""
    use = [bytes([0, 0, 0, fx.BT_USE])]
    return fx.demo(1, slot, fx.walk(1) + fx.wait(0.5) + use + fx.wait(0.3) + use + fx.wait(9))


def full_picture(color):
    """A 320x200 screen of one colour (posts of at most 128 pixels)."""
    column = (bytes([0, 128, 0]) + bytes([color]) * 128 + b"\0"
              + bytes([128, 72, 0]) + bytes([color]) * 72 + b"\0\xff")
    offsets = b"".join(struct.pack("<i", 8 + 4 * 320 + x * len(column)) for x in range(320))
    return struct.pack("<hhhh", 320, 200, 0, 0) + offsets + column * 320


def solid_picture(size=32, color=176):
    """A square patch of one colour: the "you are here" arrow made visible."""
    column = bytes([0, size, 0]) + bytes([color]) * size + bytes([0, 0xFF])
    offsets = b"".join(struct.pack("<i", 8 + 4 * size + x * len(column)) for x in range(size))
    return struct.pack("<hhhh", size, size, 0, 0) + offsets + column * size


def frame_at(workdir, number):
    """Frame number of a capture, or b"" past its end."""
    with open(os.path.join(workdir, "frames"), "rb") as f:
        f.seek(number * FRAME)
        data = f.read(FRAME)
    return data if len(data) == FRAME else b""


def pixels_differing(x, y):
    return sum(x[i:i + 3] != y[i:i + 3] for i in range(0, FRAME, 3))


def frames(workdir):
    path = os.path.join(workdir, "frames")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        data = f.read()
    return [data[at:at + FRAME] for at in range(0, len(data) - FRAME + 1, FRAME)]


def differing_pixels(a, b):
    """The most pixels any frame differs by, and the frames compared."""
    worst = 0
    for x, y in zip(a, b):
        if x != y:
            worst = max(worst, sum(x[i:i + 3] != y[i:i + 3] for i in range(0, FRAME, 3)))
    return worst


def umapinfo_music(text):
    """Each MAP entry's music key, by slot."""
    out = {}
    slot = None
    for line in text.split("\n"):
        line = line.strip()
        if line.upper().startswith("MAP MAP"):
            slot = int(line[7:])
        elif line.startswith("music") and slot is not None:
            out[slot] = line.split("=", 1)[1].strip().strip('"').upper()
    return out


def doom1_song(level):
    episode, map_number = int(level[1]), int(level[3])
    return E4_MUSIC[map_number - 1] if episode == 4 else f"D_E{episode}M{map_number}"


def main():
    ap = engine_test.arguments("WADs, frames and engine logs", engine=False)
    args = ap.parse_args()
    t0 = time.monotonic()
    engine_test.require_iwads(args.iwads)
    dsda_doom = engine_test.find_engine("dsda-doom", "dsda-doom")
    others = [("Chocolate Doom -file", engine_test.find_engine("chocolate-doom"), "-file"),
              ("Chocolate Doom -merge", engine_test.find_engine("chocolate-doom"), "-merge"),
              ("Crispy Doom", engine_test.find_engine("crispy-doom", "crispy-doom"), "-file"),
              ("Woof", engine_test.find_engine("woof", "woof-doom"), "-file")]
    doom1_only = engine_test.doom1_only_textures(args.source)
    fd1 = os.path.join(args.iwads, "freedoom1.wad")
    map_path = os.path.join(args.source, "LUMPORT.MAP")
    verdict = engine_test.Tally()

    with engine_test.work_dir(args, "lumport-art-") as work:
        iwad = os.path.join(work, "doom2-shaped.wad")
        patches_gone = doom2_shaped_iwad(args.iwads, doom1_only, iwad)
        _, fd1_lumps = wadtools.read_wad(fd1)
        src = os.path.join(work, "levels.wad")
        wadtools.write_wad(src, "PWAD", wadtools.extract_levels(fd1_lumps))
        out = os.path.join(work, "levels-art.wad")
        plain = os.path.join(work, "levels-plain.wad")
        exits = os.path.join(work, "exit.wad")
        wadtools.write_wad(exits, "PWAD", fx.exit_level(fd1_lumps, "E1M1", fx.W1_EXIT)
                           + wadtools.extract_levels(fd1_lumps, ["E1M2"])
                           + [("WIURH0", solid_picture())])
        exits_art = os.path.join(work, "exit-art.wad")
        ends = os.path.join(work, "ends.wad")
        wadtools.write_wad(ends, "PWAD", fx.exit_level(fd1_lumps, "E1M8", fx.W1_EXIT)
                           + fx.exit_level(fd1_lumps, "E4M1", fx.W1_EXIT)
                           + [("DEHACKED", ENDS_DEHACKED)])
        ends_art = os.path.join(work, "ends-art.wad")
        ends_plain = os.path.join(work, "ends-plain.wad")
        for src_, dst, switches in ((src, out, ["-a", fd1]), (src, plain, []),
                                    (exits, exits_art, ["-a", fd1]),
                                    (ends, ends_art, ["-a", fd1]), (ends, ends_plain, [])):
            if os.path.exists(dst):
                os.remove(dst)
            proc = subprocess.run(
                engine_test.WRAPPER + [args.lumport, src_, dst, map_path, "-t", iwad, "-u",
                                       *switches],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            text = proc.stdout.decode("latin-1")
            check(proc.returncode == 0, f"lumport {switches} exited {proc.returncode}: {text[-600:]}")
            if switches and src_ == src:
                for line in text.split("\r\n"):
                    if line.startswith("carrying"):
                        print(line)

        # The flat control: the -a output without the flats it carries.
        _, out_lumps = wadtools.read_wad(out)
        names = [n.upper() for n, _ in out_lumps]
        start = len(names) - 1 - names[::-1].index("FF_START")
        end = names.index("F_END", start)
        carried_flats = names[start + 1:end]
        verdict("NUKAGE1" in carried_flats and "NUKAGE3" in carried_flats
                and "FLAT14" in carried_flats,
                f"-a carries {len(carried_flats)} flats between FF_START and F_END: "
                + " ".join(carried_flats))
        no_flats = os.path.join(work, "levels-art-no-flats.wad")
        wadtools.write_wad(no_flats, "PWAD", out_lumps[:start] + out_lumps[end + 1:])

        t_engine = time.monotonic()
        runs = {}
        for level, slot in CASES:
            episode, map_number = int(level[1]), int(level[3])
            runs[(level, "doom1")] = dsda(dsda_doom, fd1, [], demo(episode, map_number),
                                          os.path.join(work, f"{level}-doom1"))
            runs[(level, "art")] = dsda(dsda_doom, iwad, ["-file", out], demo(1, slot),
                                        os.path.join(work, f"{level}-art"))
        exit_demo, use_tic = intermission_demo()
        runs[("exit", "doom1")] = dsda(dsda_doom, fd1, ["-file", exits], exit_demo,
                                       os.path.join(work, "exit-doom1"))
        runs[("exit", "art")] = dsda(dsda_doom, iwad, ["-file", exits_art], exit_demo,
                                     os.path.join(work, "exit-art"))
        runs[("E1M4", "plain")] = dsda(dsda_doom, iwad, ["-file", plain], demo(1, 4),
                                       os.path.join(work, "E1M4-plain"))
        # Episode 1's end picture (the last frame), episode 4's tally; a
        # control of each without -a shows the DOOM 2 IWAD's own screen.
        runs[("end", "doom1")] = dsda(dsda_doom, fd1, ["-file", ends], end_demo(8),
                                      os.path.join(work, "end-doom1"), last_only=True)
        tally4 = fx.demo(4, 1, fx.walk(1) + fx.wait(1))
        runs[("tally4", "doom1")] = dsda(dsda_doom, fd1, ["-file", ends], tally4,
                                         os.path.join(work, "tally4-doom1"))
        for kind, wad in (("art", ends_art), ("plain", ends_plain)):
            runs[("end", kind)] = dsda(dsda_doom, iwad, ["-file", wad], end_demo(8),
                                       os.path.join(work, f"end-{kind}"), last_only=True)
            runs[("tally4", kind)] = dsda(dsda_doom, iwad, ["-file", wad],
                                          fx.demo(1, 28, fx.walk(1) + fx.wait(1)),
                                          os.path.join(work, f"tally4-{kind}"))
        runs[("E1M4", "no-flats")] = dsda(dsda_doom, iwad, ["-file", no_flats], demo(1, 4),
                                          os.path.join(work, "E1M4-no-flats"))
        lmp = os.path.join(work, "map04.lmp")
        with open(lmp, "wb") as f:
            f.write(demo(1, 4))
        # Chocolate Doom and Crispy Doom: the demo as a lump, a save at its end.
        demo_wad = os.path.join(work, "demo.wad")
        wadtools.write_wad(demo_wad, "PWAD", [(DEMO_LUMP, demo(1, 4)[:-1] + SAVE_TIC + b"\x80")])
        for name, engine, load in others:
            workdir = os.path.join(work, name.replace(" ", "-"))
            if "Crispy" in name:
                os.makedirs(workdir)
                crispy = {name: engine_test.EngineRun(engine, iwad, out, 4, workdir)}
            elif "Woof" in name:
                runs[(name, "play")] = Engine(engine, iwad, [load, out], lmp, workdir)
                # Woof names each song it starts: MAP28's exit, the tally, the text.
                music_lmp = os.path.join(work, "map28-text.lmp")
                use = [bytes([0, 0, 0, fx.BT_USE])]
                with open(music_lmp, "wb") as f:
                    f.write(fx.demo(1, 28, fx.walk(1) + fx.wait(1) + use + fx.wait(0.3) + use
                                    + fx.wait(1)))
                runs[(name, "music")] = Engine(engine, iwad, [load, ends_art], music_lmp,
                                               workdir + "-music", sound=True)
            else:
                os.makedirs(os.path.join(workdir, "saves"), exist_ok=True)
                runs[(name, "play")] = Engine(engine, iwad, [load, demo_wad, out], DEMO_LUMP,
                                              workdir, ["-savedir", "saves", "-nomusic", "-nodraw",
                                                        "-noblit"])
        engine_test.run_engines(crispy, HOLD)
        results = {key: run.wait() for key, run in runs.items()}
        engine_time = time.monotonic() - t_engine

        for level, slot in CASES:
            a, b = frames(runs[(level, "doom1")].workdir), frames(runs[(level, "art")].workdir)
            worst = differing_pixels(a, b) if a and len(a) == len(b) else None
            verdict(worst == 0,
                    f"{level} on MAP{slot:02d}: {len(b)} frames, "
                    + (f"{worst} pixels differ from DOOM 1 at most" if worst is not None
                       else f"{len(a)} frames on DOOM 1: {results[(level, 'art')][1][-300:]}"))
        a, b = frames(runs[("E1M4", "doom1")].workdir), frames(runs[("E1M4", "plain")].workdir)
        worst = differing_pixels(a, b) if a and len(a) == len(b) else 0
        verdict(worst > 0, f"control: E1M4 converted without -a differs from DOOM 1 "
                           f"({100 * worst / (WIDTH * HEIGHT):.1f} % of a frame at most)")
        b = frames(runs[("E1M4", "no-flats")].workdir)
        worst = differing_pixels(a, b) if a and len(a) == len(b) else 0
        verdict(worst > 0, "control: E1M4 on the -a output without its carried flats differs "
                           f"from DOOM 1 ({100 * worst / (WIDTH * HEIGHT):.1f} % of a frame "
                           "at most)")
        d1 = frames(runs[("end", "doom1")].workdir)
        for kind, want in (("art", "is"), ("plain", "differs from")):
            b = frames(runs[("end", kind)].workdir)
            worst = differing_pixels(d1, b) if d1 and len(d1) == len(b) == 1 else None
            verdict(worst == 0 if kind == "art" else bool(worst),
                    f"episode 1's end picture {'with' if kind == 'art' else 'without'} -a {want} "
                    f"DOOM 1's CREDIT: {worst} pixels differ")
            a, b = frames(runs[("tally4", "doom1")].workdir), frames(runs[("tally4", kind)].workdir)
            worst = differing_pixels(a, b) if a and len(a) == len(b) else None
            verdict(worst == 0 if kind == "art" else bool(worst),
                    f"episode 4's tally {'with' if kind == 'art' else 'without'} -a {want} DOOM "
                    f"1's (INTERPIC): {len(b)} frames, {worst} pixels differ at most")
        # The tally, from a second after the exit up to the use that ends
        # it, is DOOM 1's. After it, each game shows "Entering" on the map
        # while its frames stay close to the tally's: DOOM 1 until the
        # demo's end, the DOOM 2 game for its last stage only; and only DOOM
        # 1 draws "you are here" (the input's WIURH0, a solid square) there.
        d1, art = runs[("exit", "doom1")].workdir, runs[("exit", "art")].workdir
        tally = [frame_at(d1, i) == frame_at(art, i) != b""
                 for i in range(EXIT_WALK * fx.TICRATE, use_tic)]
        verdict(all(tally), f"the tally after E1M1: {sum(tally)} of {len(tally)} frames DOOM 1's")
        last_tally = frame_at(d1, use_tic - 1)
        shown = {d1: 0, art: 0}
        marked = 0
        for i in range(use_tic, use_tic + AFTER_USE * fx.TICRATE):
            a, b = frame_at(d1, i), frame_at(art, i)
            near = {w: f and pixels_differing(f, last_tally) < WIDTH * HEIGHT // 2
                    for w, f in ((d1, a), (art, b))}
            for w in near:
                shown[w] += bool(near[w])
            marked += bool(near[d1] and near[art] and a != b)
        verdict(shown[d1] >= (AFTER_USE - 1) * fx.TICRATE and 0 < shown[art] <= 15 and marked > 0,
                f"what no lump carries: DOOM 1 shows \"Entering\" {shown[d1]} tics, the DOOM 2 "
                f"game {shown[art]} (its last stage), and \"you are here\" on {marked} of those "
                "only in DOOM 1")
        for name, run in crispy.items():
            status, detail = run.result
            verdict(status == "ok", f"{name} loads MAP04 of the -a output and runs: {detail}")
        for name, _, _ in others:
            if name in crispy:
                continue
            status, text = results[(name, "play")]
            bad = [b for b in BAD if b in text]
            if "Woof" in name:
                ok = "timed 102 gametics" in text.lower()
                how = engine_test.last_lines(text, 1)
            else:
                save = os.path.join(runs[(name, "play")].workdir, "saves", "doomsav0.dsg")
                header = open(save, "rb").read(43) if os.path.exists(save) else b""
                ok = len(header) == 43 and header[42] == 4
                how = f"saved on map {header[42]}" if len(header) == 43 else "no save"
            verdict(ok and not bad, f"{name} plays the E1M4 demo on the -a output: {how}"
                                    + (f", printed {bad}" if bad else ""))

        # The tally's and the text screen's music: Woof starts the map file's
        # names, which hold DOOM 1's songs; UMAPINFO's intermusic would name
        # the text screen's only, the same lump (docs/doom1-art.md).
        _, text = results[("Woof", "music")]
        started = [line.split()[1] for line in text.splitlines()
                   if line.startswith("S_ChangeMusic")]
        _, ends_lumps = wadtools.read_wad(ends_art)
        held = {n.upper(): d for n, d in ends_lumps}
        fd1_by_name = {n.upper(): d for n, d in fd1_lumps}
        verdict(started[-2:] == ["D_DM2INT", "D_READ_M"]
                and held.get("D_DM2INT") == fd1_by_name["D_INTER"]
                and held.get("D_READ_M") == fd1_by_name["D_VICTOR"],
                f"Woof plays {' then '.join(started[-2:])} on the tally and the text screen: "
                "DOOM 1's D_INTER and D_VICTOR")
        # The music each slot plays.
        _, lumps_out = wadtools.read_wad(out)
        last = {}
        for name, data in lumps_out:
            last[name.upper()] = data
        songs1 = {name.upper(): data for name, data in fd1_lumps}
        keys = umapinfo_music(last.get("UMAPINFO", b"").decode("latin-1"))
        levels = [f"E{e}M{m}" for e in range(1, 5) for m in range(1, 10)]
        slots = {level: i + 1 for i, level in enumerate(levels)}  # E4M6-E4M9: -u's MAP33-MAP36
        by_key = sum(1 for level in levels
                     if last.get(keys.get(slots[level], ""), None) == songs1[doom1_song(level)])
        verdict(by_key == 36, f"{by_key} of 36 slots play DOOM 1's song by -u's music key")
        vanilla = sum(1 for level in levels if slots[level] <= 32 and
                      last.get(DOOM2_MUSIC[slots[level] - 1]) == songs1[doom1_song(level)])
        verdict(vanilla == 32,
                f"{vanilla} of 32 slots play DOOM 1's song by the slot's DOOM 2 name")
        print(f"{patches_gone} patch lumps only the DOOM 1-only textures use left out of the IWAD; "
              f"output {os.path.getsize(out) - os.path.getsize(src)} bytes larger than the input "
              f"(-a), {os.path.getsize(plain) - os.path.getsize(src)} without it")
        return engine_test.finish(verdict.failed, verdict.total, t0, engine_time)


if __name__ == "__main__":
    engine_test.run_test(main)
