#!/usr/bin/env bash
# Installs the dependencies, builds plexo in Release mode and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"

if [ -x build/release/tools/plexo/plexo ]; then
  build/release/tools/plexo/plexo --version
  build/release/tools/plexo/plexo --help
else
  echo "plexo is not built yet; the libraries built successfully."
fi
