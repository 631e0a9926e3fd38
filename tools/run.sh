#!/usr/bin/env bash
# Builds the program and starts it, with the sample txtData folder beside it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOQ_BUILD_TESTS=OFF
cmake --build "$root/build" --target varnoq
exec "$root/build/app/varnoq"
