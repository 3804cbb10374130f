#!/bin/sh
# Runs an engine test binary with its scratch folders (library and log folder) on a FUSE mount
# that behaves like many network shares: bindfs refuses the no-replace flag of renameat2, and with
# direct_io it refuses shared writable memory mappings, so the engine takes its fallback roads
# (link + unlink; an appended, synced journal). The mount lives in a private mount namespace and
# goes with this script.
#   on_fuse.sh <test binary> [gtest arguments...]
# Exits 77 (CTest's "skipped") with a message where the machine cannot make such a mount.
set -u
binary="$1"
shift
me=on_fuse
. "$(dirname "$0")/../../support/fuse_mount_checks.sh"
scratch=$(mktemp -d /tmp/mq-on-fuse.XXXXXX) || exit 1
trap 'rm -rf "$scratch"' EXIT
# Some tests drop to another account, which must reach their folders.
chmod 755 "$scratch"
unshare -m sh -c '
  set -u
  scratch=$1 binary=$2
  shift 2
  mount --make-rprivate / || exit 1
  mkdir "$scratch/backing" "$scratch/share" || exit 1
  bindfs -o direct_io "$scratch/backing" "$scratch/share" || { echo "on_fuse: skipped: bindfs cannot mount here" >&2; exit 77; }
  # Unmounting ends the bindfs process, which would otherwise outlive the namespace.
  trap "umount \"$scratch/share\"" EXIT
  # The mount must be the road the test is meant to take.
  probe=$(TMPDIR="$scratch/share" "$binary" --gtest_list_tests >/dev/null 2>&1; echo $?)
  [ "$probe" = 0 ] || { echo "on_fuse: $binary does not start" >&2; exit 1; }
  TMPDIR="$scratch/share" "$binary" "$@"
' sh "$scratch" "$binary" "$@"
