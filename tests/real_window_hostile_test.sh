#!/bin/bash
# tests/real_window_hostile_test.sh BUILD_DIR SOURCE_DIR — starts marrowtune1 for real under a
# virtual X server where the machine works against it, and ends it:
# - a sound device that never answers its open (SDL's disk driver writing into a FIFO nobody
#   opens): the show comes up silent all the same;
# - a sound device that stops taking samples (a FIFO whose reader never reads);
# each ended with Escape and with SIGTERM, and the first also while its open is still waited for;
# - a quit signal while a message box is up: the resource error (a file-size limit no file fits
#   under) and the display error (an 8-bit screen).
# Each time the program must end at once (a stuck one would never end), with its status, and leave
# no run directory behind.
set -u

BUILD=${1:?usage: real_window_hostile_test.sh BUILD_DIR SOURCE_DIR}
SOURCE=${2:?usage: real_window_hostile_test.sh BUILD_DIR SOURCE_DIR}
BUILD=$(cd "$BUILD" && pwd) || exit 1
BIN="$BUILD/bin/marrowtune1"

XVFB_PID="" WM_PID="" APP_PID="" READER_PID="" WORK=""
stop_all() {
  # A program that is stuck takes no signal but SIGKILL.
  [ -n "$APP_PID" ] && kill -KILL "$APP_PID" 2>/dev/null
  for pid in $READER_PID $WM_PID $XVFB_PID; do kill "$pid" 2>/dev/null; done
  for pid in $APP_PID $READER_PID $WM_PID $XVFB_PID; do wait "$pid" 2>/dev/null; done
  APP_PID="" READER_PID="" WM_PID="" XVFB_PID=""
}
cleanup() {
  stop_all
  [ -n "$WORK" ] && rm -rf "$WORK"
}
fail() {
  echo "real_window_hostile_test: FAIL: $*" >&2
  [ -n "${LOG:-}" ] && [ -s "$LOG" ] && sed 's/^/  program: /' "$LOG" >&2
  exit 1
}
trap cleanup EXIT
trap 'exit 1' INT TERM

[ -x "$BIN" ] || fail "$BIN is not built"
for tool in Xvfb openbox xdotool import convert; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
source "$SOURCE/tools/virtual_x.sh"

WORK=$(mktemp -d)
START="$WORK/start"
PARENT="$WORK/runtime"
mkdir -p "$START" "$PARENT"
chmod 700 "$PARENT"
now() { date +%s%N; }

# Waits for the program to end after something was done to it; sets STATUS and TOOK (ms).
await_end() {
  local asked
  asked=$(now)
  STATUS=""
  for _ in $(seq 1 60); do
    kill -0 "$APP_PID" 2>/dev/null || { wait "$APP_PID"; STATUS=$?; break; }
    sleep 0.05
  done
  TOOK=$(( ($(now) - asked) / 1000000 ))
  [ -n "$STATUS" ] || fail "$CASE: still running $TOOK ms later"
  APP_PID=""
}

check_left() {
  [ -z "$(ls -A "$START")" ] || fail "$CASE: the start directory was written: $(ls -A "$START")"
  [ -z "$(ls -A "$PARENT")" ] || fail "$CASE: left in the runtime directory: $(ls -A "$PARENT")"
}

# ---- the sound device ----
for device in unanswered stalled; do
  for way in escape terminate; do
    CASE="$device device, $way"
    start_virtual_x 201 230 || fail "no virtual X server could be started"
    LOG="$WORK/log"
    FIFO="$WORK/sound.fifo"
    rm -f "$FIFO"
    mkfifo "$FIFO"
    # A reader that opens the FIFO and never reads: the device takes a pipe's worth, then stalls.
    [ "$device" = stalled ] && { sleep 1000 <"$FIFO" & READER_PID=$!; }
    (cd "$START" && XDG_RUNTIME_DIR="$PARENT" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$FIFO" exec "$BIN") \
      >"$LOG" 2>&1 &
    APP_PID=$!
    # The show goes on: once the device is given up (about 2 s), the colour bars light the screen.
    lit=""
    for _ in $(seq 1 60); do
      kill -0 "$APP_PID" 2>/dev/null || fail "$CASE: the program ended by itself"
      if import -window root "$WORK/shot.png" 2>/dev/null &&
        [ "$(convert "$WORK/shot.png" -format %k info: 2>/dev/null || echo 0)" -ge 20 ]; then
        lit=yes
        break
      fi
      sleep 0.1
    done
    [ -n "$lit" ] || fail "$CASE: the show never came on the screen"
    ls "$PARENT"/marrowtune1-*/MOD10.mod >/dev/null 2>&1 || fail "$CASE: no files in a run directory"
    sleep 1
    if [ "$way" = escape ]; then
      WIN=$(xdotool search --name '^Marrowtune1$' | head -1)
      xdotool windowactivate --sync "$WIN" >/dev/null 2>&1
      xdotool key Escape
      want=0
    else
      kill -TERM "$APP_PID"
      want=143
    fi
    await_end
    [ "$STATUS" -eq "$want" ] || fail "$CASE: exit status $STATUS, not $want"
    # A second, with room for a busy machine: a stuck program never ends at all.
    [ "$TOOK" -le 2500 ] || fail "$CASE: took $TOOK ms to end"
    grep -q "sound device does not answer" "$LOG" || fail "$CASE: the stuck device went unmentioned"
    stop_all
    check_left
    echo "real_window_hostile_test: $CASE: exit $STATUS after $TOOK ms, nothing left"
  done
done

# A termination while the program still waits for the unanswering device's open.
CASE="unanswered device, terminate while opening"
start_virtual_x 201 230 || fail "no virtual X server could be started"
LOG="$WORK/log"
rm -f "$FIFO"
mkfifo "$FIFO"
(cd "$START" && XDG_RUNTIME_DIR="$PARENT" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$FIFO" exec "$BIN") >"$LOG" 2>&1 &
APP_PID=$!
sleep 0.5
kill -TERM "$APP_PID"
await_end
[ "$STATUS" -eq 143 ] || fail "$CASE: exit status $STATUS, not 143"
[ "$TOOK" -le 2500 ] || fail "$CASE: took $TOOK ms to end"
stop_all
check_left
echo "real_window_hostile_test: $CASE: exit $STATUS after $TOOK ms, nothing left"

# ---- a quit signal into a message box ----
for box in resource display; do
  for sig in TERM HUP INT QUIT; do
    CASE="$box error box, SIG$sig"
    # The display error needs a screen of 8 bits a pixel.
    depth=24
    [ "$box" = display ] && depth=8
    DISPLAY=""
    for n in $(seq 201 230); do
      if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then DISPLAY=":$n"; break; fi
    done
    [ -n "$DISPLAY" ] || fail "no free display"
    export DISPLAY
    Xvfb "$DISPLAY" -screen 0 "1024x768x$depth" -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    openbox >/dev/null 2>&1 &
    WM_PID=$!
    sleep 1
    LOG="$WORK/log"
    # No file fits under a limit of one block: every candidate directory fails, the resource error.
    limit=unlimited
    [ "$box" = resource ] && limit=1
    (cd "$START" && ulimit -f "$limit" && XDG_RUNTIME_DIR="$PARENT" TMPDIR="$PARENT" SDL_AUDIODRIVER=dummy \
      exec "$BIN") >"$LOG" 2>&1 &
    APP_PID=$!
    # The box is a child process of the program's.
    up=""
    for _ in $(seq 1 100); do
      [ -n "$(cat /proc/"$APP_PID"/task/*/children 2>/dev/null)" ] && { up=yes; break; }
      kill -0 "$APP_PID" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$up" ] || fail "$CASE: no message box came up"
    sleep 0.5
    kill -"$sig" "$APP_PID"
    await_end
    # The run failed (the error), so its status is 1 however it was ended.
    [ "$STATUS" -eq 1 ] || fail "$CASE: exit status $STATUS, not 1"
    [ "$TOOK" -le 2500 ] || fail "$CASE: took $TOOK ms to end"
    stop_all
    check_left
    echo "real_window_hostile_test: $CASE: exit $STATUS after $TOOK ms, nothing left"
  done
done
echo "real_window_hostile_test: ok"
