#!/usr/bin/env bash
# Demultiplexing throughput (not a test): plexo on generated CCS data with 96 barcodes, next to
# samtools doing the same reading and writing, for 1 thread and all cores. Two workloads:
#   2kb   2 kb inserts, asymmetric pairs, at 1x and 10x (10000 and 100000 ZMWs by default);
#   15kb  15 kb inserts with per-base kinetics and base modifications, asymmetric pairs, at one
#         size only (4000 ZMWs by default, about 180 MB of input; a 10x of it would take minutes
#         per figure and is not run, so its peak RSS is not compared across sizes).
# Each workload is run unsplit, against `samtools view -@N -1 -b` rewriting the same BAM at the
# compression level plexo writes (level 1), and with `--split` (one BAM per barcode pair, into a
# fresh directory each run), against `samtools split -@N` applied to plexo's unsplit output, which
# holds one read group per pair. The split runs use data of the same size with symmetric pairs
# (about 96 pairs met, all within --output-handles); samtools gets the unsplit output with its
# header cut to the read groups of its records, since that header names every possible pair and
# samtools would write a file for each.
# Prints per row wall time (best of a few runs), our time / samtools', ZMWs/s, user CPU (of the
# best run) and peak RSS (the peak of those runs), whole processes. Then, for the 2kb workload at
# 10x (long enough for a steady state), one run of plexo at all cores under `perf record -F <freq>
# -e cpu-clock`, which samples a thread only while it runs: per thread its samples and busy
# share (samples / (frequency x sample window), the window running from the first sample to the
# last), and the least and mean busy share of the worker threads ("plexo-work") and the share of
# the writer thread ("plexo-write"). Without a usable perf that part is skipped with a note.
#
#   scripts/bench-demux.sh [work directory, default build/bench-demux]
#   BENCH_DEMUX_WORKLOADS=2kb scripts/bench-demux.sh  # workloads to run (default "2kb 15kb")
#   BENCH_DEMUX_ZMWS=20000 ...                        # 2kb ZMWs at 1x (default 10000)
#   BENCH_DEMUX_KINETICS_ZMWS=2000 ...                # 15kb ZMWs (default 4000)
#   BENCH_DEMUX_RUNS=3 ...                            # runs per figure (default 2)
#   BENCH_DEMUX_PERF_FREQ=499 ...                     # profile sampling frequency, Hz (default 999)
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in samtools /usr/bin/time bc; do
  if ! command -v "$tool" > /dev/null; then
    echo "bench-demux.sh needs $tool; not run." >&2
    exit 1
  fi
done

workDir=${1:-build/bench-demux}
workloads=${BENCH_DEMUX_WORKLOADS:-2kb 15kb}
zmws=${BENCH_DEMUX_ZMWS:-10000}
kineticsZmws=${BENCH_DEMUX_KINETICS_ZMWS:-4000}
runs=${BENCH_DEMUX_RUNS:-2}
perfFreq=${BENCH_DEMUX_PERF_FREQ:-999}
cores=$(nproc)
for workload in $workloads; do
  case $workload in
    2kb | 15kb) ;;
    *)
      echo "bench-demux.sh: unknown workload '$workload' (known: 2kb 15kb)" >&2
      exit 1
      ;;
  esac
done

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEXO_BUILD_BENCHMARKS=ON \
  > /dev/null
cmake --build build/release --target plexo plexo-fixtures -j 3 > /dev/null
plexo=build/release/tools/plexo/plexo
fixtures=build/release/tools/plexo/fixtures/plexo-fixtures

mkdir -p "$workDir"
# Best wall time (s), peak RSS (KiB) and the best run's user CPU (s) of 'runs' runs of the
# command, as "time rss user". With "--fresh DIR" first, DIR is emptied before each run, outside
# the timing.
measure() {
  local fresh="" best="" bestUser="" peak=0 t rss user
  if [ "$1" = --fresh ]; then
    fresh=$2
    shift 2
  fi
  for _ in $(seq "$runs"); do
    if [ -n "$fresh" ]; then
      rm -rf "$fresh"
      mkdir -p "$fresh"
    fi
    /usr/bin/time -f '%e %M %U' -o "$workDir/time.txt" "$@" > /dev/null \
      2> "$workDir/stderr.txt" || {
      echo "failed: $*" >&2
      cat "$workDir/stderr.txt" >&2
      exit 1
    }
    read -r t rss user < "$workDir/time.txt"
    if [ -z "$best" ] || (($(echo "$t < $best" | bc -l))); then
      best=$t
      bestUser=$user
    fi
    if ((rss > peak)); then peak=$rss; fi
  done
  echo "$best $peak $bestUser"
}

# Writes the fixture at prefix $1 (generator options after it) unless a file of it exists. The
# prefixes name the ZMW count, so that a work directory of an earlier run with another count is
# safe.
fixture() {
  local prefix=$1
  shift
  if [ ! -f "$prefix.bam" ]; then
    "$fixtures" --prefix "$prefix" "$@" --threads "$cores"
  fi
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

row() {
  printf '%-8s %-5s %7s %7s %-7s %8.2f %8.2f %6.2f %8.0f %9.2f %9.2f %9.1f %9.1f\n' "$@"
}

# Peak RSS (KiB) of plexo at all cores on the 2kb workload, by route and scale.
declare -A rss2kb
# Measures workload $1 at scale $2 ("1x"): $3 ZMWs of the asymmetric data at prefix $4 (unsplit)
# and of the symmetric data at prefix $5 (split), at 1 thread and all cores.
bench() {
  local workload=$1 scale=$2 n=$3 prefix=$4 pairs=$5 threads
  local ourTime ourRss ourUser theirTime theirRss theirUser ourFiles theirFiles
  unsplitForSamtools "$pairs" "$workDir/pairs-unsplit.bam"
  for threads in 1 "$cores"; do
    read -r ourTime ourRss ourUser < <(measure "$plexo" -j "$threads" "$prefix.bam" \
      "$prefix.barcodes.fasta" "$workDir/out.bam")
    read -r theirTime theirRss theirUser < <(measure samtools view -@ "$threads" -1 -b \
      -o "$workDir/samtools.bam" "$prefix.bam")
    row "$workload" "$scale" "$threads" "$n" unsplit "$ourTime" "$theirTime" \
      "$(echo "$ourTime / $theirTime" | bc -l)" "$(echo "$n / $ourTime" | bc -l)" "$ourUser" \
      "$theirUser" "$(echo "$ourRss / 1024" | bc -l)" "$(echo "$theirRss / 1024" | bc -l)"
    if [ "$workload" = 2kb ] && [ "$threads" = "$cores" ]; then rss2kb[unsplit$scale]=$ourRss; fi

    # The split: plexo's pair files against samtools splitting plexo's unsplit output by read
    # group, at the same compression level.
    read -r ourTime ourRss ourUser < <(measure --fresh "$workDir/split" "$plexo" -j "$threads" \
      --split "$pairs.bam" "$pairs.barcodes.fasta" "$workDir/split/out.bam")
    read -r theirTime theirRss theirUser < <(measure --fresh "$workDir/samtools-split" samtools \
      split -@ "$threads" --output-fmt bam,level=1 -f "$workDir/samtools-split/rg%#.%." \
      "$workDir/pairs-unsplit.bam")
    ourFiles=$(find "$workDir/split" -name 'out.*.bam' | wc -l)
    theirFiles=$(find "$workDir/samtools-split" -name 'rg*.bam' | wc -l)
    if [ "$ourFiles" != "$theirFiles" ]; then
      echo "warning: plexo --split wrote $ourFiles pair files, samtools split $theirFiles" >&2
    fi
    row "$workload" "$scale" "$threads" "$n" split "$ourTime" "$theirTime" \
      "$(echo "$ourTime / $theirTime" | bc -l)" "$(echo "$n / $ourTime" | bc -l)" "$ourUser" \
      "$theirUser" "$(echo "$ourRss / 1024" | bc -l)" "$(echo "$theirRss / 1024" | bc -l)"
    if [ "$workload" = 2kb ] && [ "$threads" = "$cores" ]; then rss2kb[split$scale]=$ourRss; fi
  done
}

# One run of plexo at all cores on the data at prefix $1 under perf: per thread (in thread id
# order; "main" marks the process's first thread) its samples and busy share, then the summary.
profile() {
  local prefix=$1 data="$workDir/perf.data"
  if ! command -v perf > /dev/null; then
    echo "profile: perf not found; no per-thread profile."
    return
  fi
  if ! perf record -F "$perfFreq" -e cpu-clock -o "$data" -- "$plexo" -j "$cores" \
    "$prefix.bam" "$prefix.barcodes.fasta" "$workDir/out.bam" > /dev/null \
    2> "$workDir/perf-stderr.txt"; then
    echo "profile: perf record failed; no per-thread profile:"
    head -n 3 "$workDir/perf-stderr.txt"
    return
  fi
  echo "profile: plexo -j $cores, 2kb at 10x, perf record -F $perfFreq -e cpu-clock"
  # perf script prints "comm pid/tid time:" per sample, in time order; a thread's last name is
  # the one it ran under.
  perf script -i "$data" -F comm,pid,tid,time 2> /dev/null | awk -v freq="$perfFreq" '
    {
      t = $NF; sub(/:$/, "", t)
      split($(NF - 1), ids, "/")
      comm = $1
      for (i = 2; i < NF - 1; i++) comm = comm " " $i
      if (first == "") first = t
      last = t
      samples[ids[2]]++; name[ids[2]] = comm; pid[ids[2]] = ids[1]
    }
    END {
      window = last - first
      if (window <= 0) { print "profile: no samples"; exit }
      printf "sample window %.2f s; busy share = samples / (%d Hz x window)\n", window, freq
      printf "%9s %-16s %4s %8s %7s\n", "thread", "comm", "", "samples", "busy %"
      sorter = "sort -n"
      for (tid in samples) {
        share = samples[tid] / (freq * window)
        printf "%9s %-16s %4s %8d %7.1f\n", tid, name[tid], (tid == pid[tid] ? "main" : ""),
          samples[tid], 100 * share | sorter
        if (name[tid] == "plexo-work") {
          workers++; sum += share
          if (workers == 1 || share < least) least = share
        }
        # Threads the writer starts inherit its name: the writer is the busiest of them.
        if (name[tid] == "plexo-write" && share >= writerShare) {
          writerShare = share; writer = sprintf("%.1f%%", 100 * share)
        }
      }
      close(sorter)
      if (writer == "") writer = "n/a (no thread named plexo-write)"
      if (workers == 0) {
        printf "summary: no thread named plexo-work (threads unnamed in this build); writer %s\n",
          writer
      } else {
        printf "summary: %d plexo-work threads busy min %.1f%% mean %.1f%%; writer %s\n",
          workers, 100 * least, 100 * sum / workers, writer
      }
    }'
}

printf '%-8s %-5s %7s %7s %-7s %8s %8s %6s %8s %9s %9s %9s %9s\n' workload size threads ZMWs \
  route "plexo s" "other s" ratio "ZMWs/s" "plexo usr" "other usr" "plexo MiB" "other MiB"
echo "(other: samtools view -1 -b for unsplit, samtools split of plexo's unsplit output for split;" \
  "usr: user CPU s)"
for workload in $workloads; do
  if [ "$workload" = 2kb ]; then
    for scale in 1 10; do
      n=$((zmws * scale))
      fixture "$workDir/ccs-$n" --zmws "$n" --barcodes 96 --insert 2000 --asymmetric --seed "$scale"
      fixture "$workDir/pairs-$n" --zmws "$n" --barcodes 96 --insert 2000 --seed "$scale"
      bench 2kb "${scale}x" "$n" "$workDir/ccs-$n" "$workDir/pairs-$n"
    done
  else
    n=$kineticsZmws
    fixture "$workDir/kinetics-$n" --zmws "$n" --barcodes 96 --insert 15000 --asymmetric \
      --kinetics --seed 1
    fixture "$workDir/kinetics-pairs-$n" --zmws "$n" --barcodes 96 --insert 15000 --kinetics \
      --seed 1
    bench 15kb 1x "$n" "$workDir/kinetics-$n" "$workDir/kinetics-pairs-$n"
  fi
done

if [[ " $workloads " == *" 2kb "* ]]; then
  printf 'peak RSS of plexo at %s threads, 2kb, 10x / 1x: unsplit %.2f, split %.2f\n' "$cores" \
    "$(echo "${rss2kb[unsplit10x]} / ${rss2kb[unsplit1x]}" | bc -l)" \
    "$(echo "${rss2kb[split10x]} / ${rss2kb[split1x]}" | bc -l)"
  profile "$workDir/ccs-$((zmws * 10))"
fi
echo "targets at $cores threads: 2kb ratio <= 1.6 unsplit and <= 1.3 split; 15kb ratio <= 1.0" \
  "unsplit; every plexo-work thread >= 80% busy (2kb); plexo's peak RSS at 10x within 20% of 1x"
