#!/usr/bin/env bash
# Installs the dependencies, builds zelvo-ti (Release) and runs it with the
# given arguments in the current folder. Every run uses one database,
# ti.db in the data folder ZELVO_DATA_DIR (default: data/ at the top of the
# checkout), unless the arguments name one with --db (or, for taxii-serve
# and taxii-ingest, --db-path or ZELVO_TI_DB). With no arguments it runs the
# main job: `ingest` on the shipped configuration.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=OFF -DZELVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zelvo-ti
program="$build/bin/zelvo-ti"
data="${ZELVO_DATA_DIR:-$root/data}"
mkdir -p "$data"
database="$(cd "$data" && pwd)/ti.db"
export ZELVO_TI_DB="${ZELVO_TI_DB:-$database}"
if (($# == 0)); then
  cd "$data"
  exec "$program" --db "$database" ingest --feeds "$build/bin/config/feeds.yaml" \
    --sources "$build/bin/config/sources.yaml"
fi
for argument in "$@"; do
  case "$argument" in
    --db | --db=*) exec "$program" "$@" ;;
  esac
done
exec "$program" --db "$database" "$@"
