#!/usr/bin/env bash
# Runs the benchmark cases that a command-line run corresponds to the way a
# run meets them: the first call of each case, one iteration alone in a new
# process ("fresh": expressions compiled, tables built and memory first
# touched inside the timed call, as a command's one call meets them), beside
# the same case iterated by Google Benchmark after the other cases of its
# program in one process ("warm"). Prints, for every build given, each case's
# rate fresh and warm (MB/s when the case counts bytes, else items or
# iterations per second) and warm / fresh. A fresh figure is one timed call,
# so it scatters more than a warm one: run the script more than once.
#
#   bench/fresh_process.sh BUILD_DIR [BUILD_DIR...]
#
# Several builds (say the commit before a change and after it) run one after
# the other in the same call, so their figures share the machine's load,
# which is printed first.
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2
  exit 2
fi

# Program and the cases of it that stand for a command-line run (a regular
# expression over benchmark names).
cases=(
  "text_iocs_bench" "^BM_Search(Dense|ReportArticles|Adversarial/[0-9]+)$"
  "summarize_bench" "^BM_SummarizeArticle/"
  "main_text_bench" "^BM_HtmlToMainText(Sized/[0-9]+)?$"
  "feed_bench" "^BM_(ParseRss/20000|FirstParseRss/iterations:1)$"
)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The rate of each benchmark in a JSON result file, one "name rate unit" a line.
rates() {
  python3 - "$1" <<'PY'
import json, sys
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    if run.get("error_occurred"):
        print(run["name"], "error", "-")
    elif "bytes_per_second" in run:
        print(run["name"], run["bytes_per_second"] / 1e6, "MB/s")
    elif "items_per_second" in run:
        print(run["name"], run["items_per_second"], "items/s")
    else:
        scale = {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}[run["time_unit"]]
        print(run["name"], scale / run["cpu_time"], "runs/s")
PY
}

# Runs a benchmark program, showing its output only when it fails.
quiet() {
  "$@" >"$out/log" 2>&1 || { cat "$out/log" >&2; exit 1; }
}

run_build() {
  local build=$1 tag=$2
  for ((i = 0; i < ${#cases[@]}; i += 2)); do
    local program=${cases[i]} filter=${cases[i + 1]}
    local binary=$build/bin/$program
    [[ -x $binary ]] || { echo "missing $binary" >&2; exit 1; }
    quiet "$binary" --benchmark_filter="$filter" --benchmark_out="$out/$tag.$program.warm.json" \
      --benchmark_out_format=json
    rates "$out/$tag.$program.warm.json" >>"$out/$tag.warm"
    local n=0
    while read -r name; do
      n=$((n + 1))
      # One iteration: the case's first call in this process (a case that
      # fixes its own iteration count keeps it).
      quiet "$binary" --benchmark_filter="^${name}\$" --benchmark_min_time=0 \
        --benchmark_repetitions=1 --benchmark_out="$out/$tag.$program.$n.json" \
        --benchmark_out_format=json
      rates "$out/$tag.$program.$n.json" >>"$out/$tag.fresh"
    done < <("$binary" --benchmark_list_tests --benchmark_filter="$filter")
  done
}

echo "load: $(uptime)"
tag=0
for build in "$@"; do
  tag=$((tag + 1))
  : >"$out/$tag.warm"
  : >"$out/$tag.fresh"
  run_build "$build" "$tag"
done

python3 - "$out" "$@" <<'PY'
import sys
out, builds = sys.argv[1], sys.argv[2:]
def table(path):
    rows = {}
    for line in open(path):
        name, rate, unit = line.split()
        rows[name] = (None if rate == "error" else float(rate), unit)
    return rows
for tag, build in enumerate(builds, start=1):
    warm, fresh = table(f"{out}/{tag}.warm"), table(f"{out}/{tag}.fresh")
    print(f"\n{build}")
    print(f"{'case':48} {'fresh':>10} {'warm':>10} {'unit':>8} {'warm/fresh':>10}")
    for name, (rate, unit) in fresh.items():
        hot = warm.get(name, (None, unit))[0]
        shown = lambda v: f"{v:10.1f}" if v is not None else f"{'error':>10}"
        ratio = f"{hot / rate:10.2f}" if rate and hot else f"{'-':>10}"
        print(f"{name:48} {shown(rate)} {shown(hot)} {unit:>8} {ratio}")
PY
