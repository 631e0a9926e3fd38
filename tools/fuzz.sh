#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time over its seeds
# (tests/fuzz/corpus/TARGET) and saved findings (tests/fuzz/regressions/TARGET).
# New inputs go to a scratch corpus, never into the repository. A crash, a
# leak, a sanitizer report, a hang or an exception other than the engine's
# own fails the run; the input is left in build-fuzz/findings/ to be made
# a regression file.
# Usage: tools/fuzz.sh [SECONDS_PER_TARGET]   (default 20)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVARNOQ_FUZZ=ON -DVARNOQ_BUILD_APP=OFF \
  -DVARNOQ_BUILD_TESTS=OFF >/dev/null
targets=(text_folder import schema_ini statement jet_file)
cmake --build "$build" --target "${targets[@]/#/fuzz_}"
findings="$build/findings"
rm -rf "$findings" && mkdir -p "$findings"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_one() {
  local target="$1" scratch
  scratch="$(mktemp -d)"
  local dirs=("$scratch" "$root/tests/fuzz/corpus/$target") max_len=65536
  # The .mdb seeds are whole files of up to about 100 KB.
  [ "$target" = jet_file ] && max_len=262144
  [ -d "$root/tests/fuzz/regressions/$target" ] && dirs+=("$root/tests/fuzz/regressions/$target")
  # -timeout: one input taking 10 s is a hang; -rss_limit_mb: memory stays small.
  if "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$findings/$target-" "${dirs[@]}" \
      >"$findings/$target.log" 2>&1; then
    echo "fuzz $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$findings/$target.log" |
      grep -o '[0-9]*$') runs in ${seconds} s, no findings"
    rm -rf "$scratch"
  else
    echo "fuzz $target: FAILED; log $findings/$target.log" >&2
    tail -40 "$findings/$target.log" >&2
    rm -rf "$scratch"
    return 1
  fi
}

# Two at a time: the machine may have only two cores.
status=0
for ((idx = 0; idx < ${#targets[@]}; idx += 2)); do
  pids=()
  for target in "${targets[@]:idx:2}"; do
    run_one "$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
done
exit $status
