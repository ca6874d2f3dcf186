#!/usr/bin/env bash
# Demultiplexing throughput (not a test): plexo on generated CCS data (2 kb inserts, 96 barcode
# pairs) at 1x and 10x, next to `samtools view -@N -b` rewriting the same BAM at the
# compression level plexo writes (level 1), for N = 1 and N = all cores.
# Prints wall times, our time / samtools', ZMWs/s and peak RSS (whole processes, best of a few
# runs for the times, the peak of those runs for memory).
#
#   scripts/bench-demux.sh [work directory, default build/bench-demux]
#   BENCH_DEMUX_ZMWS=20000 scripts/bench-demux.sh   # ZMWs at 1x (default 10000)
#   BENCH_DEMUX_RUNS=3 ...                          # runs per figure (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in samtools /usr/bin/time bc; do
  if ! command -v "$tool" > /dev/null; then
    echo "bench-demux.sh needs $tool; not run." >&2
    exit 1
  fi
done

workDir=${1:-build/bench-demux}
zmws=${BENCH_DEMUX_ZMWS:-10000}
runs=${BENCH_DEMUX_RUNS:-2}
cores=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEXO_BUILD_BENCHMARKS=ON \
  > /dev/null
cmake --build build/release --target plexo plexo-fixtures -j 4 > /dev/null
plexo=build/release/tools/plexo/plexo
fixtures=build/release/tools/plexo/fixtures/plexo-fixtures

mkdir -p "$workDir"
# Best wall time (s) and peak RSS (KiB) of 'runs' runs of the command, as "time rss".
measure() {
  local best="" peak=0 t rss
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$workDir/time.txt" "$@" > /dev/null 2> "$workDir/stderr.txt" || {
      echo "failed: $*" >&2
      cat "$workDir/stderr.txt" >&2
      exit 1
    }
    read -r t rss < "$workDir/time.txt"
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
    if (( rss > peak )); then peak=$rss; fi
  done
  echo "$best $peak"
}

printf '%-5s %7s %9s %11s %11s %8s %12s %12s %12s\n' size threads ZMWs "plexo s" \
  "samtools s" ratio "ZMWs/s" "plexo MiB" "samtools MiB"
for scale in 1 10; do
  n=$((zmws * scale))
  prefix="$workDir/ccs-${scale}x"
  if [ ! -f "$prefix.bam" ]; then
    "$fixtures" --prefix "$prefix" --zmws "$n" --barcodes 96 --insert 2000 --asymmetric \
      --seed "$scale" --threads "$cores"
  fi
  for threads in 1 "$cores"; do
    read -r ourTime ourRss < <(measure "$plexo" -j "$threads" "$prefix.bam" \
      "$prefix.barcodes.fasta" "$workDir/out.bam")
    read -r theirTime theirRss < <(measure samtools view -@ "$threads" -1 -b \
      -o "$workDir/samtools.bam" "$prefix.bam")
    printf '%-5s %7s %9s %11.2f %11.2f %8.2f %12.0f %12.1f %12.1f\n' "${scale}x" "$threads" "$n" \
      "$ourTime" "$theirTime" "$(echo "$ourTime / $theirTime" | bc -l)" \
      "$(echo "$n / $ourTime" | bc -l)" "$(echo "$ourRss / 1024" | bc -l)" \
      "$(echo "$theirRss / 1024" | bc -l)"
  done
done
echo "targets: ratio within 2 at $cores threads and within 3 at 1 thread;" \
  "plexo's peak RSS at 10x within 20% of 1x"
