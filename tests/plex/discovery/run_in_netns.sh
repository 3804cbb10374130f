#!/bin/sh
# Runs the discovery cases that need more than plain loopback TCP inside network namespaces made
# here, one per set-up, so nothing they send (SSDP multicast, LAN addresses, name lookups) can
# leave this machine:
#   Lan               a veth pair with 192.168.1.37/24 and the multicast route on it
#   Loopback          loopback with a multicast route; its own /etc/hosts and a resolver address
#                     (127.0.0.53) on which the test itself plays a name server that never answers
#   NoMulticastRoute  loopback only: the search cannot be sent
#   ThreadLimit       an unprivileged user under a process limit, so threads fail to start
# usage: run_in_netns.sh <discovery_netns_tests binary> [gtest args...]
set -eu
bin=$1
shift
tmp=$(mktemp -d /tmp/mq-discovery.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
# The thread-limit runs drop to another user, who may not be able to enter the folders the build
# lies in (a clone in root's home is 0700). That user runs a copy from here instead.
chmod 755 "$tmp"
install -m 755 "$bin" "$tmp/discovery_netns_tests"
printf '127.0.0.1 localhost\n127.0.0.7 plexbox.test\n' > "$tmp/hosts"
# The resolver's own time-outs at their longest (minutes in all), so that a lookup the code does
# not cut short stands out from one that a loaded machine merely makes late.
printf 'nameserver 127.0.0.53\noptions timeout:30 attempts:5\n' > "$tmp/resolv.conf"

rc=0
unshare -n sh -c '
  ip link set lo up
  ip link add mq0 type veth peer name mq1
  ip addr add 192.168.1.37/24 dev mq0
  ip link set mq0 up
  ip link set mq1 up
  ip route add 239.0.0.0/8 dev mq0
  bin=$1; shift
  exec "$bin" --gtest_filter="Lan.*" "$@"' sh "$bin" "$@" || rc=1

# The mount namespace keeps the two bind mounts to this process tree.
unshare -n -m sh -c '
  mount --bind "$1/hosts" /etc/hosts
  mount --bind "$1/resolv.conf" /etc/resolv.conf
  ip link set lo up
  ip link set lo multicast on
  ip route add 239.0.0.0/8 dev lo
  bin=$2; shift 2
  exec "$bin" --gtest_filter="Loopback.*" "$@"' sh "$tmp" "$bin" "$@" || rc=1

unshare -n sh -c '
  ip link set lo up
  bin=$1; shift
  exec "$bin" --gtest_filter="NoMulticastRoute.*" "$@"' sh "$bin" "$@" || rc=1

# No thread at all, then a few. The leak checker of a sanitizer build needs a thread of its own
# at exit, which the limit denies, so it is off for these two runs.
for limit in 1 8; do
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" unshare -n sh -c '
    ip link set lo up
    limit=$1 bin=$2; shift 2
    cd "$(dirname "$bin")"
    exec setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc="$limit" \
      "$bin" --gtest_filter="ThreadLimit.*" "$@"' sh "$limit" "$tmp/discovery_netns_tests" "$@" || rc=1
done
exit $rc
