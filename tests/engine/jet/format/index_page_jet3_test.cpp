// Jet 3 index pages, and the keys on them checked against what Access 97
// wrote in its reference files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
#include "tests/engine/jet/jet3_reference.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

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
// Just enough of the Jet 3 layout to find each index's columns and the rows
// its entries name; the engine's own Jet 3 reader comes later.
namespace layout {
// A table definition, as testing::Jet3Definition puts its pages together.
inline constexpr size_t kRowCount = 0x0C, kColumnCount = 0x19, kRealIndexCount = 0x1F,
                        kRealIndexCounters = 0x2B, kRealIndexCounterSize = 8, kColumnSize = 18,
                        kRealIndexSize = 39;
// In a column descriptor.
inline constexpr size_t kType = 0, kNumber = 1, kVarIndex = 3, kFlags = 13, kFixedOffset = 14,
                        kLength = 16;
inline constexpr uint8_t kFlagFixed = 0x01;
// In a real-index definition: ten (column number, order) slots, then the
// usage map and the first index page.
inline constexpr size_t kIndexColumnSlots = 10, kIndexColumnSlotSize = 3, kFirstPage = 34;
inline constexpr uint16_t kNoColumn = 0xFFFF;
inline constexpr uint8_t kAscending = 0x01;
// A data page: slot count, then the slots; a slot's flags.
inline constexpr size_t kSlotCount = 8, kSlots = 10;
inline constexpr uint16_t kSlotOffsetMask = 0x1FFF, kSlotFlags = 0xC000, kSlotMoved = 0x4000,
                          kSlotMovedHere = 0x8000;
}  // namespace layout

struct Column {
  ColumnType type{};
  uint16_t number = 0;
  uint16_t var_index = 0;
  bool fixed = false;
  uint16_t fixed_offset = 0;
  uint16_t length = 0;
};

struct RealIndex {
  std::vector<std::pair<uint16_t, Order>> columns{};
  uint32_t first_page = 0;
};

struct Table {
  uint32_t row_count = 0;
  std::map<uint16_t, Column> columns{};       // by number
  std::map<std::string, uint16_t> numbers{};  // by name
  std::vector<RealIndex> indexes{};
};

class Jet3File : public testing::PagedBytes<kJet3PageSize> {
 public:
  explicit Jet3File(const std::filesystem::path& path) : PagedBytes(path.string()) {}

  Table TableAt(uint32_t tdef_page) const {
    const std::vector<uint8_t> def = testing::Jet3Definition(*this, tdef_page);
    Table table{.row_count = LoadLE32(def, layout::kRowCount)};
    const size_t column_count = LoadLE16(def, layout::kColumnCount);
    const size_t real_count = LoadLE32(def, layout::kRealIndexCount);
    size_t at = layout::kRealIndexCounters + layout::kRealIndexCounterSize * real_count;
    std::vector<uint16_t> in_order;
    for (size_t column_idx = 0; column_idx < column_count; ++column_idx) {
      const auto d = std::span<const uint8_t>(def).subspan(at, layout::kColumnSize);
      const Column column{.type = static_cast<ColumnType>(d[layout::kType]),
                          .number = LoadLE16(d, layout::kNumber),
                          .var_index = LoadLE16(d, layout::kVarIndex),
                          .fixed = (d[layout::kFlags] & layout::kFlagFixed) != 0,
                          .fixed_offset = LoadLE16(d, layout::kFixedOffset),
                          .length = LoadLE16(d, layout::kLength)};
      table.columns[column.number] = column;
      in_order.push_back(column.number);
      at += layout::kColumnSize;
    }
    for (const uint16_t number : in_order) {  // names: a length byte, then code page 1252
      table.numbers[std::string(def.begin() + at + 1, def.begin() + at + 1 + def[at])] = number;
      at += 1 + def[at];
    }
    for (size_t index_idx = 0; index_idx < real_count; ++index_idx) {
      const auto d = std::span<const uint8_t>(def).subspan(at, layout::kRealIndexSize);
      RealIndex index{.first_page = LoadLE32(d, layout::kFirstPage)};
      for (size_t slot = 0; slot < layout::kIndexColumnSlots; ++slot) {
        const size_t s = layout::kIndexColumnSlotSize * slot;
        if (LoadLE16(d, s) != layout::kNoColumn)
          index.columns.emplace_back(LoadLE16(d, s), d[s + 2] == layout::kAscending
                                                         ? Order::kAscending
                                                         : Order::kDescending);
      }
      table.indexes.push_back(index);
      at += layout::kRealIndexSize;
    }
    return table;
  }

  // The bytes of a live row; a moved row is followed to where it went.
  std::span<const uint8_t> Row(RowPointer pointer, bool moved = false) const {
    const Jet3ConstPageSpan page = PageAt(pointer.page);
    if (page[kPageTypeOffset] != kPageTypeData || pointer.row >= LoadLE16(page, layout::kSlotCount))
      throw std::runtime_error("no row " + std::to_string(pointer.row) + " on page " +
                               std::to_string(pointer.page));
    const auto slot = [&](size_t idx) { return LoadLE16(page, layout::kSlots + 2 * idx); };
    const size_t start = slot(pointer.row) & layout::kSlotOffsetMask;
    const size_t end =
        pointer.row == 0 ? kJet3PageSize : slot(pointer.row - 1u) & layout::kSlotOffsetMask;
    const uint16_t flags = slot(pointer.row) & layout::kSlotFlags;
    const auto body = page.subspan(start, end - start);
    if (flags == layout::kSlotMoved && !moved)
      return Row(DecodeRowPointer(LoadLE32(body, 0)), true);
    if (flags != (moved ? layout::kSlotMovedHere : 0)) throw std::runtime_error("not a live row");
    return body;
  }

  // Every entry of the index whose first page is `root`, in order, from the
  // leaves' chain. Also checks that each intermediate entry repeats the last
  // entry of the child it names.
  std::vector<Entry> Entries(uint32_t root) const {
    IndexPage page = jet3::DecodePage(PageAt(root), root);
    while (!page.leaf) {
      for (const Entry& entry : page.entries) {
        const IndexPage child = jet3::DecodePage(PageAt(entry.child_page), entry.child_page);
        EXPECT_EQ(child.entries.back().key, entry.key) << "child " << entry.child_page;
        EXPECT_EQ(child.entries.back().row, entry.row) << "child " << entry.child_page;
      }
      const uint32_t first = page.entries.at(0).child_page;
      page = jet3::DecodePage(PageAt(first), first);
    }
    std::vector<Entry> entries = page.entries;
    while (page.next_page != 0) {
      const uint32_t next = page.next_page;
      page = jet3::DecodePage(PageAt(next), next);
      EXPECT_TRUE(page.leaf) << "page " << next;
      entries.insert(entries.end(), page.entries.begin(), page.entries.end());
    }
    return entries;
  }
};

// A row: the column count, the fixed area, the variable data, then from the
// end the null mask (1 = set), the variable count, the jump table (a byte per
// 256 bytes of row: the first variable entry past that boundary, FF when
// none) and the variable offsets, one byte each, ending with the data's end.
bool MaskBit(std::span<const uint8_t> row, uint16_t number) {
  const auto mask = row.last((row[0] + 7u) / 8);
  return ((mask[number / 8] >> (number % 8)) & 1) != 0;
}

std::optional<std::span<const uint8_t>> Cell(std::span<const uint8_t> row, const Column& column) {
  if (!MaskBit(row, column.number)) return std::nullopt;
  if (column.fixed) return row.subspan(1 + column.fixed_offset, column.length);
  const size_t count_at = row.size() - (row[0] + 7u) / 8 - 1;
  const size_t var_count = row[count_at];
  const size_t jumps = (row.size() - 1) / 256;
  const auto offset = [&](size_t idx) {
    size_t high = 0;
    for (size_t jump = 0; jump < jumps; ++jump)
      if (row[count_at - 1 - jump] != 0xFF && row[count_at - 1 - jump] <= idx) high += 256;
    return row[count_at - 1 - jumps - idx] + high;
  };
  if (column.var_index >= var_count) return std::nullopt;
  return row.subspan(offset(column.var_index),
                     offset(column.var_index + 1u) - offset(column.var_index));
}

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

// The definition pages of the file's tables, from the catalog rows of type 1.
std::vector<uint32_t> TablesOf(const Jet3File& file) {
  const Table catalog = file.TableAt(kCatalogTableDefPage);
  const Column& id = catalog.columns.at(catalog.numbers.at("Id"));
  const Column& type = catalog.columns.at(catalog.numbers.at("Type"));
  std::vector<uint32_t> tables;
  for (const Entry& entry : file.Entries(catalog.indexes.at(0).first_page)) {
    const std::span<const uint8_t> row = file.Row(entry.row);
    const std::optional<std::span<const uint8_t>> type_cell = Cell(row, type);
    if (type_cell && LoadLE16(*type_cell, 0) == 1)
      tables.push_back(LoadLE32(Cell(row, id).value(), 0) & 0xFFFFFF);
  }
  return tables;
}

// Every index page of the file decodes, and encodes back to the bytes Access
// wrote up to the end of its entries (past them Access leaves old bytes).
// Every index lists each row of its table once, and its key is the one our
// encoder gives the row's values, ascending and descending columns alike.
void CheckFile(const char* name) {
  SCOPED_TRACE(name);
  const std::filesystem::path path =
      test_support::ReferencePath(VARNOQ_REFERENCE_DIR, std::string("access97/") + name);
  VARNOQ_SKIP_IF_MISSING(path);
  const Jet3File file(path);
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
TEST(IndexJet3Reference, TheIndexCodesKeysAreOurs) { CheckFile("index-codes.mdb"); }

// The others add catalog and system-table indexes, a two-leaf index and rows
// that moved.
TEST(IndexJet3Reference, TheOtherFilesKeysAreOurs) {
  for (const char* name :
       {"types.mdb", "many-columns.mdb", "deleted-columns.mdb", "overflow-rows.mdb"})
    CheckFile(name);
}

}  // namespace
}  // namespace varnoq::jet::format::index_page
