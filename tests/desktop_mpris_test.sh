#!/bin/bash
# tests/desktop_mpris_test.sh BUILD_DIR SOURCE_DIR — the jukebox on the desktop's media controls,
# as a desktop client sees it: the intro runs in a window under a virtual X server, on a session
# bus of the test's own (dbus-run-session), and playerctl reads the player and skips songs.
set -u

BUILD=${1:?usage: desktop_mpris_test.sh BUILD_DIR SOURCE_DIR}
SRC=${2:?usage: desktop_mpris_test.sh BUILD_DIR SOURCE_DIR}
BUILD=$(cd "$BUILD" && pwd) || exit 1

fail() {
  echo "desktop_mpris_test: FAIL: $*" >&2
  exit 1
}

for tool in dbus-run-session dbus-send playerctl Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
# The rest runs on a private session bus, gone with it at the end. The bus daemon's own notes
# (a file limit it may not raise) are dropped; the test's messages come through descriptor 3.
if [ -z "${MT_MPRIS_SESSION-}" ]; then
  exec 3>&2
  MT_MPRIS_SESSION=1 exec dbus-run-session -- bash "$0" "$@" 2>/dev/null
fi
exec 2>&3 3>&-

XVFB_PID="" WM_PID="" APP_PID="" WORK=""
cleanup() {
  for pid in $APP_PID $WM_PID $XVFB_PID; do kill "$pid" 2>/dev/null; done
  for pid in $APP_PID $WM_PID $XVFB_PID; do wait "$pid" 2>/dev/null; done
  [ -n "$WORK" ] && rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

WORK=$(mktemp -d)
mkdir -m 0700 "$WORK/runtime"
source "$SRC/tools/virtual_x.sh"
start_virtual_x 301 330 || fail "no virtual X server could be started (${DISPLAY:-no free display})"
XDG_RUNTIME_DIR="$WORK/runtime" SDL_AUDIODRIVER=dummy "$BUILD/bin/marrowtune1" --window \
  >"$WORK/out" 2>&1 &
APP_PID=$!

# A player that does not answer must not hold the test for D-Bus's 25 s a call.
pc() { timeout 5 playerctl --player=marrowtune1 "$@" 2>&1; }
# wait_for WHAT WANT: waits up to 10 s for `playerctl WHAT` to print WANT.
wait_for() {
  local what=$1 want=$2 got=""
  for _ in $(seq 1 100); do
    # shellcheck disable=SC2086
    got=$(pc $what)
    [ "$got" = "$want" ] && return 0
    sleep 0.1
  done
  fail "playerctl $what: \"$got\", not \"$want\" (intro: $(cat "$WORK/out"))"
}

# The player is on the bus under its name, with the names the desktop shows.
for _ in $(seq 1 100); do
  playerctl --list-all 2>/dev/null | grep -qx marrowtune1 && break
  sleep 0.1
done
playerctl --list-all 2>/dev/null | grep -qx marrowtune1 ||
  fail "no player marrowtune1 on the bus: $(playerctl --list-all 2>&1) (intro: $(cat "$WORK/out"))"
root=$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.marrowtune1 \
  /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.GetAll string:org.mpris.MediaPlayer2 |
  tr -s ' \n' ' ')
for want in '"Identity" variant string "Marrowtune1"' '"DesktopEntry" variant string "marrowtune1"'; do
  grep -qF "$want" <<<"$root" || fail "the player lacks $want: $root"
done

# The colour bars end and song 10 plays; the title and composer come from the song's title.
wait_for status Playing
wait_for "metadata title" "Happy Bytes"
wait_for "metadata artist" "Wren Aldane"
[ "$(pc metadata mpris:length)" = 188000000 ] || fail "song 10's length: $(pc metadata mpris:length)"
# Next and Previous go round the ten songs as the digit keys would play them; also while the
# window is minimised, when the show stands still and the intro only waits for messages.
WIN=$(xdotool search --name '^Marrowtune1$' 2>/dev/null | head -1)
[ -n "$WIN" ] || fail "no window named Marrowtune1"
xdotool windowminimize --sync "$WIN" >/dev/null 2>&1 || fail "the window cannot be minimised"
pc next >/dev/null
wait_for "metadata title" "Marrow Anthem"
pc next >/dev/null
wait_for "metadata title" "Circuit Breaker"
wait_for "metadata artist" "Oskar Lune, Tindra Vale"
pc previous >/dev/null
pc previous >/dev/null
wait_for "metadata title" "Happy Bytes"
pc previous >/dev/null
wait_for "metadata title" "Arpeggio Engine"
trackid=$(pc metadata --format '{{mpris:trackid}}' | tr -d "'")
[ "$trackid" = /marrowtune1/track/song9 ] || fail "song 9's track id: $trackid"
# Songs play on: there is no pausing, and nothing is stopped by asking.
pc pause >/dev/null
pc play-pause >/dev/null
wait_for status Playing
wait_for "metadata title" "Arpeggio Engine"

# The intro ends as usual, and its player leaves the bus with it.
kill -TERM "$APP_PID"
for _ in $(seq 1 100); do
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$APP_PID" 2>/dev/null && fail "the intro did not end within 10 s of SIGTERM"
wait "$APP_PID"
status=$?
APP_PID=""
[ "$status" = 143 ] || fail "the intro ended with status $status after SIGTERM: $(cat "$WORK/out")"
! playerctl --list-all 2>/dev/null | grep -qx marrowtune1 || fail "the player is still on the bus"
[ -z "$(ls -A "$WORK/runtime")" ] || fail "left in the runtime directory: $(ls -A "$WORK/runtime")"
echo "desktop_mpris_test: ok"
