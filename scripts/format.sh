#!/usr/bin/env bash
# Formats every C++ file of src/, tests/, bench/ and fuzz/ with Debian's
# clang-format-14 and the checkout's .clang-format (fixture data under
# tests/data/ and fuzz/corpus/ is left as it is).
#
#   scripts/format.sh [--check] [checkout]
#
# With --check nothing changes: each line that differs is shown and the
# script fails (the `format` ctest check). The checkout is this script's own
# unless one is named.
set -euo pipefail
mode=(-i)
if [[ "${1:-}" == "--check" ]]; then
  mode=(--dry-run --Werror)
  shift
fi
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"
find src tests bench fuzz \( -path tests/data -o -path fuzz/corpus \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 |
  sort -z | xargs -0 -n 64 clang-format-14 --style=file "${mode[@]}"
