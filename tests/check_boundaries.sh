#!/usr/bin/env bash
# tests/check_boundaries.sh [ROOT] — checks every #include line of the C++ sources under ROOT (the
# source tree by default) against the layers of the program. Run by ctest; prints each offender as
# FILE:LINE: reason and exits 1 when there is one.
#
# The program's rooms, lowest first; a room includes only rooms below it, or rooms beside it
# without a cycle:
#   platform < assets < stage < sprites, scrollers, audio, controls < scene < shell
# Outside libraries: among the rooms only platform/ includes SDL, FreeType and libpng, and only
# the module-player adapter includes libopenmpt. tools/record, tools/gen, tests/ and bench/ stand
# outside the rooms, may include any room, and have their own list of libraries.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$ROOT"

# Every C and C++ source, except build trees (a folder holding a CMakeCache.txt) and hidden folders.
files=()
while IFS= read -r -d '' f; do files+=("${f#./}"); done < <(
  find . -mindepth 1 \( -name '.*' -o -type d -exec test -e '{}/CMakeCache.txt' \; \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' \) \
    -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "check_boundaries: no sources under $ROOT" >&2; exit 1; }

awk '
BEGIN {
  rank["platform"] = 0; rank["assets"] = 1; rank["stage"] = 2
  rank["sprites"] = 3; rank["scrollers"] = 3; rank["audio"] = 3; rank["controls"] = 3
  rank["scene"] = 4; rank["shell"] = 5
  # The outside libraries each place may include.
  allowed["platform"] = " SDL FreeType libpng "
  allowed["module-player adapter"] = " libopenmpt "
  allowed["bench"] = " SDL FFmpeg Google-Benchmark "
  allowed["tests"] = " FreeType libopenmpt libpng FFmpeg GoogleTest "
  allowed["tools/record"] = " libpng FFmpeg "
  allowed["tools/gen"] = " cairo libimagequant "
  bad = 0
}
function report(msg) { print FILENAME ":" FNR ": " msg; bad = 1 }
# The place a file belongs to: a room, the adapter, or one of the places outside the rooms.
function place_of(path,   top) {
  if (path == "audio/module_player_openmpt.cpp") return "module-player adapter"
  top = path; sub(/\/.*/, "", top)
  if (top in rank || top == "tests" || top == "bench") return top
  if (path ~ /^tools\/record\//) return "tools/record"
  if (path ~ /^tools\/gen\//) return "tools/gen"
  return ""
}
function room_of(place) { return place == "module-player adapter" ? "audio" : place }
# The outside library a header belongs to, or "" for the system and C++ libraries.
function library_of(h) {
  if (h ~ /^SDL2?\// || h ~ /^SDL[A-Za-z0-9_]*\.h$/) return "SDL"
  if (h ~ /^ft2build\.h$/ || h ~ /^freetype2?\// || h ~ /^FT_[A-Z0-9_]+$/) return "FreeType"
  if (h ~ /^png(conf)?\.h$/ || h ~ /^libpng[0-9]*\//) return "libpng"
  if (h ~ /^libopenmpt\//) return "libopenmpt"
  if (h ~ /^lib(avformat|avcodec|avutil|avfilter|avdevice|swscale|swresample)\//) return "FFmpeg"
  if (h ~ /^cairo/) return "cairo"
  if (h ~ /^libimagequant\.h$/) return "libimagequant"
  if (h ~ /^(gtest|gmock)\//) return "GoogleTest"
  if (h ~ /^benchmark\//) return "Google-Benchmark"
  return ""
}
FNR == 1 {
  place = place_of(FILENAME)
  room = room_of(place)
  if (place == "") report("source outside every room and tool folder: give it a place in tests/check_boundaries.sh")
}
/^[ \t]*#[ \t]*include/ {
  line = $0
  sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
  if (line ~ /^[<"]/) { h = substr(line, 2); sub(/[>"].*/, "", h) } else { h = line; sub(/[ \t\/].*/, "", h) }
  lib = library_of(h)
  if (lib != "" && place != "" && index(allowed[place], " " lib " ") == 0)
    report(place "/ may not include " lib " (" h ")")
  if (!(room in rank)) next
  top = h; sub(/\/.*/, "", top)
  if (h !~ /\//) next  # a header beside the file itself
  if (top == "tests" || top == "tools" || top == "bench") { report("a room includes " top "/ (" h ")"); next }
  if (!(top in rank) || top == room) next
  if (rank[top] > rank[room]) report(room "/ includes " top "/, a room above it (" h ")")
  else if (rank[top] == rank[room] && !((room, top) in edge)) edge[room, top] = FILENAME ":" FNR
}
END {
  # Rooms side by side may include each other one way only: an include on a cycle is reported.
  for (k in edge) { split(k, ab, SUBSEP); reach[ab[1], ab[2]] = 1 }
  for (m in rank) for (a in rank) if ((a, m) in reach) for (b in rank) if ((m, b) in reach) reach[a, b] = 1
  for (k in edge) {
    split(k, ab, SUBSEP)
    if ((ab[2], ab[1]) in reach) { print edge[k] ": " ab[1] "/ includes " ab[2] "/, which includes " ab[1] "/ again (a cycle)"; bad = 1 }
  }
  exit bad
}
' "${files[@]}" || { echo "check_boundaries: the includes above cross a boundary" >&2; exit 1; }
echo "check_boundaries: ${#files[@]} files within their boundaries"
