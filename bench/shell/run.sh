#!/bin/sh
# Runs a shell benchmark inside a network namespace of its own and a private D-Bus session.
#   bench/shell/run.sh <build-dir> [script]   (default shell_bench.mjs; build marquill,
#                                              mq_x11tool and the bench targets first)
#   bench/shell/run.sh <build-dir> start      start-up to first paint and memory only
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
script=${2:-shell_bench.mjs}
mode=
if [ "$script" = start ]; then
  script=shell_bench.mjs
  mode=start
fi
exec unshare -n sh -c '
  ip link set lo up
  exec dbus-run-session -- node "$1/$3" "$2" $4
' sh "$here" "$build" "$script" "$mode"
