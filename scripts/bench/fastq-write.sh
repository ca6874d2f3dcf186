#!/usr/bin/env bash
# FASTQ writing: about SIZE_MB (default 1024) MB of FASTQ records written through
# BgzipFastqWriter (default settings) and FastqWriter, next to bgzip -l 1 -@ 4 and cat of the same
# text. The writers repeat an in-memory chunk of CHUNK_MB; the references read the repeated file.
#   scripts/bench/fastq-write.sh         (from the top of the source tree, after a Release build
#                                         with -DPLEXO_BUILD_BENCHMARKS=ON)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/bench/fastq-common.sh
check_setup
make_fastq

input="$WORK_DIR/input.fastq"
out="$WORK_DIR/out"
mkdir -p "$out"
cat "$input" > /dev/null   # into the page cache

echo "FASTQ text: $((INPUT_BYTES / 1000000)) MB"
PLEXO_BENCH_FASTQ="$WORK_DIR/chunk.fastq" PLEXO_BENCH_REPEAT=$REPEAT PLEXO_BENCH_OUT_DIR=$out \
    "$BENCH_BIN" --benchmark_filter='Writer' --benchmark_counters_tabular=true 2>&1 |
    grep -E 'BM_|Benchmark'
echo "== references"
time_command "bgzip -l 1 -@ 4" sh -c "bgzip -l 1 -@ 4 -c '$input' > '$out/ref.fastq.gz'"
time_command "cat" sh -c "cat '$input' > '$out/ref.fastq'"
echo "sizes: writer $(stat -c %s "$out/bench_out.fastq.gz"), bgzip $(stat -c %s "$out/ref.fastq.gz")"
rm -f "$out"/bench_out.fastq* "$out"/ref.fastq*
