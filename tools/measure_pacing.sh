#!/bin/bash
# tools/measure_pacing.sh BUILD_DIR [SECONDS] — runs marrowtune1 for real under a virtual X server
# (1024 x 768, openbox managing the full-screen window, SDL's dummy audio driver) for SECONDS
# (default 75), quits it with Escape, and reports from its present log (MT_PRESENT_LOG): the time
# from start to the first presented frame, the mean present rate, the percentiles of the present
# intervals, and the peak memory. Intervals longer than 100 ms are the show's own waits (the
# opening waits for a sound) and are listed, not counted in the rate or the percentiles.
# Set KEEP=DIR to keep the raw log and the program's output in DIR.
set -u

BUILD=${1:?usage: measure_pacing.sh BUILD_DIR [SECONDS]}
SECONDS_TO_RUN=${2:-75}
BUILD=$(cd "$BUILD" && pwd) || exit 1
BIN="$BUILD/bin/marrowtune1"
[ -x "$BIN" ] || { echo "measure_pacing: $BIN is not built" >&2; exit 1; }
for tool in Xvfb openbox xdotool awk /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "measure_pacing: $tool is not installed" >&2; exit 1; }
done

XVFB_PID="" WM_PID="" APP_PID="" WORK=""
cleanup() {
  for pid in $APP_PID $WM_PID $XVFB_PID; do kill "$pid" 2>/dev/null; done
  for pid in $APP_PID $WM_PID $XVFB_PID; do wait "$pid" 2>/dev/null; done
  if [ -n "$WORK" ]; then
    if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP" && cp "$WORK"/*.txt "$KEEP"/ 2>/dev/null; fi
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

source "$(dirname "${BASH_SOURCE[0]}")/virtual_x.sh"
start_virtual_x 161 230 || { echo "measure_pacing: no virtual X server could be started" >&2; exit 1; }

WORK=$(mktemp -d)
mkdir "$WORK/run"
PRESENTS="$WORK/presents.txt"
(
  cd "$WORK/run" || exit 1
  date +%s%N >"$WORK/launch.txt"
  SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} MT_PRESENT_LOG="$PRESENTS" exec /usr/bin/time -v -o "$WORK/time.txt" "$BIN"
) >"$WORK/output.txt" 2>&1 &
APP_PID=$!

WIN=""
for _ in $(seq 1 100); do
  WIN=$(xdotool search --name '^Marrowtune1$' 2>/dev/null | head -1)
  [ -n "$WIN" ] && break
  sleep 0.05
done
[ -n "$WIN" ] || { echo "measure_pacing: no window appeared" >&2; cat "$WORK/output.txt" >&2; exit 1; }
timeout 5 xdotool windowactivate --sync "$WIN" >/dev/null 2>&1
sleep "$SECONDS_TO_RUN"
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

# Percentiles of the numbers on standard input, one a line: "p50 p99 p99.9 max count".
percentiles() {
  sort -g | awk '{ v[++n] = $1 }
    function at(q,   i) { i = int(q * n); if (i < q * n) i++; if (i < 1) i = 1; return v[i] }
    END { if (n) printf "%.2f %.2f %.2f %.2f %d\n", at(0.50), at(0.99), at(0.999), v[n], n }'
}

# Intervals between successive swaps, by the time each swap returned (column 5) or began (4).
intervals() {
  awk -v c="$1" '$1 != "start" { if (have) printf "%.4f\n", ($c - last) / 1e6; last = $c; have = 1 }' "$PRESENTS"
}

report() {
  local name=$1 column=$2 kept rate pauses
  kept=$(intervals "$column" | awk '$1 <= 100')
  pauses=$(intervals "$column" | awk '$1 > 100 { printf " %.0f ms at frame %d;", $1, NR + 1 }')
  rate=$(echo "$kept" | awk '{ s += $1; n++ } END { printf "%.3f Hz over %d intervals (%.1f s)", 1000 * n / s, n, s / 1000 }')
  read -r p50 p99 p999 max _ <<<"$(echo "$kept" | percentiles)"
  over=$(echo "$kept" | awk '$1 > 18' | wc -l)
  echo "$name: mean rate $rate; p50 $p50 ms, p99 $p99 ms, p99.9 $p999 ms, max $max ms; $over over 18 ms"
  [ -n "$pauses" ] && echo "  left out, the show's own waits:$pauses"
}

awk -v launch="$(cat "$WORK/launch.txt")" '
  $1 == "start" { mono = $2; real = $3; next }
  { n++; if (n == 1) first = $5; last = $5 }
  END {
    launch_mono = mono + (launch - real)
    printf "frames presented: %d over %.1f s\n", n, (last - first) / 1e9
    printf "start to first presented frame: %.1f ms (host created at %.1f ms)\n", \
      (first - launch_mono) / 1e6, (mono - launch_mono) / 1e6
  }' "$PRESENTS"
report "present intervals (swap returned)" 5
report "present intervals (swap begun)" 4
read -r w50 w99 _ <<<"$(awk '$1 != "start" { printf "%.4f\n", ($2 - $1) / 1e6 }' "$PRESENTS" | percentiles)"
read -r s50 s99 _ <<<"$(awk '$1 != "start" { printf "%.4f\n", ($5 - $4) / 1e6 }' "$PRESENTS" | percentiles)"
read -r l50 l99 _ <<<"$(awk '$1 != "start" && $3 > 0 { printf "%.4f\n", ($4 - $3) / 1e6 }' "$PRESENTS" | percentiles)"
echo "per frame: convert and draw p50 $w50 ms, p99 $w99 ms; swap p50 $s50 ms, p99 $s99 ms"
[ -n "$l50" ] && echo "swap begun after its retrace (own pacing): p50 $l50 ms, p99 $l99 ms"
awk -F': ' '/Maximum resident set size/ { printf "peak memory: %.1f MiB\n", $2 / 1024 }' "$WORK/time.txt"
