#!/bin/bash
# tests/desktop_package_test.sh BUILD_DIR SOURCE_DIR — checks what a desktop user installs: the
# desktop entry, the AppStream metainfo and the manual pages with their own validators; an install
# into a temporary prefix (exactly the expected files, programs that run); and the Debian package
# (its control fields, library dependencies and contents).
set -u

BUILD=${1:?usage: desktop_package_test.sh BUILD_DIR SOURCE_DIR}
SRC=${2:?usage: desktop_package_test.sh BUILD_DIR SOURCE_DIR}
BUILD=$(cd "$BUILD" && pwd) || exit 1
DESK="$SRC/desktop"

fail() {
  echo "desktop_package_test: FAIL: $*" >&2
  exit 1
}

for tool in desktop-file-validate appstreamcli man dpkg-deb dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ -n "$VERSION" ] || fail "no project version in $BUILD/CMakeCache.txt"

# The validators: any complaint, even a hint, is a failure.
out=$(desktop-file-validate "$DESK/marrowtune1.desktop" 2>&1) || fail "desktop entry: $out"
[ -z "$out" ] || fail "desktop entry: $out"
out=$(appstreamcli validate --no-net --pedantic --no-color "$DESK"/*.metainfo.xml 2>&1) ||
  fail "metainfo: $out"
grep -q "release version=\"$VERSION\"" "$DESK"/*.metainfo.xml ||
  fail "the metainfo has no release $VERSION"
for page in "$DESK/marrowtune1.6" "$DESK/marrowtune1-record.1"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  grep -q "^\.TH .* \"Marrowtune1 $VERSION\"" "$page" || fail "$(basename "$page") is not of version $VERSION"
done

# The files every install must hold, and nothing else.
EXPECTED="bin/marrowtune1
bin/marrowtune1-record
share/applications/marrowtune1.desktop
share/doc/marrowtune1/README.md
share/doc/marrowtune1/copyright
share/man/man1/marrowtune1-record.1.gz
share/man/man6/marrowtune1.6.gz
share/metainfo/org.marrowtune1.marrowtune1.metainfo.xml"
for n in 16 32 48 64 128 256; do
  EXPECTED="$EXPECTED
share/icons/hicolor/${n}x${n}/apps/marrowtune1.png"
done
EXPECTED=$(sort <<<"$EXPECTED")

PREFIX="$WORK/prefix"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$WORK/install.log")"
installed=$(cd "$PREFIX" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$EXPECTED" ] ||
  fail "installed files differ from the expected ones:
$(diff <(echo "$EXPECTED") <(echo "$installed"))"
for n in 16 32 48 64 128 256; do
  size=$(identify -format "%w x %h" "$PREFIX/share/icons/hicolor/${n}x${n}/apps/marrowtune1.png")
  [ "$size" = "$n x $n" ] || fail "the ${n}x${n} icon is $size"
done
out=$(desktop-file-validate "$PREFIX/share/applications/marrowtune1.desktop" 2>&1)
[ -z "$out" ] || fail "installed desktop entry: $out"
# The installed intro's command line. Each row: ARGS | STATUS | first line of standard output |
# first line of standard error (empty: the stream stays empty). DISPLAY names a display that does
# not exist, so a program that tried to open a window would fail.
while IFS='|' read -r args want_status want_out want_err; do
  # shellcheck disable=SC2086
  DISPLAY=:9999 WAYLAND_DISPLAY='' "$PREFIX/bin/marrowtune1" $args >"$WORK/out" 2>"$WORK/err"
  status=$?
  [ "$status" = "$want_status" ] || fail "marrowtune1 $args: status $status, not $want_status"
  for stream in out err; do
    want=want_$stream
    if [ -z "${!want}" ]; then
      [ ! -s "$WORK/$stream" ] || fail "marrowtune1 $args: std$stream is not empty: $(cat "$WORK/$stream")"
    else
      [ "$(head -1 "$WORK/$stream")" = "${!want}" ] ||
        fail "marrowtune1 $args: std$stream begins \"$(head -1 "$WORK/$stream")\", not \"${!want}\""
    fi
  done
  [ "$want_status" != 2 ] || grep -q '^usage: marrowtune1' "$WORK/err" || fail "marrowtune1 $args: no usage"
done <<ROWS
--version|0|marrowtune1 $VERSION|
--help|0|usage: marrowtune1 [--window] [--song N]|
--window --help|0|usage: marrowtune1 [--window] [--song N]|
--bogus|2||marrowtune1: unknown option '--bogus'
--song 11|2||marrowtune1: --song needs a song number from 1 to 10, not "11"
--window extra|2||marrowtune1: unexpected argument 'extra'
ROWS
out=$("$PREFIX/bin/marrowtune1-record" --version) || fail "marrowtune1-record --version failed"
[ "$(head -1 <<<"$out")" = "marrowtune1-record $VERSION" ] || fail "marrowtune1-record --version says \"$out\""
"$PREFIX/bin/marrowtune1-record" --help >/dev/null 2>&1 || fail "marrowtune1-record --help failed"

# The package, built from the same install into a directory of its own.
(cd "$BUILD" && cpack -G DEB -B "$WORK/package") >"$WORK/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$WORK/cpack.log")"
debs=("$WORK"/package/marrowtune1_"$VERSION"_*.deb)
[ -f "${debs[0]}" ] || fail "no marrowtune1_${VERSION}_*.deb: $(ls "$WORK/package")"
DEB=${debs[0]}
info=$(dpkg-deb --info "$DEB") || fail "dpkg-deb --info failed"
field() { dpkg-deb --field "$DEB" "$1"; }
[ "$(field Package)" = marrowtune1 ] || fail "package name $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "package version $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
# dpkg-shlibdeps names the libraries the programs link, with their least versions.
depends=$(field Depends)
for lib in libc6 libstdc++6 libsdl2-2.0-0 libopenmpt0 libfreetype6 libpng16-16; do
  sed 's/, /\n/g' <<<"$depends" | grep -q "^$lib (>= [^)]*)$" || fail "Depends lacks $lib: $depends"
done
grep -q "libdecor-0-plugin-1" <<<"$(field Recommends)" || fail "Recommends lacks the libdecor plugin"
[ -n "$(field Description)" ] && [ -n "$(field Maintainer)" ] || fail "control fields missing: $info"
contents=$(dpkg-deb --contents "$DEB") || fail "dpkg-deb --contents failed"
packaged=$(awk '$1 !~ /^d/ {print $NF}' <<<"$contents" | sed 's|^\./usr/||' | sort)
[ "$packaged" = "$EXPECTED" ] ||
  fail "packaged files differ from the expected ones:
$(diff <(echo "$EXPECTED") <(echo "$packaged"))"
owners=$(awk '{print $2}' <<<"$contents" | sort -u)
[ "$owners" = "root/root" ] || fail "files not owned by root: $owners"
echo "desktop_package_test: ok ($(basename "$DEB"), $(wc -l <<<"$EXPECTED") files)"
