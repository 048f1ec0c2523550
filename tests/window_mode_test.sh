#!/bin/bash
# tests/window_mode_test.sh BUILD_DIR SOURCE_DIR — the intro's window mode for real, under a virtual
# X server with openbox, at two screen sizes: --window opens a decorated window whose inside is
# the largest whole multiple of 640 x 480 in 90 % of the screen; resized, the picture keeps 4:3
# between black bars; F11 goes full screen (4:3 between black bars on a 16:9 screen), Alt+Enter
# comes back to the window as it was; the show runs on through every switch. Then, without a
# window manager, the full-screen picture must cover exactly the screen.
set -u

BUILD=${1:?usage: window_mode_test.sh BUILD_DIR SOURCE_DIR}
SRC=${2:?usage: window_mode_test.sh BUILD_DIR SOURCE_DIR}
BUILD=$(cd "$BUILD" && pwd) || exit 1
BIN="$BUILD/bin/marrowtune1"
OUT="$BUILD/test-output/window_mode"

fail() {
  echo "window_mode_test: FAIL: $*" >&2
  [ -n "${LOG:-}" ] && [ -s "$LOG" ] && { echo "--- program output ---" >&2; cat "$LOG" >&2; }
  exit 1
}

[ -x "$BIN" ] || fail "$BIN is not built"
for tool in Xvfb openbox xdotool xwininfo xprop import convert; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

XVFB_PID="" WM_PID="" APP_PID="" WORK="" LOG=""
stop_all() {
  for pid in $APP_PID $WM_PID $XVFB_PID; do kill "$pid" 2>/dev/null; done
  for pid in $APP_PID $WM_PID $XVFB_PID; do wait "$pid" 2>/dev/null; done
  APP_PID="" WM_PID="" XVFB_PID=""
}
trap 'stop_all; [ -n "$WORK" ] && rm -rf "$WORK"' EXIT
trap 'exit 1' INT TERM
source "$SRC/tools/virtual_x.sh"
WORK=$(mktemp -d)
LOG="$WORK/program.log"
mkdir -p "$OUT"

# start_intro ARGS...: starts the intro in an empty directory and sets WIN to its shown window.
start_intro() {
  rm -rf "$WORK/run" && mkdir "$WORK/run"
  (cd "$WORK/run" && SDL_AUDIODRIVER=dummy exec "$BIN" "$@") >"$LOG" 2>&1 &
  APP_PID=$!
  WIN=""
  for _ in $(seq 1 100); do
    WIN=$(xdotool search --onlyvisible --name '^Marrowtune1$' 2>/dev/null | head -1)
    [ -n "$WIN" ] && break
    kill -0 "$APP_PID" 2>/dev/null || fail "the intro ended without a window"
    sleep 0.1
  done
  [ -n "$WIN" ] || fail "no window named Marrowtune1 appeared"
  sleep 0.3
}

# The inside of the window as "X Y W H" on the screen.
inside() {
  xwininfo -id "$WIN" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                             /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

# Waits until the window's inside is W H (the window manager and SDL settle asynchronously).
wait_size() {
  for _ in $(seq 1 30); do
    read -r _ _ w h <<<"$(inside)"
    [ "$w $h" = "$1 $2" ] && return 0
    sleep 0.1
  done
  return 1
}

# The brightest channel value in a rectangle of a screenshot: 0 is all black.
brightest() { convert "$1" -crop "$4x$5+$2+$3" +repage -format "%[max]" info:; }

# check_picture SHOT X Y W H: the 4:3 picture fitted into that rectangle, centred on black: the
# picture's rectangle shows something, the bars beside or above and below it are black.
check_picture() {
  local shot=$1 x=$2 y=$3 w=$4 h=$5 pw ph px py
  if [ $((w * 3)) -ge $((h * 4)) ]; then ph=$h; pw=$((h * 4 / 3)); else pw=$w; ph=$((w * 3 / 4)); fi
  px=$((x + (w - pw) / 2)) py=$((y + (h - ph) / 2))
  [ "$(brightest "$shot" "$((px + 2))" "$((py + 2))" "$((pw - 4))" "$((ph - 4))")" != 0 ] ||
    fail "the picture at ${pw}x${ph}+$px+$py is black (see $shot)"
  if [ "$pw" -lt $((w - 3)) ]; then
    [ "$(brightest "$shot" "$x" "$y" $((px - x - 1)) "$h")" = 0 ] || fail "the left bar is not black (see $shot)"
    [ "$(brightest "$shot" $((px + pw + 1)) "$y" $((x + w - px - pw - 1)) "$h")" = 0 ] ||
      fail "the right bar is not black (see $shot)"
  fi
  if [ "$ph" -lt $((h - 3)) ]; then
    [ "$(brightest "$shot" "$x" "$y" "$w" $((py - y - 1)))" = 0 ] || fail "the top bar is not black (see $shot)"
    [ "$(brightest "$shot" "$x" $((py + ph + 1)) "$w" $((y + h - py - ph - 1)))" = 0 ] ||
      fail "the bottom bar is not black (see $shot)"
  fi
}

shot() { import -window root "$OUT/$1.png" 2>/dev/null; echo "$OUT/$1.png"; }

press() {
  xdotool windowactivate --sync "$WIN" >/dev/null 2>&1
  xdotool key "$1"
}

end_intro() {
  kill -0 "$APP_PID" 2>/dev/null || fail "the intro ended before Escape"
  press Escape
  for _ in $(seq 1 100); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "the intro did not end within 10 s of Escape"
  wait "$APP_PID"
  local status=$?
  APP_PID=""
  [ "$status" -eq 0 ] || fail "exit status $status"
  [ -z "$(ls -A "$WORK/run")" ] || fail "the working directory was left with: $(ls -A "$WORK/run")"
}

# Each row: screen size, the window's inside at the start.
while read -r screen want_w want_h; do
  sw=${screen%x*} sh=${screen#*x}
  start_virtual_x 191 220 "$screen" || fail "no virtual X server could be started"
  start_intro --window
  wait_size "$want_w" "$want_h" || fail "on $screen the window's inside is $(inside), not ${want_w}x$want_h"
  read -r x y w h <<<"$(inside)"
  read -r left right top bottom <<<"$(xprop -id "$WIN" _NET_FRAME_EXTENTS | tr -dc '0-9 ,' | tr ',' ' ')"
  [ "${top:-0}" -gt 0 ] || fail "on $screen the window has no title bar (frame $left $right $top $bottom)"
  [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + w + right)) -le "$sw" ] &&
    [ $((y + h + bottom)) -le "$sh" ] || fail "on $screen the window at $x $y ${w}x$h is cut off"
  s=$(shot "window-$screen")
  check_picture "$s" "$x" "$y" "$w" "$h"

  # Made as small as the user can: at least 320 x 240 stay inside, the picture readable.
  xdotool windowsize "$WIN" 100 80 2>/dev/null
  wait_size 320 240 || fail "the window was made $(inside | cut -d' ' -f3-) inside, not 320 240"

  # Resized by the user: 4:3 kept, black bars left and right.
  xdotool windowsize --sync "$WIN" 900 400 2>/dev/null
  wait_size 900 400 || fail "the window did not take the size 900x400: $(inside)"
  sleep 0.3
  read -r x y w h <<<"$(inside)"
  check_picture "$(shot "resized-$screen")" "$x" "$y" "$w" "$h"

  # F11: full screen, the 16:9 screen with bars beside the picture; Alt+Enter: the window again.
  press F11
  wait_size "$sw" "$sh" || fail "F11 did not go full screen: $(inside)"
  sleep 0.3
  read -r fx fy _ _ <<<"$(inside)"
  [ "$fx $fy" = "0 0" ] || fail "full screen at $fx $fy"
  s=$(shot "fullscreen-$screen")
  check_picture "$s" 0 0 "$sw" "$sh"
  press alt+Return
  wait_size 900 400 || fail "Alt+Enter did not bring the window back as it was: $(inside)"
  sleep 0.3
  [ "$(inside)" = "$x $y $w $h" ] || fail "the window came back at $(inside), not at $x $y $w $h"

  # The show ran on: the picture still changes.
  a=$(shot "run-a-$screen")
  sleep 0.5
  b=$(shot "run-b-$screen")
  [ "$(compare -metric AE "$a" "$b" null: 2>&1)" != 0 ] || fail "the picture stopped changing"
  end_intro
  stop_all
done <<ROWS
1600x900 640 480
1920x1080 1280 960
ROWS

# No window manager: full screen covers exactly the screen, and the window mode still works.
start_virtual_x 191 220 1024x768 || fail "no virtual X server could be started"
kill "$WM_PID" 2>/dev/null
wait "$WM_PID" 2>/dev/null
WM_PID=""
start_intro
wait_size 1024 768 || fail "without a window manager the picture is $(inside), not 1024x768"
[ "$(inside)" = "0 0 1024 768" ] || fail "without a window manager the window is at $(inside)"
check_picture "$(shot fullscreen-no-wm)" 0 0 1024 768
press F11
wait_size 640 480 || fail "without a window manager F11 gives $(inside)"
press F11
wait_size 1024 768 || fail "without a window manager F11 back gives $(inside)"
[ "$(inside)" = "0 0 1024 768" ] || fail "without a window manager full screen came back at $(inside)"
end_intro
echo "window_mode_test: ok (1600x900: 640x480, 1920x1080: 1280x960, full screen without a window manager)"
