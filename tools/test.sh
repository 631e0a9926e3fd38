#!/usr/bin/env bash
# Installs what the tests need, builds everything with assertions,
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs the whole suite
# through CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh" --tests
build="$root/build-test"
# Optimised, but with assertions on: the tests check our own invariants too.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DVARNOQ_BUILD_TESTS=ON -DVARNOQ_SANITIZE=ON
cmake --build "$build"
# Leaks fail a test, as any other sanitizer report does; the one test that
# needs a suppression sets it itself (tests/app/x11_leaks.supp).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900
# Then each fuzz target for a bounded time over its seeds and saved findings.
bash "$root/tools/fuzz.sh" 20
