#!/usr/bin/env bash
# Runs fuzz targets with libFuzzer: scripts/fuzz.sh TARGET|all SECONDS
#
# Builds the targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build folder (ZELVO_FUZZ_BUILD,
# default build/fuzz), then runs them in parallel, at most one per core
# (ZELVO_FUZZ_JOBS to change), each for SECONDS under `nice -n 15`, with
# inputs of at most 16 KiB (ZELVO_FUZZ_MAX_LEN to change). Every
# target starts from its seeds in fuzz/corpus/<target>/; what it finds goes
# under fuzz/findings/<target>/ (not committed): the inputs that reached new
# code in corpus/, crashes, time-outs (over 10 s) and memory blow-ups (over
# 2 GB) as crash-*, timeout-*, oom-* and leak-* files, and the log. Prints
# the executions of each target and exits non-zero when any target found
# something in this run.
set -euo pipefail

if (($# != 2)) || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 TARGET|all SECONDS" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVO_FUZZ_BUILD:-$root/build/fuzz}
jobs=${ZELVO_FUZZ_JOBS:-$(nproc)}
# Inputs grow up to this size; larger seeds (regression seeds of slow inputs)
# are still replayed whole by the tests.
max_len=${ZELVO_FUZZ_MAX_LEN:-16384}
seconds=$2

"$root/scripts/install-deps.sh" --fuzz

mapfile -t all_targets < <(cd "$root/fuzz/corpus" && ls -d -- */ | tr -d /)
if [[ "$1" == all ]]; then
  targets=("${all_targets[@]}")
elif [[ -d "$root/fuzz/corpus/$1" ]]; then
  targets=("$1")
else
  echo "unknown target $1; targets: ${all_targets[*]}" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DZELVO_FUZZ=ON -DZELVO_BUILD_TESTS=OFF \
  -DZELVO_BUILD_BENCH=OFF >/dev/null
nice -n 15 cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target: fuzz/findings/<target>/{corpus/,log.txt,crash-*,...}.
run_target() {
  local target=$1 out="$root/fuzz/findings/$1"
  mkdir -p "$out/corpus"
  nice -n 15 "$build/bin/fuzz_$target" "$out/corpus" "$root/fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 \
    -artifact_prefix="$out/" >"$out/log.txt" 2>&1
}
export -f run_target
started=$(mktemp)  # findings of earlier runs are older than this
trap 'rm -f "$started"' EXIT
export root build seconds max_len
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target {} || true'

failed=0
for target in "${targets[@]}"; do
  out="$root/fuzz/findings/$target"
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/log.txt" | tail -1 | awk '{print $2}' ||
    true)
  found=$(find "$out" -maxdepth 1 -type f -newer "$started" \( -name 'crash-*' -o -name 'timeout-*' \
    -o -name 'oom-*' -o -name 'leak-*' -o -name 'slow-unit-*' \) | wc -l)
  printf '%-16s %12s executions  %d findings\n' "$target" "${runs:-?}" "$found"
  if [[ -z "$runs" ]] || ((found > 0)); then failed=1; fi
done
exit "$failed"
