#!/usr/bin/env bash
# tests/check_boundaries_cases.sh — runs tests/check_boundaries.sh, with the real layer table, on a
# small tree of one file per room and tool folder, with one include planted per case: the allowed
# ones must pass, the others must fail naming the planted file and line.
set -uo pipefail
CHECK="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/check_boundaries.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# file | planted line | "ok" or the words the report must hold
cases=(
  'platform/sdl/host_sdl.cpp|#include <SDL.h>|ok'
  'platform/components/fonts.cpp|#include FT_FREETYPE_H|ok'
  'platform/host/host_virtual.cpp|#include <png.h>|ok'
  'platform/sdl/present.cpp|#include "platform/sdl/internal/frame_pacer.h"|ok'
  'platform/components/dxdraw.cpp|#include "platform/gfx/surface.h"|ok'
  'audio/module_player_openmpt.cpp|#include <libopenmpt/libopenmpt.hpp>|ok'
  'audio/module_player_openmpt.cpp|#include "audio/module_player.h"|ok'
  'scrollers/tickers.cpp|#include "sprites/balls.h"|ok'
  'scene/frame_loop.cpp|#include "controls/controls.h"|ok'
  'shell/program.cpp|#include "scene/frame_loop.h"|ok'
  'shell/main.cpp|#include "platform/sdl/host_sdl.h"|ok'
  'bench/blit_bench.cpp|#include <SDL.h>|ok'
  'tests/shell_test.cpp|#include <libavformat/avformat.h>|ok'
  'tests/shell_test.cpp|#include "shell/program.h"|ok'
  'tests/shell_test.cpp|#include "platform/sdl/internal/frame_pacer.h"|ok'
  'tools/record/record_main.cpp|#include <libavcodec/avcodec.h>|ok'
  'tools/record/record_main.cpp|#include "shell/program.h"|ok'
  'tools/gen/gen_pictures.cpp|#include <cairo.h>|ok'
  'scene/frame_loop.cpp|#include <libopenmpt/libopenmpt.hpp>|scene/ may not include libopenmpt'
  'scene/frame_loop.cpp|#include <SDL2/SDL.h>|scene/ may not include SDL'
  'audio/jukebox.cpp|#include <libopenmpt/libopenmpt.hpp>|audio/ may not include libopenmpt'
  'shell/main.cpp|#include <SDL.h>|shell/main.cpp may not include SDL'
  'assets/catalogue.cpp|#include <ft2build.h>|assets/ may not include FreeType'
  'sprites/balls.cpp|#include <png.h>|sprites/ may not include libpng'
  'platform/components/fonts.cpp|#include <SDL.h>|platform/components/ may not include SDL'
  'platform/sdl/host_sdl.cpp|#include <ft2build.h>|platform/sdl/ may not include FreeType'
  'platform/sdl/host_sdl.cpp|#include <libopenmpt/libopenmpt.hpp>|platform/sdl/ may not include libopenmpt'
  'platform/sdl/host_sdl.cpp|#include "stage/scene_state.h"|platform/sdl/ includes stage/, a room above it'
  'platform/gfx/surface.cpp|#include "platform/components/canvas.h"|platform/gfx/ includes platform/components/, a room above it'
  'platform/host/host.cpp|#include "platform/gfx/types.h"|platform/host/ includes platform/gfx/, a room above it'
  'shell/program.cpp|#include "platform/sdl/host_sdl.h"|shell/ includes platform/sdl/, which only marrowtune1 may include'
  'tools/record/record_main.cpp|#include "platform/sdl/host_sdl.h"|tools/record/ includes platform/sdl/, which only marrowtune1 may include'
  'scene/frame_loop.cpp|#include "platform/sdl/internal/frame_pacer.h"|scene/ includes platform/sdl/internal/frame_pacer.h, a private header of platform/sdl/'
  'scene/frame_loop.cpp|#include "../shell/main_form.h"|scene/ includes by a relative path'
  'stage/scene_state.cpp|#include "sprites/balls.h"|stage/ includes sprites/, a room above it'
  'sprites/balls.h|#include "scene/frame_loop.h"|sprites/ includes scene/, a room above it'
  'scene/frame_loop.cpp|#include "shell/main_form.h"|scene/ includes shell/, a room above it'
  'sprites/balls.cpp|#include "scrollers/tickers.h"|sprites/ includes scrollers/, which includes sprites/ again'
  'shell/program.cpp|#include "tests/show_support.h"|shell/ includes tests/, which no room includes'
  'bench/blit_bench.cpp|#include <png.h>|bench/ may not include libpng'
  'tests/shell_test.cpp|#include <SDL.h>|tests/ may not include SDL'
  'tools/record/record_main.cpp|#include <cairo.h>|tools/record/ may not include cairo'
  'tools/gen/gen_font.cpp|#include <SDL2/SDL.h>|tools/gen/ may not include SDL'
  'misc/stray.cpp|#include <vector>|source outside every room'
)

# The small tree: a file per place, each with a harmless include; scrollers/ uses sprites/.
make_tree() {
  rm -rf "$work/tree"
  for f in platform/host/host.cpp platform/host/host_virtual.cpp platform/gfx/surface.cpp \
           platform/components/fonts.cpp platform/components/dxdraw.cpp platform/sdl/host_sdl.cpp \
           platform/sdl/present.cpp assets/catalogue.cpp \
           stage/scene_state.cpp sprites/balls.cpp sprites/balls.h scrollers/tickers.cpp \
           audio/jukebox.cpp audio/module_player_openmpt.cpp controls/controls.cpp \
           scene/frame_loop.cpp shell/main.cpp shell/program.cpp bench/blit_bench.cpp \
           tests/shell_test.cpp tools/record/record_main.cpp tools/gen/gen_font.cpp \
           tools/gen/gen_pictures.cpp; do
    mkdir -p "$work/tree/$(dirname "$f")"
    printf '// %s\n#include <vector>\n' "$f" > "$work/tree/$f"
  done
  echo '#include "sprites/balls.h"' >> "$work/tree/scrollers/tickers.cpp"
}

failures=0
make_tree
if ! out=$(bash "$CHECK" "$work/tree" 2>&1); then
  echo "FAIL: the unplanted tree does not pass:"; echo "$out"; failures=1
fi
for c in "${cases[@]}"; do
  IFS='|' read -r file planted expect <<<"$c"
  make_tree
  mkdir -p "$work/tree/$(dirname "$file")"
  echo "$planted" >> "$work/tree/$file"
  line=$(wc -l < "$work/tree/$file")
  out=$(bash "$CHECK" "$work/tree" 2>&1); rc=$?
  if [ "$expect" = ok ]; then
    [ $rc -eq 0 ] || { echo "FAIL: $file: '$planted' should pass:"; echo "$out"; failures=1; }
  elif [ $rc -eq 0 ] || ! grep -qF "$file:$line: $expect" <<<"$out"; then
    echo "FAIL: $file: '$planted' should report '$file:$line: $expect', got (rc $rc):"; echo "$out"
    failures=1
  fi
done
[ $failures -eq 0 ] && echo "check_boundaries: all ${#cases[@]} cases as expected"
exit $failures
