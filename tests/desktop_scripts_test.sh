#!/bin/bash
# tests/desktop_scripts_test.sh BUILD_DIR SOURCE_DIR — scripts/run, copied beside a stand-in
# project whose "intro" prints its arguments: the script builds both programs and starts the
# intro with exactly the options it was given, spaces and empty arguments kept.
set -u

SRC=${2:?usage: desktop_scripts_test.sh BUILD_DIR SOURCE_DIR}

fail() {
  echo "desktop_scripts_test: FAIL: $*" >&2
  exit 1
}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/scripts"
cp "$SRC/scripts/run" "$SRC/scripts/lib.sh" "$WORK/scripts/"
cat >"$WORK/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(StandIn C)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_executable(marrowtune1 args.c)
add_executable(marrowtune1-record args.c)
CMAKE
cat >"$WORK/args.c" <<'C'
#include <stdio.h>
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) printf("arg [%s]\n", argv[i]);
  return 3;
}
C

# check LINES ARGS...: scripts/run ARGS... starts the intro, which prints LINES.
check() {
  local want=$1; shift
  local out status
  # The build talks on standard output too: the intro's lines are the marked ones.
  out=$("$WORK/scripts/run" "$@" 2>"$WORK/err" >"$WORK/out")
  status=$?
  out=$(sed -n 's/^arg //p' "$WORK/out")
  [ "$status" = 3 ] || fail "scripts/run $*: status $status, not the intro's 3: $(cat "$WORK/err")"
  [ "$out" = "$want" ] || fail "scripts/run $*: the intro got
$out
not
$want"
  [ -x "$WORK/build/bin/marrowtune1-record" ] || fail "scripts/run did not build the record tool"
}
check ""
check "[--window]" --window
check "[--window]
[--song]
[3]" --window --song 3
check "[two words]
[]
[--version]" "two words" "" --version
echo "desktop_scripts_test: ok"
