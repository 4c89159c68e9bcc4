#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks what a user gets:
# the installed binary, run with the installed map file on the example PWAD,
# writes the same file and prints the same text as the build tree's binary,
# also from another directory with no map file named; -t finds a bare IWAD
# name in DOOMWADDIR; installed with --prefix elsewhere, the binary reads
# that prefix's map and the manual page names it; the installed map file is
# the repository's, the README's links lead to installed files, and the
# manual page names the project's version and is clean for groff and mandoc.
# Without groff, mandoc or Freedoom it reports itself skipped (exit 77).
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

# From another directory, with no map file named and none there: the
# installed tree's own map, found from the binary's place under DESTDIR, and
# the same run as the one that named it.
mkdir "$tmp/elsewhere"
cp "$root/usr/share/doc/lumport/examples/e1m1.wad" "$tmp/elsewhere/"
(cd "$tmp/elsewhere" && "$root/usr/bin/lumport" e1m1.wad out.wad -s </dev/null >stdout) ||
  fail "installed lumport without a map file exited with $?"
cmp "$tmp/built/stdout" "$tmp/elsewhere/stdout" || fail "the installed map was not the one read: $(head -c 300 "$tmp/elsewhere/stdout")"
cmp "$tmp/built/out.wad" "$tmp/elsewhere/out.wad" || fail "output WAD differs with the installed map"

# -t with a bare IWAD name: DOOMWADDIR's comes before the system's, and the
# lines after the conversion name it.
iwad=/usr/share/games/doom/freedoom2.wad
[ -f "$iwad" ] || skip "$iwad is missing (Debian package freedoom)"
mkdir "$tmp/wads"
ln -s "$iwad" "$tmp/wads/freedoom2.wad"
(cd "$tmp/elsewhere" && DOOMWADDIR=$tmp/wads "$root/usr/bin/lumport" e1m1.wad iwad.wad -t freedoom2.wad \
   </dev/null >stdout-t) || fail "installed lumport -t freedoom2.wad exited with $?"
grep -qxF "checking textures with:  $tmp/wads/freedoom2.wad"$'\r' "$tmp/elsewhere/stdout-t" ||
  fail "-t freedoom2.wad was not found in DOOMWADDIR: $(cat "$tmp/elsewhere/stdout-t")"

# Installed with --prefix alone, the tree elsewhere again: the page names
# that prefix's files, and its binary reads that prefix's map.
prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install2.log" ||
  { cat "$tmp/install2.log" >&2; fail "cmake --install --prefix"; }
grep -qF "$prefix/share/lumport/LUMPORT.MAP" "$prefix/share/man/man1/lumport.1" ||
  fail "the manual page installed under $prefix does not name its map file"
! grep -q "/usr/share/lumport" "$prefix/share/man/man1/lumport.1" ||
  fail "the manual page installed under $prefix names /usr/share/lumport"
(cd "$tmp/elsewhere" && "$prefix/bin/lumport" e1m1.wad out2.wad </dev/null >stdout2) ||
  fail "lumport installed under $prefix exited with $?"
grep -qxF "loading map file:  $prefix/share/lumport/LUMPORT.MAP"$'\r' "$tmp/elsewhere/stdout2" ||
  fail "lumport under $prefix did not read its map: $(head -c 300 "$tmp/elsewhere/stdout2")"

# The README's links lead to installed files.
doc=$root/usr/share/doc/lumport
for link in $(grep -o '](\([^)#:]*\))' "$doc/README.md" | sed 's/^](//; s/)$//' | sort -u); do
  [ -e "$doc/$link" ] || fail "the installed README links to $link, which is not installed"
done

# With the default map the level lands on MAP01: the 8-byte name field of the
# first directory entry, whose offset the header gives at byte 8.
dir_start=$(od -An -t d4 -j 8 -N 4 "$tmp/installed/out.wad" | tr -d ' ')
first_entry=$(dd if="$tmp/installed/out.wad" bs=1 skip=$((dir_start + 8)) count=8 status=none |
              tr -d '\0')
[ "$first_entry" = MAP01 ] || fail "first lump is '$first_entry', not MAP01"

# The manual page as installed: its header carries the version of project(),
# and both linters must stay silent.
page=$root/usr/share/man/man1/lumport.1
grep -qF /usr/share/lumport/LUMPORT.MAP "$page" || fail "the manual page does not name /usr/share/lumport/LUMPORT.MAP"
grep -q "^\.TH LUMPORT 1 [^ ]* \"lumport $version\" " "$page" ||
  fail "manual page header is not for lumport $version: $(grep '^\.TH' "$page")"
lint=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed: $lint"
[ -z "$lint" ] || fail "groff -man -ww -z: $lint"
lint=$(mandoc -Tlint "$page" 2>&1) || fail "mandoc failed: $lint"
[ -z "$lint" ] || fail "mandoc -Tlint: $lint"

echo "install test passed"
