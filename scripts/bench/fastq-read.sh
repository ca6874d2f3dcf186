#!/usr/bin/env bash
# FASTQ reading: about SIZE_MB (default 1024) MB of FASTQ, plain, gzip and bgzip, read through
# FastqReader, next to cat and gzip -dc with their output discarded.
#   scripts/bench/fastq-read.sh          (from the top of the source tree, after a Release build
#                                         with -DPLEXO_BUILD_BENCHMARKS=ON)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/bench/fastq-common.sh
check_setup
make_fastq

input="$WORK_DIR/input.fastq"
bgzf="$WORK_DIR/input.bgzf.fastq.gz"
[[ -s $input.gz ]] || gzip -c "$input" > "$input.gz"
[[ -s $bgzf ]] || bgzip -@ 4 -c "$input" > "$bgzf"
cat "$input" "$input.gz" "$bgzf" > /dev/null   # into the page cache

echo "FASTQ text: $((INPUT_BYTES / 1000000)) MB"
for file in "$input" "$input.gz" "$bgzf"; do
    echo "== $(basename "$file")"
    PLEXO_BENCH_FASTQ=$file "$BENCH_BIN" --benchmark_filter='^BM_FastqReader' \
        --benchmark_counters_tabular=true 2>&1 | grep -E 'BM_|Benchmark'
done
echo "== references"
time_command "cat > /dev/null" sh -c "cat '$input' > /dev/null"
time_command "gzip -dc (gzip) > /dev/null" sh -c "gzip -dc '$input.gz' > /dev/null"
time_command "gzip -dc (bgzip) > /dev/null" sh -c "gzip -dc '$bgzf' > /dev/null"
