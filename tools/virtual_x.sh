# tools/virtual_x.sh — sourced by the real-window tests and the pacing measurement: starts a virtual
# X server (1024 x 768 unless asked otherwise) on a free display number with openbox managing it
# (without a window manager, full-screen windows come out cropped).
# start_virtual_x FIRST LAST [WxH]: takes a free display in FIRST ... LAST, exports DISPLAY, sets
# XVFB_PID and WM_PID (the caller kills them); returns 1 when no display is free or Xvfb does not
# come up.
# Two runs on one machine may look for a free number at the same moment. A number counts as ours
# only once the server that answers on it is the one we started (its lock file holds our Xvfb's
# process id); otherwise our server is stopped and the next number is tried, so a run never draws
# on another run's display.
start_virtual_x() {
  local n size=${3:-1024x768} owner
  for n in $(seq "$1" "$2"); do
    [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] || continue
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 50); do
      kill -0 "$XVFB_PID" 2>/dev/null || break
      DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1 && break
      sleep 0.1
    done
    owner=$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)
    if kill -0 "$XVFB_PID" 2>/dev/null && [ "$owner" = "$XVFB_PID" ] &&
      DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
      export DISPLAY=":$n"
      openbox >/dev/null 2>&1 &
      WM_PID=$!
      sleep 1
      return 0
    fi
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  done
  XVFB_PID=""
  return 1
}
