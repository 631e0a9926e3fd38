// Every fuzz target over its seeds and its saved findings, in the normal
// suite: a finding mended once stays mended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/fuzz_targets.h"

namespace varnoq::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadInput(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

TEST(FuzzInputs, SeedsAndFindingsRunCleanly) {
  const fs::path root = VARNOQ_FUZZ_DIR;
  for (const Target& target : kTargets) {
    size_t inputs = 0;
    for (const char* kind : {"corpus", "regressions"}) {
      const fs::path folder = root / kind / target.name;
      if (!fs::is_directory(folder)) continue;
      for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().string());
        const std::vector<uint8_t> input = ReadInput(entry.path());
        EXPECT_NO_THROW(target.run(input));
        ++inputs;
      }
    }
    EXPECT_GT(inputs, 0u) << target.name << " has no seeds";
  }
}

}  // namespace
}  // namespace varnoq::fuzz
