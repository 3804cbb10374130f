#!/bin/sh
# Runs the subnet-scan benchmark inside a network namespace of its own (loopback only), where a
# listener on the wildcard address may silence a port on every loopback host.
#   bench/discovery/run.sh <build-dir> [benchmark args...]
set -eu
build=$(cd "$1" && pwd)
shift
exec unshare -n sh -c '
  ip link set lo up
  bin=$1; shift
  exec "$bin" "$@"
' sh "$build/bench/discovery/bench_discovery" "$@"
