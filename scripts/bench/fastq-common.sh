# Shared by the FASTQ benchmark scripts: settings, tool checks, test data and timing.
# shellcheck shell=bash

BUILD_DIR=${BUILD_DIR:-build/release}
BENCH_BIN="$BUILD_DIR/dorvan/bench/dorvan_fastx_bench"
SIZE_MB=${SIZE_MB:-1024}      # size of the FASTQ text to read or write
CHUNK_MB=${CHUNK_MB:-128}     # distinct text, repeated to reach SIZE_MB
WORK_DIR=${WORK_DIR:-${TMPDIR:-/tmp}/plexo-fastq-bench}

require() {
    local tool=$1 package=$2
    if ! command -v "$tool" > /dev/null 2>&1; then
        echo "$tool is needed (Debian package $package); stopping." >&2
        exit 1
    fi
}

check_setup() {
    require python3 python3
    require gzip gzip
    require bgzip tabix
    if [[ ! -x $BENCH_BIN ]]; then
        echo "$BENCH_BIN not found: configure $BUILD_DIR with -DCMAKE_BUILD_TYPE=Release" \
             "-DPLEXO_BUILD_BENCHMARKS=ON and build dorvan_fastx_bench" >&2
        exit 1
    fi
    mkdir -p "$WORK_DIR"
}

# CCS-like records: 8-20 kb reads, random bases and qualities. Writes $WORK_DIR/chunk.fastq of
# about CHUNK_MB and $WORK_DIR/input.fastq, the chunk repeated up to about SIZE_MB.
make_fastq() {
    local chunk="$WORK_DIR/chunk.fastq" input="$WORK_DIR/input.fastq"
    if [[ ! -s $chunk ]]; then
        python3 - "$chunk" "$CHUNK_MB" <<'PY'
import random, sys
path, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
quals = bytes(range(33, 33 + 94))
with open(path, "wb") as out:
    written, hole = 0, 0
    while written < mb * 1_000_000:
        length = rng.randint(8000, 20000)
        bases = rng.choices(b"ACGT", k=length)
        qual = rng.choices(quals[:60], k=length)
        record = b"@m64011_190830_220126/%d/ccs\n%s\n+\n%s\n" % (hole, bytes(bases), bytes(qual))
        out.write(record)
        written += len(record)
        hole += 1
PY
    fi
    if [[ ! -s $input ]]; then
        local repeat=$(( (SIZE_MB + CHUNK_MB - 1) / CHUNK_MB ))
        for _ in $(seq "$repeat"); do cat "$chunk"; done > "$input"
    fi
    REPEAT=$(( (SIZE_MB + CHUNK_MB - 1) / CHUNK_MB ))
    INPUT_BYTES=$(stat -c %s "$input")
}

# Prints "<label>: <seconds> s, <MB/s> MB/s" for a command on INPUT_BYTES of text.
time_command() {
    local label=$1; shift
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    python3 -c "s = $end - $start; print(f'{\"$label\":<40} {s:8.2f} s {$INPUT_BYTES / 1e6 / s:10.1f} MB/s')"
}
