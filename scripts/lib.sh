# scripts/lib.sh — shared by scripts/run and scripts/test: checks that what the build and the tests
# need is there (pkg-config modules and commands first), installs what is missing through apt-get
# where the system has it (as root, else through sudo), and otherwise names what to install and
# stops; then configures and builds the project.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Each need is "KIND:NAME:DEBIAN-PACKAGE": KIND pc (a pkg-config module), cmd (a command on the
# PATH), file (a path that must exist) or deb (a Debian package, checked only where dpkg is).
# A bare word is a Debian package.
#
# The intro and its record tool need these to build and run (FFmpeg's libraries: the record
# tool's encoded films; sd-bus: the intro's player on the desktop's media controls). The libdecor plugin is what draws the window's title
# bar and border on Wayland; libdecor only recommends it, and a machine that once installed
# libdecor without its recommendations never gets it later, so it is named here too.
RUN_PACKAGES=(cmd:cmake:cmake cmd:c++:g++ cmd:make:make cmd:pkg-config:pkg-config
              pc:sdl2:libsdl2-dev pc:libopenmpt:libopenmpt-dev pc:freetype2:libfreetype-dev
              pc:libpng:libpng-dev pc:libavformat:libavformat-dev pc:libavcodec:libavcodec-dev
              pc:libswscale:libswscale-dev pc:libswresample:libswresample-dev
              pc:libavutil:libavutil-dev pc:libsystemd:libsystemd-dev
              deb:libdecor-0-plugin-1-cairo:libdecor-0-plugin-1-cairo)
# What the tests and benchmarks need on top: the test libraries, the second compiler the tests
# build with, the authoring libraries the generator checks use, the virtual X session of the
# real-window tests, the validators of the desktop files and of the Debian packages (lintian
# among them), a desktop's launcher that starts the intro from its desktop entry, and a session
# bus with a desktop's media-controls client for the media-controls tests.
TEST_PACKAGES=(pc:gtest:libgtest-dev pc:gmock:libgmock-dev pc:benchmark:libbenchmark-dev
               cmd:clang++:clang cmd:clang-format:clang-format
               pc:cairo:libcairo2-dev pc:imagequant:libimagequant-dev
               cmd:Xvfb:xvfb cmd:openbox:openbox cmd:xdotool:xdotool cmd:import:imagemagick cmd:identify:imagemagick
               cmd:xwininfo:x11-utils cmd:xprop:x11-utils cmd:sox:sox cmd:setsid:util-linux
               file:/usr/share/wine/fonts/vgafix.fon:fonts-wine
               cmd:desktop-file-validate:desktop-file-utils cmd:appstreamcli:appstream
               cmd:man:man-db cmd:dpkg-deb:dpkg cmd:dpkg-shlibdeps:dpkg-dev cmd:lintian:lintian
               cmd:gtk-launch:libgtk-3-bin
               cmd:dbus-run-session:dbus cmd:dbus-daemon:dbus cmd:dbus-send:dbus
               cmd:playerctl:playerctl)

# The browser version (scripts/web) and its tests: the compiler, a headless browser for the
# tests over its DevTools protocol with node and its websocket library, and npm for the module
# player built for an AudioWorklet.
WEB_PACKAGES=(cmd:emcc:emscripten cmd:chromium:chromium cmd:npm:npm cmd:node:nodejs
              file:/usr/share/nodejs/ws/package.json:node-ws)
CHIPTUNE3_VERSION=0.8.4

# need_missing NEED: true when the need is not met on this machine.
need_missing() {
  local kind name
  case "$1" in
    *:*) kind=${1%%:*}; name=${1#*:}; name=${name%:*} ;;
    *) kind=deb; name=$1 ;;
  esac
  case "$kind" in
    pc) ! pkg-config --exists "$name" 2>/dev/null ;;
    cmd) ! command -v "$name" >/dev/null 2>&1 ;;
    file) [ ! -e "$name" ] ;;
    deb)
      command -v dpkg-query >/dev/null 2>&1 || return 1
      ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" ;;
    *) echo "scripts/lib.sh: unknown need \"$1\"" >&2; exit 1 ;;
  esac
}

# ensure_packages NEED...: installs the Debian packages of the needs that are missing, or, where
# that cannot be done, lists them and stops.
ensure_packages() {
  # pkg-config itself comes first: the module checks need it.
  if ! command -v pkg-config >/dev/null 2>&1; then set -- cmd:pkg-config:pkg-config "$@"; fi
  local need missing=() debs=() run_debs=() other_debs=()
  for need in "$@"; do
    if need_missing "$need"; then
      missing+=("$need")
      local deb=${need##*:}
      [[ " ${debs[*]-} " == *" $deb "* ]] && continue
      debs+=("$deb")
      if [[ " ${RUN_PACKAGES[*]} " == *" $need "* ]]; then run_debs+=("$deb"); else other_debs+=("$deb"); fi
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=""
  if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then sudo="sudo"; fi
  if command -v apt-get >/dev/null 2>&1 && { [ "$(id -u)" -eq 0 ] || [ -n "$sudo" ]; }; then
    echo "Installing: ${debs[*]}"
    $sudo apt-get update -qq
    # What the intro needs comes with its recommendations, as a user's install would (that is
    # where, for one, the window decorations on Wayland live). The test tools come without
    # theirs: those are settings programs, signing tools and screenshot programs no test uses.
    if [ ${#run_debs[@]} -gt 0 ]; then
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${run_debs[@]}"
    fi
    if [ ${#other_debs[@]} -gt 0 ]; then
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${other_debs[@]}"
    fi
    return 0
  fi

  {
    echo "Marrowtune1 cannot be built here yet: these are missing."
    for need in "${missing[@]}"; do
      local kind=${need%%:*} name=${need#*:}
      name=${name%:*}
      case "$kind" in
        pc) echo "  pkg-config module $name (Debian package ${need##*:})" ;;
        cmd) echo "  command $name (Debian package ${need##*:})" ;;
        file) echo "  file $name (Debian package ${need##*:})" ;;
        *) echo "  Debian package ${need##*:}" ;;
      esac
    done
    if command -v apt-get >/dev/null 2>&1; then
      echo "Run this script as root or with sudo available, or install them with:"
      echo "  apt-get install ${debs[*]}"
    else
      echo "Install them with your system's package manager (the names differ from Debian's;"
      echo "the pkg-config module names are the same everywhere), then run this script again."
    fi
  } >&2
  exit 1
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
