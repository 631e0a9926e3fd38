/*
 * Checks the byte form of long value headers and of chain rows. Literal bytes pin the layout,
 * since a round trip alone would miss a mistake made alike in both directions. Damaged input must
 * fail with kErrUnrecognizedFormat.
 */
#include "engine/jet/format/long_value.h"

#include <gtest/gtest.h>

#include "engine/common/error.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::format::long_value {
namespace {

TEST(LongValue, HeaderRoundTripsAndKnownBytes) {
  // Length and page are stored low byte first, so 0x012345 becomes 45 23 01, and the row number
  // comes before the page.
  const Header single{
      .length = 0x012345, .kind = kKindSingle, .pointer = {.page = 0x000102, .row = 7}};
  std::vector<uint8_t> field(kHeaderSize);
  EncodeHeader(single, field);
  EXPECT_EQ(field,
            (std::vector<uint8_t>{0x45, 0x23, 0x01, kKindSingle, 7, 0x02, 0x01, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(DecodeHeader(field, 3), single);

  const Header inline_value{.length = 3, .kind = kKindInline, .pointer = {}};
  // Inline data follows the header, so the field needs 3 more bytes to hold the stated length.
  std::vector<uint8_t> with_data(kHeaderSize + 3, 'x');
  EncodeHeader(inline_value, with_data);
  EXPECT_EQ(DecodeHeader(with_data, 3), inline_value);
}

TEST(LongValue, ChainRowSplitsPointerAndChunkAndEncodesBack) {
  const std::vector<uint8_t> row = {0x01, 0x09, 0x00, 0x00, 'a', 'b'};
  const ChainRow link = DecodeChainRow(row, 9);
  EXPECT_EQ(link.next, (RowPointer{.page = 9, .row = 1}));
  EXPECT_EQ(link.chunk.size(), 2u);
  // The 0xAB fill makes any byte that EncodeChainRow leaves unwritten show up in the comparison.
  std::vector<uint8_t> again(row.size(), 0xAB);
  EncodeChainRow(link.next, link.chunk, again);
  EXPECT_EQ(again, row);
  // Three bytes cannot hold the four-byte pointer.
  EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeChainRow(std::span(row).first(3), 9); }),
            kErrUnrecognizedFormat);
}

TEST(LongValue, RejectsDamage) {
  std::vector<uint8_t> field(kHeaderSize + 5, 0);
  EncodeHeader(Header{.length = 5, .kind = kKindInline, .pointer = {}}, field);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> unknown_kind = field;
  unknown_kind[kKind] = 0x20;
  std::vector<uint8_t> wrong_inline_length = field;
  // Only the low length byte changes, so the header claims 9 bytes where 5 follow it.
  wrong_inline_length[kLength] = 9;
  const Case cases[] = {
      {"shorter than a header", std::vector<uint8_t>(field.begin(), field.begin() + 11)},
      {"unknown kind", unknown_kind},
      {"inline length past the field", wrong_inline_length},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeHeader(c.bytes, 4); }), kErrUnrecognizedFormat);
  }
}

}  // namespace
}  // namespace varnoq::jet::format::long_value
