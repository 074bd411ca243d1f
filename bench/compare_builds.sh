#!/usr/bin/env bash
# Runs one benchmark from two builds of the project, one after the other on
# this machine in one call, and prints each figure in both and its ratio
# (after / before; above 1 is better for rates, below 1 for costs).
#
#   bench/compare_builds.sh BEFORE AFTER [PROGRAM] [BENCHMARK_ARGS...]
#
# BEFORE and AFTER are build folders, or commits: a commit is built (Release,
# with ccache, -j4) into build/compare/<commit> of this checkout, once.
# PROGRAM is a benchmark program of bench/ (default html_engine_bench; every
# rate it reports is compared), or "ingest" (bench/ingest_bench.sh: articles
# per second, CPU ms per article, peak memory), "fresh"
# (bench/fresh_process.sh: every case alone in its own process) or
# "taxii-walk" (bench/taxii_walk_builds.sh: AFTER's walkers against the TAXII
# server of each build in turn, CPU per page with the load beside it).
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 BEFORE AFTER [PROGRAM] [BENCHMARK_ARGS...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
program=${3:-html_engine_bench}

# The build folder of a folder or a commit, building the commit when needed.
build_of() {
  if [[ -d $1 ]]; then
    (cd "$1" && pwd)
    return
  fi
  local commit
  commit=$(git -C "$root" rev-parse --short "$1^{commit}")
  local folder=$root/build/compare/$commit
  if [[ ! -x $folder/build/bin/zelvo-ti ]]; then
    rm -rf "$folder/src"
    mkdir -p "$folder/src"
    git -C "$root" archive "$commit" | tar -x -C "$folder/src"
    cmake -S "$folder/src" -B "$folder/build" -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=ON \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >&2
    cmake --build "$folder/build" -j4 >&2
  fi
  echo "$folder/build"
}

before=$(build_of "$1")
after=$(build_of "$2")
shift $(($# < 3 ? $# : 3))

case $program in
  ingest)
    "$root/bench/ingest_bench.sh" "$before" "$after" | tee /dev/stderr | python3 -c '
import sys
def row(line):
    fields = line.split()
    try:
        return [fields[0]] + [float(f) for f in fields[1:]] if len(fields) == 6 else None
    except ValueError:
        return None
rows = [r for r in map(row, sys.stdin) if r]
if len(rows) == 2:
    names = ["articles/s", "cpu_ms/art", "peak_MB"]
    print("%-12s %10s %10s %7s" % ("figure", "before", "after", "ratio"))
    for i, name in enumerate(names, start=1):
        old, new = float(rows[0][i]), float(rows[1][i])
        print("%-12s %10.2f %10.2f %7.2f" % (name, old, new, new / old if old else 0))
'
    exit
    ;;
  fresh)
    exec "$root/bench/fresh_process.sh" "$before" "$after"
    ;;
  taxii-walk)
    exec "$root/bench/taxii_walk_builds.sh" "$after" "$before" "$after"
    ;;
esac

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for side in before after; do
  dir=${!side}
  "$dir/bin/$program" --benchmark_out="$out/$side.json" --benchmark_out_format=json "$@" >&2
done

python3 - "$out/before.json" "$out/after.json" <<'PY'
import json, sys
RATES = ("pages/s", "bytes_per_second", "items_per_second")
def runs(path):
    return {b["name"]: b for b in json.load(open(path))["benchmarks"]}
before, after = runs(sys.argv[1]), runs(sys.argv[2])
print(f"{'benchmark':56} {'figure':>17} {'before':>12} {'after':>12} {'ratio':>7}")
for name, run in after.items():
    old_run = before.get(name)
    if old_run is None:
        continue
    figures = [f for f in RATES if f in run and f in old_run] or ["cpu_time"]
    for figure in figures:
        old, new = old_run[figure], run[figure]
        ratio = new / old if old else float("nan")
        print(f"{name:56} {figure:>17} {old:12.4g} {new:12.4g} {ratio:7.2f}")
PY
