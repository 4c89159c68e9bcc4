"""-t with art of the input's own that DOOM 2 draws from other names: DOOM 1's
sky swap (a new SKY2 or SKY4 patch alone) and a lone patch of a DOOM 1 texture
the map file renames (COMP03_1, of COMPTILE), played by frames.

usage: own_art_engine_test.py --lumport BIN --source REPO_ROOT --shim FRAME_SHIM
                              [--iwads DIR] [--keep DIR]

Each fixture is Freedoom's E1M1 under DOOM 1 level names, every ceiling the
sky and every one-sided wall COMPTILE, with one art lump of one colour. The
IWADs: freedoom2.wad (it has COMPTILE and SKY4), and a copy of it whose
TEXTURE1 lacks both, as id's doom2.wad does. Each row converts the fixture
and the same input without its art lump, with the same switches, checks what
lumport prints, and plays both in dsda-doom, Woof, Chocolate Doom and Crispy
Doom under a demo that turns the player once round on the first level's
slot. An engine draws the input's art where the last frames of the two
differ (for a sky: and every pixel that differs is the patch's colour, as a
sky is drawn unlit), and does not where they are the same. dsda-doom's
frames come from -viddump, the others' from frame_shim.cpp, preloaded.
The -a row's frames in dsda-doom are also DOOM 1's (freedoom1.wad with the
input), pixel for pixel, every frame of the demo.

The engines run at once. A missing engine or Freedoom makes the test report
itself skipped (exit status 77).
"""

import concurrent.futures
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import art_engine_test as art  # noqa: E402
import engine_test  # noqa: E402
import texture_fixtures  # noqa: E402
import wadtools  # noqa: E402

COLOUR = 0xB0  # the art's palette index
ENGINES = ("dsda", "woof", "chocolate", "crispy")
SHAPED = "doom2-shaped.wad"  # freedoom2.wad's TEXTURE1 without COMPTILE and SKY4
FD2 = "freedoom2.wad"
SKY = texture_fixtures.picture(256, 128, COLOUR)
COMP = texture_fixtures.picture(64, 128, COLOUR)
RUN_LIMIT = 60
# Woof renders a frame a tic, so its frames are the same run to run.
WOOF_CONFIG = "uncapped 0\n"

# row -> (the input's levels, its art lump, the IWAD, switches, what lumport
# prints, the engines that draw the art). The first level's slot is played.
TABLE = {
    "SKY2, E2M1 on MAP10, -u": (
        ["E2M1"], ("SKY2", SKY), FD2, ["-u"],
        "own SKY2 patch renamed RSKY2: DOOM 2's SKY2 texture draws RSKY2, on MAP12 to MAP20\r\n"
        "checking...  warning: out.wad's levels of episode 2 on MAP10 draw the slot's sky there, not "
        "its own SKY2 patch, in Chocolate Doom and Crispy Doom, which read no UMAPINFO; dsda-doom and "
        "Woof draw it by -u's skytexture\r\n", ("dsda", "woof")),
    "SKY2, E2M1 on MAP10": (
        ["E2M1"], ("SKY2", SKY), FD2, [],
        "own SKY2 patch renamed RSKY2: DOOM 2's SKY2 texture draws RSKY2, on MAP12 to MAP20\r\n"
        "checking...  warning: out.wad's levels of episode 2 on MAP10 draw the slot's sky there, not "
        "its own SKY2 patch: -u's skytexture would have dsda-doom and Woof draw it\r\n", ()),
    "SKY4, E4M1 on MAP28, no SKY4 in the IWAD": (
        ["E4M1"], ("SKY4", SKY), SHAPED, [],
        "own SKY4 patch renamed RSKY3: DOOM 2's SKY3 texture draws RSKY3, on MAP21 to MAP32, where its "
        "levels are all of episode 4\r\n", ENGINES),
    "SKY4, E4M1 on MAP28, -u": (
        ["E4M1"], ("SKY4", SKY), FD2, ["-u"],
        "own SKY4 patch renamed RSKY3: DOOM 2's SKY3 texture draws RSKY3, on MAP21 to MAP32, where its "
        "levels are all of episode 4; -u's skytexture names SKY3 for them\r\n", ENGINES),
    "SKY4, E3M1 and E4M1, -u": (
        ["E4M1", "E3M1"], ("SKY4", SKY), FD2, ["-u"],
        "warning: out.wad's own SKY4 patch is drawn by SKY4, which -u's skytexture names on episode 4's "
        "levels: dsda-doom and Woof show it there", ("dsda", "woof")),
    "SKY4, E3M1 and E4M1, -u, no SKY4 in the IWAD": (
        ["E4M1", "E3M1"], ("SKY4", SKY), SHAPED, ["-u"],
        "warning: out.wad's own SKY4 patch is drawn by no sky of DOOM 2", ()),
    "SKY4, E1M1 on MAP01, -u": (
        ["E1M1"], ("SKY4", SKY), FD2, ["-u"],
        "warning: out.wad's own SKY4 patch is drawn by no sky of DOOM 2", ()),
    "COMP03_1, no COMPTILE in the IWAD": (
        ["E1M1"], ("COMP03_1", COMP), SHAPED, [],
        "warning: out.wad's own patch COMP03_1 is drawn by COMPTILE, which the map file renames to "
        "COMPSTA1 on the walls: that art is drawn on none of them\r\n", ()),
    "COMP03_1, no COMPTILE in the IWAD, -a freedoom1.wad -u": (
        ["E1M1"], ("COMP03_1", COMP), SHAPED, ["-a", "freedoom1.wad", "-u"],
        "out.wad works with doom2-shaped.wad: every name the engine looks up is found, 0 warnings",
        ENGINES),
}
# Rows not played in Chocolate Doom and Crispy Doom: their outcome there is
# another row's (no UMAPINFO read, the slot's sky).
PORTS_ONLY = {"SKY2, E2M1 on MAP10", "SKY4, E3M1 and E4M1, -u, no SKY4 in the IWAD",
              "SKY4, E1M1 on MAP01, -u"}


def slot_of(level):
    episode, map_number = int(level[1]), int(level[3])
    return (episode - 1) * 9 + map_number


def demo(slot):
    """A DOOM 2 v1.9 demo: one turn round in 32 tics on the slot."""
    return bytes([109, 2, 1, slot, 0, 0, 0, 0, 0, 1, 0, 0, 0]) + bytes([0, 0, 8, 0]) * 32 + b"\x80"


def fixture(fd1, levels, art_lump):
    """E1M1 under each of levels' names, sky ceilings, COMPTILE walls, and the art lump."""
    lumps = wadtools.extract_levels(fd1, ["E1M1"])
    body = []
    for name, data in lumps[1:]:
        if name == "SECTORS":
            data = texture_fixtures.put_names(data, 26, 12, ["F_SKY1"], len(data) // 26,
                                              lambda _: True, "sectors")
        if name == "SIDEDEFS":
            count = sum(texture_fixtures.one_sided(data[i:i + 30]) for i in range(0, len(data), 30))
            data = texture_fixtures.use_on_sidedefs(data, ["COMPTILE"], count)
        body.append((name, data))
    out = []
    for level in levels:
        out += [(level, b"")] + body
    return out + ([art_lump] if art_lump else [])


class Run:
    """One engine playing the demo, its frames in workdir."""

    def __init__(self, engine, path, iwad, pwad, slot, workdir, shim):
        os.makedirs(workdir, exist_ok=True)
        self.engine, self.workdir = engine, workdir
        self.frames_path = os.path.join(workdir, "frames")
        lmp = os.path.join(workdir, "demo.lmp")
        with open(lmp, "wb") as f:
            f.write(demo(slot))
        if engine == "dsda":
            self.runner = art.dsda(path, iwad, ["-file", pwad], demo(slot), workdir)
            self.proc = None
            return
        env = dict(os.environ, HOME=workdir, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   LD_PRELOAD=shim, LUMPORT_FRAMES=self.frames_path)
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_DATA_HOME", None)
        cmd = [path, "-iwad", iwad, "-file", pwad, "-timedemo", lmp, "-nosound"]
        if engine == "woof":
            with open(os.path.join(workdir, "woof.cfg"), "w") as f:
                f.write(WOOF_CONFIG)
            cmd += ["-config", os.path.join(workdir, "woof.cfg")]
        self.log = open(os.path.join(workdir, "output"), "wb")
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, env=env, cwd=workdir)

    def wait(self):
        if self.proc is None:
            self.runner.wait()
            return self
        try:
            self.proc.wait(RUN_LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        return self

    def frames(self):
        """The frames as (width, height, bytes per pixel, [frame bytes])."""
        if self.engine == "dsda":
            return art.WIDTH, art.HEIGHT, 3, art.frames(self.workdir)
        if not os.path.exists(self.frames_path + ".size"):
            return 0, 0, 4, []
        with open(self.frames_path + ".size") as f:
            width, height = (int(x) for x in f.read().split())
        with open(self.frames_path, "rb") as f:
            data = f.read()
        size = width * height * 4
        return width, height, 4, [data[at:at + size] for at in range(0, len(data) - size + 1, size)]


def palette_rgb(iwad, index):
    _, lumps = wadtools.read_wad(iwad)
    playpal = dict(lumps)["PLAYPAL"]
    return tuple(playpal[3 * index:3 * index + 3])


def drawn(with_art, without, colour):
    """Whether the run with the art draws it: its last frame differs from the
    run's without, and (colour, an RGB, for a sky) every differing pixel is
    one colour, that one as the engine shows it. Also how many pixels differ."""
    _, _, bpp, a = with_art.frames()
    _, _, _, b = without.frames()
    if not a or not b:
        return None, 0
    x, y = a[-1], b[-1]
    differing = [i for i in range(0, len(x), bpp) if x[i:i + bpp] != y[i:i + bpp]]
    rgb = {tuple(x[i:i + 3]) if bpp == 3 else (x[i + 2], x[i + 1], x[i]) for i in differing}
    # The engines' palettes round: index 0xB0, (255, 0, 0), shows as (255, 1, 1) in dsda-doom
    # and Woof, (252, 0, 0) in Chocolate Doom and Crispy Doom.
    near = len(rgb) == 1 and all(abs(p - q) <= 8 for p, q in zip(next(iter(rgb)), colour or ()))
    return bool(differing) and (colour is None or near), len(differing)


def main():
    ap = engine_test.arguments("WADs, frames and engine logs", engine=False)
    ap.add_argument("--shim", required=True, help="the frame shim (frame_shim.cpp, built)")
    args = ap.parse_args()
    t0 = time.monotonic()
    engine_test.require_iwads(args.iwads)
    paths = {"dsda": engine_test.find_engine("dsda-doom", "dsda-doom"),
             "woof": engine_test.find_engine("woof", "woof-doom"),
             "chocolate": engine_test.find_engine("chocolate-doom"),
             "crispy": engine_test.find_engine("crispy-doom", "crispy-doom")}
    map_path = os.path.join(args.source, "LUMPORT.MAP")
    verdict = engine_test.Tally()

    with engine_test.work_dir(args, "lumport-own-art-") as work:
        w = lambda name: os.path.join(work, name)  # noqa: E731
        kind, fd2 = wadtools.read_wad(os.path.join(args.iwads, FD2))
        _, fd1 = wadtools.read_wad(os.path.join(args.iwads, "freedoom1.wad"))
        wadtools.write_wad(w(SHAPED), kind, wadtools.strip_textures(fd2, {"COMPTILE", "SKY4"}))
        iwads = {FD2: os.path.join(args.iwads, FD2), SHAPED: w(SHAPED)}
        sky_rgb = palette_rgb(iwads[FD2], COLOUR)
        runs = {}
        for number, (row, (levels, lump, iwad, switches, words, _)) in enumerate(TABLE.items()):
            switches = [os.path.join(args.iwads, s) if s.endswith(".wad") else s for s in switches]
            outs = {}
            for art_kind, art_lump in (("art", lump), ("base", None)):
                src = w(f"{number}-{art_kind}.wad")
                wadtools.write_wad(src, "PWAD", fixture(fd1, levels, art_lump))
                os.makedirs(w(f"{number}-{art_kind}"), exist_ok=True)
                out = w(f"{number}-{art_kind}/out.wad")
                proc = subprocess.run(engine_test.WRAPPER + [args.lumport, src, out, map_path,
                                                             "-t", iwads[iwad], *switches],
                                      cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT)
                text = proc.stdout.decode("latin-1").replace(out, "out.wad").replace(iwads[iwad], iwad)
                if art_kind == "art":
                    verdict(proc.returncode == 0 and words in text,
                            f"{row}: lumport prints {words.strip()!r}"
                            + ("" if words in text else f": {text[-700:]!r}"))
                outs[art_kind] = out
            for engine in ENGINES:
                if engine in ("chocolate", "crispy") and row in PORTS_ONLY:
                    continue
                for art_kind, out in outs.items():
                    runs[(row, engine, art_kind)] = (engine, iwads[iwad], out, slot_of(levels[0]),
                                                     w(f"{number}-{art_kind}-{engine}"))
        # DOOM 1 itself with the -a row's input, for dsda-doom's frames: the
        # demo's episode and map bytes, 1 and 1, are E1M1 there.
        a_row = "COMP03_1, no COMPTILE in the IWAD, -a freedoom1.wad -u"
        a_number = list(TABLE).index(a_row)
        runs[(a_row, "dsda", "doom1")] = ("dsda", os.path.join(args.iwads, "freedoom1.wad"),
                                          w(f"{a_number}-art.wad"), 1, w("doom1-dsda"))
        t_engine = time.monotonic()

        def play(item):
            engine, iwad, pwad, slot, workdir = item
            return Run(engine, paths[engine], iwad, pwad, slot, workdir, args.shim).wait()

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            done = dict(zip(runs, pool.map(play, runs.values())))
        engine_time = time.monotonic() - t_engine

        for row, (_, lump, _, _, _, drawers) in TABLE.items():
            colour = sky_rgb if lump[0].startswith("SKY") else None
            for engine in ENGINES:
                if (row, engine, "art") not in done:
                    continue
                got, pixels = drawn(done[(row, engine, "art")], done[(row, engine, "base")], colour)
                want = engine in drawers
                verdict(got == want, f"{row}: {engine} {'draws' if got else 'does not draw'} the "
                                     f"input's {lump[0]} ({pixels} pixels of the last frame differ)")
        doom1 = art.frames(done[(a_row, "dsda", "doom1")].workdir)
        conv = done[(a_row, "dsda", "art")].frames()[3]
        worst = art.differing_pixels(doom1, conv) if doom1 and len(doom1) == len(conv) else None
        verdict(worst == 0, f"{a_row}: dsda-doom draws {len(conv)} frames as DOOM 1 does, "
                            f"{worst} pixels differ at most")
        return engine_test.finish(verdict.failed, verdict.total, t0, engine_time)


if __name__ == "__main__":
    engine_test.run_test(main)
