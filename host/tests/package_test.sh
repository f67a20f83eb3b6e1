#!/usr/bin/env bash
# Builds the Debian package and checks it as an installer would see it: the control fields,
# dependencies that follow the executable's own links, exactly the files a desktop needs,
# a valid desktop entry and AppStream data, icons of the sizes they claim, a readable manual
# page, and a command line that answers without a display.
#   package_test.sh <build dir> <version>
set -euo pipefail
build="$1"
version="$2"
src="$(cd "$(dirname "$0")/../.." && pwd)"
app=org.velleaf.Velleaf

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --build "$build" --target package >/dev/null
arch="$(dpkg --print-architecture)"
deb="$build/velleaf_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "FAIL: $deb was not written" >&2; exit 1; }

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velleaf ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends="$(field Depends)"
echo "Depends: $depends"

echo "== dependencies follow the executable's links"
# Every library the executable names must be depended on through the package that holds it,
# as dpkg-shlibdeps works it out (with the version floor the library's shlibs file sets);
# a hand-written list misses a library as soon as the links change.
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
# The packages Depends names, one a line, without their version floors.
depended="$(sed 's/ *([^)]*)//g; s/, /\n/g' <<<"$depends")"
needed="$(readelf -d "$root/usr/bin/velleaf" "$root/usr/libexec/velleaf/velleaf-render" |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)"
[ -n "$needed" ] || fail "the packaged executable names no libraries"
for soname in $needed; do
  owner="$( (dpkg -S "$multiarch/$soname" 2>/dev/null || true) | awk -F': ' -v m="$multiarch" -v s="$soname" \
    '$2 == "/lib/" m "/" s || $2 == "/usr/lib/" m "/" s { sub(/:.*/, "", $1); print $1; exit }')"
  if [ -z "$owner" ]; then
    fail "no installed package provides $soname"
  elif ! grep -qxF "$owner" <<<"$depended"; then
    fail "$soname comes from $owner, which Depends does not name"
  fi
done
grep -Eq '(^|, )libc6 \(>= [^)]+\)' <<<"$depends" || fail "Depends has no version floors from dpkg-shlibdeps"
grep -Eq '(^|, )fonts-noto-cjk( |,|$)' <<<"$depends" || fail "Depends names no CJK font package"

echo "== files"
expected="$(printf '%s\n' \
  ./usr/bin/velleaf \
  ./usr/libexec/velleaf/velleaf-render \
  ./usr/share/doc/velleaf/copyright \
  "./usr/share/applications/$app.desktop" \
  "./usr/share/icons/hicolor/scalable/apps/$app.svg" \
  "./usr/share/icons/hicolor/32x32/apps/$app.png" \
  "./usr/share/icons/hicolor/48x48/apps/$app.png" \
  "./usr/share/icons/hicolor/64x64/apps/$app.png" \
  "./usr/share/icons/hicolor/128x128/apps/$app.png" \
  "./usr/share/icons/hicolor/256x256/apps/$app.png" \
  ./usr/share/man/man1/velleaf.1.gz \
  "./usr/share/metainfo/$app.metainfo.xml" | sort)"
actual="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)"
if [ "$actual" != "$expected" ]; then
  fail "the package holds other files than expected"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi
[ "$(stat -c %a "$root/usr/bin/velleaf")" = 755 ] || fail "the executable is not mode 755"
[ "$(stat -c %a "$root/usr/libexec/velleaf/velleaf-render")" = 755 ] || fail "the renderer is not mode 755"
grep -q '^License: GPL-3.0-or-later$' "$root/usr/share/doc/velleaf/copyright" ||
  fail "the copyright file does not give the licence"
for size in 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png"
  [ -f "$png" ] || continue
  got="$(identify -format '%wx%h' "$png")"
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done

echo "== desktop entry"
desktop="$root/usr/share/applications/$app.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
grep -qx 'Exec=velleaf %f' "$desktop" || fail "the desktop entry does not run 'velleaf %f'"
grep -qx 'MimeType=application/pdf;' "$desktop" || fail "the desktop entry does not open PDFs"

echo "== AppStream metainfo"
metainfo="$root/usr/share/metainfo/$app.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
  fail "the metainfo does not give the project's licence"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch the desktop entry"
grep -q '<mediatype>application/pdf</mediatype>' "$metainfo" ||
  fail "the metainfo does not provide application/pdf"
# Each screenshot named in the metainfo is a committed picture of the size it states.
shots="$(grep -o '<image[^>]*>[^<]*</image>' "$metainfo" || true)"
[ -n "$shots" ] || fail "the metainfo shows no screenshots"
while IFS= read -r image; do
  [ -n "$image" ] || continue
  name="$(sed 's|.*/\([^/<]*\)</image>|\1|' <<<"$image")"
  stated="$(sed -n 's/.*width="\([0-9]*\)" height="\([0-9]*\)".*/\1x\2/p' <<<"$image")"
  file="$src/host/screenshots/$name"
  if [ ! -f "$file" ]; then
    fail "screenshot $name is not in host/screenshots/"
  elif [ "$(identify -format '%wx%h' "$file")" != "$stated" ]; then
    fail "screenshot $name is $(identify -format '%wx%h' "$file"), the metainfo says $stated"
  fi
done <<<"$shots"

echo "== manual page"
man_out="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/velleaf.1.gz" 2>&1)"
grep -q 'velleaf - a quiet desktop PDF reader' <<<"$man_out" || fail "the manual page does not render"
if grep -qiE 'warning|error' <<<"$man_out"; then
  fail "groff warns about the manual page:"
  grep -iE 'warning|error' <<<"$man_out" >&2
fi

echo "== command line without a display"
exe="$root/usr/bin/velleaf"
run() { env -u DISPLAY -u WAYLAND_DISPLAY "$exe" "$@"; }
out="$(run --version)" || fail "--version exits $?"
[ "$out" = "Velleaf $version" ] || fail "--version prints '$out'"
out="$(run --help)" || fail "--help exits $?"
[[ "$out" == "Usage: velleaf [PDF]"* ]] || fail "--help does not begin with the usage"
status=0
err="$(run --bogus 2>&1 >/dev/null)" || status=$?
[ "$status" = 2 ] || fail "an unknown option exits $status, not 2"
[ "$(sed -n 1p <<<"$err")" = "velleaf: unknown option '--bogus'" ] ||
  fail "an unknown option is not named on the first line: $(sed -n 1p <<<"$err")"
[ "$(sed -n 2p <<<"$err")" = "Usage: velleaf [PDF]" ] || fail "the usage does not follow an unknown option"
# A launch goes on to the display, whatever options come with it: 101 here, since there is none.
status=0
run -x "$root/none.pdf" >/dev/null 2>&1 || status=$?
[ "$status" = 101 ] || fail "a launch with an option and a PDF exits $status without a display, not 101"

echo "== apt can install it"
apt-get install --simulate "$deb" 2>/dev/null | grep -q '^Inst velleaf ' ||
  fail "apt-get install --simulate does not install the package"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $deb is sound"
