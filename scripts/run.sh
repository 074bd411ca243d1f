#!/usr/bin/env bash
# Installs the dependencies, builds zelvo-ti (Release) and runs it with the
# given arguments. With no arguments it runs the main job: `ingest` on the
# shipped configuration, with its database in the data folder ZELVO_DATA_DIR
# (default: data/ at the top of the checkout).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=OFF -DZELVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zelvo-ti
program="$build/bin/zelvo-ti"
if (($# == 0)); then
  data="${ZELVO_DATA_DIR:-$root/data}"
  mkdir -p "$data"
  cd "$data"
  exec "$program" ingest --feeds "$build/bin/config/feeds.yaml" --sources "$build/bin/config/sources.yaml"
fi
exec "$program" "$@"
