#!/bin/sh
# Runs the path-map test binary with a folder on a FUSE mount whose daemon the test stops, as a
# network share stops answering when its server goes away: every stat of the folder then waits
# for as long as the daemon stays stopped. The mount lives in a private mount namespace; the
# daemon is let go and the mount removed at the end, whatever the test did.
#   on_stopped_share.sh <test binary> [gtest arguments...]
# Exits 77 (CTest's "skipped") with a message where the machine cannot make such a mount.
set -u
binary="$1"
shift
me=on_stopped_share
. "$(dirname "$0")/../../support/fuse_mount_checks.sh"
scratch=$(mktemp -d /tmp/mq-stopped-share.XXXXXX) || exit 1
trap 'rm -rf "$scratch"' EXIT
unshare -m sh -c '
  set -u
  scratch=$1 binary=$2
  shift 2
  mount --make-rprivate / || exit 1
  mkdir -p "$scratch/backing/Films" "$scratch/share" || exit 1
  # In the foreground so that its process is known; with nothing cached, so every stat reaches it.
  bindfs -f -o attr_timeout=0,entry_timeout=0,negative_timeout=0 "$scratch/backing" "$scratch/share" &
  daemon=$!
  trap "kill -CONT $daemon 2>/dev/null; umount \"$scratch/share\" 2>/dev/null; wait $daemon" EXIT
  # The mount must come (within the bound of a prompt step) or the daemon must have given up.
  tries=0
  until mountpoint -q "$scratch/share"; do
    kill -0 "$daemon" 2>/dev/null || { echo "on_stopped_share: skipped: bindfs cannot mount here" >&2; exit 77; }
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || { echo "on_stopped_share: the mount did not come" >&2; exit 1; }
    sleep 0.1
  done
  MQ_STOPPED_SHARE="$scratch/share/Films" MQ_STOPPED_SHARE_PID=$daemon "$binary" "$@"
' sh "$scratch" "$binary" "$@"
