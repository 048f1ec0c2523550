#!/usr/bin/env bash
# tests/check_layers_readme.sh [ROOT] — the README's Layout section quotes the layer table: its
# heading line and every row of layers.txt, in order, indented as a block. Prints what differs.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
table=$(grep -E '^(# name +folder |[^#[:space:]])' "$ROOT/layers.txt")
quoted=$(sed -n '/^## Layout/,/^## /p' "$ROOT/README.md" | grep -E '^    (# name +folder |[^#[:space:]])' | sed 's/^    //')
if [ "$table" != "$quoted" ]; then
  echo "check_layers_readme: README.md's Layout section does not quote layers.txt:"
  diff <(echo "$table") <(echo "$quoted") | sed 's/^</  layers.txt:/; s/^>/  README.md: /' || true
  exit 1
fi
echo "check_layers_readme: the README quotes the $(echo "$table" | tail -n +2 | wc -l) rows of layers.txt"
