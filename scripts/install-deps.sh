#!/usr/bin/env bash
# Installs the Debian packages plexo needs to build and test. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libhts-dev zlib1g-dev libpugixml-dev nlohmann-json3-dev
  libboost-dev libboost-regex-dev libmimalloc-dev
  libgtest-dev libgmock-dev libbenchmark-dev ccache
  samtools tabix libxml2-utils jq clang-format
  clang libfuzzer-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
