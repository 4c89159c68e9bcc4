#!/usr/bin/env python3
"""The examples of README.md, docs/*.md and the manual page, run as written.

usage: docs_test.py --source REPO_ROOT --build BUILD_DIR --cmake CMAKE

An example is a code block marked in its document: `<!-- example -->` on the
line before a fenced block in Markdown, `.\\" example` before the `.RS`/`.EX`
block in the manual page. A block whose lines start with `$ ` is a session:
each command (a line ending in a backslash goes on with the next) is run and
its standard output, drawn as a terminal draws it (each line's carriage-return
redraws leave only the last; blanks at line ends unseen), must be the lines
shown up to the next `$ `; a
line `…` or `...` alone stands for any lines. Any other block is a script run
whole, which must succeed. Commands that start a DOOM engine are not run:
the engine tests play those outputs.

The Markdown examples run from a copy of the repository root (its files
linked) with the build first on PATH, as the README's Quick start says. The
manual page is the one `cmake --install` writes into a fresh prefix, and its
examples run with that prefix's lumport on PATH, in an empty folder, as an
installed user runs them (so they make every file they convert, and call
nothing of the source tree); the page wraps long lines, so its outputs are
compared with white space runs taken as one blank.

The manual page stays a reference and the README a front page: the page
rendered at 80 columns, by groff and by mandoc, is at most 500 lines, and
the README at most 400; the depth goes to docs/.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


ENGINES = ("chocolate-doom", "dsda-doom", "woof")
ELISION = ("…", "...")
FREEDOOM1 = "/usr/share/games/doom/freedoom1.wad"
MANUAL_LINES = 500  # at 80 columns
README_LINES = 400


class Failed(Exception):
    pass


def markdown_examples(path):
    """The marked fenced blocks of a Markdown file, as lists of lines."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return [m.group(1).split("\n")
            for m in re.finditer(r"^<!-- example -->\n```[a-z]*\n(.*?)\n```$", text, re.S | re.M)]


def roff_text(line):
    """A line of an .EX block as the reader sees it."""
    for roff, plain in (("\\-", "-"), ("\\e", "\\"), ("\\(aq", "'"), ("\\&", ""),
                        ("\\fI", ""), ("\\fB", ""), ("\\fR", ""), ("\\fP", "")):
        line = line.replace(roff, plain)
    return line


def manual_examples(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return [[roff_text(line) for line in m.group(1).split("\n")]
            for m in re.finditer(r'^\.\\" example\n(?:\.[A-Z]{2}[^\n]*\n)*?\.EX\n(.*?)\n\.EE$', text, re.S | re.M)]


def session(lines):
    """[(command, shown output lines)] of a block of `$ ` lines."""
    steps, i = [], 0
    while i < len(lines):
        if not lines[i].startswith("$ "):
            raise Failed(f"output before any command: {lines[i]!r}")
        command = lines[i][2:]
        while command.endswith("\\"):
            i += 1
            command += "\n" + lines[i]
        i += 1
        shown = []
        while i < len(lines) and not lines[i].startswith("$ "):
            shown.append(lines[i])
            i += 1
        steps.append((command, shown))
    return steps


def on_terminal(out):
    """Standard output as a terminal leaves it: lines, each after its last redraw."""
    lines = out.decode("latin-1").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    # Blanks at a line's end show as nothing, in the text as on the screen.
    return [(line[:-1] if line.endswith("\r") else line).rsplit("\r", 1)[-1].rstrip()
            for line in lines]


def matches(shown, got, loose):
    """True when got is shown, with each elision line standing for any lines."""
    if loose:
        squeeze = lambda ls: [" ".join(" ".join(ls).split())]  # noqa: E731
        parts, part = [], []
        for line in shown:
            if line.strip() in ELISION:
                parts.append(part)
                part = []
            else:
                part.append(line)
        parts.append(part)
        text = squeeze(got)[0]
        pieces = [squeeze(p)[0] if p else "" for p in parts]
        if len(pieces) == 1:
            return text == pieces[0]
        if not text.startswith(pieces[0]) or not text.endswith(pieces[-1]):
            return False
        at = len(pieces[0])
        for piece in pieces[1:-1]:
            at = text.find(piece, at)
            if at < 0:
                return False
            at += len(piece)
        return at <= len(text) - len(pieces[-1])
    parts, part = [], []
    for line in shown:
        if line in ELISION:
            parts.append(part)
            part = []
        else:
            part.append(line)
    parts.append(part)
    if len(parts) == 1:
        return got == shown
    if got[:len(parts[0])] != parts[0] or (parts[-1] and got[-len(parts[-1]):] != parts[-1]):
        return False
    at, end = len(parts[0]), len(got) - len(parts[-1])
    for part in parts[1:-1]:
        while at + len(part) <= end and got[at:at + len(part)] != part:
            at += 1
        if at + len(part) > end:
            return False
        at += len(part)
    return at <= end


def run(command, cwd, env):
    proc = subprocess.run(["bash", "-c", command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise Failed(f"`{command}` exited {proc.returncode}: "
                     f"{proc.stdout.decode(errors='replace')[-800:]}{proc.stderr.decode(errors='replace')[-800:]}")
    return proc.stdout


def run_examples(where, examples, cwd, env, loose):
    count = 0
    for lines in examples:
        if lines and lines[0].startswith("$ "):
            for command, shown in session(lines):
                if command.split()[0] in ENGINES:
                    continue
                got = on_terminal(run(command, cwd, env))
                shown = [line.rstrip() for line in shown]
                if not matches(shown, got, loose):
                    raise Failed(f"{where}: `{command}` printed\n" + "\n".join(got) +
                                 "\n--- where the text shows\n" + "\n".join(shown))
                count += 1
        else:
            script = "\n".join(line for line in lines if line.split()[:1] not in ([e] for e in ENGINES))
            run("set -e\n" + script, cwd, env)
            count += 1
    print(f"{where}: {len(examples)} examples, {count} commands or scripts run as written")
    if not examples:
        raise Failed(f"{where}: no marked examples")


def repository_copy(source, build, work):
    """A folder that reads as the repository root after the Set-up: its
    files linked, and build/ the build tree."""
    os.makedirs(work)
    for name in os.listdir(source):
        if name.startswith(".") or name.startswith("build"):
            continue
        os.symlink(os.path.join(source, name), os.path.join(work, name))
    os.symlink(os.path.abspath(build), os.path.join(work, "build"))


def rendered_lines(page):
    """The manual page's lines at 80 columns, by each formatter the tests
    lint it with."""
    counts = {}
    for name, command in (("groff", ["groff", "-man", "-Tutf8", "-rLL=80n", "-rLT=80n", "-P-cbou", page]),
                          ("mandoc", ["mandoc", "-Tutf8", "-Owidth=80", page])):
        if shutil.which(command[0]) is None:
            raise Failed(f"{command[0]} is missing (Debian packages groff-base and mandoc)")
        out = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
        counts[name] = len(out.decode("utf-8", "replace").splitlines())
    return counts


def check_lengths(source, page):
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = len(f.read().splitlines())
    if readme > README_LINES:
        raise Failed(f"README.md is {readme} lines, over {README_LINES}: move the depth to docs/")
    for name, lines in rendered_lines(page).items():
        if lines > MANUAL_LINES:
            raise Failed(f"the manual page is {lines} lines at 80 columns ({name}), over {MANUAL_LINES}: "
                         "move the depth to docs/")
        print(f"the manual page: {lines} lines at 80 columns ({name}); README.md: {readme} lines")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--cmake", required=True)
    a = ap.parse_args()
    if not os.path.exists(FREEDOOM1) or not os.path.exists(FREEDOOM1.replace("1.wad", "2.wad")):
        print(f"SKIPPED: Freedoom's IWADs are not in {os.path.dirname(FREEDOOM1)} (Debian package freedoom)")
        return 77
    # The manual page cuts a level out of Freedoom with DeuTex, which Debian
    # installs in /usr/games.
    games_path = os.environ["PATH"] + os.pathsep + "/usr/games"
    if shutil.which("deutex", path=games_path) is None:
        print("SKIPPED: deutex is missing (Debian package deutex)")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        try:
            root = os.path.join(tmp, "repo")
            repository_copy(a.source, a.build, root)
            env = dict(os.environ, PATH=os.path.abspath(a.build) + os.pathsep + os.environ["PATH"])
            for doc in ["README.md"] + sorted("docs/" + n for n in os.listdir(os.path.join(a.source, "docs"))
                                              if n.endswith(".md")):
                examples = markdown_examples(os.path.join(a.source, doc))
                if examples or doc == "README.md":
                    run_examples(doc, examples, root, env, loose=False)

            prefix = os.path.join(tmp, "prefix")
            subprocess.run([a.cmake, "--install", a.build, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
            page = os.path.join(prefix, "share/man/man1/lumport.1")
            check_lengths(a.source, page)
            folder = os.path.join(tmp, "manual")
            os.makedirs(folder)
            env = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + games_path)
            run_examples("the manual page", manual_examples(page), folder, env, loose=True)
        except Failed as e:
            print(f"FAIL: {e}")
            return 1
    print("docs test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
