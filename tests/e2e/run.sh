#!/bin/sh
# Runs end-to-end files inside a network namespace of their own (loopback only) and a private
# D-Bus session, so nothing the application or the tests do can reach another machine. Loopback
# carries multicast too, so the page's own server discovery finds a responder on 127.0.0.1.
# Services the session bus starts on demand (the keyring Home asks for its token at start, the
# accessibility bus) get a throwaway home, so no run touches the files of whoever runs the suite.
# Each file starts its own display.
#   run.sh <marquill binary> <x11tool binary> <artefact folder> <fake media server binary> [file...]
# Files are names in this folder (home.test.mjs) or paths; without any, every *.test.mjs here.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export MARQUILL_BIN="$1" MQ_X11TOOL="$2" MQ_ARTIFACTS="$3" MQ_FAKE_PLEX="$4"
shift 4
for tool in Xvfb WebKitWebDriver dbus-run-session unshare import node xsettingsd gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is not installed" >&2; exit 1; }
done
if [ $# -eq 0 ]; then
  set -- "$here"/*.test.mjs
fi
for f do
  shift
  case $f in
    */*) ;;
    *) f="$here/$f" ;;
  esac
  [ -f "$f" ] || { echo "e2e: no such test file: $f" >&2; exit 1; }
  set -- "$@" "$f"
done
# One test may take what the entry has (its CTest time-out, MQ_TEST_TIMEOUT_S), less a minute
# for the display, the fakes and the report.
test_ms=$(( (${MQ_TEST_TIMEOUT_S:-300} - 60) * 1000 ))
bus_home=$(mktemp -d /tmp/mq-e2e-bus.XXXXXX)
trap 'rm -rf "$bus_home"' EXIT
mkdir -m 700 "$bus_home/run"
unshare -n sh -c '
  ip link set lo up
  ip link set lo multicast on
  ip route add 239.0.0.0/8 dev lo
  export HOME="$1" XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data" XDG_CACHE_HOME="$1/cache" \
    XDG_RUNTIME_DIR="$1/run"
  test_ms=$2
  shift 2
  exec dbus-run-session -- node --test --test-concurrency=1 --test-timeout="$test_ms" "$@"
' sh "$bus_home" "$test_ms" "$@"
