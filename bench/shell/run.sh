#!/bin/sh
# Runs the shell benchmarks inside a network namespace of their own and a private D-Bus session.
#   bench/shell/run.sh <build-dir>     (build marquill, mq_x11tool and the bench targets first)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
exec unshare -n sh -c '
  ip link set lo up
  exec dbus-run-session -- node "$1/shell_bench.mjs" "$2"
' sh "$here" "$build"
