#!/usr/bin/env bash
# BAM input throughput: BamReader's GetNext loop (reading each hole number) next to
# `samtools view -c` on the same CCS-like BAM of about 1 GB uncompressed, for
# VX_BAMREADER_THREADS unset, 2, 4 and 8 (samtools with no -@, then -@ 2, 4, 8).
# Reports the best wall time of a few runs (whole processes, one read of the file each) and
# records/s for each, and our time / samtools'.
#
#   scripts/bench/bam-read.sh [work directory, default build/bench]
#   BAM_READ_MB=256 scripts/bench/bam-read.sh   # a smaller file
#   BAM_READ_RUNS=5 ...                         # runs per figure (default 3)
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v samtools > /dev/null; then
  echo "bam-read.sh needs samtools to compare against (Debian package samtools); not run." >&2
  exit 1
fi

workDir=${1:-build/bench}
megabytes=${BAM_READ_MB:-1024}
runs=${BAM_READ_RUNS:-3}
bam="$workDir/ccs-${megabytes}mb.bam"
bench=build/release/dorvan/bench/dorvan_bam_read_bench

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEXO_BUILD_BENCHMARKS=ON \
  > /dev/null
cmake --build build/release --target dorvan_bam_read_bench -j 4 > /dev/null

mkdir -p "$workDir"
if [ ! -f "$bam" ]; then
  echo "writing $bam (about $megabytes MB uncompressed) ..."
  DORVAN_BENCH_BAM="$bam" DORVAN_BENCH_BAM_MB="$megabytes" "$bench" \
    --benchmark_filter=BM_WriteCcsLikeBam > /dev/null
fi
records=$(samtools view -c "$bam")
echo "$bam: $(du -h "$bam" | cut -f1) on disk, $records records"

# Best wall time in seconds of 'runs' runs of the command.
best_of() {
  local best="" start end t
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

printf '%-8s %12s %14s %12s %14s %8s\n' threads "BamReader s" "records/s" "samtools s" \
  "records/s" ratio
for n in unset 2 4 8; do
  if [ "$n" = unset ]; then
    ourTime=$(best_of env -u VX_BAMREADER_THREADS DORVAN_BENCH_BAM="$bam" "$bench" \
      --benchmark_filter=BM_BamReaderGetNext)
    theirTime=$(best_of samtools view -c "$bam")
  else
    ourTime=$(best_of env VX_BAMREADER_THREADS="$n" DORVAN_BENCH_BAM="$bam" "$bench" \
      --benchmark_filter=BM_BamReaderGetNext)
    theirTime=$(best_of samtools view -c -@ "$n" "$bam")
  fi
  printf '%-8s %12.2f %14.0f %12.2f %14.0f %8.2f\n' "$n" "$ourTime" \
    "$(echo "$records / $ourTime" | bc -l)" "$theirTime" \
    "$(echo "$records / $theirTime" | bc -l)" "$(echo "$ourTime / $theirTime" | bc -l)"
done
echo "target: ratio at most 1.15 at every thread count"
