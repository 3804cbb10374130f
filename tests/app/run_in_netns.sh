#!/bin/sh
# Runs a test program (and its test listing) inside a network namespace of its own with only
# loopback up: discovery and the subnet scan send to whatever they are given.
#   run_in_netns.sh <program> [args...]
exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
