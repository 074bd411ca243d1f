#!/usr/bin/env bash
# Runs the TAXII walk benchmark (bench/taxii_walk_bench.cpp) against the
# `zelvo-ti taxii-serve` of several builds, case by case, the builds taking
# turns (the order turns round from one round to the next), so that their
# figures share the machine's load; the load average is printed beside each
# figure. The walkers are always the benchmark program of WALKER_BUILD: a
# server build needs nothing but its bin/zelvo-ti, so earlier commits are
# measured as they are.
#
#   bench/taxii_walk_builds.sh WALKER_BUILD SERVER_BUILD [SERVER_BUILD...]
#
# ROUNDS (default 3) sets the rounds, FILTER (a --benchmark_filter regular
# expression, default every case) the cases. Prints every run, then for each
# case and build the median of each figure over the rounds and, beside the
# first server build's, their ratio (CPU per page: above 1 costs more).
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 WALKER_BUILD SERVER_BUILD [SERVER_BUILD...]" >&2
  exit 2
fi
walker=$(cd "$1" && pwd)/bin/taxii_walk_bench
shift
[[ -x $walker ]] || { echo "missing $walker" >&2; exit 1; }
servers=()
for build in "$@"; do
  program=$(cd "$build" && pwd)/bin/zelvo-ti
  [[ -x $program ]] || { echo "missing $program" >&2; exit 1; }
  servers+=("$program")
done
rounds=${ROUNDS:-3}
filter=${FILTER:-.}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

mapfile -t cases < <("$walker" --benchmark_list_tests --benchmark_filter="$filter")
for ((round = 0; round < rounds; round++)); do
  for name in "${cases[@]}"; do
    for ((turn = 0; turn < ${#servers[@]}; turn++)); do
      index=$(((turn + round) % ${#servers[@]}))
      result=$out/$round.$index.$(echo "$name" | tr -c 'A-Za-z0-9_\n' '_').json
      echo "round $round, $name, ${servers[index]}, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
      ZELVO_TAXII_WALK_SERVER=${servers[index]} "$walker" --benchmark_filter="^${name}\$" \
        --benchmark_out="$result" --benchmark_out_format=json >"$out/log" 2>&1 ||
        { cat "$out/log" >&2; exit 1; }
    done
  done
done

python3 - "$out" "${servers[@]}" <<'PY'
import glob, json, os, statistics, sys
out, servers = sys.argv[1], sys.argv[2:]
FIGURES = ["load_1m", "cpu_ms_per_page_during", "cpu_ms_per_page_after", "pages_per_s_during",
           "pages_per_s_after", "empty_5s_slices", "longest_gap_s", "recording_s", "rss_mib",
           "peak_rss_mib", "first_page_ms", "first_page_cpu_ms", "error"]
runs = {}  # (case, server index) -> [run]
for path in sorted(glob.glob(os.path.join(out, "*.json"))):
    index = int(os.path.basename(path).split(".")[1])
    for run in json.load(open(path))["benchmarks"]:
        run["error"] = 1 if run.get("error_occurred") else 0
        runs.setdefault((run["name"], index), []).append(run)
print("server builds:")
for index, server in enumerate(servers):
    print(f"  [{index}] {server}")
for (name, index), found in sorted(runs.items()):
    print(f"\n{name} [{index}]")
    for run in found:
        shown = [f"{f}={run[f]:.3g}" for f in FIGURES if f in run]
        print("  " + " ".join(shown) + (f"  ERROR {run.get('error_message')}" if run["error"] else ""))
print("\nmedians (ratio to [0])")
for (name, index), found in sorted(runs.items()):
    base = runs.get((name, 0), [])
    cells = []
    for figure in FIGURES:
        values = [run[figure] for run in found if figure in run]
        if not values:
            continue
        median = statistics.median(values)
        base_values = [run[figure] for run in base if figure in run]
        ratio = ""
        if index != 0 and base_values and statistics.median(base_values):
            ratio = f" ({median / statistics.median(base_values):.2f})"
        cells.append(f"{figure}={median:.3g}{ratio}")
    print(f"{name} [{index}]: " + " ".join(cells))
PY
