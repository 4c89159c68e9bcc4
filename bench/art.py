#!/usr/bin/env python3
"""Times -a on Freedoom's 36 DOOM 1 levels against -t alone, and the plain
conversion, each in alternating rounds; prints the median and the range.

usage: bench/art.py [--lumport build/lumport] [--iwads /usr/share/games/doom]
                    [--runs 20] [--dir build/bench-art] [--baseline OTHER_LUMPORT]

-t names a DOOM 2 IWAD shaped like id's doom2.wad: freedoom2.wad without the
55 DOOM 1-only textures (as the engine tests build it). --baseline times
another build's plain conversion beside this one's.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import wadtools  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lumport", default=os.path.join(HERE, "..", "build", "lumport"))
    ap.add_argument("--iwads", default="/usr/share/games/doom")
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--dir", default=os.path.join(HERE, "..", "build", "bench-art"))
    ap.add_argument("--baseline", help="another lumport whose plain conversion is timed too")
    a = ap.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    source = os.path.join(HERE, "..")
    d1 = wadtools.read_tsv_sizes(os.path.join(source, "tests", "data", "doom1-textures.tsv"))
    d2 = wadtools.read_tsv_sizes(os.path.join(source, "tests", "data", "doom2-textures.tsv"))
    fd1 = os.path.join(a.iwads, "freedoom1.wad")
    iwad = os.path.join(a.dir, "doom2-shaped.wad")
    kind, lumps = wadtools.read_wad(os.path.join(a.iwads, "freedoom2.wad"))
    wadtools.write_wad(iwad, kind, wadtools.strip_textures(lumps, sorted(set(d1) - set(d2))))
    src = os.path.join(a.dir, "levels.wad")
    wadtools.write_wad(src, "PWAD", wadtools.extract_levels(wadtools.read_wad(fd1)[1]))
    out = os.path.join(a.dir, "out.wad")
    mapfile = os.path.join(source, "LUMPORT.MAP")
    cmds = {
        "plain": [a.lumport, src, out, mapfile, "-s"],
        "-t -u": [a.lumport, src, out, mapfile, "-t", iwad, "-u"],
        "-t -a -u": [a.lumport, src, out, mapfile, "-t", iwad, "-a", fd1, "-u"],
    }
    if a.baseline:
        cmds["plain, baseline"] = [a.baseline, src, out, mapfile, "-s"]
    times = {k: [] for k in cmds}
    sizes = {}
    for _ in range(a.runs):
        for name, cmd in cmds.items():
            if os.path.exists(out):
                os.remove(out)
            t = time.perf_counter()
            subprocess.run(cmd, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=True)
            times[name].append(time.perf_counter() - t)
            sizes[name] = os.path.getsize(out)
    print(f"Freedoom's 36 DOOM 1 levels, {os.path.getsize(src)} bytes, {a.runs} rounds")
    for name, ts in times.items():
        print(f"{name:16} median {1000 * statistics.median(ts):7.1f} ms "
              f"(min {1000 * min(ts):.1f}, max {1000 * max(ts):.1f}), output {sizes[name]} bytes")


if __name__ == "__main__":
    main()
