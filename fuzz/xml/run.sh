#!/bin/sh
# Runs the XML fuzzer (the fuzz_xml target) for a bounded time from the seed corpus.
#   fuzz/xml/run.sh <fuzz_xml program> <work dir> [seconds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?fuzz_xml program}
work=${2:?work dir}
secs=${3:-10}
mkdir -p "$work/corpus" "$work/artifacts"
exec "$bin" -max_total_time="$secs" -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=256 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" "$here/corpus"
