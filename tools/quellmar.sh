#!/bin/sh
# Quellmar set-up: installs what is missing, builds, and runs the game or the tests.
#   sh tools/quellmar.sh run    build and start the game on its bundled data
#   sh tools/quellmar.sh test   build with the sanitizers and run every test
set -eu
cd "$(dirname "$0")/.."

PACKAGES="build-essential cmake ninja-build pkg-config ccache \
 libsdl2-dev libfreetype-dev libfontconfig-dev libgd-dev \
 libavformat-dev libavcodec-dev libavutil-dev \
 libgtest-dev libgmock-dev libbenchmark-dev \
 fonts-liberation fonts-dejavu-extra fontconfig xdg-utils imagemagick xvfb xauth x11-utils ffmpeg xdotool curl"

install_missing() {
  missing=""
  for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $p"
    fi
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
}

jobs() { nproc 2>/dev/null || echo 4; }

case "${1:-run}" in
  run)
    install_missing
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=OFF
    cmake --build build -j "$(jobs)"
    shift || true
    exec ./build/quellmar "$@"
    ;;
  test)
    install_missing
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON
    cmake --build build-test -j "$(jobs)"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS=suppressions="$(pwd)/tools/lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-test -j "$(jobs)" --output-on-failure
    ;;
  *)
    echo "usage: sh tools/quellmar.sh run|test" >&2
    exit 2
    ;;
esac
