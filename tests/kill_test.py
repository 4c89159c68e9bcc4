#!/usr/bin/env python3
"""lumport killed at random moments: the output is the old file or the whole conversion.

usage: kill_test.py --lumport BIN --source REPO_ROOT [--iwads DIR] [--runs N] [--seed N]

The input is Freedoom's 36 DOOM 1 levels with freedoom1.wad's texture lists,
so that -t merges and -u appends. For each of the plain conversion, -t
freedoom2.wad, -u, and -t -a freedoom1.wad -u (which appends three times
more), an uninterrupted run gives the reference and its time; then N runs
each replace an earlier output (answered y) and get a signal at a moment
drawn evenly from the start to a little past that time: SIGKILL, and in turn
every other signal whose default action ends a process (SIGTERM, SIGINT,
SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
SIGSYS, a real-time one), and SIGXFSZ, which the run ignores while it writes
so that a file-size limit is told as an error. After every run out.wad must
hold the old bytes or the reference, the input and the IWADs must be as they
were, and nothing but out.wad may be in the directory; after a SIGKILL only,
at most one temporary file named .out.wad.lumport-XXXXXX may be there too
(the user removes that one; the test does). The counts are printed.

A missing Freedoom makes the test report itself skipped (exit status 77).
"""

import argparse
import os
import resource
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wadtools  # noqa: E402

SKIPPED = 77
OLD = b"PWAD an earlier conversion"
TEMP = re.compile(r"\.out\.wad\.lumport-[A-Za-z0-9]{6}\Z")


def fail(msg):
    print(f"kill_test: {msg}", flush=True)
    sys.exit(1)


# Every other run gets SIGKILL; the rest take these in turn.
CAUGHT = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGALRM, signal.SIGUSR1,
          signal.SIGUSR2, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGSYS,
          signal.SIGRTMIN + 4, signal.SIGXFSZ]


def no_core():  # SIGQUIT, SIGXCPU, SIGSYS and SIGXFSZ would dump one into the directory
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run(cmd, cwd):
    start = time.monotonic()
    proc = subprocess.run(cmd, cwd=cwd, input=b"y", stdout=subprocess.DEVNULL)
    return proc.returncode, time.monotonic() - start


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--lumport", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--iwads", default="/usr/share/games/doom")
    p.add_argument("--runs", type=int, default=60, help="killed runs per way of converting")
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args()
    doom1 = os.path.join(args.iwads, "freedoom1.wad")
    doom2 = os.path.join(args.iwads, "freedoom2.wad")
    if not (os.path.exists(doom1) and os.path.exists(doom2)):
        print(f"kill_test: skipped: no freedoom1.wad and freedoom2.wad in {args.iwads}")
        return SKIPPED
    lumport = os.path.abspath(args.lumport)
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="lumport-kill-")
    try:
        _, lumps = wadtools.read_wad(doom1)
        textures = [lump for lump in lumps if lump[0] in ("TEXTURE1", "TEXTURE2", "PNAMES")]
        wadtools.write_wad(os.path.join(work, "in.wad"), "PWAD", wadtools.extract_levels(lumps) + textures)
        shutil.copy(os.path.join(args.source, "LUMPORT.MAP"), work)
        shutil.copy(doom2, os.path.join(work, "doom2.wad"))
        shutil.copy(doom1, os.path.join(work, "doom1.wad"))
        kept = {name: open(os.path.join(work, name), "rb").read()
                for name in ("in.wad", "doom2.wad", "doom1.wad")}

        def stamp(name):  # changed by any write to the file or any rename over it
            st = os.stat(os.path.join(work, name))
            return st.st_ino, st.st_size, st.st_mtime_ns

        stamps = {name: stamp(name) for name in kept}
        out = os.path.join(work, "out.wad")
        base = [lumport, "in.wad", "out.wad", "LUMPORT.MAP", "-s"]
        ways = {"plain": base, "-t": base + ["-t", "doom2.wad"], "-u": base + ["-u"],
                "-t -a -u": base + ["-t", "doom2.wad", "-a", "doom1.wad", "-u"]}
        totals = {"old": 0, "converted": 0, "temporary file left": 0}
        for way, cmd in ways.items():
            if os.path.exists(out):
                os.remove(out)
            status, _ = run(cmd, work)
            if status != 0:
                fail(f"{way}: the uninterrupted run exited {status}")
            reference = open(out, "rb").read()
            times = []
            for _ in range(3):
                with open(out, "wb") as f:
                    f.write(OLD)
                status, seconds = run(cmd, work)
                if status != 0 or open(out, "rb").read() != reference:
                    fail(f"{way}: replacing an old output did not give the reference")
                times.append(seconds)
            span = sorted(times)[1] * 1.2
            counts = {"old": 0, "converted": 0, "temporary file left": 0}
            for i in range(args.runs):
                with open(out, "wb") as f:
                    f.write(OLD)
                sig = signal.SIGKILL if i % 2 == 0 else CAUGHT[(i // 2) % len(CAUGHT)]
                proc = subprocess.Popen(cmd, cwd=work, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        preexec_fn=no_core)
                proc.stdin.write(b"y")
                proc.stdin.close()
                time.sleep(rng.uniform(0, span))
                proc.send_signal(sig)
                status = proc.wait()
                if status not in (0, -sig):
                    fail(f"{way}, run {i}: {signal.Signals(sig).name} ended the run with status {status}")
                now = open(out, "rb").read()
                if now == OLD:
                    counts["old"] += 1
                elif now == reference:
                    counts["converted"] += 1
                else:
                    fail(f"{way}, run {i}: out.wad is neither the old file nor the conversion "
                         f"({len(now)} bytes)")
                for name in kept:
                    if stamp(name) != stamps[name]:
                        fail(f"{way}, run {i}: {name} was changed")
                others = sorted(set(os.listdir(work)) - {"in.wad", "doom2.wad", "doom1.wad",
                                                         "LUMPORT.MAP", "out.wad"})
                temps = [name for name in others if TEMP.match(name)]
                if others != temps or len(temps) > 1 or (temps and sig != signal.SIGKILL):
                    fail(f"{way}, run {i}: files left after {signal.Signals(sig).name}: {others}")
                for name in temps:
                    counts["temporary file left"] += 1
                    os.remove(os.path.join(work, name))
            print(f"kill_test: {way}: {args.runs} runs signalled within {span * 1000:.0f} ms: "
                  + ", ".join(f"{n} {k}" for k, n in counts.items()), flush=True)
            for k, n in counts.items():
                totals[k] += n
        for name, data in kept.items():
            if open(os.path.join(work, name), "rb").read() != data:
                fail(f"{name} was changed")
        print(f"kill_test: passed, {args.runs * len(ways)} runs killed: "
              + ", ".join(f"{n} {k}" for k, n in totals.items()))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
