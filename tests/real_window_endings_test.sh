#!/bin/bash
# tests/real_window_endings_test.sh BUILD_DIR SOURCE_DIR — starts marrowtune1 for real under a
# virtual X server, from a directory holding files of the user's under every name the program
# writes, and ends it each way a desktop ends a program: a hang-up (the terminal closed), a quit
# signal, an interrupt, a termination while the picture sound holds the show, and the X server
# going away. Each time the program must end at once, with 128 + the signal's number after a signal
# and 0 after the display's loss, leave the start directory byte for byte as it was and leave no
# run directory behind.
set -u

BUILD=${1:?usage: real_window_endings_test.sh BUILD_DIR SOURCE_DIR}
SOURCE=${2:?usage: real_window_endings_test.sh BUILD_DIR SOURCE_DIR}
BUILD=$(cd "$BUILD" && pwd) || exit 1
BIN="$BUILD/bin/marrowtune1"

XVFB_PID="" WM_PID="" APP_PID="" WORK=""
stop_all() {
  for pid in $APP_PID $WM_PID $XVFB_PID; do kill "$pid" 2>/dev/null; done
  for pid in $APP_PID $WM_PID $XVFB_PID; do wait "$pid" 2>/dev/null; done
  APP_PID="" WM_PID="" XVFB_PID=""
}
cleanup() {
  stop_all
  [ -n "$WORK" ] && rm -rf "$WORK"
}
fail() {
  echo "real_window_endings_test: FAIL: $*" >&2
  [ -n "${LOG:-}" ] && [ -s "$LOG" ] && sed 's/^/  program: /' "$LOG" >&2
  exit 1
}
trap cleanup EXIT
trap 'exit 1' INT TERM

[ -x "$BIN" ] || fail "$BIN is not built"
for tool in Xvfb openbox xdotool import compare; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
source "$SOURCE/tools/virtual_x.sh"

WORK=$(mktemp -d)
START="$WORK/start"
PARENT="$WORK/runtime"
mkdir -p "$START" "$PARENT"
chmod 700 "$PARENT"
# The user's own files under the program's names, and one more.
echo "the user's own font" >"$START/topaz.fon"
for n in 01 02 03 04 05 06 07 08 09 10; do
  ext=mod; [ "$n" = 01 ] && ext=xm
  head -c $((3000 + 10#$n * 71)) /dev/urandom >"$START/MOD$n.$ext"
done
echo "notes" >"$START/notes.txt"
listing() { (cd "$START" && find . -printf '%p %s %m %y\n' | sort && find . -type f -exec md5sum {} + | sort); }
BEFORE=$(listing)

now() { date +%s%N; }

for way in hangup quit interrupt terminate-in-picture display-lost; do
  start_virtual_x 161 200 || fail "no virtual X server could be started"
  LOG="$WORK/$way.log"
  (cd "$START" && XDG_RUNTIME_DIR="$PARENT" SDL_AUDIODRIVER=dummy exec "$BIN") >"$LOG" 2>&1 &
  APP_PID=$!
  running=""
  for _ in $(seq 1 150); do
    ls "$PARENT"/marrowtune1-*/MOD10.mod >/dev/null 2>&1 && xdotool search --name '^Marrowtune1$' >/dev/null 2>&1 &&
      { running=yes; break; }
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$running" ] || fail "$way: the program did not come up"
  case $way in
    hangup) sleep 1; kill -HUP "$APP_PID" ;;
    quit) sleep 1; kill -QUIT "$APP_PID" ;;
    interrupt) sleep 1; kill -INT "$APP_PID" ;;
    terminate-in-picture)
      # The bare picture holds still while its sound plays: two equal screenshots in a row.
      sleep 10
      held=""
      for _ in $(seq 1 25); do
        import -window root "$WORK/a.png" 2>/dev/null; sleep 0.25
        import -window root "$WORK/b.png" 2>/dev/null
        if [ "$(compare -metric AE "$WORK/a.png" "$WORK/b.png" null: 2>&1)" = "0" ]; then held=yes; break; fi
      done
      [ -n "$held" ] || fail "$way: the picture never held still"
      kill -TERM "$APP_PID" ;;
    display-lost) sleep 1; kill "$XVFB_PID" ;;
  esac
  asked=$(now)
  wait "$APP_PID"; status=$?
  took=$(( ($(now) - asked) / 1000000 ))
  APP_PID=""
  stop_all
  case $way in
    hangup) want=129 ;; quit) want=131 ;; interrupt) want=130 ;; terminate-in-picture) want=143 ;; *) want=0 ;;
  esac
  [ "$status" -eq "$want" ] || fail "$way: exit status $status, not $want"
  # Far below the rest of the picture sound (some 5 s), with room for a busy machine.
  [ "$took" -le 3000 ] || fail "$way: the program took $took ms to end"
  [ "$(listing)" = "$BEFORE" ] || fail "$way: the start directory changed"
  left=$(ls -A "$PARENT")
  [ -z "$left" ] || fail "$way: left in the runtime directory: $left"
  echo "real_window_endings_test: $way: exit $status after $took ms, nothing changed or left"
done
echo "real_window_endings_test: ok"
