# tools/virtual_x.sh — sourced by the real-window test and the pacing measurement: starts a virtual
# X server (1024 x 768 unless asked otherwise) on a free display number with openbox managing it
# (without a window manager, full-screen windows come out cropped).
# start_virtual_x FIRST LAST [WxH]: picks a free display in FIRST ... LAST, exports DISPLAY, sets
# XVFB_PID and WM_PID (the caller kills them); returns 1 when no display is free or Xvfb does not
# come up.
start_virtual_x() {
  local n size=${3:-1024x768}
  DISPLAY=""
  for n in $(seq "$1" "$2"); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then DISPLAY=":$n"; break; fi
  done
  [ -n "$DISPLAY" ] || return 1
  export DISPLAY
  Xvfb "$DISPLAY" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 50); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdotool getdisplaygeometry >/dev/null 2>&1 || return 1
  openbox >/dev/null 2>&1 &
  WM_PID=$!
  sleep 1
}
