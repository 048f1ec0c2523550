# scripts/lib.sh — shared by scripts/run and scripts/test: installs missing Debian packages
# (directly as root, else through sudo) and configures and builds the project in build/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The packages the intro needs to build and run.
RUN_PACKAGES=(cmake g++ make pkg-config libsdl2-dev libopenmpt-dev libfreetype-dev libpng-dev)
# What the tests and benchmarks need on top.
TEST_PACKAGES=(googletest libgtest-dev libgmock-dev libbenchmark-dev libcairo2-dev libimagequant-dev
               xvfb openbox xdotool imagemagick x11-utils sox fonts-wine util-linux)

ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build BUILD_DIR [cmake options...] -- [targets...]
configure_and_build() {
  local dir="$1"; shift
  local opts=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  targets=("$@")
  cmake -S "$ROOT" -B "$dir" "${opts[@]}" >/dev/null
  local jobs; jobs=$(nproc 2>/dev/null || echo 2)
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  else
    cmake --build "$dir" -j "$jobs"
  fi
}
