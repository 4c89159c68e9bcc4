"""`-t NAME` reads the IWAD Chocolate Doom loads for `-iwad NAME`.

usage: iwad_search_engine_test.py --lumport BIN --source REPO_ROOT
                                  [--engine chocolate-doom] [--iwads DIR] [--keep DIR]

Each case lays out folders holding links to freedoom2.wad under names of
other letter cases, sets DOOMWADDIR, DOOMWADPATH, XDG_DATA_DIRS and HOME as
a player might, and runs both in the same folder and environment: lumport
converts the example level with `-t NAME` and names the IWAD it checked
against (`checking textures with:  PATH`), and Chocolate Doom, headless,
started with `-iwad NAME` and a demo that does not exist, names the IWAD it
loaded (` adding PATH`) before it stops. The two paths must be the same.
The engine runs go at once, in parallel.

A missing engine or Freedoom makes the test report itself skipped (77).
"""

import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from engine_test import (arguments, find_engine, finish, require_iwads,  # noqa: E402
                         run_test, work_dir, WRAPPER)

# name asked for, {path in the case's folder: link to freedoom2.wad}, env
# (paths relative to the case's folder; "~" is its home).
CASES = [
    ("a lower-case name finds the upper-case file in a DOOMWADPATH folder",
     "freedoom2.wad", ["path/FREEDOOM2.WAD"], {"DOOMWADPATH": "none:path"}),
    ("an upper-case name finds the lower-case file in DOOMWADDIR",
     "FREEDOOM2.WAD", ["waddir/freedoom2.wad"], {"DOOMWADDIR": "waddir"}),
    ("a capital first letter, in the current directory",
     "FREEDOOM2.WAD", ["cwd/Freedoom2.wad"], {}),
    ("a DOOMWADPATH entry that is the IWAD file itself",
     "freedoom2.wad", ["file/FREEDOOM2.WAD", "later/freedoom2.wad"],
     {"DOOMWADPATH": "file/FREEDOOM2.WAD:later"}),
    ("XDG_DATA_DIRS: every games/doom before any doom",
     "freedoom2.wad", ["data1/doom/freedoom2.wad", "data2/games/doom/freedoom2.wad"],
     {"XDG_DATA_DIRS": "data1:data2"}),
    ("XDG_DATA_DIRS' doom folder, the /usr/share/doom style",
     "freedoom2.wad", ["data2/doom/FREEDOOM2.WAD"], {"XDG_DATA_DIRS": "data1:data2"}),
]

ADDING = re.compile(r"^ adding (.*)$", re.M)
CHECKING = re.compile(r"^checking textures with:  (.*)\r$", re.M)


def lay_out(folder, links, env_spec, iwads, source):
    cwd = os.path.join(folder, "cwd")
    home = os.path.join(folder, "home")
    os.makedirs(cwd)
    os.makedirs(home)
    for link in links:
        path = os.path.join(folder, link)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(os.path.join(iwads, "freedoom2.wad"), path)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DOOMWADDIR", "DOOMWADPATH", "XDG_DATA_HOME", "XDG_DATA_DIRS")}
    # Only the case's folders: the machine's /usr/share/games/doom is left out.
    env.update(HOME=home, XDG_DATA_DIRS=os.path.join(folder, "nowhere"),
               SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    for key, value in env_spec.items():
        env[key] = ":".join(os.path.join(folder, part) for part in value.split(":"))
    os.symlink(os.path.join(source, "examples", "e1m1.wad"), os.path.join(cwd, "in.wad"))
    return cwd, env


def main():
    args = arguments("cases' folders").parse_args()
    engine = find_engine(args.engine)
    require_iwads(args.iwads)
    t0 = time.monotonic()
    with work_dir(args, "lumport-iwad-search-") as work:
        runs = []
        for i, (what, name, links, env_spec) in enumerate(CASES):
            cwd, env = lay_out(os.path.join(work, f"case{i}"), links, env_spec,
                               os.path.abspath(args.iwads), args.source)
            tool = subprocess.run(WRAPPER + [os.path.abspath(args.lumport), "in.wad", "out.wad",
                                             os.path.join(args.source, "LUMPORT.MAP"), "-t", name],
                                  cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
            game = subprocess.Popen([engine, "-iwad", name, "-nosound", "-nomusic", "-nodraw", "-noblit",
                                     "-timedemo", "nosuchdemo"], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            runs.append((what, tool, game))
        failed = 0
        t1 = time.monotonic()
        for what, tool, game in runs:
            try:
                out, _ = game.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                game.kill()
                out, _ = game.communicate()
            loaded = ADDING.search(out.decode("latin-1"))
            checked = CHECKING.search(tool.stdout.decode("latin-1"))
            engine_file = loaded.group(1) if loaded else "(none)"
            tool_file = checked.group(1) if checked else "(none)"
            if tool.returncode != 0 or not loaded or engine_file != tool_file:
                failed += 1
                print(f"FAIL {what}: lumport (status {tool.returncode}) read {tool_file}, "
                      f"Chocolate Doom loaded {engine_file}")
                print(tool.stdout.decode("latin-1")[-400:])
            else:
                print(f"ok   {what}: both read {tool_file}")
        return finish(failed, len(runs), t0, time.monotonic() - t1)


if __name__ == "__main__":
    run_test(main)
