#!/bin/bash
# tests/desktop_screenshot_test.sh BUILD_DIR SOURCE_DIR — the README's picture of the main show,
# docs/screenshot.png, is what scripts/screenshot makes from this build's record tool, pixel for
# pixel: a change to the pictures asks for a new screenshot.
set -u

BUILD=${1:?usage: desktop_screenshot_test.sh BUILD_DIR SOURCE_DIR}
SRC=${2:?usage: desktop_screenshot_test.sh BUILD_DIR SOURCE_DIR}

fail() {
  echo "desktop_screenshot_test: FAIL: $*" >&2
  exit 1
}

command -v compare >/dev/null || fail "ImageMagick's compare is not installed"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
bash "$SRC/scripts/screenshot" --record "$BUILD/bin/marrowtune1-record" "$WORK/shot.png" \
  >"$WORK/log" 2>&1 || fail "scripts/screenshot failed: $(cat "$WORK/log")"
[ -f "$SRC/docs/screenshot.png" ] || fail "docs/screenshot.png is missing: run scripts/screenshot"
size=$(identify -format "%w x %h" "$SRC/docs/screenshot.png")
[ "$size" = "640 x 480" ] || fail "docs/screenshot.png is $size, not 640 x 480"
# The number of pixels that differ.
differ=$(compare -metric AE "$SRC/docs/screenshot.png" "$WORK/shot.png" null: 2>&1)
[ "$differ" = 0 ] ||
  fail "docs/screenshot.png is not the show's picture any more ($differ pixels differ): run scripts/screenshot and commit docs/screenshot.png"
echo "desktop_screenshot_test: ok"
