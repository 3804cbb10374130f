#!/bin/sh
# Runs a test binary inside a private D-Bus session with its own gnome-keyring, so the tests can
# never reach the keyring of whoever runs them. Also starts a second private bus that has no
# Secret Service at all, for the "nothing answers" cases.
# usage: run_in_keyring_session.sh <binary> [args...]
set -eu

if [ "${MQ_KEYRING_INNER:-}" != 1 ]; then
  tmp=$(mktemp -d /tmp/mq-keyring.XXXXXX)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/bus"
  # No service directories: nothing on these buses is started by activation.
  cat > "$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$tmp/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  MQ_KEYRING_OUTER_BUS="${DBUS_SESSION_BUS_ADDRESS:-}"
  export MQ_KEYRING_OUTER_BUS
  MQ_KEYRING_INNER=1 MQ_KEYRING_TMP="$tmp" \
    dbus-run-session --config-file="$tmp/bus.conf" -- "$0" "$@"
  exit $?
fi

tmp="$MQ_KEYRING_TMP"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/data" XDG_CONFIG_HOME="$tmp/home/config" \
  XDG_CACHE_HOME="$tmp/home/cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

keyring_pid=""
empty_pid=""
cleanup() {
  [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null || true
  [ -n "$empty_pid" ] && kill "$empty_pid" 2>/dev/null || true
}
trap cleanup EXIT

# The login collection is created on first unlock with this (non-empty) password.
printf 'pw' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$tmp/keyring.out" 2>&1 &
keyring_pid=$!
# Up to a minute: a start takes moments, longer on a loaded machine; the entry has two.
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
  i=$((i + 1))
  if [ $i -gt 600 ]; then
    echo "gnome-keyring-daemon did not come up" >&2
    cat "$tmp/keyring.out" >&2
    exit 1
  fi
  sleep 0.1
done

empty_out=$(dbus-daemon --config-file="$tmp/bus.conf" --fork --print-address=1 --print-pid=1)
MQ_KEYRING_EMPTY_BUS=$(printf '%s\n' "$empty_out" | sed -n 1p)
empty_pid=$(printf '%s\n' "$empty_out" | sed -n 2p)

bin=$1
shift
rc=0
# The keyring cases, the locked keyring (last: it stays locked), then the failure cases on a bus without a Secret Service and on an address
# nobody listens on (each in its own process: the session connection is made once per process).
MQ_KEYRING_TEST_BUS="$DBUS_SESSION_BUS_ADDRESS" "$bin" --gtest_filter='TokenStore.*' "$@" || rc=1
MQ_KEYRING_TEST_BUS="$DBUS_SESSION_BUS_ADDRESS" "$bin" --gtest_filter='LockedKeyring.*' "$@" || rc=1
DBUS_SESSION_BUS_ADDRESS="$MQ_KEYRING_EMPTY_BUS" MQ_KEYRING_TEST_BUS="$MQ_KEYRING_EMPTY_BUS" \
  "$bin" --gtest_filter='NoSecretService.*' "$@" || rc=1
nobus="unix:path=$tmp/bus/nobody-listens"
DBUS_SESSION_BUS_ADDRESS="$nobus" MQ_KEYRING_TEST_BUS="$nobus" \
  "$bin" --gtest_filter='NoSecretService.*' "$@" || rc=1
exit $rc
