#include "engine/common/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace varnoq {
namespace {

// The count goes sixteen bytes at a time and adds up its lanes every 255
// blocks: texts of the lengths around those steps, at four alignments,
// with the byte nowhere, everywhere and in between, must count as
// std::count counts.
TEST(CountByte, CountsAsAByteByByteCountDoes) {
  std::mt19937 random(11);
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{255 * 16 - 1},
        size_t{255 * 16}, size_t{255 * 16 + 17}, size_t{70000}}) {
    for (const unsigned percent : {0u, 3u, 50u, 100u}) {
      std::string text(size + 16, 'a');
      for (char& c : text) {
        if (random() % 100 < percent) {
          c = '"';
          continue;
        }
        do c = static_cast<char>(random() % 256);
        while (c == '"');
      }
      for (const size_t skip : {size_t{0}, size_t{1}, size_t{7}, size_t{15}}) {
        const std::string_view view(text.data() + skip, size);
        EXPECT_EQ(CountByte(view, '"'),
                  static_cast<uint64_t>(std::count(view.begin(), view.end(), '"')))
            << size << " bytes, " << percent << "% quotes, from " << skip;
      }
    }
  }
}

}  // namespace
}  // namespace varnoq
