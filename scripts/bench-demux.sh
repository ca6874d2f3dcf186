#!/usr/bin/env bash
# Demultiplexing throughput (not a test): plexo on generated CCS data (2 kb inserts, 96 barcodes
# in asymmetric pairs) at 1x and 10x, next to `samtools view -@N -b` rewriting the same BAM at the
# compression level plexo writes (level 1), for N = 1 and N = all cores; and `plexo --split` (one
# BAM per barcode pair, into a fresh directory each run) next to `samtools split -@N` applied to
# plexo's unsplit output, which holds one read group per pair. The split runs use data of the same
# size with symmetric pairs (about 96 pairs met, all within --output-handles); samtools gets the
# unsplit output with its header cut to the read groups of its records, since that header names
# every possible pair and samtools would write a file for each.
# Prints wall times, our time / samtools', ZMWs/s and peak RSS, then the split's times, ratio and
# peak RSS (whole processes, best of a few runs for the times, the peak of those runs for memory).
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
# Best wall time (s) and peak RSS (KiB) of 'runs' runs of the command, as "time rss". With
# "--fresh DIR" first, DIR is emptied before each run, outside the timing.
measure() {
  local fresh="" best="" peak=0 t rss
  if [ "$1" = --fresh ]; then
    fresh=$2
    shift 2
  fi
  for _ in $(seq "$runs"); do
    if [ -n "$fresh" ]; then
      rm -rf "$fresh"
      mkdir -p "$fresh"
    fi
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

# plexo's unsplit output of the data at prefix $1, as samtools split's input $2: its header cut
# to the read groups its records use, so that both tools write one file per pair met.
unsplitForSamtools() {
  local unsplit="$workDir/unsplit.bam"
  "$plexo" -j "$cores" "$1.bam" "$1.barcodes.fasta" "$unsplit" > /dev/null 2> "$workDir/stderr.txt" ||
    {
      echo "failed: plexo on $1.bam" >&2
      cat "$workDir/stderr.txt" >&2
      exit 1
    }
  samtools view "$unsplit" | grep -o 'RG:Z:[^[:space:]]*' | cut -c6- | sort -u \
    > "$workDir/read-groups.txt"
  samtools view -H "$unsplit" | awk -F'\t' '
    NR == FNR { used["ID:" $0]; next }
    $1 != "@RG" { print; next }
    { for (i = 2; i <= NF; i++) if ($i in used) { print; break } }' "$workDir/read-groups.txt" - \
    > "$workDir/header.sam"
  samtools reheader "$workDir/header.sam" "$unsplit" > "$2"
}

printf '%-5s %7s %9s %11s %11s %8s %12s %12s %12s %9s %9s %11s %10s\n' size threads ZMWs \
  "plexo s" "samtools s" ratio "ZMWs/s" "plexo MiB" "samtools MiB" "split s" "st split" \
  "split ratio" "split MiB"
for scale in 1 10; do
  n=$((zmws * scale))
  # Named by their ZMW count, so that a work directory of an earlier run with another count is safe.
  prefix="$workDir/ccs-$n"
  if [ ! -f "$prefix.bam" ]; then
    "$fixtures" --prefix "$prefix" --zmws "$n" --barcodes 96 --insert 2000 --asymmetric \
      --seed "$scale" --threads "$cores"
  fi
  pairs="$workDir/pairs-$n"
  if [ ! -f "$pairs.bam" ]; then
    "$fixtures" --prefix "$pairs" --zmws "$n" --barcodes 96 --insert 2000 --seed "$scale" \
      --threads "$cores"
  fi
  unsplitForSamtools "$pairs" "$workDir/pairs-unsplit.bam"
  for threads in 1 "$cores"; do
    read -r ourTime ourRss < <(measure "$plexo" -j "$threads" "$prefix.bam" \
      "$prefix.barcodes.fasta" "$workDir/out.bam")
    read -r theirTime theirRss < <(measure samtools view -@ "$threads" -1 -b \
      -o "$workDir/samtools.bam" "$prefix.bam")
    # The split: plexo's pair files against samtools splitting plexo's unsplit output by read
    # group, at the same compression level.
    read -r splitTime splitRss < <(measure --fresh "$workDir/split" "$plexo" -j "$threads" \
      --split "$pairs.bam" "$pairs.barcodes.fasta" "$workDir/split/out.bam")
    read -r theirSplitTime _ < <(measure --fresh "$workDir/samtools-split" samtools split \
      -@ "$threads" --output-fmt bam,level=1 -f "$workDir/samtools-split/rg%#.%." \
      "$workDir/pairs-unsplit.bam")
    ourFiles=$(find "$workDir/split" -name 'out.*.bam' | wc -l)
    theirFiles=$(find "$workDir/samtools-split" -name 'rg*.bam' | wc -l)
    if [ "$ourFiles" != "$theirFiles" ]; then
      echo "warning: plexo --split wrote $ourFiles pair files, samtools split $theirFiles" >&2
    fi
    printf '%-5s %7s %9s %11.2f %11.2f %8.2f %12.0f %12.1f %12.1f %9.2f %9.2f %11.2f %10.1f\n' \
      "${scale}x" "$threads" "$n" "$ourTime" "$theirTime" "$(echo "$ourTime / $theirTime" | bc -l)" \
      "$(echo "$n / $ourTime" | bc -l)" "$(echo "$ourRss / 1024" | bc -l)" \
      "$(echo "$theirRss / 1024" | bc -l)" "$splitTime" "$theirSplitTime" \
      "$(echo "$splitTime / $theirSplitTime" | bc -l)" "$(echo "$splitRss / 1024" | bc -l)"
  done
done
echo "targets: ratio within 2 at $cores threads and within 3 at 1 thread;" \
  "plexo's peak RSS at 10x within 20% of 1x, unsplit and split"
