#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary folder and checks it
# without installing it on the machine: its control fields (Depends must come
# from dpkg-shlibdeps, and name no sanitizer runtime), Debian's layout
# (compressed manual page, copyright file), lintian's verdict, and that the
# binary unpacked from it converts the example PWAD with the packaged map file,
# which it finds by itself; the manual page names /usr's files, and the
# README's links lead to packaged files.
# Without dpkg-dev, file or lintian it reports itself skipped (exit 77).
#
# usage: package_test.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1 build=$2 version=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*" >&2; exit 77; }

for tool in dpkg-deb dpkg-shlibdeps file lintian; do
  command -v "$tool" >/dev/null || skip "$tool is missing (Debian packages dpkg-dev, file and lintian)"
done

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$tmp"/pkg/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "lumport_${version}-1_${arch}.deb" ] || fail "package file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lumport ] || fail "Package: $(field Package)"
[ "$(field Version)" = "${version}-1" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[[ "$(field Description)" == "convert DOOM 1 PWADs into DOOM 2 PWADs"$'\n'* ]] ||
  fail "Description: $(field Description)"
# Without shlibdeps Depends would be empty, and the package would install on a
# system whose C library cannot run it; the C++ run-time is linked in, so the
# C library is all it names, as the README says.
[[ "$(field Depends)" =~ ^libc6\ \(\>=\ [0-9][0-9.]*\)$ ]] ||
  fail "Depends is not the C library alone: $(field Depends)"
# A build with the sanitizers links their runtimes, and the package would
# pull them in on every user's machine.
if grep -Eq 'lib(asan|ubsan|tsan|lsan|hwasan)[0-9]*|libclang-rt' <<<"$(field Depends)"; then
  fail "Depends names a sanitizer runtime, so this is no build to package: $(field Depends)"
fi

# Debian's own checks, errors, warnings and information alike. A package made
# outside Debian closes no bug of Debian's, so that tag alone is expected.
lint=$(lintian --allow-root --display-info --suppress-tags initial-upload-closes-no-bugs "$deb" 2>&1) ||
  fail "lintian failed: $lint"
[ -z "$lint" ] || fail "lintian: $lint"

dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/contents"
for f in ./usr/bin/lumport ./usr/share/lumport/LUMPORT.MAP ./usr/share/man/man1/lumport.1.gz \
         ./usr/share/doc/lumport/copyright ./usr/share/doc/lumport/changelog.Debian.gz \
         ./usr/share/doc/lumport/README.md \
         ./usr/share/doc/lumport/examples/e1m1.wad \
         ./usr/share/doc/lumport/examples/FREEDOOM-COPYRIGHT.txt; do
  grep -qxF "$f" "$tmp/contents" || fail "not in the package: $f"
done
! grep -q '/usr/share/man/man1/lumport.1$' "$tmp/contents" || fail "uncompressed manual page packaged"
dpkg-deb -c "$deb" | awk '$2 != "root/root" {bad = 1} END {exit bad}' || fail "files not owned by root"

root=$tmp/root
dpkg-deb -x "$deb" "$root"
gzip -t "$root/usr/share/man/man1/lumport.1.gz" || fail "manual page is not valid gzip"
file "$root/usr/bin/lumport" | grep -q 'stripped' && ! file "$root/usr/bin/lumport" | grep -q 'not stripped' ||
  fail "packaged binary is not stripped: $(file "$root/usr/bin/lumport")"

mkdir "$tmp/run"
cp "$root/usr/share/doc/lumport/examples/e1m1.wad" "$tmp/run/"
(cd "$tmp/run" && "$root/usr/bin/lumport" e1m1.wad out.wad -s </dev/null >stdout) ||
  fail "packaged lumport exited with $?"
grep -qxF "loading map file:  $root/usr/share/lumport/LUMPORT.MAP"$'\r' "$tmp/run/stdout" ||
  fail "packaged lumport did not read the packaged map: $(head -c 300 "$tmp/run/stdout")"
grep -q 'E1M1 --> MAP01' "$tmp/run/stdout" || fail "E1M1 not renamed to MAP01: $(cat "$tmp/run/stdout")"
# The page names the package's own files, not a staging folder's.
  zcat "$root/usr/share/man/man1/lumport.1.gz" | grep -qF '/usr/share/lumport/LUMPORT.MAP' ||
  fail "the packaged manual page does not name /usr/share/lumport/LUMPORT.MAP"
! zcat "$root/usr/share/man/man1/lumport.1.gz" | grep -q _CPack_Packages ||
  fail "the packaged manual page names CPack's staging folder"
doc=$root/usr/share/doc/lumport
for link in $(grep -o '](\([^)#:]*\))' "$doc/README.md" | sed 's/^](//; s/)$//' | sort -u); do
  [ -e "$doc/$link" ] || fail "the packaged README links to $link, which is not in the package"
done

echo "package test passed"
