#!/bin/sh
# Quellmar set-up: installs what is missing, builds, and runs the game or the tests.
#   sh tools/quellmar.sh run    build and start the game on its bundled data
#   sh tools/quellmar.sh test   build with the sanitizers, and as "run" builds, and
#                               run every test in both builds
set -eu
cd "$(dirname "$0")/.."

PACKAGES="build-essential cmake ninja-build pkg-config ccache \
 libsdl2-dev libfreetype-dev libfontconfig-dev libgd-dev \
 libavformat-dev libavcodec-dev libavutil-dev libsqlite3-dev \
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
# The tests start copies of the game, the servers and X displays of their own,
# each waiting for conditions with deadlines: half the cores keeps them clear
# of one another.
test_jobs() { n=$(( $(jobs) / 2 )); [ "$n" -lt 2 ] && n=2; echo "$n"; }

# The failed checks of a test run, short enough to stand at the end of the
# output: each failure line of the tests' log with the lines that explain it.
show_failures() {
  log="$1/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || return 0
  echo "== what failed in $1:"
  grep -A4 ': Failure$\|^\[  FAILED  \]\|Sanitizer\|runtime error:' "$log" |
    grep -v '^--$' | head -n 80
}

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
    # The sanitizer build, then the configuration that "run" builds (with
    # its tests): both must pass. Each reports its own time; the command
    # fails when either does.
    sanitizer_env() {
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      LSAN_OPTIONS=suppressions="$(pwd)/tools/lsan.supp":print_suppressions=0 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$@"
    }
    failed=""
    for config in sanitizer release; do
      start=$(date +%s)
      if [ "$config" = sanitizer ]; then
        dir=build-test
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON
      else
        dir=build-release-test
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=OFF -DQM_BUILD_TESTS=ON
      fi
      if cmake --build "$dir" -j "$(jobs)" &&
         sanitizer_env ctest --test-dir "$dir" -j "$(test_jobs)" --output-on-failure; then
        result=passed
      else
        result=FAILED
        failed="$failed $config"
        failed_dirs="${failed_dirs:-} $dir"
      fi
      echo "== $config build ($dir): tests $result in $(( $(date +%s) - start )) s"
    done
    if [ -n "$failed" ]; then
      for dir in $failed_dirs; do show_failures "$dir"; done
      echo "== failed:$failed" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: sh tools/quellmar.sh run|test" >&2
    exit 2
    ;;
esac
