// libFuzzer's entry for one target, chosen when the target is built.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VARNOQ_FUZZ_ENTRY(std::span<const uint8_t>(data, size));
  return 0;
}
