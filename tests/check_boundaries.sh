#!/usr/bin/env bash
# tests/check_boundaries.sh [ROOT] — checks every #include line of the C++ sources under ROOT (the
# source tree by default) against the layer table, layers.txt (LAYERS=FILE names another). Run by
# ctest; prints each offender as FILE:LINE: reason and exits 1 when there is one.
#
# The same table gives each CMake target its include tree and its poisoned libraries, so most of
# what this reports does not compile either; this is the second line, and it reads the whole tree
# (headers no target compiles, the relative paths a compiler would follow).
#
# From the table: a room includes only rooms of its rank or below, rooms of one rank include each
# other without a cycle, a room kept for some rows ("only-for") is included by them alone, and a
# room's private headers (in a folder below its own) by itself alone. Rooms never include the
# places outside the rooms (tests/, tools/, bench/). Every place includes only the outside
# libraries its row names.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="${1:-$(cd "$HERE/.." && pwd)}"
TABLE="${LAYERS:-$HERE/../layers.txt}"
[ -r "$TABLE" ] || { echo "check_boundaries: no layer table at $TABLE" >&2; exit 1; }
TABLE="$(cd "$(dirname "$TABLE")" && pwd)/$(basename "$TABLE")"
cd "$ROOT"

# Every C and C++ source, except build trees (a folder holding a CMakeCache.txt) and hidden folders.
files=()
while IFS= read -r -d '' f; do files+=("${f#./}"); done < <(
  find . -mindepth 1 \( -name '.*' -o -type d -exec test -e '{}/CMakeCache.txt' \; \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' \) \
    -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "check_boundaries: no sources under $ROOT" >&2; exit 1; }

awk -v table="$TABLE" '
BEGIN {
  n = 0
  while ((getline line < table) > 0) {
    if (line ~ /^[ \t]*(#|$)/) continue
    k = split(line, c, /[ \t]+/)
    if (c[1] == "") { for (i = 1; i < k; i++) c[i] = c[i + 1]; k-- }
    if (k != 5) { print table ": a row needs five columns: " line; bad = 2; exit 2 }
    row[++n] = c[1]; folder[c[1]] = c[2]; rank[c[1]] = c[3]
    libs[c[1]] = " " (c[4] == "-" ? "" : c[4]) " "; gsub(/,/, " ", libs[c[1]])
    only[c[1]] = c[5] == "-" ? "" : "," c[5] ","
    ranked[c[1]] = c[3] ~ /^[0-9]+$/
  }
  close(table)
  bad = 0
}
function report(msg) { print FILENAME ":" FNR ": " msg; bad = 1 }
# A row as the messages name it: its folder with a slash, or its one file.
function label(r) { return folder[r] ~ /\.[a-z]+$/ ? folder[r] : folder[r] "/" }
# The row a path belongs to: the longest folder (or the file itself) that holds it.
function row_of(path,   i, r, best, len) {
  best = ""; len = 0
  for (i = 1; i <= n; i++) {
    r = row[i]
    if ((path == folder[r] || index(path, folder[r] "/") == 1) && length(folder[r]) > len) {
      best = r; len = length(folder[r])
    }
  }
  return best
}
# The folder a row lives in: its own, or for a one-file row the folder holding the file.
function home(r,   f) { f = folder[r]; if (f ~ /\.[a-z]+$/) sub(/\/[^\/]*$/, "", f); return f }
# The outside library a header belongs to, or "" for the system and C++ libraries.
function library_of(h) {
  if (h ~ /^SDL2?\// || h ~ /^SDL[A-Za-z0-9_]*\.h$/) return "SDL"
  if (h ~ /^ft2build\.h$/ || h ~ /^freetype2?\// || h ~ /^FT_[A-Z0-9_]+$/) return "FreeType"
  if (h ~ /^png(conf)?\.h$/ || h ~ /^libpng[0-9]*\//) return "libpng"
  if (h ~ /^libopenmpt\//) return "libopenmpt"
  if (h ~ /^lib(avformat|avcodec|avutil|avfilter|avdevice|swscale|swresample)\//) return "FFmpeg"
  if (h ~ /^cairo/) return "cairo"
  if (h ~ /^libimagequant\.h$/) return "libimagequant"
  if (h ~ /^systemd\//) return "libsystemd"
  if (h ~ /^dbus\//) return "libdbus"
  if (h ~ /^emscripten(\.h$|\/)/) return "emscripten"
  if (h ~ /^(gtest|gmock)\//) return "GoogleTest"
  if (h ~ /^benchmark\//) return "Google-Benchmark"
  return ""
}
FNR == 1 {
  place = row_of(FILENAME)
  if (place == "") report("source outside every room and tool folder: give it a row in layers.txt")
}
/^[ \t]*#[ \t]*include/ {
  if (place == "") next
  line = $0
  sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
  if (line ~ /^[<"]/) { h = substr(line, 2); sub(/[>"].*/, "", h) } else { h = line; sub(/[ \t\/].*/, "", h) }
  lib = library_of(h)
  if (lib != "" && index(libs[place], " " lib " ") == 0) report(label(place) " may not include " lib " (" h ")")
  if (rank[place] == "*") next
  if (h ~ /(^|\/)\.\.\//) { report(label(place) " includes by a relative path (" h "): name the header from the source root"); next }
  if (h !~ /\//) next  # a header beside the file itself
  t = row_of(h)
  if (t == "" || home(t) == home(place)) next
  if (!ranked[t]) { report(label(place) " includes " label(t) ", which no room includes (" h ")"); next }
  rest = substr(h, length(home(t)) + 2)
  if (rest ~ /\//) report(label(place) " includes " h ", a private header of " label(t))
  if (only[t] != "" && index(only[t], "," place ",") == 0)
    report(label(place) " includes " label(t) ", which only " substr(only[t], 2, length(only[t]) - 2) " may include (" h ")")
  if (!ranked[place]) next
  if (rank[t] + 0 > rank[place] + 0) report(label(place) " includes " label(t) ", a room above it (" h ")")
  else if (rank[t] == rank[place] && !((place, t) in edge)) edge[place, t] = FILENAME ":" FNR
}
END {
  if (bad == 2) exit 2
  # Rooms side by side may include each other one way only: an include on a cycle is reported.
  for (k in edge) { split(k, ab, SUBSEP); reach[ab[1], ab[2]] = 1 }
  for (m in rank) for (a in rank) if ((a, m) in reach) for (b in rank) if ((m, b) in reach) reach[a, b] = 1
  for (k in edge) {
    split(k, ab, SUBSEP)
    if ((ab[2], ab[1]) in reach) { print edge[k] ": " label(ab[1]) " includes " label(ab[2]) ", which includes " label(ab[1]) " again (a cycle)"; bad = 1 }
  }
  exit bad
}
' "${files[@]}" || { echo "check_boundaries: the includes above cross a boundary" >&2; exit 1; }
echo "check_boundaries: ${#files[@]} files within their boundaries"
