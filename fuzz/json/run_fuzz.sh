#!/bin/sh
# Builds the JSON fuzzer with clang straight from the sources and runs it for a few seconds.
# Usage: run_fuzz.sh <work dir> [seconds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$1
secs=${2:-10}
mkdir -p "$work/corpus"
cp "$here"/corpus/* "$work/corpus/"
"${FUZZ_CXX:-clang++}" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" $(pkg-config --cflags icu-uc) \
  "$here/fuzz_parse.cpp" "$root"/src/core/json/reader.cpp "$root"/src/core/json/writer.cpp \
  "$root"/src/core/json/utf8.cpp "$root"/src/core/text/utf8.cpp \
  $(pkg-config --libs icu-uc) -o "$work/fuzz_json"
exec "$work/fuzz_json" -max_total_time="$secs" -max_len=4096 -print_final_stats=1 "$work/corpus"
