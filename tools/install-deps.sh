#!/usr/bin/env bash
# Installs what building, running and testing Varnoq needs on Debian 12.
# Usage: tools/install-deps.sh [--tests]
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# nlohmann-json writes varnoq-import's --json listing (and parses what the
# test oracles print).
# libxkbcommon-dev: Qt's CMake package looks for it, and says so at every
# configure when it is missing.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libxcb1-dev libxkbcommon-dev libinih-dev
  nlohmann-json3-dev fonts-liberation2)
if [ "${1:-}" = "--tests" ]; then
  # GoogleTest, the independent .mdb readers (mdbtools here, mdb-reader from npm
  # below), and an X server for the one dialog test that needs a real window
  # system.
  packages+=(libgtest-dev libgmock-dev mdbtools xvfb xauth)
  # clang with libFuzzer and its sanitizer runtimes, for tools/fuzz.sh.
  packages+=(clang libclang-rt-14-dev)
  # sqlite3: the reference the comparison bench measures the import against.
  packages+=(sqlite3)
  # lintian: Debian's check of the package the suite builds.
  packages+=(lintian)
  # Node.js and npm run mdb-reader: Debian's packages for whichever of the two
  # the machine lacks (one installed some other way is kept).
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${packages[@]}"

if [ "${1:-}" = "--tests" ]; then
  (cd "$(dirname "$0")/../tests/node" && npm ci --no-audit --no-fund)
fi
