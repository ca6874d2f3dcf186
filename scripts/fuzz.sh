#!/usr/bin/env bash
# Builds the fuzz targets of the input parsers with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz, writes their seed corpora with the project's own
# writers, replays each target's crash regressions (fuzz/regressions/<target>/ beside its sources),
# then fuzzes every target for a bounded time. Fails on any crash, sanitizer report, leak, input
# slower than the timeout or memory beyond the limit; the input is kept under
# build/fuzz/runs/<target>/artifacts/ and the target's log is printed.
#
#     bash scripts/fuzz.sh                                  # every target, 10 seconds each
#     FUZZ_SECONDS=300 bash scripts/fuzz.sh bam_reader      # longer, chosen targets
#
# FUZZ_JOBS targets run at once (default: the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-10}
jobs=${FUZZ_JOBS:-$(nproc)}
root=$PWD
build=$root/build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DPLEXO_FUZZ=ON -DPLEXO_WERROR=ON
cmake --build "$build" -j "$jobs" --target plexo_fuzzers

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for binary in "$build"/fuzzers/fuzz_*; do
    targets+=("${binary##*/fuzz_}")
  done
fi

rm -rf "$build/seeds" "$build/runs"
"$build/tools/plexo/fuzz/plexo-fuzz-seeds" "$build/seeds"
"$build/dorvan/fuzz/dorvan-fuzz-seeds" "$build/seeds"

# The targets write each input into a scratch file: keep those in memory where possible.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
options=(-timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1)

# One target: its regressions, then fuzzing from its seeds. Runs in an empty directory, as file
# names inside the inputs resolve against it.
run_target() {
  shopt -s nullglob
  local name=$1
  local binary=$build/fuzzers/fuzz_$name
  local run=$build/runs/$name
  mkdir -p "$run/corpus" "$run/artifacts" "$run/work"
  cd "$run/work"
  local regressions=()
  local dir
  for dir in "$root"/dorvan/fuzz/regressions/"$name" "$root"/tools/*/fuzz/regressions/"$name"; do
    if [ -d "$dir" ]; then
      regressions+=("$dir"/*)
    fi
  done
  if [ "${#regressions[@]}" -gt 0 ] &&
    ! "$binary" "${options[@]}" -artifact_prefix="$run/artifacts/" "${regressions[@]}" \
      >"$run/regressions.log" 2>&1; then
    echo "fuzz $name: a regression input fails again (log: $run/regressions.log)"
    tail -n 60 "$run/regressions.log"
    return 1
  fi
  if ! "$binary" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$run/artifacts/" \
    "$run/corpus" "$build/seeds/$name" >"$run/fuzz.log" 2>&1; then
    echo "fuzz $name: FAILED (log: $run/fuzz.log, input: $(ls "$run/artifacts"))"
    tail -n 80 "$run/fuzz.log"
    return 1
  fi
  local summary
  summary=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$run/fuzz.log" | tail -n 1 | tr -s ' \t' ' ')
  echo "fuzz $name: ok (${#regressions[@]} regression inputs) $summary"
}
export -f run_target
export build root seconds
export options_text="${options[*]}"

# xargs runs the targets side by side and exits non-zero when any of them failed.
printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'options=($options_text); run_target "$1"' _ {}
