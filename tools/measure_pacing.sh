#!/bin/bash
# tools/measure_pacing.sh BUILD_DIR [SECONDS] — runs marrowtune1 for real under a virtual X server
# (openbox managing the full-screen window, SDL's dummy audio driver) for SECONDS (default 75),
# quits it with Escape, and reports from its present log (MT_PRESENT_LOG): the time from start to
# the first presented frame, the mean present rate, the percentiles of the present intervals, the
# presents dropped, and the peak memory. Intervals longer than 100 ms are the show's own waits (the
# opening waits for a sound) and are listed, not counted in the rate or the percentiles.
# With SECONDS of 70 or more, the main show's window 48 ... 68 s after the start is also reported
# on its own: rate, CPU (user + system, as a share of one core) of the program and of its own X
# server, present p50 / p99.
#   SIZE=WxH      the virtual screen (default 1024x768)
#   PLAIN=BINARY  also runs the plainest SDL program that presents a full-size texture at 60 Hz
#                 (tools/plain_sdl_present.c of the shared tools, built with
#                 gcc -O2 plain_sdl_present.c -o plain $(sdl2-config --cflags --libs); a .c file
#                 given here is built so into the scratch directory) at the same
#                 time on a second virtual screen of the same size, and reports it the same way,
#                 with the ratios of CPU with and without each one's X server.
#   PLAIN_MODE=M  the plain program's texture (default fullx: an opaque XRGB texture SDL copies
#                 straight into the window, its fastest; full makes SDL convert every pixel).
#   KEEP=DIR      keeps the raw logs and the program's output in DIR.
set -u

BUILD=${1:?usage: measure_pacing.sh BUILD_DIR [SECONDS]}
SECONDS_TO_RUN=${2:-75}
SIZE=${SIZE:-1024x768}
PLAIN=${PLAIN:-}
PLAIN_MODE=${PLAIN_MODE:-fullx}
BUILD=$(cd "$BUILD" && pwd) || exit 1
BIN="$BUILD/bin/marrowtune1"
[ -x "$BIN" ] || { echo "measure_pacing: $BIN is not built" >&2; exit 1; }
case "$PLAIN" in
  *.c) [ -f "$PLAIN" ] || { echo "measure_pacing: $PLAIN is not a file" >&2; exit 1; } ;;
  *) [ -z "$PLAIN" ] || [ -x "$PLAIN" ] || { echo "measure_pacing: $PLAIN is not a program" >&2; exit 1; } ;;
esac
for tool in Xvfb openbox xdotool awk /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "measure_pacing: $tool is not installed" >&2; exit 1; }
done

XVFB_PID="" WM_PID="" APP_PID="" PLAIN_PID="" WORK="" X_PIDS="" PLAIN_XVFB=""
cleanup() {
  for pid in $APP_PID $PLAIN_PID $X_PIDS; do kill "$pid" 2>/dev/null; done
  for pid in $APP_PID $PLAIN_PID $X_PIDS; do wait "$pid" 2>/dev/null; done
  if [ -n "$WORK" ]; then
    if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP" && cp "$WORK"/*.txt "$KEEP"/ 2>/dev/null; fi
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

source "$(dirname "${BASH_SOURCE[0]}")/virtual_x.sh"
if [ -n "$PLAIN" ]; then
  start_virtual_x 231 300 "$SIZE" || { echo "measure_pacing: no second virtual X server" >&2; exit 1; }
  PLAIN_DISPLAY=$DISPLAY
  PLAIN_XVFB=$XVFB_PID
  X_PIDS="$WM_PID $XVFB_PID"
fi
start_virtual_x 161 230 "$SIZE" || { echo "measure_pacing: no virtual X server could be started" >&2; exit 1; }
APP_XVFB=$XVFB_PID
X_PIDS="$WM_PID $XVFB_PID $X_PIDS"

WORK=$(mktemp -d)
mkdir "$WORK/run"
case "$PLAIN" in
  *.c)
    # shellcheck disable=SC2046
    gcc -O2 "$PLAIN" -o "$WORK/plain" $(sdl2-config --cflags --libs) ||
      { echo "measure_pacing: $PLAIN does not build" >&2; exit 1; }
    PLAIN=$WORK/plain ;;
esac
PRESENTS="$WORK/presents.txt"
PLAIN_LOG="$WORK/plain_presents.txt"
if [ -n "$PLAIN" ]; then
  DISPLAY=$PLAIN_DISPLAY /usr/bin/time -v -o "$WORK/plain_time.txt" "$PLAIN" "$PLAIN_MODE" soft delay \
    "$((SECONDS_TO_RUN + 5))" "$PLAIN_LOG" >"$WORK/plain_output.txt" 2>&1 &
  PLAIN_PID=$!
fi
(
  cd "$WORK/run" || exit 1
  date +%s%N >"$WORK/launch.txt"
  SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} MT_PRESENT_LOG="$PRESENTS" exec /usr/bin/time -v -o "$WORK/time.txt" "$BIN"
) >"$WORK/output.txt" 2>&1 &
APP_PID=$!
LAUNCH=$(date +%s.%N)

WIN=""
for _ in $(seq 1 100); do
  WIN=$(xdotool search --name '^Marrowtune1$' 2>/dev/null | head -1)
  [ -n "$WIN" ] && break
  sleep 0.05
done
[ -n "$WIN" ] || { echo "measure_pacing: no window appeared" >&2; cat "$WORK/output.txt" >&2; exit 1; }
timeout 5 xdotool windowactivate --sync "$WIN" >/dev/null 2>&1

# CPU ticks (user + system) of the program under /usr/bin/time, of the plain program, and of each
# one's X server.
ticks() { if [ -n "$1" ]; then awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null; fi; }
share() { awk -v a="$1" -v b="$2" -v s="$3" -v e="$4" -v hz="$HZ" 'BEGIN { printf "%.1f", 100 * (b - a) / hz / (e - s) }'; }
child_of() { pgrep -P "$1" | head -1; }
sleep_until() { local now; now=$(date +%s.%N); sleep "$(awk -v a="$1" -v b="$now" -v l="$LAUNCH" 'BEGIN { d = l + a - b; print (d > 0 ? d : 0) }')"; }
CPU_FROM=48 CPU_TO=68
if [ "$SECONDS_TO_RUN" -ge 70 ]; then
  sleep_until $CPU_FROM
  APP=$(child_of "$APP_PID") PL=$([ -n "$PLAIN" ] && child_of "$PLAIN_PID")
  PL=${PL:-}
  a0=$(ticks "$APP") p0=$(ticks "$PL") ax0=$(ticks "$APP_XVFB") px0=$(ticks "$PLAIN_XVFB")
  t0=$(date +%s.%N)
  sleep_until $CPU_TO
  a1=$(ticks "$APP") p1=$(ticks "$PL") ax1=$(ticks "$APP_XVFB") px1=$(ticks "$PLAIN_XVFB")
  t1=$(date +%s.%N)
  HZ=$(getconf CLK_TCK)
  APP_CPU=$(share "$a0" "$a1" "$t0" "$t1")
  APP_X_CPU=$(share "$ax0" "$ax1" "$t0" "$t1")
  if [ -n "$PLAIN" ]; then
    PLAIN_CPU=$(share "$p0" "$p1" "$t0" "$t1")
    PLAIN_X_CPU=$(share "$px0" "$px1" "$t0" "$t1")
  fi
  LOAD=$(cut -d' ' -f1-3 /proc/loadavg)
fi
sleep_until "$SECONDS_TO_RUN"
timeout 5 xdotool windowactivate --sync "$WIN" >/dev/null 2>&1
timeout 5 xdotool key Escape >/dev/null 2>&1
for _ in $(seq 1 50); do
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
# Without focus the key does not arrive: a termination request runs the same normal shutdown.
kill -0 "$APP_PID" 2>/dev/null && pkill -TERM -P "$APP_PID" 2>/dev/null
wait "$APP_PID"
status=$?
APP_PID=""
[ "$status" -eq 0 ] || echo "measure_pacing: the program ended with status $status" >&2
[ -s "$PRESENTS" ] || { echo "measure_pacing: no present log" >&2; cat "$WORK/output.txt" >&2; exit 1; }
if [ -n "$PLAIN" ]; then
  wait "$PLAIN_PID"
  PLAIN_PID=""
fi

# Percentiles of the numbers on standard input, one a line: "p50 p99 p99.9 max count".
percentiles() {
  sort -g | awk '{ v[++n] = $1 }
    function at(q,   i) { i = int(q * n); if (i < q * n) i++; if (i < 1) i = 1; return v[i] }
    END { if (n) printf "%.2f %.2f %.2f %.2f %d\n", at(0.50), at(0.99), at(0.999), v[n], n }'
}

# Intervals between successive swaps of LOG, by the time each swap returned (column 5) or began
# (4); dropped presents (a 6th column of 1) are no swaps. FROM and TO (seconds after the log's
# start) limit them to a window.
intervals() {
  awk -v c="$2" -v from="${3:--1}" -v to="${4:-1e9}" '
    $1 == "start" { start = $2; next }
    $6 == 1 { next }
    { t = ($c - start) / 1e9; if (have && t >= from && t <= to) printf "%.4f\n", ($c - last) / 1e6; last = $c; have = 1 }' "$1"
}

report() {
  local name=$1 log=$2 column=$3 from=${4:--1} to=${5:-1e9} kept rate pauses
  kept=$(intervals "$log" "$column" "$from" "$to" | awk '$1 <= 100')
  pauses=$(intervals "$log" "$column" "$from" "$to" | awk '$1 > 100 { printf " %.0f ms at frame %d;", $1, NR + 1 }')
  rate=$(echo "$kept" | awk '{ s += $1; n++ } END { printf "%.3f Hz over %d intervals (%.1f s)", 1000 * n / s, n, s / 1000 }')
  read -r p50 p99 p999 max _ <<<"$(echo "$kept" | percentiles)"
  over=$(echo "$kept" | awk '$1 > 18' | wc -l)
  echo "$name: mean rate $rate; p50 $p50 ms, p99 $p99 ms, p99.9 $p999 ms, max $max ms; $over over 18 ms"
  [ -n "$pauses" ] && echo "  left out, the show's own waits:$pauses"
}

# Dropped presents (frames whose present was given up to keep the beat), in all and in a window.
dropped() {
  awk -v from="${2:--1}" -v to="${3:-1e9}" '$1 == "start" { start = $2; next }
    { t = ($1 - start) / 1e9; if (t >= from && t <= to && $6 == 1) n++ } END { print n + 0 }' "$1"
}

# The rate of the frames' beat: every present, shown or dropped, by the time it was called.
tick_rate() {
  awk -v from="${2:--1}" -v to="${3:-1e9}" '$1 == "start" { start = $2; next }
    { t = ($1 - start) / 1e9; if (t >= from && t <= to) { if (!n) first = $1; last = $1; n++ } }
    END { if (n > 1) printf "%.3f Hz", (n - 1) * 1e9 / (last - first) }' "$1"
}

# Per frame: converting and drawing (DRAWN - ENTER) and the swap (AFTER - BEFORE).
per_frame() {
  read -r w50 w99 _ <<<"$(awk -v from="${2:--1}" -v to="${3:-1e9}" '$1 == "start" { start = $2; next }
    $6 != 1 { t = ($1 - start) / 1e9; if (t >= from && t <= to) printf "%.4f\n", ($2 - $1) / 1e6 }' "$1" | percentiles)"
  read -r s50 s99 _ <<<"$(awk -v from="${2:--1}" -v to="${3:-1e9}" '$1 == "start" { start = $2; next }
    $6 != 1 { t = ($1 - start) / 1e9; if (t >= from && t <= to) printf "%.4f\n", ($5 - $4) / 1e6 }' "$1" | percentiles)"
  echo "per frame: convert and draw p50 $w50 ms, p99 $w99 ms; swap p50 $s50 ms, p99 $s99 ms"
}

echo "screen $SIZE"
awk -v launch="$(cat "$WORK/launch.txt")" '
  $1 == "start" { mono = $2; real = $3; next }
  { n++; if (n == 1) first = $5; last = $5 }
  END {
    launch_mono = mono + (launch - real)
    printf "frames presented: %d over %.1f s\n", n, (last - first) / 1e9
    printf "start to first presented frame: %.1f ms (host created at %.1f ms)\n", \
      (first - launch_mono) / 1e6, (mono - launch_mono) / 1e6
  }' "$PRESENTS"
report "present intervals (swap returned)" "$PRESENTS" 5
report "present intervals (swap begun)" "$PRESENTS" 4
per_frame "$PRESENTS"
read -r l50 l99 _ <<<"$(awk '$1 != "start" && $3 > 0 && $6 != 1 { printf "%.4f\n", ($4 - $3) / 1e6 }' "$PRESENTS" | percentiles)"
[ -n "$l50" ] && echo "swap begun after its retrace (own pacing): p50 $l50 ms, p99 $l99 ms"
echo "presents dropped: $(dropped "$PRESENTS")"
awk -F': ' '/Maximum resident set size/ { printf "peak memory: %.1f MiB\n", $2 / 1024 }' "$WORK/time.txt"
if [ -n "${APP_CPU:-}" ]; then
  echo "main show, $CPU_FROM ... $CPU_TO s after start:"
  report "  marrowtune1" "$PRESENTS" 5 $CPU_FROM $CPU_TO
  echo "  load average $LOAD ($(nproc) cores)"
  echo "  marrowtune1: CPU $APP_CPU % of a core, its X server $APP_X_CPU %, together $(awk -v a="$APP_CPU" -v b="$APP_X_CPU" 'BEGIN { printf "%.1f", a + b }') %; frames (shown and dropped) $(tick_rate "$PRESENTS" $CPU_FROM $CPU_TO); presents dropped $(dropped "$PRESENTS" $CPU_FROM $CPU_TO)"
  per_frame "$PRESENTS" $CPU_FROM $CPU_TO | sed 's/^/  marrowtune1 /'
fi
if [ -n "$PLAIN" ] && [ -s "$PLAIN_LOG" ]; then
  echo "plain SDL program ($PLAIN_MODE texture, software renderer, 60 Hz), same time, second screen:"
  [ -n "${APP_CPU:-}" ] && report "  plain" "$PLAIN_LOG" 5 $CPU_FROM $CPU_TO
  if [ -n "${PLAIN_CPU:-}" ]; then
    echo "  plain: CPU $PLAIN_CPU % of a core, its X server $PLAIN_X_CPU %, together $(awk -v a="$PLAIN_CPU" -v b="$PLAIN_X_CPU" 'BEGIN { printf "%.1f", a + b }') %; presents dropped $(dropped "$PLAIN_LOG" $CPU_FROM $CPU_TO)"
    awk -v a="$APP_CPU" -v ax="$APP_X_CPU" -v p="$PLAIN_CPU" -v px="$PLAIN_X_CPU" 'BEGIN {
      printf "  ratio marrowtune1 / plain: %.2f with the X servers, %.2f without; X servers %.2f\n",
        (p + px > 0 ? (a + ax) / (p + px) : 0), (p > 0 ? a / p : 0), (px > 0 ? ax / px : 0) }'
  fi
  per_frame "$PLAIN_LOG" $CPU_FROM $CPU_TO | sed 's/^/  plain /'
  awk -F': ' '/Maximum resident set size/ { printf "  plain peak memory: %.1f MiB\n", $2 / 1024 }' "$WORK/plain_time.txt"
fi
