#!/usr/bin/env bash
# Installs the dependencies, builds plexo in Release mode and demultiplexes the small example
# data set the repository ships (examples/demux/) into build/example/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"

plexo=build/release/tools/plexo/plexo
out=build/example
rm -rf "$out"
mkdir -p "$out"

"$plexo" --version
echo
echo "Demultiplexing examples/demux/movie.bam with examples/demux/movie.barcodes.fasta:"
"$plexo" --log-level INFO examples/demux/movie.bam examples/demux/movie.barcodes.fasta \
    "$out/movie.demux.bam"
echo
echo "Written:"
ls -l "$out"
echo
echo "Records per barcode pair (bc tag) in $out/movie.demux.bam:"
samtools view "$out/movie.demux.bam" | grep -o 'bc:B:S,[0-9]*,[0-9]*' | sort | uniq -c
echo
echo "The same from the ConsensusReadSet, whose filter keeps the ZMWs below hole number 300:"
"$plexo" examples/demux/movie.consensusreadset.xml examples/demux/movie.barcodes.fasta \
    "$out/from-dataset.demux.bam"
echo "$(samtools view -c "$out/from-dataset.demux.bam") barcoded records"
