#!/bin/sh
# Builds the XML fuzzer with clang++ and runs it for a bounded time from the seed corpus.
#   fuzz/xml/run.sh <work dir> [seconds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:?work dir}
secs=${2:-10}
mkdir -p "$work/corpus" "$work/artifacts"
defs=""
srcs="$root/src/plex/xml/reader.cpp $root/src/core/text/utf8.cpp"
# The converters join in once the JSON core's headers are complete.
if [ -f "$root/src/core/json/detail/record.hpp" ]; then
  defs="-DMQ_FUZZ_CONVERTERS"
  srcs="$srcs $root/src/plex/api/convert.cpp"
fi
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  $defs -I"$root/src" "$here/fuzz_xml.cpp" $srcs -o "$work/fuzz_xml"
exec "$work/fuzz_xml" -max_total_time="$secs" -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=256 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" "$here/corpus"
