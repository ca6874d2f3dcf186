#!/usr/bin/env bash
# The I/O floor of a demultiplexing run: a BAM of about 1 GB uncompressed with ZMW-grouped
# subreads in 96 read groups, read through a sequential ZMW-group query (VX_BAMREADER_THREADS=4)
# with each group written to the IndexedBamWriter of its read group (96 outputs opened on first
# use, one compression pool of N threads, then Close()), next to `samtools split -@N` writing
# BAM at level 1 on the same file; N = 4 and 8. Reports the best wall time of a few runs,
# records/s, peak thread count and peak RSS; then the grouped read alone next to a plain
# BamReader loop on the same file.
#
#   scripts/bench/zmw-split.sh [work directory, default build/bench]
#   BAM_READ_MB=256 ... (a smaller file)   BAM_READ_RUNS=5 ... (runs per figure, default 3)
# Targets: within 1.5x samtools split; the grouped read within 1.1x the plain read.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v samtools > /dev/null; then
  echo "zmw-split.sh needs samtools to compare against; not run." >&2
  exit 1
fi

workDir=${1:-build/bench}
megabytes=${BAM_READ_MB:-1024}
runs=${BAM_READ_RUNS:-3}
bam="$workDir/grouped-${megabytes}mb.bam"
out="$workDir/split-out"
bench=build/release/dorvan/bench/dorvan_indexed_read_bench

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEXO_BUILD_BENCHMARKS=ON \
  > /dev/null
cmake --build build/release --target dorvan_indexed_read_bench -j 4 > /dev/null

mkdir -p "$workDir"
if [ ! -f "$bam" ]; then
  echo "writing $bam (about $megabytes MB uncompressed) ..."
  DORVAN_BENCH_BAM="$bam" DORVAN_BENCH_BAM_MB="$megabytes" "$bench" \
    --benchmark_filter=BM_WriteGroupedBam > /dev/null
fi
records=$(samtools view -c -@ 4 "$bam")
echo "$bam: $(du -h "$bam" | cut -f1) on disk, $records records"

# Runs the command once; sets runTime (s), runThreads (peak) and runRss (peak KiB).
run_once() {
  rm -rf "$out" && mkdir -p "$out"
  local start end pid peak=0 n
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$workDir/rss.txt" "$@" > /dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2> /dev/null; do
    for child in $(pgrep -P "$pid"); do
      n=$(awk '/^Threads:/ {print $2}' "/proc/$child/status" 2> /dev/null || echo 0)
      if [ -n "$n" ] && [ "$n" -gt "$peak" ]; then peak=$n; fi
    done
    sleep 0.05
  done
  wait "$pid"
  end=$(date +%s.%N)
  runTime=$(echo "$end - $start" | bc -l)
  runThreads=$peak
  runRss=$(tail -1 "$workDir/rss.txt")
}

# Best of 'runs' runs: bestTime, with the threads and RSS of that run.
best_of() {
  bestTime=""
  for _ in $(seq "$runs"); do
    run_once "$@"
    if [ -z "$bestTime" ] || (( $(echo "$runTime < $bestTime" | bc -l) )); then
      bestTime=$runTime bestThreads=$runThreads bestRss=$runRss
    fi
  done
}

printf '%-4s %-22s %9s %12s %8s %10s\n' N tool "wall s" "records/s" threads "RSS MiB"
for n in 4 8; do
  best_of env VX_BAMREADER_THREADS=4 DORVAN_BENCH_BAM="$bam" DORVAN_BENCH_OUT="$out" \
    DORVAN_BENCH_WRITE_THREADS="$n" "$bench" --benchmark_filter=BM_SplitByReadGroup
  ours=$bestTime
  printf '%-4s %-22s %9.2f %12.0f %8s %10.0f\n' "$n" "query + 96 writers" "$ours" \
    "$(echo "$records / $ours" | bc -l)" "$bestThreads" "$(echo "$bestRss / 1024" | bc -l)"
  best_of samtools split -@ "$n" --output-fmt bam,level=1 -f "$out/%!.bam" "$bam"
  printf '%-4s %-22s %9.2f %12.0f %8s %10.0f   ratio %.2f\n' "$n" "samtools split" \
    "$bestTime" "$(echo "$records / $bestTime" | bc -l)" "$bestThreads" \
    "$(echo "$bestRss / 1024" | bc -l)" "$(echo "$ours / $bestTime" | bc -l)"
done
rm -rf "$out"

best_of env VX_BAMREADER_THREADS=4 DORVAN_BENCH_BAM="$bam" "$bench" \
  --benchmark_filter='^BM_PlainRead/'
plain=$bestTime
best_of env VX_BAMREADER_THREADS=4 DORVAN_BENCH_BAM="$bam" "$bench" \
  --benchmark_filter='^BM_GroupedRead/'
printf 'plain BamReader loop %.2f s, grouped read %.2f s, ratio %.2f\n' "$plain" "$bestTime" \
  "$(echo "$bestTime / $plain" | bc -l)"
