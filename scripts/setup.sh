#!/usr/bin/env bash
# Installs everything the build, the application and the tests need, then configures and builds.
# Idempotent and non-interactive; run as root on Debian 12.
#   scripts/setup.sh [build-dir] [build-type]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
BUILD_TYPE=${2:-Debug}

export DEBIAN_FRONTEND=noninteractive
mapfile -t PKGS < <(grep -v '^\s*#' scripts/packages.txt | sed '/^\s*$/d')
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's build tools need Node 20 or newer. Debian 12's own nodejs is 18, so where no Node 20
# is there, Debian's npm fetches Node 20 from the npm registry into /usr/local.
node_major() { node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0; }
if ! command -v node >/dev/null || [ "$(node_major)" -lt 20 ]; then
  command -v npm >/dev/null || apt-get install -y -qq nodejs npm >/dev/null
  npm install -g --no-audit --no-fund --loglevel=error node@20
  hash -r
  [ "$(node_major)" -ge 20 ] || { echo "setup: Node 20 or newer is needed" >&2; exit 1; }
fi

if [ -f ui/package-lock.json ]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
