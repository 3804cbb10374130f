#!/bin/sh
# Runs the JSON fuzzer (the fuzz_json target) for a few seconds from a copy of the seed corpus.
# Usage: run_fuzz.sh <fuzz_json program> <work dir> [seconds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$1
work=$2
secs=${3:-10}
mkdir -p "$work/corpus"
cp "$here"/corpus/* "$work/corpus/"
exec "$bin" -max_total_time="$secs" -max_len=4096 -print_final_stats=1 "$work/corpus"
