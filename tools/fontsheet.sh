#!/bin/sh
# Builds tools/fontsheet.cpp against the libraries of a build directory and
# starts it:  sh tools/fontsheet.sh [build-dir] [seconds] [face]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target qmgame qmplatform
flags=""
if grep -q "^QM_SANITIZE:BOOL=ON" "$build/CMakeCache.txt"; then
  flags="-fsanitize=address,undefined"
fi
c++ -std=c++20 -O1 -g -Wall -Wextra -Wno-unused-parameter $flags -I. tools/fontsheet.cpp \
  "$build/libqmgame.a" "$build/libqmplatform.a" \
  $(pkg-config --cflags --libs sdl2 freetype2 fontconfig gdlib libavformat libavcodec libavutil) -lpthread -ldl \
  -o "$build/fontsheet"
shift || true
ASAN_OPTIONS=detect_leaks=0 exec "$build/fontsheet" "$@"
