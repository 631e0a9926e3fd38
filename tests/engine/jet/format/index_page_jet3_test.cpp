// Jet 3 index pages, and the keys on them checked against what Access 97
// wrote in its reference files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/column_type.h"
#include "engine/jet/format/index_key_jet3.h"
#include "engine/jet/format/index_page.h"
#include "tests/engine/jet/format/jet3_reference_file.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::format::index_page {
namespace {

using index_key::jet3::Order;

std::vector<uint8_t> TextKey(std::string_view cp1252) {
  std::vector<uint8_t> key;
  index_key::jet3::AppendText(cp1252, Order::kAscending, key);
  return key;
}

Entry LeafEntry(std::vector<uint8_t> key, uint32_t page, uint8_t row) {
  return Entry{.key = std::move(key), .row = RowPointer{.page = page, .row = row}};
}

Jet3Page Encoded(const IndexPage& index) {
  Jet3Page page{};
  EXPECT_TRUE(jet3::EncodePage(index, page));
  return page;
}

// The root of an index-codes table's index on "data", as Access 97 wrote it:
// one entry, naming the first leaf (page 0x33) by that leaf's last entry (row
// 0x20 on page 0x30, whose text is "AAÀAA"); the tail names the second leaf.
TEST(IndexPageJet3, NodeHasTheBytesAccess97Wrote) {
  const IndexPage node{
      .leaf = false,
      .table_def_page = 0x2D,
      .tail_page = 0x34,
      .level = 1,
      .entries = {Entry{.key = TextKey("AA\300AA"), .row = {0x30, 0x20}, .child_page = 0x33}}};
  const Jet3Page page = Encoded(node);
  const std::vector<uint8_t> header = {0x03, 0x01, 0xF7, 0x06, 0x2D, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x34, 0x00, 0x00, 0x00, 0x00, 0x01};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), page.begin()));
  const std::vector<uint8_t> entry = {0x7F, 0x60, 0x60, 0x60, 0x60, 0x60, 0x02, 0x23, 0x00,
                                      0x00, 0x00, 0x30, 0x20, 0x00, 0x00, 0x00, 0x33};
  EXPECT_TRUE(std::equal(entry.begin(), entry.end(), page.begin() + jet3::kEntries));
  // One mask bit, where the entry ends; zeros everywhere else.
  EXPECT_EQ(page[jet3::kEntryMask + entry.size() / 8], 1 << (entry.size() % 8));
  EXPECT_EQ(std::count(page.begin() + header.size(), page.begin() + jet3::kEntries, 0),
            jet3::kEntries - header.size() - 1);
  EXPECT_TRUE(std::all_of(page.begin() + jet3::kEntries + entry.size(), page.end(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(jet3::DecodePage(page, 0x32), node);
}

IndexPage SmallLeaf() {
  IndexPage page{.table_def_page = 0x2D, .prev_page = 0x33, .next_page = 0x35};
  page.entries = {LeafEntry(TextKey("row1"), 0x30, 1), LeafEntry(TextKey("row10"), 0x30, 7),
                  LeafEntry(TextKey("row11"), 0x012345, 0)};
  page.prefix_length = static_cast<uint16_t>(SharedPrefixLength(page.entries, true));
  return page;
}

TEST(IndexPageJet3, RoundTripsWithThePrefixInOneByte) {
  const IndexPage leaf = SmallLeaf();
  ASSERT_EQ(leaf.prefix_length, 5);  // 7F and the weights of "row1"
  const Jet3Page page = Encoded(leaf);
  EXPECT_EQ(page[jet3::kPrefixLength], 5);
  EXPECT_EQ(page[jet3::kLevel], 0);
  EXPECT_EQ(LoadLE32(page, jet3::kPrevPage), 0x33u);
  EXPECT_EQ(LoadLE32(page, jet3::kNextPage), 0x35u);
  EXPECT_EQ(LoadLE32(page, jet3::kTailPage), 0u);
  EXPECT_EQ(LoadLE16(page, kFreeSpace), jet3::kEntryAreaSize - EntryBytes(leaf));
  EXPECT_EQ(page[jet3::kEntries + leaf.entries[0].key.size() + kRowPointerSize], 0x56);  // '1'
  EXPECT_EQ(jet3::DecodePage(page, 9), leaf);
  EXPECT_EQ(jet3::DecodePage(Encoded(IndexPage{.table_def_page = 4}), 9),
            IndexPage{.table_def_page = 4});
}

// Entries fill the smaller entry area exactly; one byte more does not fit.
TEST(IndexPageJet3, TellsWhenEntriesDoNotFit) {
  IndexPage index{.table_def_page = 2};
  std::vector<uint8_t> key;
  index_key::jet3::AppendLong(0, Order::kAscending, key);
  const size_t entry_size = key.size() + kRowPointerSize;  // 9
  ASSERT_EQ(jet3::kEntryAreaSize % entry_size, 0u);
  for (uint32_t row = 0; row < jet3::kEntryAreaSize / entry_size; ++row)
    index.entries.push_back(LeafEntry(key, 17 + row / 256, static_cast<uint8_t>(row)));
  const Jet3Page page = Encoded(index);
  EXPECT_EQ(LoadLE16(page, kFreeSpace), 0);
  EXPECT_EQ(jet3::DecodePage(page, 7), index);

  index.entries.back().key.push_back(0);
  Jet3Page untouched;
  untouched.fill(0xAB);
  EXPECT_FALSE(jet3::EncodePage(index, untouched));
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t b) { return b == 0xAB; }));
}

void SetMaskBit(Jet3Page& page, size_t bit) {
  page[jet3::kEntryMask + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}

TEST(IndexPageJet3, RejectsDamage) {
  const IndexPage leaf = SmallLeaf();
  const size_t first_size = leaf.entries[0].key.size() + kRowPointerSize;
  struct Damage {
    const char* name;
    std::function<void(Jet3Page&)> damage;
  };
  const Damage cases[] = {
      {"DataPageType", [](Jet3Page& p) { p[kPageType] = kPageTypeData; }},
      {"EntryEndsPastThePage", [](Jet3Page& p) { SetMaskBit(p, jet3::kEntryAreaSize + 1); }},
      {"LastMaskBit", [](Jet3Page& p) { SetMaskBit(p, jet3::kEntryMaskSize * 8 - 1); }},
      {"EntryShorterThanItsPointer", [](Jet3Page& p) { SetMaskBit(p, kRowPointerSize); }},
      {"PrefixOverTheRowNumber",
       [&](Jet3Page& p) { p[jet3::kPrefixLength] = static_cast<uint8_t>(first_size); }},
      {"EntriesOutOfOrder", [&](Jet3Page& p) { p[jet3::kEntries + leaf.prefix_length] = 0xFF; }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    Jet3Page page = Encoded(leaf);
    c.damage(page);
    EXPECT_EQ(testing::ErrorNumberOf([&] { jet3::DecodePage(page, 7); }), kErrUnrecognizedFormat);
  }
}

// --- The Access 97 reference files ---------------------------------------------
using reference97::Cell, reference97::Column, reference97::Jet3File, reference97::MaskBit,
    reference97::RealIndex, reference97::Table, reference97::TablesOf;

// Our key for the row's values in the index's columns.
std::vector<uint8_t> KeyOfRow(std::span<const uint8_t> row, const Table& table,
                              const RealIndex& index) {
  namespace key3 = index_key::jet3;
  std::vector<uint8_t> key;
  for (const auto& [number, order] : index.columns) {
    const Column& column = table.columns.at(number);
    if (column.type == ColumnType::kBoolean) {
      key3::AppendBoolean(MaskBit(row, number), order, key);
      continue;
    }
    const std::optional<std::span<const uint8_t>> cell = Cell(row, column);
    if (!cell) {
      key3::AppendNull(order, key);
      continue;
    }
    switch (column.type) {
      case ColumnType::kByte:
        key3::AppendByte(cell->front(), order, key);
        break;
      case ColumnType::kInteger:
        key3::AppendInteger(static_cast<int16_t>(LoadLE16(*cell, 0)), order, key);
        break;
      case ColumnType::kLong:
        key3::AppendLong(static_cast<int32_t>(LoadLE32(*cell, 0)), order, key);
        break;
      case ColumnType::kCurrency:
        key3::AppendCurrency(static_cast<int64_t>(LoadLE64(*cell, 0)), order, key);
        break;
      case ColumnType::kSingle:
        key3::AppendSingle(LoadFloat(*cell, 0), order, key);
        break;
      case ColumnType::kDouble:
      case ColumnType::kDateTime:
        key3::AppendDouble(LoadDouble(*cell, 0), order, key);
        break;
      case ColumnType::kGuid:
        key3::AppendGuid(cell->first<key3::kGuidSize>(), order, key);
        break;
      case ColumnType::kText:
        key3::AppendText(
            std::string_view(reinterpret_cast<const char*>(cell->data()), cell->size()), order,
            key);
        break;
      default:
        throw std::runtime_error("an index over column type " +
                                 std::to_string(static_cast<int>(column.type)));
    }
  }
  return key;
}

// Every index page of the file decodes, and encodes back to the bytes Access
// wrote up to the end of its entries (past them Access leaves old bytes).
// Every index lists each row of its table once, and its key is the one our
// encoder gives the row's values, ascending and descending columns alike.
void CheckFile(const char* /*name*/, const Jet3File& file) {
  for (uint32_t number = 0; number < file.PageCount(); ++number) {
    const Jet3ConstPageSpan page = file.PageAt(number);
    if ((page[kPageTypeOffset] != kPageTypeIndexLeaf &&
         page[kPageTypeOffset] != kPageTypeIndexNode) ||
        page[kPageMarkerOffset] != kPageMarker)
      continue;
    SCOPED_TRACE("index page " + std::to_string(number));
    const IndexPage decoded = jet3::DecodePage(page, number);
    Jet3Page again{};
    ASSERT_TRUE(jet3::EncodePage(decoded, again));
    const size_t end = jet3::kEntries + EntryBytes(decoded);
    EXPECT_TRUE(std::equal(page.begin(), page.begin() + end, again.begin()));
  }
  size_t keys = 0;
  for (const uint32_t tdef_page : TablesOf(file)) {
    const Table table = file.TableAt(tdef_page);
    for (const RealIndex& index : table.indexes) {
      SCOPED_TRACE("table " + std::to_string(tdef_page) + ", index at page " +
                   std::to_string(index.first_page));
      const std::vector<Entry> entries = file.Entries(index.first_page);
      EXPECT_EQ(entries.size(), table.row_count);
      for (const Entry& entry : entries) {
        ASSERT_EQ(KeyOfRow(file.Row(entry.row), table, index), entry.key)
            << "row " << entry.row.page << "/" << int{entry.row.row};
        ++keys;
      }
    }
  }
  EXPECT_GT(keys, 0u);
}

// index-codes holds each byte of the code page between letters, strings of
// accents and hyphens, and every other indexable type, each in an ascending
// and a descending index, some over two columns.
TEST(IndexJet3Reference, TheIndexCodesKeysAreOurs) {
  reference97::ForEachFile(CheckFile, {"index-codes.mdb"});
}

// The others add catalog and system-table indexes, a two-leaf index and rows
// that moved.
TEST(IndexJet3Reference, TheOtherFilesKeysAreOurs) {
  reference97::ForEachFile(
      CheckFile, {"types.mdb", "many-columns.mdb", "deleted-columns.mdb", "overflow-rows.mdb"});
}

}  // namespace
}  // namespace varnoq::jet::format::index_page
