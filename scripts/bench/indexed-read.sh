#!/usr/bin/env bash
# Reading through the '.vxi' index: the selection speed over a synthetic 10M-row index, then the
# wall time of reading a CCS-like BAM of about 1 GB uncompressed with VX_BAMREADER_THREADS=4
# plainly, through the index with all rows, every tenth ZMW (modulo) and a 1% whitelist
# selected (with the number of runs and of seeks), and as sequential ZMW groups. Each figure is
# the best of a few whole-process runs.
#
#   scripts/bench/indexed-read.sh [work directory, default build/bench]
#   BAM_READ_MB=256 ... (a smaller file)   BAM_READ_RUNS=5 ... (runs per figure, default 3)
# Targets: all rows within 1.1x the plain read, the tenth no slower than it; grouped read within
# 1.1x; modulo selection at least 50M rows/s.
set -euo pipefail
cd "$(dirname "$0")/../.."

workDir=${1:-build/bench}
megabytes=${BAM_READ_MB:-1024}
runs=${BAM_READ_RUNS:-3}
threads=${VX_BAMREADER_THREADS:-4}
bam="$workDir/ccs-${megabytes}mb.bam"
writer=build/release/dorvan/bench/dorvan_bam_read_bench
bench=build/release/dorvan/bench/dorvan_indexed_read_bench

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEXO_BUILD_BENCHMARKS=ON \
  > /dev/null
cmake --build build/release --target dorvan_bam_read_bench dorvan_indexed_read_bench -j 4 \
  > /dev/null

mkdir -p "$workDir"
if [ ! -f "$bam" ]; then
  echo "writing $bam (about $megabytes MB uncompressed) ..."
  DORVAN_BENCH_BAM="$bam" DORVAN_BENCH_BAM_MB="$megabytes" "$writer" \
    --benchmark_filter=BM_WriteCcsLikeBam > /dev/null
fi
if [ ! -f "$bam.vxi" ]; then
  echo "indexing $bam ..."
  DORVAN_BENCH_BAM="$bam" "$bench" --benchmark_filter=BM_WriteVxi > /dev/null
fi
echo "$bam: $(du -h "$bam" | cut -f1) on disk"

echo "selection over 10M index rows:"
"$bench" --benchmark_filter=BM_Selection 2>/dev/null | grep BM_Selection

# Best wall time in seconds of 'runs' runs of the benchmark matching $1, in $best; the benchmark
# line of the last run in $lastLine.
best_of() {
  local start end t
  best=""
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    lastLine=$(env VX_BAMREADER_THREADS="$threads" DORVAN_BENCH_BAM="$bam" "$bench" \
      --benchmark_filter="$1" 2>/dev/null | grep '^BM_')
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
}

printf '%-34s %10s %8s  %s\n' "read (VX_BAMREADER_THREADS=$threads)" "wall s" "x plain" counters
best_of '^BM_PlainRead/'
plain=$best
printf '%-34s %10.2f %8.2f  %s\n' plain "$plain" 1 "$(echo "$lastLine" | grep -o 'records=.*')"
for case in 0:all 1:modulo 2:whitelist; do
  best_of "^BM_IndexedRead/all0_modulo1_whitelist2:${case%%:*}/"
  printf '%-34s %10.2f %8.2f  %s\n' "indexed ${case#*:}" "$best" "$(echo "$best / $plain" | bc -l)" \
    "$(echo "$lastLine" | grep -o 'blocks=.*')"
done
best_of '^BM_GroupedRead/'
printf '%-34s %10.2f %8.2f  %s\n' "sequential ZMW groups" "$best" "$(echo "$best / $plain" | bc -l)" \
  "$(echo "$lastLine" | grep -o 'groups=.*')"
