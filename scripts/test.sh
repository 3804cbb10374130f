#!/usr/bin/env bash
# Installs everything, builds, and runs every test suite (C++, page, end to end) through CTest.
# The C++ suites run a second time from a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# so a memory fault that happens to go unnoticed in the plain build still fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build Debug

# Every C++ source keeps the checked-in style (.clang-format).
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format-14 --dry-run --Werror
# The page's sources keep theirs too: the type check (no unused names), ESLint (the hooks rules,
# nothing below the stores importing them), no import cycle, and Prettier.
(cd ui && npm run --silent lint)
# Neither the CMake targets nor the page's modules may depend on each other in a circle.
scripts/target_cycles.sh build

# The fuzzers carry their own sanitizers and run in the plain build only.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMARQUILL_SANITIZE=ON \
  -DMARQUILL_BUILD_BENCH=OFF -DMARQUILL_BUILD_FUZZ=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"
# strict_memcmp=0: a memcmp that stops at the first difference is checked only that far. Checking
# both whole ranges turns a search for a long needle (the tests with texts of megabytes) quadratic.
(cd build-asan && ASAN_OPTIONS=strict_memcmp=0 ctest --output-on-failure -j"$(nproc)" --timeout 300 \
  -E '^(e2e_|ui_vitest$)')

cd build
ctest --output-on-failure -j"$(nproc)" --timeout 300
