#!/usr/bin/env bash
# Installs the dependencies, checks the formatting of the sources, builds every test and
# benchmark under AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests, then builds
# the concurrent suites under ThreadSanitizer and runs those, and last fuzzes every parser of
# outside input for a bounded time (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

jobs=$(nproc)

# The benchmark programs are built here too, so none can rot; they are not tests and ctest
# does not run them. The test and benchmark programs' own code is built without optimisation and
# without the null and alignment checks on every pointer it dereferences (a null one still stops
# the program under AddressSanitizer), which cuts its build time by two thirds; the libraries and
# the tool they test keep every check and -O1.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DPLEXO_TEST_COMPILE_OPTIONS="-O0;-fno-sanitize=alignment,null" \
  -DPLEXO_BUILD_TESTS=ON -DPLEXO_BUILD_BENCHMARKS=ON -DPLEXO_SANITIZE=ON -DPLEXO_WERROR=ON
cmake --build build/test -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/test --output-on-failure -j "$jobs"

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DPLEXO_TEST_COMPILE_OPTIONS=-O0 \
  -DPLEXO_TSAN=ON -DPLEXO_WERROR=ON
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs"

bash scripts/fuzz.sh
