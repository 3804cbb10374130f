#!/bin/sh
# Runs the end-to-end suite inside a network namespace of its own (loopback only) and a private
# D-Bus session, so nothing the application or the tests do can reach another machine.
#   run.sh <marquill binary> <x11tool binary> <artefact folder>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export MARQUILL_BIN="$1" MQ_X11TOOL="$2" MQ_ARTIFACTS="$3"
for tool in Xvfb WebKitWebDriver dbus-run-session unshare import node; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is not installed" >&2; exit 1; }
done
exec unshare -n sh -c '
  ip link set lo up
  exec dbus-run-session -- node --test --test-concurrency=1 --test-timeout=240000 "$1"/*.test.mjs
' sh "$here"
