#!/bin/bash
# tests/desktop_package_test.sh BUILD_DIR SOURCE_DIR — checks what a desktop user installs: the
# desktop entry, the AppStream metainfo, the manual pages and the changelog with their own
# validators; an install into a temporary prefix (exactly the expected files, programs that run);
# and the two Debian packages (their control fields, library dependencies and contents, and
# lintian's pedantic checks with nothing to say).
set -u

BUILD=${1:?usage: desktop_package_test.sh BUILD_DIR SOURCE_DIR}
SRC=${2:?usage: desktop_package_test.sh BUILD_DIR SOURCE_DIR}
BUILD=$(cd "$BUILD" && pwd) || exit 1
DESK="$SRC/desktop"

fail() {
  echo "desktop_package_test: FAIL: $*" >&2
  exit 1
}

for tool in desktop-file-validate appstreamcli man dpkg-deb dpkg-shlibdeps dpkg-parsechangelog cpack lintian; do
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
for page in "$DESK/marrowtune1.1" "$DESK/marrowtune1-record.1"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  grep -q "^\.TH .* \"Marrowtune1 $VERSION\"" "$page" || fail "$(basename "$page") is not of version $VERSION"
done
changes=$(dpkg-parsechangelog -l "$DESK/changelog" 2>&1) || fail "changelog: $changes"
[ "$(dpkg-parsechangelog -l "$DESK/changelog" -S Version)" = "$VERSION" ] ||
  fail "the changelog's last entry is not of version $VERSION"
MAINTAINER=$(dpkg-parsechangelog -l "$DESK/changelog" -S Maintainer)

# The files every install must hold, and nothing else: the intro's, then the record tool's.
EXPECTED="bin/marrowtune1
share/applications/marrowtune1.desktop
share/doc/marrowtune1/README.md
share/doc/marrowtune1/changelog.gz
share/doc/marrowtune1/copyright
share/man/man1/marrowtune1.1.gz
share/metainfo/org.marrowtune1.marrowtune1.metainfo.xml"
for n in 16 32 48 64 128 256; do
  EXPECTED="$EXPECTED
share/icons/hicolor/${n}x${n}/apps/marrowtune1.png"
done
EXPECTED_INTRO=$(sort <<<"$EXPECTED")
EXPECTED_RECORD="bin/marrowtune1-record
share/doc/marrowtune1-record/changelog.gz
share/doc/marrowtune1-record/copyright
share/man/man1/marrowtune1-record.1.gz"
EXPECTED=$(sort <<<"$EXPECTED
$EXPECTED_RECORD")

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

# The packages, built from the same install into a directory of their own.
(cd "$BUILD" && cpack -G DEB -B "$WORK/package") >"$WORK/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$WORK/cpack.log")"
# Built by clang, the intro calls none of the C library's checked functions that lintian looks
# for: clang cannot forward a variable argument list into them as GCC does, so glibc checks the
# printf family only under GCC, the compiler Debian builds its packages with.
CXX_PATH=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
CLANG_BUILD=""
"${CXX_PATH:-c++}" --version 2>/dev/null | grep -qi clang && CLANG_BUILD=1
# The words of the show's own texts, which lintian's spelling list may take for mistakes.
SHOW_WORDS=$(cat "$SRC"/assets/data/*Scroller.txt | tr -cs "A-Za-z'" '\n' | tr A-Z a-z | sort -u)
# check_package NAME SECTION EXPECTED-FILES NEEDED-LIBRARIES FORBIDDEN-LIBRARIES
check_package() {
  local name=$1 section=$2 expected=$3 needed=$4 forbidden=$5
  local debs=("$WORK"/package/"$name"_"$VERSION"_*.deb)
  [ -f "${debs[0]}" ] || fail "no ${name}_${VERSION}_*.deb: $(ls "$WORK/package")"
  local deb=${debs[0]} lib
  field() { dpkg-deb --field "$deb" "$1"; }
  [ "$(field Package)" = "$name" ] || fail "package name $(field Package)"
  [ "$(field Version)" = "$VERSION" ] || fail "$name: version $(field Version)"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "$name: architecture $(field Architecture)"
  [ "$(field Section)" = "$section" ] || fail "$name: section $(field Section), not $section"
  [ "$(field Source)" = marrowtune1 ] || fail "$name: source $(field Source)"
  [ "$(field Maintainer)" = "$MAINTAINER" ] ||
    fail "$name: maintainer \"$(field Maintainer)\", not the changelog's \"$MAINTAINER\""
  [ -n "$(field Description)" ] || fail "$name: no description"
  # dpkg-shlibdeps names the libraries the program links, with their least versions.
  local depends
  depends=$(field Depends | sed 's/, /\n/g')
  for lib in $needed; do
    grep -q "^$lib (>= [^)]*)$" <<<"$depends" || fail "$name: Depends lacks $lib: $depends"
  done
  for lib in $forbidden; do
    ! grep -q "^$lib" <<<"$depends" || fail "$name: depends on $lib: $depends"
  done
  local contents packaged owners
  contents=$(dpkg-deb --contents "$deb") || fail "dpkg-deb --contents $name failed"
  packaged=$(awk '$1 !~ /^d/ {print $NF}' <<<"$contents" | sed 's|^\./usr/||' | sort)
  [ "$packaged" = "$expected" ] ||
    fail "$name: packaged files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$packaged"))"
  owners=$(awk '{print $2}' <<<"$contents" | sort -u)
  [ "$owners" = "root/root" ] || fail "$name: files not owned by root: $owners"
  # lintian, pedantic and with its informational tags, says nothing, except a spelling tag on a
  # word of the show's texts (and, built by clang, the checked functions' tag).
  local tags tag word
  tags=$(lintian --pedantic -E -I --no-tag-display-limit "$deb" 2>/dev/null)
  while IFS= read -r tag; do
    [ -n "$tag" ] || continue
    word=$(sed -n 's/^I: [^ ]*: spelling-error-in-binary \([^ ]*\) .*/\1/p' <<<"$tag" | tr A-Z a-z)
    [ -n "$word" ] && grep -qx -- "$word" <<<"$SHOW_WORDS" && continue
    [ -n "$CLANG_BUILD" ] && [[ "$tag" == *" hardening-no-fortify-functions "* ]] && continue
    fail "lintian on $name: $tag"
  done <<<"$tags"
  echo "$(basename "$deb")"
}
intro=$(check_package marrowtune1 sound "$EXPECTED_INTRO" \
  "libc6 libstdc++6 libsdl2-2.0-0 libopenmpt0 libfreetype6" "libavcodec libavformat libswresample") ||
  exit 1
grep -q "libdecor-0-plugin-1" <<<"$(dpkg-deb --field "$WORK/package/$intro" Recommends)" ||
  fail "marrowtune1: Recommends lacks the libdecor plugin"
record=$(check_package marrowtune1-record video "$EXPECTED_RECORD" \
  "libc6 libstdc++6 libopenmpt0 libavcodec59 libavformat59 libswresample4" "libsdl2") || exit 1
echo "desktop_package_test: ok ($intro, $record; $(wc -l <<<"$EXPECTED") files)"
