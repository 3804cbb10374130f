#!/usr/bin/env bash
# Installs everything, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build-release Release
if [ -x build-release/marquill ]; then
  exec build-release/marquill
fi
echo "run: the desktop window is not built yet; the backend libraries and tests were built." >&2
