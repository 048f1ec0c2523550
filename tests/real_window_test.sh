#!/bin/bash
# tests/real_window_test.sh BUILD_DIR SOURCE_DIR — starts marrowtune1 for real under a virtual X
# server (1024 x 768, with openbox managing the full-screen window) and SDL's dummy audio driver,
# types a key, takes a screenshot during the opening colour bars and checks that the picture fills
# the screen 4:3 (at 1024 x 768: all of it) in horizontal bands; then quits with Escape and checks
# the exit status, that the files it plays from were in its private run directory while it ran
# (never in the directory it was started from), and that nothing is left in either afterwards.
set -u

BUILD=${1:?usage: real_window_test.sh BUILD_DIR SOURCE_DIR}
BUILD=$(cd "$BUILD" && pwd) || exit 1
BIN="$BUILD/bin/marrowtune1"
OUT="$BUILD/test-output/real_window"

fail() {
  echo "real_window_test: FAIL: $*" >&2
  if [ -n "${LOG:-}" ] && [ -s "$LOG" ]; then
    echo "--- program output ---" >&2
    cat "$LOG" >&2
  fi
  exit 1
}

[ -x "$BIN" ] || fail "$BIN is not built"
for tool in Xvfb openbox xdotool import convert; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

XVFB_PID="" WM_PID="" APP_PID="" WORK="" LOG=""
cleanup() {
  for pid in $APP_PID $WM_PID $XVFB_PID; do
    kill "$pid" 2>/dev/null
  done
  for pid in $APP_PID $WM_PID $XVFB_PID; do
    wait "$pid" 2>/dev/null
  done
  [ -n "$WORK" ] && rm -rf "$WORK"
  [ -n "$LOG" ] && rm -f "$LOG"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

source "${2:?usage: real_window_test.sh BUILD_DIR SOURCE_DIR}/tools/virtual_x.sh"
start_virtual_x 91 160 || fail "no virtual X server could be started (${DISPLAY:-no free display})"

WORK=$(mktemp -d)
LOG="$WORK/program.log"
mkdir -p "$OUT"
APP_DIR="$WORK/run"
RUNTIME="$WORK/runtime"
mkdir "$APP_DIR"
mkdir -m 700 "$RUNTIME"
(cd "$APP_DIR" && XDG_RUNTIME_DIR="$RUNTIME" SDL_AUDIODRIVER=dummy exec "$BIN") >"$LOG" 2>&1 &
APP_PID=$!

WIN=""
for _ in $(seq 1 150); do
  WIN=$(xdotool search --name '^Marrowtune1$' 2>/dev/null | head -1)
  [ -n "$WIN" ] && break
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$WIN" ]; then
  kill -0 "$APP_PID" 2>/dev/null || { wait "$APP_PID"; fail "the program ended (status $?) without a window"; }
  fail "no window named Marrowtune1 appeared"
fi
xdotool windowactivate --sync "$WIN" >/dev/null 2>&1
xdotool key 1

# The colour of a screenshot pixel as "R,G,B".
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# Wait for the colour bars: the corners are lit once the first frame is shown.
SHOT="$OUT/screen.png"
shown=""
for _ in $(seq 1 20); do
  import -window root "$SHOT" 2>/dev/null
  if [ -f "$SHOT" ] && [ "$(pixel "$SHOT" 2 2)" != "0,0,0" ] && [ "$(pixel "$SHOT" 1021 765)" != "0,0,0" ]; then
    shown=yes
    break
  fi
  sleep 0.15
done
[ -n "$shown" ] || fail "no picture reached the corners of the screen (see $SHOT)"

size=$(convert "$SHOT" -format "%w %h" info:)
[ "$size" = "1024 768" ] || fail "screenshot is $size"
# Every bar is 10 lines of 480, 16 of 768: sample the middle of bars 0, 20 and 47 at both edges
# and the centre. Each row is one colour across the whole width, and lit.
for bar in 0 20 47; do
  y=$((bar * 16 + 8))
  left=$(pixel "$SHOT" 2 "$y")
  middle=$(pixel "$SHOT" 512 "$y")
  right=$(pixel "$SHOT" 1021 "$y")
  [ "$left" != "0,0,0" ] || fail "bar $bar is black at the left edge (see $SHOT)"
  [ "$left" = "$middle" ] && [ "$middle" = "$right" ] ||
    fail "bar $bar is not one colour across the screen: $left / $middle / $right (see $SHOT)"
done
colours=$(convert "$SHOT" -format "%k" info:)
[ "$colours" -ge 20 ] || fail "only $colours colours on the screen during the colour bars"

kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before Escape"
run_dirs=$(ls -d "$RUNTIME"/marrowtune1-* 2>/dev/null)
[ "$(printf '%s\n' "$run_dirs" | grep -c .)" -eq 1 ] || fail "expected one run directory in $RUNTIME, found: $run_dirs"
[ -f "$run_dirs/topaz.fon" ] && [ -f "$run_dirs/MOD10.mod" ] || fail "the run directory lacks the files: $(ls -A "$run_dirs")"
[ -z "$(ls -A "$APP_DIR")" ] || fail "the start directory was written: $(ls -A "$APP_DIR")"
xdotool key Escape
status=""
for _ in $(seq 1 100); do
  if ! kill -0 "$APP_PID" 2>/dev/null; then
    wait "$APP_PID"
    status=$?
    break
  fi
  sleep 0.1
done
[ -n "$status" ] || fail "the program did not end within 10 s of Escape"
APP_PID=""
[ "$status" -eq 0 ] || fail "exit status $status"
left_over=$(ls -A "$APP_DIR" "$RUNTIME" | grep -v ':$' | grep .)
[ -z "$left_over" ] || fail "left behind after exit: $left_over"
echo "real_window_test: ok ($colours colours, exit 0, files only in the run directory, nothing left)"
