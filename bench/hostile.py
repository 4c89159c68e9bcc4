#!/usr/bin/env python3
"""Times `lumport in out map -t freedoom2.wad` on hostile texture lumps and
prints the wall time and peak memory of each:

- offsets: a 20 MB TEXTURE1 of 5,000,000 offsets, all at one small record;
- patches: 100,000 offsets at one record of 32,767 patches;
- repeats: 32,767 offsets (as many as the engine can number) at one record of 32,767 patches;
- names: 30,000 distinct records, each of 300 patches (a large list, not a hostile one).

    bench/hostile.py [--lumport build/lumport] [--iwad /usr/share/games/doom/freedoom2.wad]
                     [--dir build/bench-hostile] [--runs 1]

Needs GNU time (/usr/bin/time).
"""

import argparse
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))
import wadtools  # noqa: E402


def record(name, patches):
    raw = wadtools.pad_name(name) + struct.pack("<ihhih", 0, 64, 128, 0, patches)
    return raw + struct.pack("<hhhhh", 0, 0, 0, 1, 0) * patches


def texture1(records, offsets_to=None, count=None):
    """records laid out after the offsets; with offsets_to, count offsets all at that record."""
    n = count if offsets_to is not None else len(records)
    first = 4 + 4 * n
    at, size = [], 0
    for r in records:
        at.append(first + size)
        size += len(r)
    offsets = [at[offsets_to]] * n if offsets_to is not None else at
    return struct.pack("<i", n) + struct.pack(f"<{n}i", *offsets) + b"".join(records)


def level():
    side = struct.pack("<hh8s8s8sh", 0, 0, b"-", b"-", b"STARTAN3", 0)
    sector = struct.pack("<hh8s8shhh", 0, 128, b"FLOOR4_8", b"CEIL3_5", 160, 0, 0)
    return [("E1M1", b""), ("SIDEDEFS", side), ("SECTORS", sector)]


CASES = {
    "offsets": lambda: texture1([record("HOSTILE", 1)], 0, 5_000_000),
    "patches": lambda: texture1([record("HOSTILE", 32767)], 0, 100_000),
    "repeats": lambda: texture1([record("HOSTILE", 32767)], 0, 32_767),
    "names": lambda: texture1([record(f"H{i:07d}", 300) for i in range(30_000)]),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lumport", default="build/lumport")
    ap.add_argument("--iwad", default="/usr/share/games/doom/freedoom2.wad")
    ap.add_argument("--dir", default="build/bench-hostile")
    ap.add_argument("--runs", type=int, default=1)
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    map_path = os.path.join(args.dir, "empty.map")
    with open(map_path, "w") as f:
        f.write("NOTHING ATALL\r\n")
    for name, make in CASES.items():
        src = os.path.join(args.dir, name + ".wad")
        wadtools.write_wad(src, "PWAD", level() + [("TEXTURE1", make()),
                                                  ("PNAMES", struct.pack("<i8s", 1, b"WALL00_1"))])
        best = None
        for _ in range(args.runs):
            out = os.path.join(args.dir, name + "-out.wad")
            if os.path.exists(out):
                os.remove(out)
            proc = subprocess.run(["/usr/bin/time", "-f", "%e %M", args.lumport, src, out, map_path,
                                   "-t", args.iwad], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            seconds, kib = proc.stderr.decode().split()[-2:]
            last = [ln for ln in proc.stdout.decode("latin-1").split("\r\n") if ln][-1]
            if best is None or float(seconds) < best[0]:
                best = (float(seconds), int(kib), proc.returncode, last)
        size = os.path.getsize(src) / 1e6
        print(f"{name:8} {size:6.1f} MB in: {best[0]:6.2f} s, peak {best[1] / 1024:6.1f} MiB, "
              f"status {best[2]}: {best[3][:110]}")


if __name__ == "__main__":
    main()
