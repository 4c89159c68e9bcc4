#!/usr/bin/env python3
"""Times lumport against a plain file copy on synthetic DOOM 1 megawads.

For each make and size (16, 64 and 256 MiB by default) it generates a megawad and two
map files with genwad, checks that `lumport in out map -s` turns the megawad into
exactly the output genwad predicts (for both map files), then times, in alternating
rounds (each round runs every command once after the same `rm -f out`, the order
reversed every other round, so load from other work hits all of them alike):

    cp --reflink=never in out
    lumport in out full.map -s     (498 lump pairs, 499 texture/flat pairs)
    lumport in out small.map -s    (only the texture pairs that match any field)

Makes (--makes): "one", genwad's default (every renamed field holds ASHWALL, most
fields are "-"), and "many", genwad --many-names (2,000 distinct names, 40 renamed,
about 5 % of fields renamed), and "dir", genwad --directory (a 16 MiB directory of
1 Mi empty lumps, one in 4,096 renamed; always 16 MiB). Peak memory comes from /usr/bin/time -v at the smallest
and the largest size.

--fs btrfs|xfs does the same on a loop-mounted image of that file system (root), adds
`cp --reflink=always` and a "freedoom" make (Freedoom's 36 DOOM 1 levels plus resource
lumps to 256 MiB, converted with LUMPORT.MAP and checked against the conversion in
--dir), and reports the blocks the output has of its own (filefrag -v) against the
blocks its edits changed.

--smoke does the same on one 8 MiB megawad of each make with 2 rounds and fails
(exit 1) when an output is wrong; CTest runs it. Needs GNU time (/usr/bin/time).
"""

import argparse
import os
import random
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LEVEL_MIB = 8  # genwad writes 8 MiB per level

GOAL_CP_RATIO = 1.15
GOAL_TABLE_RATIO = 1.05
GOAL_COW_CP_RATIO = 0.25  # on btrfs and XFS, the Freedoom megawad
GOAL_COW_SLACK = 0.01     # own blocks <= edited blocks + 1 %
FREEDOOM_MIB = 256
GOAL_RSS_KIB = 8 * 1024
GOAL_RSS_SPREAD = 0.10    # "the same" peak RSS at the smallest and largest size
GOAL_PER_MIB_SPREAD = 0.20
DIR_MIB = 16              # the dir make: a 16 MiB directory, 1 Mi entries
GOAL_DIR_CP_RATIO = 2.0


def fail(msg):
    print(f"bench: {msg}", flush=True)
    sys.exit(1)


def parse_args():
    p = argparse.ArgumentParser(description="Time lumport against cp --reflink=never.")
    p.add_argument("--smoke", action="store_true", help="one 8 MiB megawad of each make, 2 rounds: a quick check")
    p.add_argument("--lumport", default=os.path.join(ROOT, "build", "lumport"))
    p.add_argument("--genwad", default=os.path.join(ROOT, "build", "bench", "genwad"))
    p.add_argument("--dir", default=os.path.join(ROOT, "build", "bench-data"), help="work directory for the files")
    p.add_argument("--sizes", default=None, help="megawad sizes in MiB, multiples of 8 (default 16,64,256; "
                   "256 with --fs)")
    p.add_argument("--makes", default=None, help="one,many,dir,freedoom (default one,many,dir; with --fs one,many,freedoom)")
    p.add_argument("--fs", choices=("btrfs", "xfs"), help="run on a loop-mounted image of this file system")
    p.add_argument("--iwads", default="/usr/share/games/doom", help="where freedoom1.wad is")
    p.add_argument("--runs", type=int, default=10, help="timed rounds")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--keep", action="store_true", help="keep the generated files (not with --fs)")
    p.add_argument("--sync", action="store_true", help="sync before each timed command, outside its time")
    p.add_argument("--image-mib", type=int, default=None, help="the --fs image's size (default: room "
                   "for four megawads and 256 MiB)")
    a = p.parse_args()
    if a.sizes is None:
        a.sizes = "256" if a.fs else "16,64,256"
    if a.makes is None:
        a.makes = "one,many,freedoom" if a.fs else "one,many,dir"
    if a.smoke:
        a.sizes, a.runs = "8", 2
    try:
        a.sizes = [int(s) for s in a.sizes.split(",")]
    except ValueError:
        fail(f"bad --sizes {a.sizes}")
    if any(s % LEVEL_MIB or not 0 < s <= 32 * LEVEL_MIB for s in a.sizes):
        fail("sizes must be multiples of 8 MiB, at most 256")
    a.makes = a.makes.split(",")
    if any(m not in ("one", "many", "freedoom", "dir") for m in a.makes):
        fail(f"bad --makes {','.join(a.makes)}: one, many, freedoom, dir")
    if a.runs < 1:
        fail("--runs must be at least 1")
    return a


# Exit status for a missing timing tool: CTest reports the smoke test skipped.
SKIPPED = 77


def skip(msg):
    print(f"bench: skipped: {msg}", flush=True)
    sys.exit(SKIPPED)


def check_tools(a):
    for path in (a.lumport, a.genwad):
        if not os.access(path, os.X_OK):
            fail(f"{path} not found: build first (cmake --build build)")
    if not os.access("/usr/bin/time", os.X_OK):
        skip("/usr/bin/time not found (Debian package time)")
    if "freedoom" in a.makes and not os.path.exists(os.path.join(a.iwads, "freedoom1.wad")):
        skip(f"freedoom1.wad not in {a.iwads} (Debian package freedoom)")


class Files:
    def __init__(self, d, make, size):
        tag = f"{make}{size}"
        self.wad = os.path.join(d, f"in-{tag}.wad")
        self.expect_full = os.path.join(d, f"expect-{tag}-full.wad")
        self.expect_small = os.path.join(d, f"expect-{tag}-small.wad")
        self.full_map = os.path.join(d, f"{make}-full.map")
        self.small_map = os.path.join(d, f"{make}-small.map")
        self.out = os.path.join(d, "out.wad")

    def all(self):
        return [self.wad, self.expect_full, self.expect_small, self.full_map, self.small_map, self.out]


def generate(a, f, make, size):
    """Writes the megawad, its maps and expected outputs; returns its Shotgun count."""
    argv = [a.genwad] + {"many": ["--many-names"], "dir": ["--directory"]}.get(make, [])
    r = subprocess.run(argv + [f.wad, str(size // LEVEL_MIB), str(a.seed), f.full_map, f.small_map,
                               f.expect_full, f.expect_small], capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"genwad failed: {r.stdout}{r.stderr}")
    m = re.search(r"(\d+) shotguns", r.stdout)
    if not m:
        fail(f"unexpected genwad output: {r.stdout}")
    return int(m.group(1))


def generate_freedoom(a, f, reference_dir):
    """Freedoom's 36 DOOM 1 levels, then resource lumps of seeded random bytes up to
    FREEDOOM_MIB: a megawad whose size is its music and graphics, not its levels.
    Converts it once in reference_dir (not the image) for the expected output."""
    sys.path.insert(0, os.path.join(ROOT, "tests"))
    import wadtools
    _, lumps = wadtools.read_wad(os.path.join(a.iwads, "freedoom1.wad"))
    levels = wadtools.extract_levels(lumps)
    if sum(wadtools.is_level_marker(levels, i) for i in range(len(levels))) != 36:
        fail("freedoom1.wad lacks some of E1M1-E4M9")
    rng = random.Random(a.seed)
    total = FREEDOOM_MIB << 20
    used = 12 + sum(len(d) + 16 for _, d in levels)
    res, i = [], 0
    while used + 16 < total:
        n = min(1 << 20, total - used - 16)
        res.append((f"RES{i:05d}", rng.randbytes(n)))
        used += n + 16
        i += 1
    wadtools.write_wad(f.wad, "PWAD", levels + res)
    shutil.copy(os.path.join(ROOT, "LUMPORT.MAP"), f.full_map)
    r = subprocess.run([a.lumport, f.wad, f.expect_full, f.full_map, "-s"], stdin=subprocess.DEVNULL,
                       capture_output=True)
    if r.returncode != 0:
        fail(f"lumport on the Freedoom megawad exited {r.returncode}")
    if reference_dir != os.path.dirname(f.wad):
        ref = os.path.join(reference_dir, "expect-freedoom-full.wad")
        shutil.move(f.expect_full, ref)
        f.expect_full = ref


def lumport_cmd(a, f, map_path):
    return [a.lumport, f.wad, f.out, map_path, "-s"]


def check_output(a, f, map_path, expect, shotguns):
    """Runs lumport once and checks the output file byte for byte and the Shotgun lines."""
    if os.path.exists(f.out):
        os.remove(f.out)
    r = subprocess.run(lumport_cmd(a, f, map_path), stdin=subprocess.DEVNULL, capture_output=True)
    name = os.path.basename(map_path)
    if r.returncode != 0:
        fail(f"lumport with {name} exited {r.returncode}: {r.stdout[-500:]!r}")
    if os.path.getsize(f.out) != os.path.getsize(f.wad):
        fail(f"lumport with {name}: output size {os.path.getsize(f.out)} differs from input {os.path.getsize(f.wad)}")
    if subprocess.run(["cmp", "-s", f.out, expect]).returncode != 0:
        fail(f"lumport with {name}: output differs from {expect}")
    if shotguns is None:
        return
    counts = [int(n) for n in re.findall(rb"converting\.\.\.   (-?\d+) Shotguns\r\n", r.stdout)]
    levels = os.path.getsize(f.wad) // (LEVEL_MIB << 20)
    if len(counts) != levels or sum(counts) != shotguns:
        fail(f"lumport with {name}: Shotgun lines {counts}, expected {levels} lines summing to {shotguns}")


def run_timed(argv, devnull):
    """Wall time of one run, standard input and output on /dev/null. posix_spawn
    (vfork) adds the same fraction of a millisecond to every command."""
    t = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1)])
    _, status, _ = os.wait4(pid, 0)
    elapsed = time.perf_counter() - t
    if status != 0:
        fail(f"{shlex.join(argv)} failed (status {status})")
    return elapsed


def time_commands(a, f, cmds):
    """Times cmds (name -> argv) in alternating rounds after one warm-up round;
    returns their medians in seconds."""
    devnull = os.open(os.devnull, os.O_RDWR)
    times = {name: [] for name in cmds}
    order = list(cmds)
    for i in range(a.runs + 1):
        for name in (order if i % 2 == 0 else order[::-1]):
            if os.path.exists(f.out):
                os.remove(f.out)
            if a.sync:
                os.sync()
            t = run_timed(cmds[name], devnull)
            if i > 0:
                times[name].append(t)
    os.close(devnull)
    return {name: statistics.median(v) for name, v in times.items()}


def peak_rss_kib(a, f, runs=5):
    """The median of a few runs: which pages the threads touch moves the figure by
    a few hundred KiB from run to run, at any size."""
    found = []
    for _ in range(runs):
        if os.path.exists(f.out):
            os.remove(f.out)
        argv = ["/usr/bin/time", "-v"] + lumport_cmd(a, f, f.full_map)
        r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           text=True)
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
        if r.returncode != 0 or not m:
            fail(f"/usr/bin/time -v lumport failed: {r.stderr[-500:]}")
        found.append(int(m.group(1)))
    return int(statistics.median(found))


def verdict(ok):
    return "met" if ok else "MISSED"


def measure(a, f, make, size, reference_dir):
    """Generates, checks and times one megawad; returns its row of figures."""
    shotguns = None
    if make == "freedoom":
        generate_freedoom(a, f, reference_dir)
        check_output(a, f, f.full_map, f.expect_full, None)
    else:
        shotguns = generate(a, f, make, size)
        if make == "dir":
            shotguns = None  # no levels, no Shotgun lines
        check_output(a, f, f.full_map, f.expect_full, shotguns)
        check_output(a, f, f.small_map, f.expect_small, shotguns)
    q = f.wad, f.out
    cmds = {"cp": ["cp", "--reflink=never", *q]}
    if a.fs:
        cmds["reflink"] = ["cp", "--reflink=always", *q]
    cmds["full"] = lumport_cmd(a, f, f.full_map)
    if make != "freedoom":
        cmds["small"] = lumport_cmd(a, f, f.small_map)
    cmds = {k: [shutil.which(v[0]) or v[0]] + v[1:] for k, v in cmds.items()}
    row = {"make": make, "size": size, "t": time_commands(a, f, cmds)}
    if a.fs:
        check_output(a, f, f.full_map, f.expect_full, shotguns)
        import cowfs
        row["own"] = cowfs.own_bytes(f.out)
        row["edited"] = cowfs.edited_bytes(f.wad, f.out)
    return row


def report(a, rows, rss):
    where = f"{a.fs} (loop-mounted image)" if a.fs else "the --dir file system"
    lines = [f"lumport benchmark on {where}: medians of {a.runs} alternating rounds, seed {a.seed}, -s",
             f"{'make':>8} {'size':>8} {'cp s':>9} {'lumport s':>10} {'vs cp':>6} {'small s':>9} {'table':>6}"
             f" {'ms/MiB':>7}" + (f" {'reflink s':>10} {'vs rfl':>7} {'own KiB':>9} {'edit KiB':>9}" if a.fs else "")]
    for r in rows:
        t, size = r["t"], r["size"]
        small = f"{t['small']:9.4f} {t['full'] / t['small']:6.2f}" if "small" in t else f"{'-':>9} {'-':>6}"
        line = (f"{r['make']:>8} {size:>4} MiB {t['cp']:9.4f} {t['full']:10.4f} {t['full'] / t['cp']:6.2f} {small}"
                f" {1000 * t['full'] / size:7.2f}")
        if a.fs:
            line += (f" {t['reflink']:10.4f} {t['full'] / t['reflink']:7.2f} {r['own'] >> 10:9d}"
                     f" {r['edited'] >> 10:9d}")
        lines.append(line)
    if rss:
        lines.append("peak RSS (full map): " + ", ".join(f"{m} {s} MiB: {k} KiB" for m, s, k in rss))
    if not a.smoke:
        lines += goals(a, rows, rss)
    text = "\n".join(lines) + "\n"
    print("\n" + text, end="", flush=True)
    with open(os.path.join(a.dir, f"summary{'-' + a.fs if a.fs else ''}.txt"), "w") as fh:
        fh.write(text)


def goals(a, rows, rss):
    out = []
    for r in rows:
        t, tag = r["t"], f"{r['make']} {r['size']} MiB"
        if a.fs:
            own_ok = r["own"] <= r["edited"] * (1 + GOAL_COW_SLACK)
            out.append(f"goal own blocks <= edited + {100 * GOAL_COW_SLACK:.0f} %, {tag}: {r['own'] >> 10} KiB of "
                       f"{r['edited'] >> 10} KiB, {verdict(own_ok)}")
            if r["make"] == "freedoom":
                ratio = t["full"] / t["cp"]
                out.append(f"goal lumport <= {GOAL_COW_CP_RATIO} x cp, {tag}: {ratio:.3f}, "
                           f"{verdict(ratio <= GOAL_COW_CP_RATIO)}")
            continue
        if r["make"] == "freedoom":
            continue  # the copy-on-write goal only; on other file systems its row says enough
        if r["make"] == "dir":
            ratio = t["full"] / t["cp"]
            out.append(f"goal lumport <= {GOAL_DIR_CP_RATIO} x cp, {tag} directory: {ratio:.3f}, "
                       f"{verdict(ratio <= GOAL_DIR_CP_RATIO)}")
            continue
        if r["size"] != max(a.sizes):
            continue
        ratio = t["full"] / t["cp"]
        out.append(f"goal lumport <= {GOAL_CP_RATIO} x cp, {tag}: {ratio:.3f}, {verdict(ratio <= GOAL_CP_RATIO)}")
        table = t["full"] / t["small"]
        out.append(f"goal 499-pair <= {GOAL_TABLE_RATIO} x small table, {tag}: {table:.3f}, "
                   f"{verdict(table <= GOAL_TABLE_RATIO)}")
    if rss:
        # Flat in input size: the smallest against the largest of each make.
        vals = [k for _, _, k in rss]
        spread = max(max(ks) / min(ks) - 1 for ks in
                     ([k for m, _, k in rss if m == make] for make in {m for m, _, _ in rss}))
        out.append(f"goal peak RSS <= {GOAL_RSS_KIB} KiB, same at all sizes: {max(vals)} KiB, spread "
                   f"{100 * spread:.0f} %, {verdict(max(vals) <= GOAL_RSS_KIB and spread <= GOAL_RSS_SPREAD)}")
    return out


def run_all(a, work, reference_dir):
    rows, rss = [], []
    for make in a.makes:
        for size in {"freedoom": [FREEDOOM_MIB], "dir": [DIR_MIB]}.get(make, a.sizes):
            f = Files(work, make, size)
            rows.append(measure(a, f, make, size, reference_dir))
            if not a.fs and make in ("one", "many") and size in (a.sizes[0], a.sizes[-1]):
                rss.append((make, size, peak_rss_kib(a, f)))
            if not a.keep or a.fs:
                for p in f.all():
                    if os.path.exists(p):
                        os.remove(p)
    return rows, rss


def main():
    a = parse_args()
    check_tools(a)
    os.makedirs(a.dir, exist_ok=True)
    if not a.fs:
        rows, rss = run_all(a, a.dir, a.dir)
    else:
        sys.path.insert(0, HERE)
        import cowfs
        size = (4 * max([FREEDOOM_MIB] + a.sizes) << 20) + (256 << 20)  # input, output, two expected
        if a.image_mib:
            size = a.image_mib << 20
        try:
            with cowfs.LoopMount(a.fs, os.path.join(a.dir, f"{a.fs}.img"), size,
                                 os.path.join(a.dir, f"mnt-{a.fs}")) as mnt:
                rows, rss = run_all(a, mnt, a.dir)
        except cowfs.CannotMount as e:
            fail(f"cannot mount a {a.fs} image: {e}")
        for p in [os.path.join(a.dir, "expect-freedoom-full.wad")]:
            if os.path.exists(p):
                os.remove(p)
    report(a, rows, rss)
    if a.smoke:
        print("bench: smoke run passed: outputs match, timings taken")


if __name__ == "__main__":
    main()
