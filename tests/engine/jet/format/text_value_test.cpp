#include "engine/jet/format/text_value.h"

#include <gtest/gtest.h>

#include <ostream>

namespace varnoq::jet::format::text_value {
namespace {

std::vector<uint8_t> Stored(std::string_view utf8, bool compress = true,
                            size_t max_units = SIZE_MAX) {
  std::vector<uint8_t> out;
  EncodeText(utf8, compress, max_units, out);
  return out;
}

std::string Decoded(std::span<const uint8_t> stored) {
  std::string out;
  DecodeText(stored, out);
  return out;
}

struct TextCase {
  const char* name;
  std::string text;
  bool compressed;  // expected form
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class TextValueCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextValueCases, RoundTripInTheExpectedForm) {
  const TextCase& c = GetParam();
  const std::vector<uint8_t> stored = Stored(c.text);
  const bool has_marker = stored.size() >= 2 && stored[0] == 0xFF && stored[1] == 0xFE;
  EXPECT_EQ(has_marker, c.compressed);
  EXPECT_EQ(Decoded(stored), c.text);
  // The plain form is always readable too.
  EXPECT_EQ(Decoded(Stored(c.text, /*compress=*/false)), c.text) << "uncompressed";
}

const TextCase kTextCases[] = {
    {"Empty", "", false},
    {"OneLetterIsShorterPlain", "a", false},
    {"Ascii", "Hello, world", true},
    {"Latin1", "Grüße aus Zürich", true},
    {"MixedRuns", "Order 8 for Владимир, shipped to Zürich", true},
    {"MostlyCyrillicStaysPlain", "Привет", false},
    {"ZeroLowByteIsUncompressible", "Ā is U+0100 in a long enough text", false},
    {"IdeographicSpaceIsUncompressible", "a\u3000b and more text here", false},
    {"Cjk", "日本語のテキスト", false},
    {"EmojiOutsideTheBmp", "smile \U0001F60A please", true},
    {"EmojiWithAZeroByteHalf", "smile \U0001F600 please", false},
    {"LeadingByteOrderMark", "\uFEFFab", true},
};
INSTANTIATE_TEST_SUITE_P(Cases, TextValueCases, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextValue, KnownBytes) {
  EXPECT_EQ(Stored("abc"), (std::vector<uint8_t>{0xFF, 0xFE, 'a', 'b', 'c'}));
  // "aé" + U+0416 + "cde": one-byte run, toggle, two-byte unit, toggle, one-byte run.
  EXPECT_EQ(Stored("a\u00E9\u0416cde"),
            (std::vector<uint8_t>{0xFF, 0xFE, 'a', 0xE9, 0x00, 0x16, 0x04, 0x00, 'c', 'd', 'e'}));
  EXPECT_EQ(Stored("ab", false), (std::vector<uint8_t>{'a', 0, 'b', 0}));
  // A leading U+FEFF must not pass for the marker: FF FE, toggle, FF FE.
  EXPECT_EQ(Stored("\uFEFFab"),
            (std::vector<uint8_t>{0xFF, 0xFE, 0x00, 0xFF, 0xFE, 0x00, 'a', 'b'}));
}

TEST(TextValue, CountsUtf16Units) {
  std::vector<uint8_t> out;
  EXPECT_EQ(EncodeText("a\U0001F600", true, SIZE_MAX, out), 3u);
  EXPECT_EQ(EncodeText("Grüße", true, SIZE_MAX, out), 5u);
}

// A Memo value is compressed while its compressed form, marker included,
// takes at most 4,096 bytes; mixed text counts its mode switches.
TEST(TextValue, MemoTextIsCompressedUpTo4096Bytes) {
  struct Case {
    std::string text;
    size_t stored;
  };
  const std::string mixed = std::string(4000, 'x') + "\u0416" + std::string(40, 'y');  // Ж
  const Case cases[] = {
      {std::string(4094, 'x'), 4096},
      {std::string(4095, 'x'), 2 * 4095},
      {std::string(4093, 'x') + "\u00e9", 4096},  // é fits one byte
      {mixed, 2 + 4000 + 1 + 2 + 1 + 40},
      {mixed + std::string(54, 'z'), 2 * (4000 + 1 + 40 + 54)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    const std::vector<uint8_t> stored = Stored(c.text, true, kMaxCompressedMemoBytes);
    EXPECT_EQ(stored.size(), c.stored);
    EXPECT_EQ(Decoded(stored), c.text);
  }
}

// A leading U+FEFF in a text that cannot be compressed has no faithful form:
// it is dropped rather than read back as a marker.
TEST(TextValue, DropsAnUnstorableLeadingByteOrderMark) {
  std::vector<uint8_t> out;
  EXPECT_EQ(EncodeText("\uFEFF\u0100x", true, SIZE_MAX, out), 2u);
  EXPECT_EQ(Decoded(out), "\u0100x");
}

TEST(TextValue, DecodesAnyBytesWithoutFailing) {
  const std::vector<std::vector<uint8_t>> garbage = {
      {0xFF, 0xFE, 0x00, 0x41},        // toggle then half a unit
      {0x00, 0xD8},                    // a lone high surrogate
      {0x00, 0xDC, 0x41, 0x00},        // a lone low surrogate
      {0x41, 0x00, 0x42},              // odd length
      {0xFF, 0xFE, 0x00, 0x00, 0x00},  // toggles only
  };
  const std::vector<std::string> expected = {"", "\uFFFD", "\uFFFDA", "A", ""};
  for (size_t case_idx = 0; case_idx < garbage.size(); ++case_idx)
    EXPECT_EQ(Decoded(garbage[case_idx]), expected[case_idx]) << case_idx;
}

}  // namespace
}  // namespace varnoq::jet::format::text_value
