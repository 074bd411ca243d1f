#!/usr/bin/env bash
# Installs the dependencies, builds zelvo-ti (Release) and runs it with the
# given arguments in the current folder. Every run uses one database: the
# one the arguments name with --db, else ti.db in the data folder
# ZELVO_DATA_DIR (default: data/ at the top of the checkout), handed as --db.
# taxii-serve and taxii-ingest get it as ZELVO_TI_DB too, unless the
# arguments give --db-path or the environment sets ZELVO_TI_DB. With no
# arguments it runs the main job: `ingest` on the shipped configuration.
#
# Sourced (as the tests do), the script only defines run_program.
set -euo pipefail

# run_program PROGRAM DATABASE ARGS...: runs PROGRAM with ARGS on the run's
# one database, DATABASE unless ARGS name one with --db (as "--db X" or
# "--db=X").
run_program() {
  local program=$1 database=$2
  shift 2
  local named=0 path_given=0 previous=""
  for argument in "$@"; do
    if [[ $previous == --db ]]; then database=$argument; fi
    case "$argument" in
      --db) named=1 ;;
      --db=*) named=1 database=${argument#--db=} ;;
      --db-path | --db-path=*) path_given=1 ;;
    esac
    previous=$argument
  done
  if ((!path_given)); then export ZELVO_TI_DB="${ZELVO_TI_DB:-$database}"; fi
  if ((named)); then exec "$program" "$@"; fi
  exec "$program" --db "$database" "$@"
}

main() {
  local root build program data database
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  "$root/scripts/install-deps.sh"
  build="$root/build/release"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=OFF \
    -DZELVO_BUILD_BENCH=OFF >/dev/null
  # The build's lines go to standard error: standard output is the program's.
  cmake --build "$build" -j "$(nproc)" --target zelvo-ti >&2
  program="$build/bin/zelvo-ti"
  data="${ZELVO_DATA_DIR:-$root/data}"
  mkdir -p "$data"
  database="$(cd "$data" && pwd)/ti.db"
  if (($# == 0)); then
    cd "$data"
    run_program "$program" "$database" ingest --feeds "$build/bin/config/feeds.yaml" \
      --sources "$build/bin/config/sources.yaml"
  fi
  run_program "$program" "$database" "$@"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then main "$@"; fi
