#!/usr/bin/env python3
"""Times lumport against a plain file copy on synthetic DOOM 1 megawads.

For each size (16, 64 and 256 MiB by default) it generates a megawad and two map
files with genwad, checks that `lumport in out map -s` turns the megawad into exactly
the output genwad predicts (for both map files), then lets hyperfine time, side by
side and after the same `rm -f out`:

    cp --reflink=never in out
    lumport in out full.map -s     (498 lump pairs, 499 texture/flat pairs)
    lumport in out one.map -s      (the one texture pair that matches any field)

Both maps rename the same texture and flat fields (about 3 %), so the last two
differ in table size only (and in the full map's 64 directory renames). Peak memory
comes from /usr/bin/time -v at the smallest and the largest size.

--smoke does the same on one 8 MiB megawad with 2 runs and fails (exit 1) when an
output is wrong; CTest runs it. Needs hyperfine and GNU time (/usr/bin/time).
"""

import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LEVEL_MIB = 8  # genwad writes 8 MiB per level

GOAL_CP_RATIO = 1.3
GOAL_TABLE_RATIO = 1.1
GOAL_RSS_KIB = 8 * 1024
GOAL_RSS_SPREAD = 0.10    # "the same" peak RSS at the smallest and largest size
GOAL_PER_MIB_SPREAD = 0.20


def fail(msg):
    print(f"bench: {msg}", flush=True)
    sys.exit(1)


def parse_args():
    p = argparse.ArgumentParser(description="Time lumport against cp --reflink=never.")
    p.add_argument("--smoke", action="store_true", help="one 8 MiB megawad, 2 runs: a quick check for CI")
    p.add_argument("--lumport", default=os.path.join(ROOT, "build", "lumport"))
    p.add_argument("--genwad", default=os.path.join(ROOT, "build", "bench", "genwad"))
    p.add_argument("--dir", default=os.path.join(ROOT, "build", "bench-data"), help="work directory for the files")
    p.add_argument("--sizes", default="16,64,256", help="megawad sizes in MiB, multiples of 8")
    p.add_argument("--runs", type=int, default=10, help="timed runs per command")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--keep", action="store_true", help="keep the generated files")
    a = p.parse_args()
    if a.smoke:
        a.sizes, a.runs = "8", 2
    try:
        a.sizes = [int(s) for s in a.sizes.split(",")]
    except ValueError:
        fail(f"bad --sizes {a.sizes}")
    if any(s % LEVEL_MIB or not 0 < s <= 32 * LEVEL_MIB for s in a.sizes):
        fail("sizes must be multiples of 8 MiB, at most 256")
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
    if not shutil.which("hyperfine"):
        skip("hyperfine not found (Debian package hyperfine)")
    if not os.access("/usr/bin/time", os.X_OK):
        skip("/usr/bin/time not found (Debian package time)")


class Files:
    def __init__(self, d, size):
        self.wad = os.path.join(d, f"in{size}.wad")
        self.expect_full = os.path.join(d, f"expect{size}-full.wad")
        self.expect_one = os.path.join(d, f"expect{size}-one.wad")
        self.full_map = os.path.join(d, "full.map")
        self.one_map = os.path.join(d, "one.map")
        self.out = os.path.join(d, "out.wad")

    def all(self):
        return [self.wad, self.expect_full, self.expect_one, self.full_map, self.one_map, self.out]


def generate(a, f, size):
    r = subprocess.run([a.genwad, f.wad, str(size // LEVEL_MIB), str(a.seed), f.full_map, f.one_map,
                        f.expect_full, f.expect_one], capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"genwad failed: {r.stdout}{r.stderr}")
    m = re.search(r"(\d+) shotguns", r.stdout)
    if not m:
        fail(f"unexpected genwad output: {r.stdout}")
    return int(m.group(1))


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
    counts = [int(n) for n in re.findall(rb"converting\.\.\.   (-?\d+) Shotguns\r\n", r.stdout)]
    levels = os.path.getsize(f.wad) // (LEVEL_MIB << 20)
    if len(counts) != levels or sum(counts) != shotguns:
        fail(f"lumport with {name}: Shotgun lines {counts}, expected {levels} lines summing to {shotguns}")


def time_commands(a, f, size):
    """Times cp and both lumport runs with hyperfine; returns their medians in seconds."""
    q = shlex.quote
    cmds = {
        "cp": f"cp --reflink=never {q(f.wad)} {q(f.out)}",
        "full": shlex.join(lumport_cmd(a, f, f.full_map)),
        "one": shlex.join(lumport_cmd(a, f, f.one_map)),
    }
    js = os.path.join(a.dir, f"hyperfine{size}.json")
    # No shell (-N): hyperfine then has no shell start-up to measure and
    # subtract, which at 16 MiB was as noisy as what it measured.
    argv = ["hyperfine", "-N", "--style", "basic", "--runs", str(a.runs), "--warmup", "0" if a.smoke else "1",
            "--prepare", f"rm -f {q(f.out)}", "--export-json", js]
    for name, cmd in cmds.items():
        argv += ["--command-name", f"{name} {size}MiB", cmd]
    if subprocess.run(argv, stdin=subprocess.DEVNULL).returncode != 0:
        fail("hyperfine failed")
    with open(js) as fh:
        results = json.load(fh)["results"]
    return {name: r["median"] for name, r in zip(cmds, results)}


def peak_rss_kib(a, f):
    if os.path.exists(f.out):
        os.remove(f.out)
    argv = ["/usr/bin/time", "-v"] + lumport_cmd(a, f, f.full_map)
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
    if r.returncode != 0 or not m:
        fail(f"/usr/bin/time -v lumport failed: {r.stderr[-500:]}")
    return int(m.group(1))


def verdict(ok):
    return "met" if ok else "MISSED"


def report(a, rows, rss):
    lines = [f"lumport benchmark: medians of {a.runs} runs, seed {a.seed}, full map 498+499 pairs, -s",
             f"{'size':>8} {'cp s':>9} {'lumport s':>10} {'vs cp':>6} {'1-pair s':>9} {'499/1':>6}"
             f" {'ms/MiB':>7} {'cp ms/MiB':>9}"]
    for size, t in rows:
        lines.append(f"{size:>4} MiB {t['cp']:9.4f} {t['full']:10.4f} {t['full'] / t['cp']:6.2f} {t['one']:9.4f}"
                     f" {t['full'] / t['one']:6.2f} {1000 * t['full'] / size:7.2f} {1000 * t['cp'] / size:9.2f}")
    lines.append("peak RSS (full map): " + ", ".join(f"{s} MiB: {k} KiB" for s, k in rss))
    if len(rows) >= 3:
        # Time per MiB between sizes: what the tool adds per MiB with the
        # fixed start-up cost (process, map file) taken out.
        steps = [(s1, s2, 1000 * (t2["full"] - t1["full"]) / (s2 - s1)) for (s1, t1), (s2, t2) in zip(rows, rows[1:])]
        lines.append("ms per added MiB: " + ", ".join(f"{s1}->{s2} MiB: {m:.2f}" for s1, s2, m in steps))
    if not a.smoke:
        lines += goals(rows, rss)
    text = "\n".join(lines) + "\n"
    print("\n" + text, end="", flush=True)
    with open(os.path.join(a.dir, "summary.txt"), "w") as fh:
        fh.write(text)


def goals(rows, rss):
    big = rows[-1][1]
    per_mib = [t["full"] / s for s, t in rows]
    spread = max(per_mib) / min(per_mib) - 1
    rss_vals = [k for _, k in rss]
    rss_spread = max(rss_vals) / min(rss_vals) - 1
    return [f"goal lumport <= {GOAL_CP_RATIO} x cp at {rows[-1][0]} MiB: {big['full'] / big['cp']:.2f}, "
            f"{verdict(big['full'] / big['cp'] <= GOAL_CP_RATIO)}",
            f"goal 499-pair <= {GOAL_TABLE_RATIO} x 1-pair: {big['full'] / big['one']:.2f}, "
            f"{verdict(big['full'] / big['one'] <= GOAL_TABLE_RATIO)}",
            f"goal peak RSS <= {GOAL_RSS_KIB} KiB, same at all sizes: {max(rss_vals)} KiB, spread "
            f"{100 * rss_spread:.0f} %, {verdict(max(rss_vals) <= GOAL_RSS_KIB and rss_spread <= GOAL_RSS_SPREAD)}",
            f"goal time per MiB flat within {100 * GOAL_PER_MIB_SPREAD:.0f} %: spread {100 * spread:.0f} %, "
            f"{verdict(spread <= GOAL_PER_MIB_SPREAD)}"]


def main():
    a = parse_args()
    check_tools(a)
    os.makedirs(a.dir, exist_ok=True)
    rows, rss = [], []
    for size in a.sizes:
        f = Files(a.dir, size)
        shotguns = generate(a, f, size)
        check_output(a, f, f.full_map, f.expect_full, shotguns)
        check_output(a, f, f.one_map, f.expect_one, shotguns)
        rows.append((size, time_commands(a, f, size)))
        if size in (a.sizes[0], a.sizes[-1]):
            rss.append((size, peak_rss_kib(a, f)))
        if not a.keep:
            for p in f.all():
                if os.path.exists(p):
                    os.remove(p)
    report(a, rows, rss)
    if a.smoke:
        print("bench: smoke run passed: outputs match, timings taken")


if __name__ == "__main__":
    main()
