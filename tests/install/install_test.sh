#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks what a user gets:
# the installed binary, run with the installed map file on the example PWAD,
# writes the same file and prints the same text as the build tree's binary,
# the installed map file is the repository's, and the manual page names the
# project's version and is clean for groff and mandoc. Without groff or mandoc
# it reports itself skipped (exit 77).
#
# usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR BUILD_TREE_LUMPORT VERSION
set -euo pipefail
cmake=$1 build=$2 source=$3 built_lumport=$4 version=$5

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*" >&2; exit 77; }
command -v groff >/dev/null || skip "groff is missing (Debian packages groff-base/groff)"
command -v mandoc >/dev/null || skip "mandoc is missing (Debian package mandoc)"

root=$tmp/root
DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$tmp/install.log" ||
  { cat "$tmp/install.log" >&2; fail "cmake --install"; }

for f in usr/bin/lumport usr/share/lumport/LUMPORT.MAP usr/share/man/man1/lumport.1 \
         usr/share/doc/lumport/README.md usr/share/doc/lumport/LICENSE \
         usr/share/doc/lumport/examples/e1m1.wad \
         usr/share/doc/lumport/examples/FREEDOOM-COPYRIGHT.txt; do
  [ -f "$root/$f" ] || fail "not installed: /$f"
done
[ -x "$root/usr/bin/lumport" ] || fail "/usr/bin/lumport is not executable"
cmp "$source/LUMPORT.MAP" "$root/usr/share/lumport/LUMPORT.MAP" ||
  fail "installed LUMPORT.MAP differs from the repository's"

# The same run in two folders, one per binary; the map file is named by the
# same absolute path, so standard output must match byte for byte.
map=$root/usr/share/lumport/LUMPORT.MAP
for who in installed built; do
  mkdir "$tmp/$who"
  cp "$root/usr/share/doc/lumport/examples/e1m1.wad" "$tmp/$who/"
done
(cd "$tmp/installed" && "$root/usr/bin/lumport" e1m1.wad out.wad "$map" -s </dev/null >stdout) ||
  fail "installed lumport exited with $?"
(cd "$tmp/built" && "$built_lumport" e1m1.wad out.wad "$map" -s </dev/null >stdout) ||
  fail "build tree lumport exited with $?"
cmp "$tmp/built/stdout" "$tmp/installed/stdout" || fail "standard output differs"
cmp "$tmp/built/out.wad" "$tmp/installed/out.wad" || fail "output WAD differs"
cmp -s "$tmp/installed/e1m1.wad" "$source/examples/e1m1.wad" || fail "the input was changed"

# With the default map the level lands on MAP01: the 8-byte name field of the
# first directory entry, whose offset the header gives at byte 8.
dir_start=$(od -An -t d4 -j 8 -N 4 "$tmp/installed/out.wad" | tr -d ' ')
first_entry=$(dd if="$tmp/installed/out.wad" bs=1 skip=$((dir_start + 8)) count=8 status=none |
              tr -d '\0')
[ "$first_entry" = MAP01 ] || fail "first lump is '$first_entry', not MAP01"

# The manual page as installed: its header carries the version of project(),
# and both linters must stay silent.
page=$root/usr/share/man/man1/lumport.1
grep -q "^\.TH LUMPORT 1 [^ ]* \"lumport $version\" " "$page" ||
  fail "manual page header is not for lumport $version: $(grep '^\.TH' "$page")"
lint=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed: $lint"
[ -z "$lint" ] || fail "groff -man -ww -z: $lint"
lint=$(mandoc -Tlint "$page" 2>&1) || fail "mandoc failed: $lint"
[ -z "$lint" ] || fail "mandoc -Tlint: $lint"

echo "install test passed"
