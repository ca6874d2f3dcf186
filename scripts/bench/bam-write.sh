#!/usr/bin/env bash
# BAM output throughput: every record of a CCS-like BAM of about 1 GB uncompressed, read on 4
# threads, written through IndexedBamWriter (level -1, N threads for the BAM and for the index,
# 64 KiB column buffers) and through a plain htslib writer in the same loop, next to
# `samtools view -b -1 -@N` on the same file; N = 1, 4, 8. Reports wall time, records/s, the
# time Close() takes and peak RSS of each (whole processes, one run each unless asked).
#
#   scripts/bench/bam-write.sh [work directory, default build/bench]
#   BAM_WRITE_MB=256 scripts/bench/bam-write.sh   # a smaller input
#   BAM_WRITE_RUNS=3 ...                          # runs per figure, the best one kept
set -euo pipefail
cd "$(dirname "$0")/../.."

for tool in samtools /usr/bin/time bc; do
  if ! command -v "$tool" > /dev/null; then
    echo "bam-write.sh needs $tool; not run." >&2
    exit 1
  fi
done

workDir=${1:-build/bench}
megabytes=${BAM_WRITE_MB:-1024}
runs=${BAM_WRITE_RUNS:-1}
bam="$workDir/ccs-${megabytes}mb.bam"
out="$workDir/bam-write-out.bam"
readBench=build/release/dorvan/bench/dorvan_bam_read_bench
writeBench=build/release/dorvan/bench/dorvan_bam_write_bench

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEXO_BUILD_BENCHMARKS=ON \
  > /dev/null
cmake --build build/release --target dorvan_bam_read_bench dorvan_bam_write_bench -j 4 > /dev/null

mkdir -p "$workDir"
if [ ! -f "$bam" ]; then
  echo "writing $bam (about $megabytes MB uncompressed) ..."
  DORVAN_BENCH_BAM="$bam" DORVAN_BENCH_BAM_MB="$megabytes" "$readBench" \
    --benchmark_filter=BM_WriteCcsLikeBam > /dev/null
fi
records=$(samtools view -c "$bam")
echo "$bam: $(du -h "$bam" | cut -f1) on disk, $records records"

# "wall-seconds peak-kilobytes close-seconds" of the best of 'runs' runs of the command; the
# close time is read from a benchmark's counters, "-" for other commands.
best_of() {
  local best="" line t rss close log
  log=$(mktemp)
  for _ in $(seq "$runs"); do
    # Replacing a large earlier output costs its deletion; no writer should pay for that.
    rm -f "$out" "$out.vxi"
    /usr/bin/time -f "%e %M" -o "$log.time" "$@" > "$log" 2> /dev/null
    read -r t rss < "$log.time"
    close=$(grep -o 'close_s=[0-9.e+-]*' "$log" | head -1 | cut -d= -f2 || true)
    if [ -z "$best" ] || (( $(echo "$t < ${best%% *}" | bc -l) )); then
      best="$t $rss ${close:--}"
    fi
  done
  rm -f "$log" "$log.time"
  echo "$best"
}

printf '%-4s %-22s %9s %12s %9s %10s\n' N writer "wall s" "records/s" "close s" "peak MB"
for n in 1 4 8; do
  for what in indexed plain samtools; do
    case $what in
      indexed)
        result=$(best_of env DORVAN_BENCH_BAM="$bam" DORVAN_BENCH_OUT="$out" \
          DORVAN_BENCH_THREADS="$n" "$writeBench" --benchmark_filter=BM_IndexedBamWriter) ;;
      plain)
        result=$(best_of env DORVAN_BENCH_BAM="$bam" DORVAN_BENCH_OUT="$out" \
          DORVAN_BENCH_THREADS="$n" "$writeBench" --benchmark_filter=BM_PlainHtslibWriter) ;;
      samtools)
        result=$(best_of samtools view -b -1 -@ "$n" -o "$out" "$bam") ;;
    esac
    read -r t rss close <<< "$result"
    printf '%-4s %-22s %9.2f %12.0f %9s %10.0f\n' "$n" "$what" "$t" \
      "$(echo "$records / $t" | bc -l)" "$close" "$(echo "$rss / 1024" | bc -l)"
  done
done
rm -f "$out" "$out.vxi"
