#!/bin/bash
# tests/desktop_launch_test.sh BUILD_DIR SOURCE_DIR — installs the programs into a temporary
# prefix and starts the intro the way a desktop does, through its desktop entry (gtk-launch finds
# it by name among the installed applications), under a virtual X server with openbox and SDL's
# dummy audio driver. The intro must run in a private run directory of its own: nothing written
# into the home directory or the directory it was started from, the run directory gone at the end.
set -u

BUILD=${1:?usage: desktop_launch_test.sh BUILD_DIR SOURCE_DIR}
SRC=${2:?usage: desktop_launch_test.sh BUILD_DIR SOURCE_DIR}
BUILD=$(cd "$BUILD" && pwd) || exit 1

fail() {
  echo "desktop_launch_test: FAIL: $*" >&2
  exit 1
}

for tool in Xvfb openbox xdotool xprop gtk-launch; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

XVFB_PID="" WM_PID="" APP_PID="" WORK=""
cleanup() {
  for pid in $APP_PID $WM_PID $XVFB_PID; do kill "$pid" 2>/dev/null; done
  for pid in $WM_PID $XVFB_PID; do wait "$pid" 2>/dev/null; done
  [ -n "$WORK" ] && rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

WORK=$(mktemp -d)
PREFIX="$WORK/prefix"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$WORK/install.log")"

source "$SRC/tools/virtual_x.sh"
start_virtual_x 161 190 || fail "no virtual X server could be started (${DISPLAY:-no free display})"

# A desktop session of its own: an empty home, a runtime directory, the prefix's applications.
mkdir -m 0700 "$WORK/home" "$WORK/runtime"
mkdir "$WORK/start"
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime" XDG_DATA_DIRS="$PREFIX/share:/usr/share"
export XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache"
export PATH="$PREFIX/bin:$PATH" SDL_AUDIODRIVER=dummy
(cd "$WORK/start" && gtk-launch marrowtune1) >"$WORK/launch.log" 2>&1 ||
  fail "gtk-launch failed: $(cat "$WORK/launch.log")"

WIN=""
for _ in $(seq 1 100); do
  WIN=$(xdotool search --name '^Marrowtune1$' 2>/dev/null | head -1)
  [ -n "$WIN" ] && break
  sleep 0.1
done
[ -n "$WIN" ] || fail "no window named Marrowtune1 appeared"
APP_PID=$(xprop -id "$WIN" _NET_WM_PID | grep -o '[0-9]*$')
[ -n "$APP_PID" ] || fail "the window names no process"
[ "$(readlink "/proc/$APP_PID/exe")" = "$PREFIX/bin/marrowtune1" ] ||
  fail "the window is not the installed intro's: $(readlink "/proc/$APP_PID/exe")"
[ "$(xprop -id "$WIN" WM_CLASS)" = 'WM_CLASS(STRING) = "marrowtune1", "marrowtune1"' ] ||
  fail "window class $(xprop -id "$WIN" WM_CLASS)"

# The show's files are in a private directory in the runtime directory, and nowhere else.
RUN=$(readlink "/proc/$APP_PID/cwd")
case "$RUN" in
  "$WORK/runtime/"*) ;;
  *) fail "the intro runs in $RUN, not in a directory of \$XDG_RUNTIME_DIR" ;;
esac
[ "$(stat -c %a "$RUN")" = 700 ] || fail "the run directory has mode $(stat -c %a "$RUN")"
SHOW_FILES="topaz.fon MOD01.xm MOD02.mod MOD03.mod MOD04.mod MOD05.mod MOD06.mod MOD07.mod MOD08.mod
MOD09.mod MOD10.mod"
for name in $SHOW_FILES; do
  [ -f "$RUN/$name" ] || fail "the run directory lacks $name: $(ls "$RUN" | tr '\n' ' ')"
done

xdotool windowactivate --sync "$WIN" >/dev/null 2>&1
xdotool key Escape
for _ in $(seq 1 100); do
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$APP_PID" 2>/dev/null && fail "the intro did not end within 10 s of Escape"
APP_PID=""
[ ! -e "$RUN" ] || fail "the run directory is left: $(ls -A "$RUN")"
left=$(ls -A "$WORK/runtime" "$WORK/home" "$WORK/start" | grep -v ':$' | grep -v '^$')
[ -z "$left" ] || fail "left behind: $(cd "$WORK" && find runtime home start -mindepth 1)"
echo "desktop_launch_test: ok (run directory $(basename "$RUN"), home and start directory untouched)"
