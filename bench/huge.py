#!/usr/bin/env python3
"""Times `-t` and `-u` on PWADs whose directory is huge, and prints the wall
time and peak memory (GNU time) of each run with lumport's last line:

- wide: E1M1 with TEXTURE1 and PNAMES of its own (one new texture, so -t
  merges and appends), then 4,194,304 empty lumps L0000000 upwards (a 64 MiB
  directory); `-t IWAD -u`.
- strays: E1M1, then 80,000 FF_END entries with no F_END, every one of which
  -t renames to F_END; `-t IWAD`.
- refused: E1M1 with its own TEXTURE1 and PNAMES, then 67,108,864 entries of
  zeros (a sparse 1 GiB directory): the merged lumps and a new directory would
  pass 2 GiB; `-t IWAD -u` and `-u` alone, each refused with
  "... would pass 2 GiB with ...".

    bench/huge.py [--lumport build/lumport] [--iwad /usr/share/games/doom/freedoom2.wad]
                  [--dir build/bench-huge] [--runs 3] [--cases wide,strays,refused]

The files take about 70 MiB of disk (the refused one is sparse). Needs GNU
time (/usr/bin/time).
"""

import argparse
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))
import wadtools  # noqa: E402

WIDE_ENTRIES = 4 * 1024 * 1024
STRAY_ENDS = 80_000
REFUSED_ENTRIES = 64 * 1024 * 1024


def level(wall=b"HUGE0001"):
    side = struct.pack("<hh8s8s8sh", 0, 0, b"-", b"-", wall, 0)
    sector = struct.pack("<hh8s8shhh", 0, 128, b"FLOOR4_8", b"CEIL3_5", 160, 0, 0)
    return [("E1M1", b""), ("SIDEDEFS", side), ("SECTORS", sector)]


def own_textures():
    """One new texture, HUGE0001, drawn on the IWAD's patch WALL00_1."""
    record = wadtools.pad_name("HUGE0001") + struct.pack("<ihhih", 0, 64, 128, 0, 1)
    record += struct.pack("<hhhhh", 0, 0, 0, 1, 0)
    return [("TEXTURE1", struct.pack("<ii", 1, 8) + record),
            ("PNAMES", struct.pack("<i8s", 1, b"WALL00_1"))]


def write_with_directory(path, lumps, tail_entries, tail=None):
    """lumps as wadtools lays them out, then tail_entries more directory entries:
    tail(i) gives entry i's 16 bytes, or None for zeros left as a hole."""
    body = bytearray()
    entries = []
    for name, data in lumps:
        entries.append(struct.pack("<ii8s", 12 + len(body) if data else 0, len(data),
                                   wadtools.pad_name(name)))
        body += data
    count = len(lumps) + tail_entries
    with open(path, "wb") as f:
        f.write(struct.pack("<4sii", b"PWAD", count, 12 + len(body)) + bytes(body))
        f.write(b"".join(entries))
        if tail is None:
            f.truncate(f.tell() + 16 * tail_entries)
            return
        chunk = 1 << 16
        for first in range(0, tail_entries, chunk):
            f.write(b"".join(tail(i) for i in range(first, min(first + chunk, tail_entries))))


def make_wide(path):
    write_with_directory(path, level() + own_textures(), WIDE_ENTRIES,
                         lambda i: struct.pack("<ii8s", 0, 0, b"L%07X" % i))


def make_strays(path):
    end = struct.pack("<ii8s", 0, 0, b"FF_END")
    write_with_directory(path, level(b"STARTAN3"), STRAY_ENDS, lambda i: end)


def make_refused(path):
    write_with_directory(path, level() + own_textures(), REFUSED_ENTRIES)


CASES = {
    "wide": (make_wide, [["-t", "IWAD", "-u"]]),
    "strays": (make_strays, [["-t", "IWAD"]]),
    "refused": (make_refused, [["-t", "IWAD", "-u"], ["-u"]]),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lumport", default="build/lumport")
    ap.add_argument("--iwad", default="/usr/share/games/doom/freedoom2.wad")
    ap.add_argument("--dir", default="build/bench-huge")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cases", default=",".join(CASES))
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    map_path = os.path.join(args.dir, "level.map")
    with open(map_path, "w", newline="") as f:
        f.write("[level1 ]\r\nE1M1     MAP01\r\n")
    for name in args.cases.split(","):
        make, switch_sets = CASES[name]
        src = os.path.join(args.dir, name + ".wad")
        if not os.path.exists(src):
            make(src)
        out = os.path.join(args.dir, name + "-out.wad")
        for switches in switch_sets:
            argv = [args.iwad if s == "IWAD" else s for s in switches]
            best = None
            for _ in range(args.runs):
                if os.path.exists(out):
                    os.remove(out)
                proc = subprocess.run(["/usr/bin/time", "-f", "%e %M", args.lumport, src, out,
                                       map_path] + argv, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                seconds, kib = proc.stderr.decode().split()[-2:]
                last = [ln for ln in proc.stdout.decode("latin-1").split("\r\n") if ln][-1]
                if best is None or float(seconds) < best[0]:
                    best = (float(seconds), int(kib), proc.returncode, last)
            if os.path.exists(out):
                os.remove(out)
            label = f"{name} {' '.join(switches)}"
            print(f"{label:18} {best[0]:7.2f} s, peak {best[1] / 1024:7.1f} MiB, status {best[2]}: "
                  f"{best[3][:110]}", flush=True)


if __name__ == "__main__":
    main()
