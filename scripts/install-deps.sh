#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and run Zelvo TI.
# Quick when everything is present: apt-get runs only for what dpkg lacks.
# With --fuzz, also clang and its libFuzzer runtime for scripts/fuzz.sh; with
# --bench, also what the benchmark scripts of bench/ run (nginx for the
# ingest benchmark).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsqlite3-dev libcurl4-openssl-dev libcpp-httplib-dev libcli11-dev
  libyaml-cpp-dev nlohmann-json3-dev libxml2-dev libpcre2-dev libicu-dev
  libfmt-dev libhowardhinnant-date-dev libpoppler-cpp-dev libsodium-dev uuid-dev libstb-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libmicrohttpd-dev python3-jsonschema
  python3-requests python3-six python3-tz
  yara
  # the source checks of ctest: python3 reads the code, clang-format-14 its layout
  python3 clang-format-14
  # the desktop console: GUI toolkit, window and OpenGL, its fonts, and a
  # virtual X server for its window test; the SQLite shell for the stand-in
  # command-line program its tests run
  libimgui-dev libglfw3-dev libgl1-mesa-dri
  fonts-dejavu-core fonts-symbola fonts-noto-cjk
  xvfb xauth sqlite3
)
case "${1:-}" in
  --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
  --bench) packages+=(nginx-light curl) ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "[deps] installing: ${missing[*]}" >&2
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
