// Jet 3 usage maps, and every map of the Access 97 reference files.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/index_page.h"
#include "engine/jet/format/usage_map.h"
#include "tests/engine/jet/format/jet3_reference_file.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::format::usage_map {
namespace {

// The last of the 1024 pages an inline row covers is the top bit of its last
// byte.
TEST(UsageMapJet3, InlineRowCoversAThousandPages) {
  std::vector<uint8_t> bitmap(jet3::kInlineBitmapSize, 0);
  bitmap[0] = 0x01;
  bitmap.back() = 0x80;
  std::vector<uint8_t> row(jet3::kRowSize);
  EncodeInlineRow(3000, bitmap, row);
  EXPECT_EQ(row.back(), 0x80);
  const MapRow map = DecodeMapRow(row, 30);
  EXPECT_EQ(map.start_page, 3000u);
  ASSERT_EQ(map.bitmap.size() * 8, jet3::kInlinePages);
  EXPECT_TRUE(BitmapBit(map.bitmap, 0));
  EXPECT_TRUE(BitmapBit(map.bitmap, jet3::kInlinePages - 1));
  EXPECT_EQ(std::count_if(map.bitmap.begin(), map.bitmap.end(), [](uint8_t b) { return b != 0; }),
            2);
}

// No Access 97 file holds a reference map: these sizes come from the row and
// page sizes, so this checks that a full row and a bitmap page round-trip and
// that a page far out lands on the bitmap page and bit the sizes give it.
TEST(UsageMapJet3, ReferenceRowAndBitmapPageRoundTrip) {
  std::vector<uint32_t> pointers(jet3::kReferenceCount, 0);
  pointers.front() = 0x40;
  pointers[2] = 0x123456;
  pointers.back() = 0x41;
  std::vector<uint8_t> row(jet3::kRowSize);
  EncodeReferenceRow(pointers, row);
  EXPECT_EQ(row[kType], kTypeReference);
  EXPECT_EQ(LoadLE32(row, jet3::kRowSize - 4), 0x41u);
  EXPECT_EQ(DecodeMapRow(row, 6).bitmap_pages, pointers);

  const uint32_t far_page = 2 * jet3::kBitmapPageBits + 13;  // on pointers[2]
  std::vector<uint8_t> bits((far_page % jet3::kBitmapPageBits) / 8 + 1, 0);
  bits.back() = static_cast<uint8_t>(1u << (far_page % 8));
  Jet3Page page;
  page.fill(0xAB);
  jet3::EncodeBitmapPage(bits, 0x00, page);
  EXPECT_EQ(page[kPageTypeOffset], kPageTypeUsageBitmap);
  EXPECT_EQ(page[kPageMarkerOffset], kPageMarker);
  EXPECT_EQ(LoadLE16(page, 2), 0);
  const auto bitmap = jet3::DecodeBitmapPage(page, pointers[2]);
  ASSERT_EQ(bitmap.size(), jet3::kBitmapPageBytes);
  for (uint32_t bit = 0; bit < jet3::kBitmapPageBits; ++bit)
    ASSERT_EQ(BitmapBit(bitmap, bit), bit == far_page % jet3::kBitmapPageBits) << bit;

  jet3::EncodeBitmapPage({}, 0xFF, page);
  EXPECT_TRUE(std::all_of(jet3::DecodeBitmapPage(page, 9).begin(),
                          jet3::DecodeBitmapPage(page, 9).end(),
                          [](uint8_t b) { return b == 0xFF; }));
  page[kPageTypeOffset] = kPageTypeData;
  EXPECT_EQ(testing::ErrorNumberOf([&] { jet3::DecodeBitmapPage(page, 9); }),
            kErrUnrecognizedFormat);
}

// --- The Access 97 reference files ---------------------------------------------
using reference97::Jet3File, reference97::PagesOf, reference97::Table, reference97::TablesOf;

// The map row `pointer` names decodes as an inline map of the Jet 3 row size
// and encodes back to the same bytes; returns the pages it lists.
std::vector<uint32_t> CheckMap(const Jet3File& file, RowPointer pointer) {
  SCOPED_TRACE("map " + std::to_string(pointer.page) + "/" + std::to_string(pointer.row));
  const std::span<const uint8_t> row = file.Row(pointer);
  EXPECT_EQ(row.size(), jet3::kRowSize);
  const MapRow map = DecodeMapRow(row, pointer.page);
  EXPECT_EQ(map.type, kTypeInline);
  std::vector<uint8_t> again(row.size());
  EncodeInlineRow(map.start_page, map.bitmap, again);
  EXPECT_TRUE(std::ranges::equal(row, again));
  return PagesOf(row, pointer.page);
}

uint32_t OwnerOf(const Jet3File& file, uint32_t page) {
  EXPECT_EQ(file.PageAt(page)[kPageTypeOffset], kPageTypeData) << "page " << page;
  return LoadLE32(file.PageAt(page), data_page::kOwner);
}

// Each table's maps: its owned pages are its data pages, its free pages are
// among them, each index's map lists that index's pages, and each long-value
// column's maps list long-value pages. Page 1's map marks every page past the
// file's end free and none that a table owns.
void CheckFile(const char* /*name*/, const Jet3File& file) {
  std::set<uint32_t> in_use;
  size_t maps = 0;
  for (const uint32_t tdef_page : TablesOf(file)) {
    SCOPED_TRACE("table " + std::to_string(tdef_page));
    const Table table = file.TableAt(tdef_page);
    const std::vector<uint32_t> owned = CheckMap(file, table.owned_map);
    for (const uint32_t page : owned) EXPECT_EQ(OwnerOf(file, page), tdef_page) << page;
    for (const uint32_t page : CheckMap(file, table.free_map))
      EXPECT_TRUE(std::ranges::binary_search(owned, page)) << page;
    in_use.insert(owned.begin(), owned.end());
    maps += 2;
    for (const reference97::RealIndex& index : table.indexes) {
      const std::vector<uint32_t> pages = CheckMap(file, index.map);
      EXPECT_TRUE(std::ranges::binary_search(pages, index.first_page));
      for (const uint32_t page : pages)
        EXPECT_EQ(index_page::jet3::DecodePage(file.PageAt(page), page).table_def_page, tdef_page);
      in_use.insert(pages.begin(), pages.end());
      ++maps;
    }
    for (const auto& [owned_map, free_map] : table.long_value_maps) {
      const std::vector<uint32_t> pages = CheckMap(file, owned_map);
      for (const uint32_t page : pages) EXPECT_EQ(OwnerOf(file, page), data_page::kOwnerLongValues);
      in_use.insert(pages.begin(), pages.end());
      ++maps;
      if (free_map == RowPointer{}) continue;  // Access leaves some null
      for (const uint32_t page : CheckMap(file, free_map))
        EXPECT_TRUE(std::ranges::binary_search(pages, page)) << page;
      ++maps;
    }
  }
  EXPECT_GT(maps, 0u);

  const RowPointer global{.page = kGlobalMapPage, .row = kGlobalMapRow};
  EXPECT_EQ(OwnerOf(file, kGlobalMapPage), kGlobalMapOwner);
  const std::vector<uint32_t> free_pages = CheckMap(file, global);
  for (uint32_t page = file.PageCount(); page < jet3::kInlinePages; ++page)
    EXPECT_TRUE(std::ranges::binary_search(free_pages, page)) << page;
  for (const uint32_t page : free_pages) EXPECT_FALSE(in_use.contains(page)) << page;
}

TEST(UsageMapJet3Reference, EveryMapOfTheFilesDecodesAndEncodesBack) {
  reference97::ForEachFile(CheckFile);
}

}  // namespace
}  // namespace varnoq::jet::format::usage_map
