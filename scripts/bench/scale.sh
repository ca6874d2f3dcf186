#!/usr/bin/env bash
# Scale of a run (not a test): how plexo's time and peak memory grow with the number of input read
# groups, of pair files and of header lines, each against a run of the same size that lacks the
# one dimension grown. It runs the plexo and plexo-fixtures binaries it is given, so the same
# script measures an old and a new build on the same inputs: these are made once with the fixture
# generator, plexo and samtools, and kept in the work directory (named by their sizes). Workloads:
#   readgroups  an input of 4,656 read groups, all of one movie: plexo's unsplit output of a
#               96-barcode run without --same over 20,000 ZMWs (2% without barcodes: about 19,600
#               records), demultiplexed again with the same barcodes, unsplit and with --split
#               (the first run clipped the barcodes off: the second keeps the records whose ends
#               still score as a pair, about a fifth); against the same BAM with its header cut
#               to the movie's one read group and that group in every record's RG. Target:
#               within 2x the time and 2x the peak RSS of the one-group input, unsplit and split
#               each.
#   publish     the end of a split run per pair file set: --split --different --biosample-csv S
#               --output-missing-pairs on 200 ZMWs over 128 barcodes (asymmetric pairs), with
#               sheets of 500, 2,000 and 8,000 pairs of two different barcodes (every barcode in
#               each sheet, so that scoring sees all 128 in every run); only the sheet's pairs
#               are written, a BAM, its index and its dataset document each. The cost per pair
#               file set is (wall time with the sheet - wall time of the same input unsplit,
#               without a sheet) / (pair BAMs written with the sheet): the unsplit run reads and
#               scores the same reads against the same barcodes into one file, so what remains is
#               what the pair file sets cost, and a cost linear in them gives the same figure at
#               every size. (A split run without the sheet is no such reference: it writes the
#               183 pairs met, whose cost is part of what is measured.) Target: the cost at the
#               largest sheet within 1.5x that at the smallest (the middle one for information).
#   splitfiles  a BAM --split of 20,000 ZMWs over 100 barcodes (asymmetric pairs, about 4,950
#               pair files) against one of 20,000 ZMWs over 45 barcodes with their own barcode
#               file (at most 1,035 pair files): the same records and bytes, 4.7x the files.
#               All ZMWs carry barcodes, so that none lands in a stray pair. The larger run also
#               scores each read against 2.2x the barcodes, a share of the 5x allowed; so that
#               the two costs can be told apart, the 45-barcode input is also run against the
#               100-barcode file (the same first 45 barcodes and the same scoring as the larger
#               run, for information). Target: within 5x the time of the 45-barcode run.
#   fastxmem    an uncompressed FASTA --split of 80,000 ZMWs over 200 barcodes (asymmetric,
#               about 19,700 pair files), with the default --output-handles and with 10, against
#               the same run into one FASTA file. Target: peak RSS within 2x, both splits.
#   comments    a BAM --split of 6,400 ZMWs over 96 barcodes (asymmetric, about 3,400 pair files)
#               whose input header holds 10,000 @CO lines (about 600 KB), against the same input
#               without them, with the default --output-handles and with 50. Target: peak RSS
#               within 2x at each setting.
# Prints per run the best wall time of a few runs and the peak RSS over them (whole process,
# /usr/bin/time), the files written and the count checks, then per target the ratio, PASS or MISS,
# and the load average (the machine may be shared: a high load makes the times noisy). A run is
# stopped past SCALE_TIMEOUT seconds, past SCALE_MAX_RSS_MB of resident memory or when the
# machine runs short of memory; its target then counts as missed, its figures those at the stop.
#
#   scripts/bench/scale.sh [work directory, default build/bench/scale]
#   PLEXO=/path/plexo PLEXO_FIXTURES=/path/plexo-fixtures ...  # the binaries (default: those of
#       build/release; build them with cmake -S . -B build/release -G Ninja
#       -DCMAKE_BUILD_TYPE=Release and --target plexo plexo-fixtures)
#   SCALE_WORKLOADS=readgroups,publish ...  # workloads to run (default all five)
#   SCALE_RUNS=3 ...              # runs per figure (default 3; the grown read-group runs: below)
#   SCALE_READGROUPS_RUNS=1 ...   # runs of the 4,656-group input (default 1: minutes and
#                                 # 12 GB or more each on older builds)
#   SCALE_THREADS=4 ...           # plexo -j (default 4)
#   SCALE_TIMEOUT=1800 ...        # seconds before a run is stopped (default 1800)
#   SCALE_MAX_RSS_MB=20480 ...    # resident MiB at which a run is stopped (default 20480)
#   SCALE_MIN_FREE_MB=1024 ...    # a run is stopped when the machine has less available (default
#                                 # 1024), rather than let the kernel kill another's process
# Smaller sizes for a quick check (the read-group header keeps its 4,656 groups at any size):
#   SCALE_READGROUPS_ZMWS=2000 (default 20000)   SCALE_PUBLISH_PAIRS="100 400" (default
#   "500 2000 8000", at most 8128)   SCALE_SPLITFILES_ZMWS=5000 (default 20000)
#   SCALE_FASTX_ZMWS=20000 (default 80000)   SCALE_COMMENTS_ZMWS=1600 (default 6400)
#   SCALE_COMMENTS_LINES=10000 (default 10000)
# Paths given in the environment or as the argument are taken from the calling directory.
set -euo pipefail

for tool in samtools /usr/bin/time timeout pgrep; do
  if ! command -v "$tool" > /dev/null; then
    echo "scale.sh needs $tool; not run." >&2
    exit 1
  fi
done

repo=$(cd "$(dirname "$0")/../.." && pwd)
plexo=$(realpath -m "${PLEXO:-$repo/build/release/tools/plexo/plexo}")
fixtures=$(realpath -m "${PLEXO_FIXTURES:-$repo/build/release/tools/plexo/fixtures/plexo-fixtures}")
workDir=$(realpath -m "${1:-$repo/build/bench/scale}")
for binary in "$plexo" "$fixtures"; do
  if [ ! -x "$binary" ]; then
    echo "scale.sh: $binary is not an executable (see the header for how to build it)" >&2
    exit 1
  fi
done

workloads=${SCALE_WORKLOADS:-readgroups,publish,splitfiles,fastxmem,comments}
workloads=${workloads//,/ }
runs=${SCALE_RUNS:-3}
readGroupRuns=${SCALE_READGROUPS_RUNS:-1}
threads=${SCALE_THREADS:-4}
timeoutSeconds=${SCALE_TIMEOUT:-1800}
maxRssKb=$((${SCALE_MAX_RSS_MB:-20480} * 1024))
minFreeKb=$((${SCALE_MIN_FREE_MB:-1024} * 1024))
readGroupZmws=${SCALE_READGROUPS_ZMWS:-20000}
publishPairs=${SCALE_PUBLISH_PAIRS:-500 2000 8000}
splitZmws=${SCALE_SPLITFILES_ZMWS:-20000}
fastxZmws=${SCALE_FASTX_ZMWS:-80000}
commentZmws=${SCALE_COMMENTS_ZMWS:-6400}
commentLines=${SCALE_COMMENTS_LINES:-10000}
for workload in $workloads; do
  case $workload in
    readgroups | publish | splitfiles | fastxmem | comments) ;;
    *)
      echo "scale.sh: unknown workload '$workload'" \
        "(known: readgroups publish splitfiles fastxmem comments)" >&2
      exit 1
      ;;
  esac
done

mkdir -p "$workDir"
cd "$workDir"
echo "plexo: $plexo ($("$plexo" --version 2>&1 | head -n 1))"
echo "fixtures: $fixtures; work directory: $workDir; plexo -j $threads"

# Set by measure: the best wall time (s) of the runs, the peak RSS (KiB) over them, and "ok", or
# why a run was stopped: "timeout", "rss" (past SCALE_MAX_RSS_MB) or "memory" (the machine's
# available memory fell under SCALE_MIN_FREE_MB); the figures are then those at the stop.
wall="" rss=0 status=ok
# measure [--runs N] [--fresh DIR] command...: runs the command N times (default 'runs'); with
# --fresh, DIR is emptied before each run, outside the timing. A run that fails otherwise ends
# the script.
measure() {
  local n=$runs fresh="" pid rc kb p r state t m start
  while :; do
    case $1 in
      --runs) n=$2 && shift 2 ;;
      --fresh) fresh=$2 && shift 2 ;;
      *) break ;;
    esac
  done
  wall="" rss=0 status=ok
  for _ in $(seq "$n"); do
    if [ -n "$fresh" ]; then
      rm -rf "$fresh"
      mkdir -p "$fresh"
    fi
    # timeout puts itself and the run in a process group of their own: the guard below sums the
    # group's resident memory and stops the whole group.
    start=$(date +%s.%N)
    timeout --kill-after=10 "$timeoutSeconds" /usr/bin/time -f '%e %M' -o time.txt "$@" \
      > stdout.txt 2> stderr.txt &
    pid=$!
    while state=$(awk '/^State:/ { print $2 }' "/proc/$pid/status" 2> /dev/null) &&
      [ -n "$state" ] && [ "$state" != Z ]; do
      kb=0
      for p in $(pgrep -g "$pid" || true); do
        r=$(awk '/^VmRSS:/ { print $2 }' "/proc/$p/status" 2> /dev/null || true)
        kb=$((kb + ${r:-0}))
      done
      if ((kb > maxRssKb)); then
        status=rss
      elif (($(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) < minFreeKb)); then
        status=memory
      fi
      if [ "$status" != ok ]; then
        kill -KILL -- "-$pid" 2> /dev/null || true
        rss=$kb
        wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
        break
      fi
      sleep 0.5
    done
    rc=0
    { wait "$pid" || rc=$?; } 2> /dev/null
    if [ "$status" != ok ]; then
      return
    fi
    if ((rc == 124 || rc == 137)); then
      status=timeout wall=$timeoutSeconds
      return
    fi
    if ((rc != 0)); then
      echo "failed (exit $rc): $*" >&2
      tail -n 20 stderr.txt >&2
      exit 1
    fi
    read -r t m < <(tail -n 1 time.txt)
    if [ -z "$wall" ] || awk -v a="$t" -v b="$wall" 'BEGIN { exit !(a < b) }'; then wall=$t; fi
    if ((m > rss)); then rss=$m; fi
  done
}

# Writes the fixture at prefix $1 (generator options after it) unless it exists.
fixture() {
  local prefix=$1
  shift
  if [ ! -f "$prefix.bam" ]; then
    "$fixtures" --prefix "$prefix" "$@" --threads "$threads"
  fi
}

# The BAM $2 with the header $1 (SAM text), no @PG line added.
reheader() {
  samtools reheader --no-PG "$1" "$2"
}

# Pair files in directory $1 named out.*$2 (e.g. ".bam").
pairFiles() {
  find "$1" -maxdepth 1 -name "out.*--*$2" | wc -l
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'
}

row() {
  local what=$1 files=${2:--}
  local note=""
  [ "$status" = ok ] || note="  (stopped: $status)"
  printf '  %-48s %9.2f %10.1f %7s%s\n' "$what" "$wall" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
    "$files" "$note"
}

verdicts=()
# verdict WHAT RATIO LIMIT [ok...]: PASS when RATIO <= LIMIT and every run measured ran to its
# end (the statuses after the limit are those of the runs compared).
verdict() {
  local what=$1 value=$2 limit=$3 result=PASS s
  shift 3
  for s in "$@"; do [ "$s" = ok ] || result=MISS; done
  if ! awk -v a="$value" -v b="$limit" 'BEGIN { exit !(a <= b) }'; then result=MISS; fi
  local line
  line=$(printf '%-12s %-50s %7s (<= %s) %s' "$workload" "$what" "$value" "$limit" "$result")
  echo "  => $line"
  verdicts+=("$line")
}

header() {
  echo
  echo "== $workload: $1 (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '  %-48s %9s %10s %7s\n' run "wall s" "peak MiB" files
}

warn() {
  echo "  warning: $*" >&2
}

readgroups() {
  local src="rg-src-z$readGroupZmws" many="rg-many-z$readGroupZmws" one="rg-one-z$readGroupZmws"
  fixture "$src" --zmws "$readGroupZmws" --barcodes 96 --asymmetric --unbarcoded 2
  if [ ! -f "$many.bam" ]; then
    # plexo's own output names a read group for every pair of the 96 barcodes; it is copied
    # without its index, as the one-group input has none.
    rm -rf rg-first
    mkdir -p rg-first
    "$plexo" -j "$threads" "$src.bam" "$src.barcodes.fasta" rg-first/out.bam > /dev/null
    cp rg-first/out.bam "$many.tmp.bam"
    mv "$many.tmp.bam" "$many.bam"
    rm -rf rg-first
  fi
  if [ ! -f "$one.bam" ]; then
    local id
    id=$(samtools view -H "$src.bam" | awk -F'\t' '$1 == "@RG" { sub(/^ID:/, "", $2); print $2 }')
    { samtools view -H --no-PG "$many.bam" | grep -v '^@RG' &&
      samtools view -H --no-PG "$src.bam" | grep '^@RG'; } > "$one.sam"
    reheader "$one.sam" "$many.bam" |
      samtools addreplacerg --no-PG -m overwrite_all -R "$id" -O bam -o "$one.tmp.bam" -
    mv "$one.tmp.bam" "$one.bam"
  fi
  local groups records oneGroups oneRecords
  groups=$(samtools view -H "$many.bam" | grep -c '^@RG')
  records=$(samtools view -c "$many.bam")
  oneGroups=$(samtools view -H "$one.bam" | grep -c '^@RG')
  oneRecords=$(samtools view -c "$one.bam")
  header "$groups read groups of one movie, $records records, against $oneGroups group"
  [ "$groups" = 4656 ] || warn "the input holds $groups read groups, not 4656"
  if [ "$oneRecords" != "$records" ] || [ "$oneGroups" != 1 ]; then
    warn "the one-group input holds $oneGroups groups and $oneRecords records"
  fi

  local oneWall oneRss manyWall manyRss manyStatus outOne outMany
  measure --fresh rg-out "$plexo" -j "$threads" "$one.bam" "$src.barcodes.fasta" rg-out/one.bam
  oneWall=$wall oneRss=$rss
  outOne=$(samtools view -c rg-out/one.bam)
  row "unsplit, 1 read group ($outOne records out)" 1
  measure --runs "$readGroupRuns" --fresh rg-out "$plexo" -j "$threads" "$many.bam" \
    "$src.barcodes.fasta" rg-out/many.bam
  manyWall=$wall manyRss=$rss manyStatus=$status
  outMany=-
  [ "$status" = ok ] && outMany=$(samtools view -c rg-out/many.bam)
  row "unsplit, $groups read groups ($outMany records out)" 1
  [ "$manyStatus" != ok ] || [ "$outMany" = "$outOne" ] ||
    warn "unsplit outputs hold $outMany and $outOne records"
  verdict "unsplit time, $groups groups / 1" "$(ratio "$manyWall" "$oneWall")" 2 "$manyStatus"
  verdict "unsplit peak RSS, $groups groups / 1" "$(ratio "$manyRss" "$oneRss")" 2 "$manyStatus"
  rm -rf rg-out

  measure --fresh rg-split "$plexo" -j "$threads" --split "$one.bam" "$src.barcodes.fasta" \
    rg-split/out.bam
  oneWall=$wall oneRss=$rss
  outOne=$(pairFiles rg-split .bam)
  row "--split, 1 read group" "$outOne"
  measure --runs "$readGroupRuns" --fresh rg-split "$plexo" -j "$threads" --split "$many.bam" \
    "$src.barcodes.fasta" rg-split/out.bam
  manyWall=$wall manyRss=$rss manyStatus=$status
  outMany=$(pairFiles rg-split .bam)
  row "--split, $groups read groups" "$outMany"
  [ "$manyStatus" != ok ] || [ "$outMany" = "$outOne" ] ||
    warn "--split wrote $outMany and $outOne pair files"
  verdict "--split time, $groups groups / 1" "$(ratio "$manyWall" "$oneWall")" 2 "$manyStatus"
  verdict "--split peak RSS, $groups groups / 1" "$(ratio "$manyRss" "$oneRss")" 2 "$manyStatus"
  rm -rf rg-split
}

publish() {
  local zmws=200 barcodes=128 prefix n
  prefix="pub-z$zmws-b$barcodes"
  fixture "$prefix" --zmws "$zmws" --barcodes "$barcodes" --asymmetric
  header "$zmws ZMWs, $barcodes barcodes, sheets of ${publishPairs// /, } pairs"
  measure --fresh pub-out "$plexo" -j "$threads" --different "$prefix.bam" \
    "$prefix.barcodes.fasta" pub-out/out.bam
  local baseWall=$wall
  row "unsplit, no sheet" 1
  local first="" last="" firstN lastN cost statuses=()
  for n in $publishPairs; do
    # Pairs of barcodes d apart for d = 1, 2, ...: the first 127 name every barcode.
    awk -v n="$n" -v count="$barcodes" 'BEGIN {
      print "Barcode,Bio Sample"
      for (d = 1; d < count && written < n; d++)
        for (i = 0; i + d < count && written < n; i++) {
          printf "bc%d--bc%d,Sample_%d_%d\n", 1001 + i, 1001 + i + d, i, i + d
          written++
        }
    }' > "pub-sheet-$n.csv"
    measure --fresh pub-out "$plexo" -j "$threads" --split --different --biosample-csv \
      "pub-sheet-$n.csv" --output-missing-pairs "$prefix.bam" "$prefix.barcodes.fasta" \
      pub-out/out.bam
    local files
    files=$(pairFiles pub-out .bam)
    [ "$files" = "$n" ] || warn "a sheet of $n pairs gave $files pair BAMs"
    cost=$(awk -v w="$wall" -v b="$baseWall" -v f="$files" \
      'BEGIN { printf "%.3f", (f > 0 ? 1000 * (w - b) / f : 0) }')
    row "sheet of $n pairs: $cost ms per pair file set" "$files"
    statuses+=("$status")
    if [ -z "$first" ]; then first=$cost firstN=$n; fi
    last=$cost lastN=$n
  done
  # Below the reference, the smallest sheet's cost is lost in the noise: no ratio.
  if awk -v c="$first" 'BEGIN { exit !(c <= 0) }'; then
    warn "the cost at $firstN pairs is not above the unsplit run's time; no ratio"
    statuses+=(noise)
  fi
  verdict "cost per pair file set, $lastN / $firstN pairs" "$(ratio "$last" "$first")" 1.5 \
    "${statuses[@]}"
  rm -rf pub-out
}

splitfiles() {
  local many="split-z$splitZmws-b100" few="split-z$splitZmws-b45"
  fixture "$many" --zmws "$splitZmws" --barcodes 100 --asymmetric --unbarcoded 0
  # The same seed gives the same first 45 barcodes.
  fixture "$few" --zmws "$splitZmws" --barcodes 45 --asymmetric --unbarcoded 0
  header "$splitZmws ZMWs, pairs of 100 barcodes against pairs of 45 of them"
  measure --fresh split-out "$plexo" -j "$threads" --split "$few.bam" "$few.barcodes.fasta" \
    split-out/out.bam
  local fewWall=$wall fewStatus=$status fewFiles sameWall sameFiles
  fewFiles=$(pairFiles split-out .bam)
  row "--split, 45 barcodes" "$fewFiles"
  measure --fresh split-out "$plexo" -j "$threads" --split "$few.bam" "$many.barcodes.fasta" \
    split-out/out.bam
  sameWall=$wall sameFiles=$(pairFiles split-out .bam)
  row "--split, 45 barcodes scored against 100" "$sameFiles"
  measure --fresh split-out "$plexo" -j "$threads" --split "$many.bam" "$many.barcodes.fasta" \
    split-out/out.bam
  local manyFiles
  manyFiles=$(pairFiles split-out .bam)
  row "--split, 100 barcodes" "$manyFiles"
  echo "  files $manyFiles / $fewFiles = $(ratio "$manyFiles" "$fewFiles");" \
    "time against the same scoring, $manyFiles / $sameFiles files: $(ratio "$wall" "$sameWall")"
  verdict "time, $manyFiles / $fewFiles pair files" "$(ratio "$wall" "$fewWall")" 5 "$status" \
    "$fewStatus"
  rm -rf split-out
}

fastxmem() {
  local prefix="fastx-z$fastxZmws-b200"
  fixture "$prefix" --zmws "$fastxZmws" --barcodes 200 --asymmetric
  header "$fastxZmws ZMWs, 200 barcodes, uncompressed FASTA"
  measure --fresh fastx-out "$plexo" -j "$threads" "$prefix.bam" "$prefix.barcodes.fasta" \
    fastx-out/out.fasta
  local oneRss=$rss records split
  records=$(grep -c '^>' fastx-out/out.fasta)
  row "unsplit" "1"
  echo "  unsplit: $records records"
  for handles in default 10; do
    local option=()
    [ "$handles" = default ] || option=(--output-handles "$handles")
    measure --fresh fastx-out "$plexo" -j "$threads" --split "${option[@]}" "$prefix.bam" \
      "$prefix.barcodes.fasta" fastx-out/out.fasta
    row "--split, --output-handles $handles" "$(pairFiles fastx-out .fasta)"
    if [ "$status" = ok ]; then
      split=$(find fastx-out -maxdepth 1 -name 'out.*--*.fasta' -exec cat {} + | grep -c '^>')
      [ "$split" = "$records" ] || warn "the pair files hold $split records, the unsplit $records"
    fi
    verdict "peak RSS, --split (handles $handles) / unsplit" "$(ratio "$rss" "$oneRss")" 2 \
      "$status"
  done
  rm -rf fastx-out
}

comments() {
  local src="co-src-z$commentZmws-b96" plain="co-plain-z$commentZmws" notes
  notes="co-notes-z$commentZmws-l$commentLines"
  fixture "$src" --zmws "$commentZmws" --barcodes 96 --asymmetric
  # Both inputs pass through samtools, so that they differ in the @CO lines alone.
  if [ ! -f "$plain.bam" ]; then
    samtools view -H --no-PG "$src.bam" > "$plain.sam"
    reheader "$plain.sam" "$src.bam" > "$plain.tmp.bam"
    mv "$plain.tmp.bam" "$plain.bam"
  fi
  if [ ! -f "$notes.bam" ]; then
    { samtools view -H --no-PG "$src.bam" &&
      awk -v n="$commentLines" 'BEGIN {
        for (i = 1; i <= n; i++) printf "@CO\tnote %06d kept with the run, a comment of sixty bytes\n", i
      }'; } > "$notes.sam"
    reheader "$notes.sam" "$src.bam" > "$notes.tmp.bam"
    mv "$notes.tmp.bam" "$notes.bam"
  fi
  header "$commentZmws ZMWs, 96 barcodes, $commentLines @CO lines ($(samtools view -H "$notes.bam" |
    grep '^@CO' | wc -c) bytes) against none"
  for handles in default 50; do
    local option=() plainRss plainFiles notesFiles sample
    [ "$handles" = default ] || option=(--output-handles "$handles")
    measure --fresh co-out "$plexo" -j "$threads" --split "${option[@]}" "$plain.bam" \
      "$src.barcodes.fasta" co-out/out.bam
    plainRss=$rss plainFiles=$(pairFiles co-out .bam)
    row "--split, handles $handles, no @CO" "$plainFiles"
    measure --fresh co-out "$plexo" -j "$threads" --split "${option[@]}" "$notes.bam" \
      "$src.barcodes.fasta" co-out/out.bam
    notesFiles=$(pairFiles co-out .bam)
    row "--split, handles $handles, $commentLines @CO" "$notesFiles"
    if [ "$status" = ok ]; then
      [ "$notesFiles" = "$plainFiles" ] ||
        warn "$notesFiles pair files with the @CO lines, $plainFiles without"
      sample=$(find co-out -maxdepth 1 -name 'out.*--*.bam' -print -quit)
      [ "$(samtools view -H "$sample" | grep -c '^@CO')" = "$commentLines" ] ||
        warn "$sample does not carry the $commentLines @CO lines"
    fi
    verdict "peak RSS, $commentLines @CO / none (handles $handles)" \
      "$(ratio "$rss" "$plainRss")" 2 "$status"
  done
  rm -rf co-out
}

for workload in $workloads; do
  "$workload"
done

echo
echo "targets (load average at the end $(cut -d' ' -f1-3 /proc/loadavg)):"
printf '  %s\n' "${verdicts[@]}"
