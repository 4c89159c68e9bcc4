#!/usr/bin/env bash
# Builds the Windows ZIP with CPack into a temporary folder, unpacks it as a
# user would, and converts the example from inside the unpacked folder with
# its lumport.exe under Wine and the LUMPORT.MAP beside it, and then from
# another folder, where it must read that map by itself. Output file and
# standard output must be the Linux build's, byte for byte. The manual page is
# in the ZIP as docs/lumport.html.
#
# usage: zip_test.sh CPACK BUILD_DIR VERSION WINE LINUX_LUMPORT
set -euo pipefail
cpack=$1 build=$2 version=$3 wine=$4 linux_lumport=$5

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack -G ZIP"; }
zip=$tmp/pkg/lumport-$version-win64.zip
[ -f "$zip" ] || fail "no $(basename "$zip"): $(ls "$tmp/pkg")"
mkdir "$tmp/unzipped"
(cd "$tmp/unzipped" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
top=$tmp/unzipped/lumport-$version-win64
for f in lumport.exe LUMPORT.MAP README.md LICENSE docs/default-map.md docs/lumport.html \
         docs/screenshot.png examples/e1m1.wad examples/FREEDOOM-COPYRIGHT.txt; do
  [ -f "$top/$f" ] || fail "$f is not in the ZIP"
done
grep -q 'LUMPORT.MAP' "$top/docs/lumport.html" || fail "docs/lumport.html is no manual page"
# The Windows page: the program, its environment and shell, not Linux's.
for word in lumport.exe %DOOMWADDIR% cmd; do
  grep -qF "$word" "$top/docs/lumport.html" || fail "docs/lumport.html does not speak of $word"
done
for word in /usr/ '$DOOMWADDIR' XDG_DATA_DIRS /dev/null; do
  ! grep -qF "$word" "$top/docs/lumport.html" || fail "docs/lumport.html speaks of Linux's $word"
done
unexpected=$(cd "$top" && find . -type f | sort | grep -vE '^\./(lumport\.exe|LUMPORT\.MAP|README\.md|LICENSE|docs/([^/]+\.md|lumport\.html|screenshot\.png)|examples/(e1m1\.wad|FREEDOOM-COPYRIGHT\.txt))$' || true)
[ -z "$unexpected" ] || fail "unexpected files in the ZIP: $unexpected"

# The same relative names in both runs, so the printed lines can match.
mkdir "$tmp/linux"
cp -r "$top/examples" "$top/LUMPORT.MAP" "$tmp/linux/"
(cd "$tmp/linux" && "$linux_lumport" examples/e1m1.wad e1m1-doom2.wad -s </dev/null >stdout.txt) ||
  fail "the Linux build failed on the example"
(cd "$top" && "$wine" lumport.exe examples/e1m1.wad e1m1-doom2.wad -s </dev/null >stdout.txt) ||
  fail "lumport.exe from the ZIP exited $?"
cmp "$tmp/linux/stdout.txt" "$top/stdout.txt" || fail "standard output differs from the Linux build's"
cmp "$tmp/linux/e1m1-doom2.wad" "$top/e1m1-doom2.wad" || fail "the output file differs from the Linux build's"
grep -q "loading map file:  LUMPORT.MAP" "$top/stdout.txt" || fail "the default map was not the one loaded"
cmp -s "$top/examples/e1m1.wad" "$top/e1m1-doom2.wad" && fail "the example was not converted"

# From another folder with no LUMPORT.MAP: the one beside lumport.exe, named
# as Windows names it.
mkdir "$tmp/elsewhere"
cp "$top/examples/e1m1.wad" "$tmp/elsewhere/"
(cd "$tmp/elsewhere" && "$wine" "$top/lumport.exe" e1m1.wad e1m1-doom2.wad -s </dev/null >stdout.txt) ||
  fail "lumport.exe from another folder exited $?"
cmp "$tmp/linux/e1m1-doom2.wad" "$tmp/elsewhere/e1m1-doom2.wad" ||
  fail "from another folder the output file differs from the Linux build's"
grep -qaE '^loading map file:  [A-Za-z]:\\.*\\lumport-'"$version"'-win64\\LUMPORT\.MAP'$'\r''$' "$tmp/elsewhere/stdout.txt" ||
  fail "from another folder the map beside lumport.exe was not the one loaded: $(head -c 300 "$tmp/elsewhere/stdout.txt")"
echo "ZIP $(basename "$zip"): $(wc -c <"$top/stdout.txt") bytes of output and $(wc -c <"$top/e1m1-doom2.wad") bytes of PWAD, as on Linux"
