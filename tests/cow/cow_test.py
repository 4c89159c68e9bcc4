#!/usr/bin/env python3
"""lumport on a file system that shares blocks between files (btrfs, XFS).

Makes a record-heavy megawad with genwad --many-names, converts it in a
temp directory for reference, then converts it again on a loop-mounted
image of the given file system. The output there must be byte for byte the
reference, standard output too, and its own blocks (the ones it shares with
no other file) no more than the 4 KiB blocks the edits changed plus 1 %:
the copy cloned the input, and writing back edits copied only their pages.

Exits 77 (skipped) when the image cannot be mounted here: not root, no loop
devices, or the file system's tools missing.
"""

import argparse
import os
import subprocess
import sys
import struct
import tempfile

SKIP = 77
LEVELS = 2  # 16 MiB: a few hundred edited blocks, well past the slack
SLACK = 0.01


def fail(msg):
    print(f"cow_test: {msg}", flush=True)
    sys.exit(1)


def convert(lumport, wad, out, mapfile):
    r = subprocess.run([lumport, wad, out, mapfile, "-s"], stdin=subprocess.DEVNULL, capture_output=True)
    if r.returncode != 0:
        fail(f"lumport {wad} exited {r.returncode}: {r.stdout[-300:]!r}")
    return r.stdout.replace(os.fsencode(wad), b"IN").replace(os.fsencode(out), b"OUT")


def check_on_fs(fs, lumport, wad, out, mapfile, ref, ref_stdout, cowfs):
    name = os.path.basename(mapfile)
    if convert(lumport, wad, out, mapfile) != ref_stdout:
        fail(f"standard output with {name} on {fs} differs from the conversion in the temp directory")
    if subprocess.run(["cmp", "-s", out, ref]).returncode != 0:
        fail(f"output with {name} on {fs} differs from the conversion in the temp directory")
    own = cowfs.own_bytes(out)
    edited = cowfs.edited_bytes(wad, out)
    print(f"{fs}, {name}: {os.path.getsize(out) >> 10} KiB output, {edited >> 10} KiB in edited blocks, "
          f"{own >> 10} KiB of its own blocks", flush=True)
    if edited == 0:
        fail(f"no block was edited with {name}")
    if own > edited * (1 + SLACK):
        fail(f"output with {name} has {own >> 10} KiB of its own blocks, more than its {edited >> 10} KiB "
             f"of edited blocks plus {100 * SLACK:.0f} %")


def shared_pages_wad(path):
    """Lumps laid out so that edits meet where a clone's pages are read from
    the input: THINGS, SIDEDEFS and SECTORS each begin in the page the one
    before ends in, the directory begins in the page SECTORS ends in, and
    E1M2's THINGS and SIDEDEFS are E1M1's own records again, a page in and
    listed in the other order, so that E1M2's edits must start from E1M1's.
    Returns the map file's text: NEWWALL, E1M1's new name, is renamed again."""
    def name(n):
        return n.encode().ljust(8, b"\0")

    def thing(kind):
        return struct.pack("<5h", 0, 0, 0, kind, 7)

    def side(tex):
        return struct.pack("<2h", 0, 0) + name(tex) + name("-") + name(tex) + struct.pack("<h", 0)

    def sector(flat):
        return struct.pack("<2h", 0, 128) + name(flat) + name(flat) + struct.pack("<3h", 160, 0, 0)

    things = b"".join(thing(2001 if i % 97 == 0 else 3004) for i in range(1234))
    sides = b"".join(side("OLDWALL" if i % 5 == 0 else "OTHER") for i in range(777))
    sectors = b"".join(sector("OLDFLAT" if i % 3 == 0 else "FLOOR") for i in range(333))
    data, entries = b"", []
    for n, body in (("E1M1", b""), ("THINGS", things), ("SIDEDEFS", sides), ("SECTORS", sectors)):
        entries.append((12 + len(data), len(body), n))
        data += body
    things_at, sides_at = entries[1][0], entries[2][0]
    entries += [(12 + len(data), 0, "E1M2"), (sides_at + 4096 // 30 * 30, 30 * 600, "SIDEDEFS"),
                (things_at + 4100, 10 * 500, "THINGS")]
    directory = b"".join(struct.pack("<ii", at, size) + name(n) for at, size, n in entries)
    with open(path, "wb") as f:
        f.write(b"PWAD" + struct.pack("<ii", len(entries), 12 + len(data)) + data + directory)
    return ("[level1 x\r\nE1M1 MAP01\r\nE1M2 MAP02\r\n[textur1 x\r\nOLDWALL NEWWALL\r\n"
            "NEWWALL NEXTWALL\r\n[floor1 x\r\nOLDFLAT NEWFLAT\r\n")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--fs", required=True, choices=("btrfs", "xfs"))
    p.add_argument("--lumport", required=True)
    p.add_argument("--genwad", required=True)
    p.add_argument("--bench", required=True, help="the bench directory, for cowfs.py")
    a = p.parse_args()
    sys.path.insert(0, a.bench)
    import cowfs

    with tempfile.TemporaryDirectory(prefix="lumport-cow-") as tmp:
        wad, full, small = (os.path.join(tmp, n) for n in ("in.wad", "full.map", "small.map"))
        r = subprocess.run([a.genwad, "--many-names", wad, str(LEVELS), "7", full, small], capture_output=True, text=True)
        if r.returncode != 0:
            fail(f"genwad failed: {r.stdout}{r.stderr}")
        # One of the 40 pairs alone renames a field in about 800: most pages
        # then hold no edit, and writing back more than the edited pages shows.
        sparse = os.path.join(tmp, "sparse.map")
        with open(small, "rb") as f:
            lines = f.read().split(b"\r\n")
        with open(sparse, "wb") as f:
            f.write(lines[0] + b"\r\n" + lines[1] + b"\r\n")
        maps = (full, sparse)
        refs = [os.path.join(tmp, f"ref{i}.wad") for i in range(len(maps))]
        ref_stdouts = [convert(a.lumport, wad, ref, m) for ref, m in zip(refs, maps)]
        shared, shared_map = os.path.join(tmp, "shared.wad"), os.path.join(tmp, "shared.map")
        with open(shared_map, "w", newline="") as f:
            f.write(shared_pages_wad(shared))
        shared_ref = os.path.join(tmp, "shared-ref.wad")
        shared_stdout = convert(a.lumport, shared, shared_ref, shared_map)
        try:
            with cowfs.LoopMount(a.fs, os.path.join(tmp, "fs.img"), 4 * os.path.getsize(wad),
                                 os.path.join(tmp, "mnt")) as mnt:
                on_fs = os.path.join(mnt, "in.wad")
                subprocess.run(["cp", "--reflink=never", wad, on_fs], check=True)
                for i, m in enumerate(maps):
                    check_on_fs(a.fs, a.lumport, on_fs, os.path.join(mnt, f"out{i}.wad"), m, refs[i],
                                ref_stdouts[i], cowfs)
                shared_on_fs = os.path.join(mnt, "shared.wad")
                subprocess.run(["cp", "--reflink=never", shared, shared_on_fs], check=True)
                check_on_fs(a.fs, a.lumport, shared_on_fs, os.path.join(mnt, "shared-out.wad"), shared_map,
                            shared_ref, shared_stdout, cowfs)
        except cowfs.CannotMount as e:
            print(f"cow_test: skipped: {e}", flush=True)
            sys.exit(SKIP)
    print(f"cow_test: {a.fs} passed", flush=True)


if __name__ == "__main__":
    main()
