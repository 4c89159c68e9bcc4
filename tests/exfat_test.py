#!/usr/bin/env python3
"""lumport on exFAT through FUSE, where each spelling of a name has an inode of its own, and on FAT
through FUSE, which has no chmod.

usage: exfat_test.py --lumport BIN --source REPO_ROOT --bench BENCH_DIR [--portable]

On a loop-mounted exFAT image (exfat-fuse), ex/./E1M1.WAD and ex/e1m1.wad are
one file with two inode numbers, so comparing inodes does not show it. The
output named so must be refused as the input, and as the -t IWAD; an IWAD
named as the output must be refused as a game's IWAD; and a conversion onto
the image (its temporary file renamed there) must equal the one made in a
temp directory, its standard output too. exFAT folds every letter it knows,
not A-Z alone: ex/Ärger.wad as the output of ex/ärger.wad is the input too.

On a FAT image through fusefat, which cannot chmod, a new output is made as
cp makes one. fusefat reads back stale bytes of the last cluster of a file
just written and misplaces an edit there, so on FUSE the conversion is made
in TMPDIR and copied into the folder: a conversion with edits (the level's
directory entry renamed, in the last cluster) made there, new and over an
old file, must equal the one made in a temp directory, with nothing left in
TMPDIR or on the image.

Exits 77 (skipped) when an image cannot be mounted here: not root, no loop
devices, no FUSE, or the tools missing (exfatprogs, exfat-fuse, dosfstools,
fusefat).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def fail(msg):
    print(f"exfat_test: {msg}", flush=True)
    sys.exit(1)


def lumport(binary, cwd, *args, env=None):
    r = subprocess.run([binary, *args], cwd=cwd, input=b"y", capture_output=True, env=env)
    return r.returncode, r.stdout.decode("latin-1")


def iwad_bytes():
    """Enough of a DOOM 2 IWAD for -t: MAP01, and TEXTURE1 and PNAMES of one texture and patch."""
    le16 = lambda v: v.to_bytes(2, "little")  # noqa: E731
    texture = b"WALL\0\0\0\0" + bytes(4) + le16(64) + le16(64) + bytes(4) + le16(1) + bytes(6) + le16(1) + bytes(2)
    lumps = [("MAP01", b""), ("TEXTURE1", (1).to_bytes(4, "little") + (8).to_bytes(4, "little") + texture),
             ("PNAMES", (1).to_bytes(4, "little") + b"WALLP\0\0\0"), ("WALLP", b"p")]
    data = b"".join(d for _, d in lumps)
    directory, at = b"", 12
    for name, d in lumps:
        directory += at.to_bytes(4, "little") + len(d).to_bytes(4, "little") + name.encode().ljust(8, b"\0")
        at += len(d)
    return b"IWAD" + len(lumps).to_bytes(4, "little") + (12 + len(data)).to_bytes(4, "little") + data + directory


def wadtools_pwad():
    """A PWAD that no pair of LUMPORT.MAP renames: its conversion is an exact copy."""
    data = b"no level here"
    return (b"PWAD" + (1).to_bytes(4, "little") + (12 + len(data)).to_bytes(4, "little") + data
            + (12).to_bytes(4, "little") + len(data).to_bytes(4, "little") + b"NOTES\0\0\0")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--lumport", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--bench", required=True, help="the bench directory, for cowfs.py")
    p.add_argument("--portable", action="store_true",
                   help="the portable POSIX build, which cannot tell a FUSE folder: no edited FAT rows")
    a = p.parse_args()
    sys.path.insert(0, a.bench)
    import cowfs

    binary = os.path.abspath(a.lumport)
    example = os.path.join(a.source, "examples", "e1m1.wad")
    with open(example, "rb") as f:
        pwad = f.read()
    iwad = iwad_bytes()
    with tempfile.TemporaryDirectory(prefix="lumport-exfat-") as tmp:
        shutil.copy(os.path.join(a.source, "LUMPORT.MAP"), tmp)
        shutil.copy(example, os.path.join(tmp, "e1m1.wad"))
        status, ref_out = lumport(binary, tmp, "e1m1.wad", "ref.wad", "LUMPORT.MAP", "-s")
        if status != 0:
            fail(f"the reference conversion exited {status}")
        with open(os.path.join(tmp, "ref.wad"), "rb") as f:
            ref = f.read()
        try:
            with cowfs.LoopMount("exfat", os.path.join(tmp, "fs.img"), 16 << 20,
                                 os.path.join(tmp, "ex")) as mnt:
                for name, data in (("e1m1.wad", pwad), ("freedoom2.wad", iwad)):
                    with open(os.path.join(mnt, name), "wb") as f:
                        f.write(data)
                if os.stat(os.path.join(mnt, "e1m1.wad")).st_ino == os.stat(
                        os.path.join(mnt, "E1M1.WAD")).st_ino:
                    fail("two spellings have one inode here: this test no longer tests what it says")
                rows = [
                    (["ex/e1m1.wad", "ex/./E1M1.WAD", "LUMPORT.MAP"],
                     "\r\nError:  Output file is same as input file\r\n"),
                    (["e1m1.wad", "ex/./FREEDOOM2.WAD", "LUMPORT.MAP", "-t", "ex/freedoom2.wad"],
                     "\r\nError:  IWAD ex/freedoom2.wad is the output file: -t reads the IWAD and "
                     "never writes it\r\n"),
                    (["e1m1.wad", "ex/./FREEDOOM2.WAD", "LUMPORT.MAP"],
                     "\r\nError:  Output ex/./FREEDOOM2.WAD is a game's IWAD: lumport never replaces one\r\n"),
                    (["ex/\u00e4rger.wad", "ex/\u00c4rger.wad", "LUMPORT.MAP"],
                     "\r\nError:  Output file is same as input file\r\n"),
                ]
                with open(os.path.join(mnt, "\u00e4rger.wad"), "wb") as f:
                    f.write(pwad)
                if os.stat(os.path.join(mnt, "\u00e4rger.wad")).st_ino == os.stat(
                        os.path.join(mnt, "\u00c4rger.wad")).st_ino:
                    fail("\u00e4rger.wad and \u00c4rger.wad have one inode here: the row no longer tests folding")
                for args, error in rows:
                    status, out = lumport(binary, tmp, *args)
                    if status != 1 or not out.endswith(error):
                        fail(f"{' '.join(args)}: status {status}, printed {out[-300:]!r}")
                    for name, data in (("e1m1.wad", pwad), ("freedoom2.wad", iwad), ("\u00e4rger.wad", pwad)):
                        with open(os.path.join(mnt, name), "rb") as f:
                            if f.read() != data:
                                fail(f"{' '.join(args)}: ex/{name} was changed")
                    print(f"exfat_test: ok {' '.join(args)}: refused", flush=True)
                status, out = lumport(binary, tmp, "e1m1.wad", "ex/out.wad", "LUMPORT.MAP", "-s")
                with open(os.path.join(mnt, "out.wad"), "rb") as f:
                    made = f.read()
                if status != 0 or made != ref or out != ref_out.replace("ref.wad", "ex/out.wad"):
                    fail(f"the conversion onto exFAT: status {status}, {len(made)} bytes, printed {out[-300:]!r}")
                left = sorted(set(os.listdir(mnt)) - {"e1m1.wad", "freedoom2.wad", "out.wad", "\u00e4rger.wad"})
                if left:
                    fail(f"files left on exFAT: {left}")
                print("exfat_test: ok the conversion onto exFAT, renamed into place", flush=True)
            plain = wadtools_pwad()
            with open(os.path.join(tmp, "plain.wad"), "wb") as f:
                f.write(plain)
            with cowfs.LoopMount("fat", os.path.join(tmp, "fat.img"), 16 << 20,
                                 os.path.join(tmp, "fat")) as mnt:
                status, out = lumport(binary, tmp, "plain.wad", "fat/out.wad", "LUMPORT.MAP")
                with open(os.path.join(mnt, "out.wad"), "rb") as f:
                    made = f.read()
                if status != 0 or made != plain or "Error" in out:
                    fail(f"a new output on FAT: status {status}, {len(made)} bytes, printed {out[-300:]!r}")
                if sorted(os.listdir(mnt)) != ["out.wad"]:
                    fail(f"files left on FAT: {os.listdir(mnt)}")
                print("exfat_test: ok a new output on FAT through FUSE, which has no chmod", flush=True)
                if a.portable:
                    print("exfat_test: the edited outputs on FAT are left out: the portable build cannot "
                          "tell a FUSE folder", flush=True)
                    return
                stage = os.path.join(tmp, "stage")
                os.mkdir(stage)
                env = dict(os.environ, TMPDIR=stage)
                with open(os.path.join(mnt, "e1m1.wad"), "wb") as f:
                    f.write(pwad)
                with open(os.path.join(tmp, "old.wad"), "wb") as f:
                    f.write(b"old")
                # each as made in the temp directory, new or over an old file there too
                for what, source, output, there in (
                        ("a new edited output", "e1m1.wad", "fat/edited.wad", "new.wad"),
                        ("an edited output over an old file", "fat/e1m1.wad", "fat/out.wad", "old.wad")):
                    want_status, want_out = lumport(binary, tmp, "e1m1.wad", there, "LUMPORT.MAP", "-s")
                    want_out = want_out.replace("e1m1.wad", source).replace(there, output)
                    status, out = lumport(binary, tmp, source, output, "LUMPORT.MAP", "-s", env=env)
                    with open(os.path.join(tmp, output), "rb") as f:
                        made = f.read()
                    if want_status != 0 or status != 0 or made != ref or out != want_out:
                        fail(f"{what} on FAT: status {status}, {len(made)} bytes"
                             f"{'' if made == ref else ' unlike the ones made in a temp directory'}, "
                             f"printed {out[-300:]!r}")
                    if os.listdir(stage) or sorted(os.listdir(mnt)) != ["e1m1.wad", "edited.wad", "out.wad"]:
                        fail(f"{what}: files left: {os.listdir(stage)} in TMPDIR, {os.listdir(mnt)} on FAT")
                    with open(os.path.join(mnt, "e1m1.wad"), "rb") as f:
                        if f.read() != pwad:
                            fail(f"{what}: the input on FAT was changed")
                    print(f"exfat_test: ok {what} on FAT through FUSE, made in TMPDIR", flush=True)
        except cowfs.CannotMount as e:
            print(f"exfat_test: skipped: {e}", flush=True)
            sys.exit(SKIP)
    print("exfat_test: passed", flush=True)


if __name__ == "__main__":
    main()
