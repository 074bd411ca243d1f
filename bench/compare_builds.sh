#!/usr/bin/env bash
# Runs one benchmark program from two builds of the project, one after the
# other on this machine, and prints each benchmark's pages/s in both and
# their ratio (after / before).
#
#   bench/compare_builds.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [PROGRAM] [BENCHMARK_ARGS...]
#
# PROGRAM defaults to html_engine_bench; both builds must have built it.
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 BEFORE_BUILD_DIR AFTER_BUILD_DIR [PROGRAM] [BENCHMARK_ARGS...]" >&2
  exit 2
fi
before=$1 after=$2 program=${3:-html_engine_bench}
shift $(($# < 3 ? $# : 3))

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for side in before after; do
  dir=${!side}
  "$dir/bin/$program" --benchmark_out="$out/$side.json" --benchmark_out_format=json "$@" >&2
done

python3 - "$out/before.json" "$out/after.json" <<'PY'
import json, sys
def runs(path):
    return {b["name"]: b for b in json.load(open(path))["benchmarks"]}
before, after = runs(sys.argv[1]), runs(sys.argv[2])
print(f"{'benchmark':64} {'before':>10} {'after':>10} {'ratio':>7}")
for name, run in after.items():
    if name not in before or "pages/s" not in run or "pages/s" not in before[name]:
        continue
    old, new = before[name]["pages/s"], run["pages/s"]
    print(f"{name:64} {old:10.2f} {new:10.2f} {new / old:7.2f}")
PY
