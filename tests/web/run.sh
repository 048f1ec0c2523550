#!/usr/bin/env bash
# tests/web/run.sh [NATIVE_BUILD_DIR] — builds the browser version (scripts/web) and runs the page
# checks in headless Chromium against it; the record tool of the native build (default build/)
# gives the pictures the virtual clock must match.
source "$(dirname "$0")/../../scripts/lib.sh"
build="${1:-$ROOT/build}"
[ -x "$build/bin/marrowtune1-record" ] || { echo "tests/web/run.sh: no record tool in $build" >&2; exit 1; }
"$ROOT/scripts/web"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
NODE_PATH=/usr/share/nodejs node "$ROOT/tests/web/page_test.mjs" "$ROOT/build-web/site" \
  "$build/bin/marrowtune1-record" "$work"
