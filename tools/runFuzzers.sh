#!/bin/bash
# Runs libFuzzer targets of a -DQM_FUZZ=ON build, a few at a time at low
# priority, each for a given time on a working copy of its seed corpus.
#   tools/runFuzzers.sh BUILD_DIR OUT_DIR SECONDS JOBS target...
# Per target OUT_DIR/NAME.log holds the run (its last "cov:" line is the
# coverage reached), OUT_DIR/NAME/ the corpus it grew and
# OUT_DIR/NAME-artifacts/ any crashing input.
set -u
build=$(cd "$1" && pwd); out=$2; seconds=$3; jobs=$4; shift 4
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"; out=$(cd "$out" && pwd)
run_one() {
  name=$1
  mkdir -p "$out/$name" "$out/$name-artifacts" "$out/tmp-$name"
  [ -d "$source_dir/fuzz/corpus/$name" ] && cp -r "$source_dir/fuzz/corpus/$name/." "$out/$name/"
  (cd "$build" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QM_TEST_TMP="$out/tmp-$name" \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    LSAN_OPTIONS=suppressions=$source_dir/tools/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice -n 15 "./fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 \
      -print_final_stats=1 -artifact_prefix="$out/$name-artifacts/" "$out/$name" > "$out/$name.log" 2>&1)
  echo "$name: exit $? $(grep -a 'cov:' "$out/$name.log" | tail -1 | sed 's/^.*\(cov: [0-9]*\).*\(ft: [0-9]*\).*\(corp: [^ ]*\).*\(exec\/s: [0-9]*\).*/\1 \2 \3 \4/')"
}
running=0
for name in "$@"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n 2>/dev/null || wait
    running=$((running - 1))
  fi
done
wait
