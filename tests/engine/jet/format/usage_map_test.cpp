/*
 * Encodes usage-map rows and bitmap pages in memory and compares them with bytes expected at fixed
 * offsets. The same bytes are then decoded, and must give back the start page, bitmap or page
 * numbers that went in. Malformed rows and a page of the wrong type must raise the
 * unrecognized-format error instead.
 */
#include "engine/jet/format/usage_map.h"

#include <gtest/gtest.h>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::format::usage_map {
namespace {

TEST(UsageMap, InlineRowRoundTripsWithKnownBytes) {
  std::vector<uint8_t> bitmap(kRowSize - kInlineBitmap, 0);
  bitmap[0] = 0b00000101;  // pages 16 and 18
  // Bits count from the low end of a byte, so the top bit of byte 63 is bit 63 * 8 + 7 = 511.
  bitmap[63] = 0x80;       // page 16 + 511
  std::vector<uint8_t> row(kRowSize);
  EncodeInlineRow(16, bitmap, row);
  EXPECT_EQ(row[kType], kTypeInline);
  EXPECT_EQ(LoadLE32(row, kInlineStart), 16u);
  EXPECT_EQ(row[kInlineBitmap], 0b101);
  const MapRow map = DecodeMapRow(row, 6);
  EXPECT_EQ(map.type, kTypeInline);
  EXPECT_EQ(map.start_page, 16u);
  EXPECT_TRUE(std::ranges::equal(map.bitmap, bitmap));
  EXPECT_TRUE(BitmapBit(map.bitmap, 511));
  EXPECT_FALSE(BitmapBit(map.bitmap, 1));
}

TEST(UsageMap, ReferenceRowAndBitmapPageRoundTrip) {
  const std::vector<uint32_t> pointers = {40, 0, 41};
  // A page number takes four bytes, so the third, 41, starts 8 bytes into the list; the 0 between
  // keeps its place.
  std::vector<uint8_t> row(kReferencePages + 4 * pointers.size());
  EncodeReferenceRow(pointers, row);
  EXPECT_EQ(row[kType], kTypeReference);
  EXPECT_EQ(LoadLE32(row, kReferencePages + 8), 41u);
  EXPECT_EQ(DecodeMapRow(row, 6).bitmap_pages, pointers);

  Page page{};
  const std::vector<uint8_t> bits = {0xF0, 0x0F};
  EncodeBitmapPage(bits, 0xFF, page);
  EXPECT_EQ(page[kPageTypeOffset], kPageTypeUsageBitmap);
  EXPECT_EQ(page[kPageMarkerOffset], kPageMarker);
  const auto bitmap = DecodeBitmapPage(page, 40);
  ASSERT_EQ(bitmap.size(), kBitmapPageBytes);
  EXPECT_EQ(bitmap[0], 0xF0);
  EXPECT_EQ(bitmap[1], 0x0F);
  EXPECT_EQ(bitmap[2], 0xFF);  // the padding
}

TEST(UsageMap, RejectsDamage) {
  EXPECT_EQ(testing::ErrorNumberOf([] { DecodeMapRow({}, 6); }), kErrUnrecognizedFormat);
  const std::vector<uint8_t> unknown_type = {0x02, 0, 0, 0, 0};
  EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeMapRow(unknown_type, 6); }), kErrUnrecognizedFormat);
  // The type byte is valid here, but two bytes cannot hold the four-byte start page.
  const std::vector<uint8_t> short_inline = {0x00, 1, 2};
  EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeMapRow(short_inline, 6); }), kErrUnrecognizedFormat);
  Page data_page{};
  data_page[0] = kPageTypeData;
  EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeBitmapPage(data_page, 8); }),
            kErrUnrecognizedFormat);
}

}  // namespace
}  // namespace varnoq::jet::format::usage_map
