#!/usr/bin/env bash
# Checks that the CMake target graph has no cycle: writes it with `cmake --graphviz` and sorts it
# with tsort, which names the targets of any cycle it finds. Exit status 1 on a cycle.
#   scripts/target_cycles.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
out="$BUILD_DIR/target-graph"
mkdir -p "$out"
cmake -S . -B "$BUILD_DIR" --graphviz="$out/targets.dot" >/dev/null
# Node lines name targets ("node3" [ label = "mq_fs" ... ]); edge lines join node ids.
awk '
  /^ *"node[0-9]+" \[ label = / { id = $1; gsub(/"/, "", id); name = $0;
    sub(/.*label = "/, "", name); sub(/".*/, "", name); label[id] = name; next }
  /^ *"node[0-9]+" -> "node[0-9]+"/ { a = $1; b = $3; gsub(/"/, "", a); gsub(/"/, "", b);
    edge[++n] = a " " b }
  END { for (i = 1; i <= n; i++) { split(edge[i], e, " "); print label[e[1]], label[e[2]] } }
' "$out/targets.dot" | sort -u >"$out/edges.txt"
if ! tsort "$out/edges.txt" >/dev/null 2>"$out/tsort.txt"; then
  echo "target graph has a cycle:" >&2
  cat "$out/tsort.txt" >&2
  exit 1
fi
echo "target graph: $(wc -l <"$out/edges.txt") edges, no cycle ($out/targets.dot)"
