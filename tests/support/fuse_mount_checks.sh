# Sourced by the scripts that run a test binary with folders on a FUSE mount in a mount namespace
# of their own: exits 77 (CTest's "skipped") with the reason where this machine cannot make one.
# The sourcing script sets `me`, the name its messages begin with.
skip() {
  echo "$me: skipped: $*" >&2
  exit 77
}
[ -e /dev/fuse ] || skip "/dev/fuse is missing"
command -v bindfs >/dev/null || skip "bindfs is not installed (Debian packages bindfs and fuse3)"
command -v unshare >/dev/null || skip "unshare is not installed"
[ "$(id -u)" = 0 ] || skip "a FUSE mount in a mount namespace of its own needs root here"
unshare -m true 2>/dev/null || skip "no mount namespace can be made here"
