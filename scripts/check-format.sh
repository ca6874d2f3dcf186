#!/usr/bin/env bash
# Checks that every C++ source and header of the repository is formatted as .clang-format says;
# lists the files that are not and exits 1. With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--fix" ]; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 -P "$(nproc)" -n 16 clang-format -i
  exit 0
fi
unformatted=$(git ls-files -z '*.cpp' '*.h' |
  xargs -0 -P "$(nproc)" -n 16 clang-format --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "Not formatted as .clang-format says (scripts/check-format.sh --fix formats them):" >&2
  printf '  %s\n' $unformatted >&2
  exit 1
fi
