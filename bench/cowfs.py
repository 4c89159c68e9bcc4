"""Loop-mounted btrfs, XFS and exFAT images, and the blocks a file has of its own.

Shared by bench/run.py --fs, the cow tests and the exFAT test. Mounting needs
root, the file system's mkfs (Debian packages btrfs-progs, xfsprogs,
exfatprogs, dosfstools), losetup and mount (exFAT and FAT through FUSE:
exfat-fuse, fusefat); filefrag (e2fsprogs) counts the blocks.

    with LoopMount("btrfs", "/tmp/x/fs.img", 512 << 20, "/tmp/x/mnt") as mnt:
        ...

Leaving the with block (also through an exception, Ctrl-C or SIGTERM)
unmounts the image and detaches its loop device.
"""

import os
import re
import shutil
import signal
import subprocess

MKFS = {"btrfs": ["mkfs.btrfs", "-q", "-f"], "xfs": ["mkfs.xfs", "-q", "-f", "-m", "reflink=1"],
        "exfat": ["mkfs.exfat"], "fat": ["mkfs.fat"]}
# what mkfs accepts, with room for a log
MIN_BYTES = {"btrfs": 128 << 20, "xfs": 320 << 20, "exfat": 16 << 20, "fat": 16 << 20}
# exFAT through the FUSE driver, not the kernel's own: the one that gives each
# spelling of a name an inode of its own.
# FAT through FUSE too (fusefat, read-write): a file system without chmod.
MOUNT = {"btrfs": ["mount", "-t", "btrfs"], "xfs": ["mount", "-t", "xfs"], "exfat": ["mount.exfat-fuse"],
         "fat": ["fusefat", "-o", "rw+"]}
BLOCK = 4096


class CannotMount(Exception):
    """The image could not be made or mounted here: not root, a tool or loop devices missing."""


def missing_tools(fs):
    tools = [MKFS[fs][0], MOUNT[fs][0], "losetup", "umount", "filefrag"]
    return [t for t in tools if not shutil.which(t)]


def _run(argv):
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return r.returncode, (r.stdout + r.stderr).strip()


class LoopMount:
    def __init__(self, fs, image, size, mountpoint):
        self.fs, self.image, self.size, self.mountpoint = fs, image, max(size, MIN_BYTES[fs]), mountpoint
        self.device = None
        self.mounted = False
        self._old_term = None

    def __enter__(self):
        if os.geteuid() != 0:
            raise CannotMount("mounting a loop image needs root")
        missing = missing_tools(self.fs)
        if missing:
            raise CannotMount(f"{', '.join(missing)} not found (Debian packages btrfs-progs xfsprogs "
                              "exfatprogs exfat-fuse dosfstools fusefat e2fsprogs)")
        # SIGTERM ends the process through the with block's exit, not past it.
        self._old_term = signal.signal(signal.SIGTERM, _raise_interrupt)
        try:
            with open(self.image, "wb") as f:
                f.truncate(self.size)
            rc, out = _run(MKFS[self.fs] + [self.image])
            if rc != 0:
                raise CannotMount(f"{MKFS[self.fs][0]} failed: {out}")
            rc, out = _run(["losetup", "--find", "--show", self.image])
            if rc != 0:
                raise CannotMount(f"no loop device: {out}")
            self.device = out.splitlines()[-1]
            os.makedirs(self.mountpoint, exist_ok=True)
            rc, out = _run(MOUNT[self.fs] + [self.device, self.mountpoint])
            if rc != 0:
                raise CannotMount(f"mount failed: {out}")
            self.mounted = True
        except BaseException:
            self.close()
            raise
        return self.mountpoint

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        if self.mounted:
            rc, out = _run(["umount", self.mountpoint])
            if rc != 0:  # a process still inside: detach it lazily rather than leave it
                _run(["umount", "-l", self.mountpoint])
            self.mounted = False
        if self.device:
            _run(["losetup", "-d", self.device])
            self.device = None
        if os.path.exists(self.image):
            os.remove(self.image)
        if self._old_term is not None:
            signal.signal(signal.SIGTERM, self._old_term)
            self._old_term = None


def _raise_interrupt(signum, frame):
    raise KeyboardInterrupt(f"signal {signum}")


def own_bytes(path):
    """The bytes of the blocks of path that no other file shares (filefrag -v: extents without 'shared')."""
    os.sync()  # delayed allocation: blocks get their place, and their flags, when written
    r = subprocess.run(["filefrag", "-v", path], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"filefrag -v {path} failed: {r.stderr.strip()}")
    m = re.search(r"blocks of (\d+) bytes", r.stdout)
    block = int(m.group(1)) if m else BLOCK
    own = 0
    for line in r.stdout.splitlines():
        e = re.match(r"\s*\d+:\s*\d+\.\.\s*\d+:\s*\d+\.\.\s*\d+:\s*(\d+):(.*)$", line)
        if e and "shared" not in e.group(2):
            own += int(e.group(1))
    return own * block


def edited_bytes(a, b, block=BLOCK):
    """The bytes of the block-sized pieces in which files a and b differ (the files are as long)."""
    n = 0
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if not x and not y:
                return n * block
            if x != y:
                n += sum(x[i:i + block] != y[i:i + block] for i in range(0, max(len(x), len(y)), block))
