#!/usr/bin/env bash
# Installs everything, builds, and runs every test suite (C++, page, end to end) through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build Debug
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
