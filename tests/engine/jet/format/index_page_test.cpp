#include "engine/jet/format/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/column_type.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/index_key.h"
#include "engine/jet/format/text_value.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet::format::index_page {
namespace {

std::vector<uint8_t> Key(std::vector<int32_t> longs, std::optional<std::string> text = {}) {
  std::vector<uint8_t> key;
  for (int32_t value : longs) index_key::AppendLong(value, key);
  if (text) index_key::AppendText(*text, key);
  return key;
}

Entry LeafEntry(std::vector<uint8_t> key, uint32_t page, uint8_t row) {
  return Entry{.key = std::move(key), .row = RowPointer{.page = page, .row = row}};
}

// A leaf of three catalog-like entries whose keys share 10 bytes: the
// ParentId key, then the Name key's flag and "MSys".
IndexPage SmallLeaf() {
  IndexPage page{.table_def_page = 2, .next_page = 9};
  page.entries = {LeafEntry(Key({0x0F000001}, "MSysACEs"), 17, 5),
                  LeafEntry(Key({0x0F000001}, "MSysObjects"), 17, 4),
                  LeafEntry(Key({0x0F000001}, "MSysQueries"), 0x012345, 6)};
  page.prefix_length = static_cast<uint16_t>(SharedPrefixLength(page.entries, true));
  return page;
}

IndexPage SmallNode() {
  IndexPage page{.leaf = false, .table_def_page = 2, .prev_page = 30, .tail_page = 44, .level = 1};
  page.entries = {Entry{.key = Key({2}), .row = {.page = 17, .row = 4}, .child_page = 41},
                  Entry{.key = Key({5}), .row = {.page = 17, .row = 7}, .child_page = 42},
                  Entry{.key = Key({9}), .row = {.page = 18, .row = 0}, .child_page = 0x01020304}};
  return page;
}

Page Encoded(const IndexPage& index) {
  Page page{};
  EXPECT_TRUE(EncodePage(index, page));
  return page;
}

TEST(IndexPage, RoundTrips) {
  IndexPage node_with_prefix = SmallNode();
  node_with_prefix.prefix_length =
      static_cast<uint16_t>(SharedPrefixLength(node_with_prefix.entries, false));
  // Equal keys on one data page: the prefix takes in the page number too.
  IndexPage same_key{.table_def_page = 3};
  same_key.entries = {LeafEntry(Key({2}), 18, 0), LeafEntry(Key({2}), 18, 13)};
  same_key.prefix_length = static_cast<uint16_t>(SharedPrefixLength(same_key.entries, true));
  const IndexPage pages[] = {SmallLeaf(), SmallNode(), node_with_prefix, same_key,
                             IndexPage{.table_def_page = 5}};
  for (const IndexPage& index : pages) {
    SCOPED_TRACE(std::to_string(index.entries.size()) + " entries, prefix " +
                 std::to_string(index.prefix_length));
    const Page page = Encoded(index);
    EXPECT_EQ(DecodePage(page, 7), index);
    EXPECT_EQ(LoadLE16(page, kFreeSpace), kEntryAreaSize - EntryBytes(index));
  }
}

TEST(IndexPage, LeafHasKnownBytes) {
  const IndexPage index = SmallLeaf();
  ASSERT_EQ(index.prefix_length, 10);
  const Page page = Encoded(index);
  EXPECT_EQ(page[kPageType], kPageTypeIndexLeaf);
  EXPECT_EQ(page[kMarker], kPageMarker);
  EXPECT_EQ(LoadLE32(page, kTableDefPage), 2u);
  EXPECT_EQ(LoadLE32(page, kNextPage), 9u);
  EXPECT_EQ(LoadLE16(page, kPrefixLength), 10);

  // The first entry whole: key, then data page 17 big-endian and row 5.
  const std::vector<uint8_t> first = {0x7F, 0x8F, 0x00, 0x00, 0x01, 0x7F, 0x60, 0x6B, 0x76, 0x6B,
                                      0x4A, 0x4D, 0x51, 0x6B, 0x01, 0x00, 0x00, 0x00, 0x11, 0x05};
  EXPECT_TRUE(std::equal(first.begin(), first.end(), page.begin() + kEntries));
  // The others without the 10 shared bytes; the third names page 0x012345.
  const size_t second_size = Key({0x0F000001}, "MSysObjects").size() + kRowPointerSize - 10;
  const size_t third = kEntries + first.size() + second_size;
  EXPECT_EQ(page[third], 0x68);  // the 'Q' of "MSysQueries"
  const size_t third_end = kEntries + EntryBytes(index);
  EXPECT_EQ(page[third_end - 4], 0x01);
  EXPECT_EQ(page[third_end - 3], 0x23);
  EXPECT_EQ(page[third_end - 2], 0x45);
  EXPECT_EQ(page[third_end - 1], 6);

  // One mask bit at the end of each entry, none elsewhere.
  std::vector<size_t> bits;
  for (size_t bit = 0; bit < kEntryMaskSize * 8; ++bit)
    if ((page[kEntryMask + bit / 8] >> (bit % 8)) & 1) bits.push_back(bit);
  EXPECT_EQ(bits,
            (std::vector<size_t>{first.size(), first.size() + second_size, EntryBytes(index)}));
  EXPECT_TRUE(std::all_of(page.begin() + static_cast<std::ptrdiff_t>(third_end), page.end(),
                          [](uint8_t b) { return b == 0; }));
}

TEST(IndexPage, SharedPrefixStopsBeforeTheRowNumber) {
  struct Case {
    const char* name;
    bool leaf;
    std::vector<Entry> entries;
    size_t expected;
  };
  const std::vector<uint8_t> two = Key({2});
  const Case cases[] = {
      {"OneEntry", true, {LeafEntry(two, 17, 0)}, 0},
      {"KeysDifferInTheLastByte", true, {LeafEntry(two, 17, 0), LeafEntry(Key({3}), 17, 1)}, 4},
      {"KeysDifferInTheFlag", true, {LeafEntry({0x00}, 17, 0), LeafEntry(two, 17, 1)}, 0},
      // Equal keys on one data page share the key and the page, not the row.
      {"SameKeySamePage", true, {LeafEntry(two, 17, 0), LeafEntry(two, 17, 9)}, two.size() + 3},
      {"SameKeyOtherPage",
       true,
       {LeafEntry(two, 0x1100, 0), LeafEntry(two, 0x1200, 0)},
       two.size() + 1},
      {"NodeSameKeySamePage",
       false,
       {Entry{.key = two, .row = {.page = 17, .row = 0}, .child_page = 5},
        Entry{.key = two, .row = {.page = 17, .row = 1}, .child_page = 5}},
       two.size() + 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SharedPrefixLength(c.entries, c.leaf), c.expected) << c.name;
}

// Entries with Long keys, then one with a text key that takes the bytes left:
// the page is exactly full, and one byte more does not fit. The mask can mark
// an entry ending at the very last byte of the page.
TEST(IndexPage, TellsWhenEntriesDoNotFit) {
  IndexPage index{.table_def_page = 2};
  const size_t long_entry = Key({0}).size() + kRowPointerSize;
  const size_t last_entry_overhead = Key({INT_MAX}, "").size() + kRowPointerSize;
  size_t used = 0;
  for (int32_t id = 0; used + long_entry + last_entry_overhead < kEntryAreaSize; ++id) {
    index.entries.push_back(LeafEntry(Key({id}), 17, 0));
    used += long_entry;
  }
  const std::string letters(kEntryAreaSize - used - last_entry_overhead, 'z');
  index.entries.push_back(LeafEntry(Key({INT_MAX}, letters), 17, 0));
  ASSERT_EQ(EntryBytes(index), kEntryAreaSize);
  const Page page = Encoded(index);
  EXPECT_EQ(LoadLE16(page, kFreeSpace), 0);
  EXPECT_EQ(DecodePage(page, 7), index);

  index.entries.back().key.insert(index.entries.back().key.end() - 2, 0x4A);
  Page untouched;
  untouched.fill(0xAB);
  EXPECT_FALSE(EncodePage(index, untouched));
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t b) { return b == 0xAB; }));
}

void SetMaskBit(Page& page, size_t bit) {
  page[kEntryMask + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}
void ClearMask(Page& page) { std::fill(page.begin() + kEntryMask, page.begin() + kEntries, 0); }

TEST(IndexPage, RejectsDamage) {
  const IndexPage leaf = SmallLeaf();
  const size_t first_size = leaf.entries[0].key.size() + kRowPointerSize;
  IndexPage node = SmallNode();
  node.prefix_length = static_cast<uint16_t>(SharedPrefixLength(node.entries, false));
  const size_t first_node_size = node.entries[0].key.size() + kRowPointerSize + kChildPageSize;
  struct Damage {
    const char* name;
    IndexPage index;
    std::function<void(Page&)> damage;
  };
  const Damage cases[] = {
      {"DataPageType", leaf, [](Page& p) { p[kPageType] = kPageTypeData; }},
      {"TableDefType", leaf, [](Page& p) { p[kPageType] = kPageTypeTableDef; }},
      {"EntryEndsPastThePage", leaf, [](Page& p) { SetMaskBit(p, kEntryAreaSize + 1); }},
      {"LastMaskBit", IndexPage{}, [](Page& p) { SetMaskBit(p, kEntryMaskSize * 8 - 1); }},
      {"EmptyFirstEntry", leaf, [](Page& p) { SetMaskBit(p, 0); }},
      {"EntryShorterThanItsPointer", IndexPage{}, [](Page& p) { SetMaskBit(p, kRowPointerSize); }},
      {"LaterEntryWithoutItsChildPage", node, [&](Page& p) { SetMaskBit(p, first_node_size + 2); }},
      {"PrefixOverTheRowNumber", leaf,
       [&](Page& p) { StoreLE16(p, kPrefixLength, static_cast<uint16_t>(first_size)); }},
      {"PrefixLongerThanTheFirstEntry", leaf,
       [&](Page& p) { StoreLE16(p, kPrefixLength, static_cast<uint16_t>(first_size + 7)); }},
      {"PrefixPastThePage", leaf, [](Page& p) { StoreLE16(p, kPrefixLength, 0xFFFF); }},
      {"PrefixWithoutEntries", IndexPage{}, [](Page& p) { StoreLE16(p, kPrefixLength, 1); }},
      {"EntriesOutOfOrder", leaf, [&](Page& p) { p[kEntries + leaf.prefix_length] = 0xFF; }},
      {"DuplicateEntries", IndexPage{.entries = {LeafEntry(Key({1}), 17, 0)}},
       [](Page& p) {
         std::copy_n(p.begin() + kEntries, 9, p.begin() + kEntries + 9);
         SetMaskBit(p, 18);
       }},
      {"NodeEntryShorterThanItsPointers", SmallNode(),
       [](Page& p) {
         ClearMask(p);
         SetMaskBit(p, kRowPointerSize + kChildPageSize);
       }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    Page page = Encoded(c.index);
    c.damage(page);
    EXPECT_EQ(testing::ErrorNumberOf([&] { DecodePage(page, 7); }), kErrUnrecognizedFormat);
  }
}

// --- The reference files -------------------------------------------------------
// What the tests need of a one-page table definition, read from its bytes:
// the place of each column in a row and the real indexes.
namespace tdef {
inline constexpr size_t kNextPage = 4, kMagic = 12, kRowCount = 16, kColumnCount = 45,
                        kRealIndexCount = 51, kRealIndexCounters = 0x3F, kRealIndexCounterSize = 12,
                        kColumnSize = 25, kRealIndexSize = 52;
// In a column descriptor.
inline constexpr size_t kType = 0, kNumber = 5, kVarIndex = 7, kFlags = 15, kFixedOffset = 21,
                        kLength = 23;
inline constexpr uint8_t kFlagFixed = 0x01;
// In a real-index definition: ten (column number, order) slots, then the
// usage map and the first index page.
inline constexpr size_t kIndexColumns = 4, kIndexColumnSlots = 10, kIndexColumnSlotSize = 3,
                        kFirstPage = 38;
inline constexpr uint16_t kNoColumn = 0xFFFF;
inline constexpr uint32_t kMagicValue = 1625;
}  // namespace tdef

struct ColumnPlace {
  uint8_t type = 0;
  bool fixed = false;
  uint16_t fixed_offset = 0;
  uint16_t var_index = 0;
  uint16_t length = 0;
};

struct RealIndex {
  std::vector<uint16_t> columns{};
  uint32_t first_page = 0;
};

struct TableFacts {
  uint32_t row_count = 0;
  std::map<uint16_t, ColumnPlace> columns{};  // by column number
  std::vector<RealIndex> indexes{};
};

class ReferenceFile {
 public:
  explicit ReferenceFile(std::string name)
      : path_(test_support::ReferencePath(VARNOQ_REFERENCE_DIR, name)) {}
  const std::filesystem::path& Path() const { return path_; }

  // Requires: the file exists (the test skipped otherwise).
  void Load() { pages_ = testing::PagedBytes<kPageSize>(path_.string()); }
  uint32_t PageCount() const { return pages_.PageCount(); }
  ConstPageSpan PageAt(uint32_t number) const { return pages_.PageAt(number); }

  TableFacts Table(uint32_t tdef_page) const {
    const ConstPageSpan page = PageAt(tdef_page);
    if (page[0] != kPageTypeTableDef || LoadLE32(page, tdef::kNextPage) != 0)
      throw std::runtime_error("page " + std::to_string(tdef_page) + " is no one-page TDEF");
    TableFacts facts{.row_count = LoadLE32(page, tdef::kRowCount)};
    const size_t column_count = LoadLE16(page, tdef::kColumnCount);
    const size_t real_count = LoadLE32(page, tdef::kRealIndexCount);
    size_t at = tdef::kRealIndexCounters + tdef::kRealIndexCounterSize * real_count;
    for (size_t column_idx = 0; column_idx < column_count; ++column_idx, at += tdef::kColumnSize) {
      const auto column = page.subspan(at, tdef::kColumnSize);
      facts.columns[LoadLE16(column, tdef::kNumber)] =
          ColumnPlace{.type = column[tdef::kType],
                      .fixed = (column[tdef::kFlags] & tdef::kFlagFixed) != 0,
                      .fixed_offset = LoadLE16(column, tdef::kFixedOffset),
                      .var_index = LoadLE16(column, tdef::kVarIndex),
                      .length = LoadLE16(column, tdef::kLength)};
    }
    for (size_t column_idx = 0; column_idx < column_count; ++column_idx)
      at += 2 + LoadLE16(page, at);  // the names
    for (size_t index_idx = 0; index_idx < real_count; ++index_idx, at += tdef::kRealIndexSize) {
      const auto definition = page.subspan(at, tdef::kRealIndexSize);
      RealIndex index{.first_page = LoadLE32(definition, tdef::kFirstPage)};
      for (size_t slot = 0; slot < tdef::kIndexColumnSlots; ++slot) {
        const uint16_t number =
            LoadLE16(definition, tdef::kIndexColumns + tdef::kIndexColumnSlotSize * slot);
        if (number != tdef::kNoColumn) index.columns.push_back(number);
      }
      facts.indexes.push_back(index);
    }
    return facts;
  }

  // The bytes of a live row. Throws if the pointer names no such row.
  std::span<const uint8_t> Row(RowPointer pointer) const {
    const ConstPageSpan page = PageAt(pointer.page);
    const data_page::Header header = data_page::DecodeHeader(page, pointer.page);
    if (pointer.row >= header.slot_count) throw std::runtime_error("no such row");
    const data_page::Slot slot = data_page::DecodeSlot(page, header, pointer.row, pointer.page);
    if (slot.deleted || slot.overflow) throw std::runtime_error("not a live row");
    return page.subspan(slot.offset, slot.length);
  }

  // Every live row of the table whose definition is on `tdef_page`.
  std::vector<RowPointer> RowsOf(uint32_t tdef_page) const {
    std::vector<RowPointer> rows;
    for (uint32_t number = 0; number < PageCount(); ++number) {
      const ConstPageSpan page = PageAt(number);
      if (page[0] != kPageTypeData || LoadLE32(page, data_page::kOwner) != tdef_page) continue;
      const data_page::Header header = data_page::DecodeHeader(page, number);
      for (size_t slot_idx = 0; slot_idx < header.slot_count; ++slot_idx)
        if (!data_page::DecodeSlot(page, header, slot_idx, number).deleted)
          rows.push_back(RowPointer{.page = number, .row = static_cast<uint8_t>(slot_idx)});
    }
    return rows;
  }

 private:
  std::filesystem::path path_;
  testing::PagedBytes<kPageSize> pages_;
};

// The stored bytes of one column of a row (a row holds its column count, the
// fixed area, the variable data, an offset table read from the end and the
// null mask last), or nothing when the column is null.
std::optional<std::span<const uint8_t>> Cell(std::span<const uint8_t> row, uint16_t number,
                                             const ColumnPlace& place) {
  const size_t mask_size = (LoadLE16(row, 0) + 7) / 8;
  const auto mask = row.last(mask_size);
  if (((mask[number / 8] >> (number % 8)) & 1) == 0) return std::nullopt;
  if (place.fixed) return row.subspan(2 + place.fixed_offset, place.length);
  const size_t table_end = row.size() - mask_size - 2;  // var_count sits there
  const size_t var_count = LoadLE16(row, table_end);
  const auto offset = [&](size_t idx) { return LoadLE16(row, table_end - 2 - 2 * idx); };
  const size_t start = offset(place.var_index);
  const size_t end =
      place.var_index + 1u < var_count ? offset(place.var_index + 1u) : offset(var_count);  // EOD
  return row.subspan(start, end - start);
}

// The key our encoder gives the row's values in the index's columns; nothing
// if a column has a type the encoder does not take.
std::optional<std::vector<uint8_t>> KeyOfRow(std::span<const uint8_t> row, const TableFacts& table,
                                             const RealIndex& index) {
  std::vector<uint8_t> key;
  for (uint16_t number : index.columns) {
    const ColumnPlace& place = table.columns.at(number);
    const auto cell = Cell(row, number, place);
    if (place.type == static_cast<uint8_t>(ColumnType::kLong)) {
      if (cell)
        index_key::AppendLong(static_cast<int32_t>(LoadLE32(*cell, 0)), key);
      else
        index_key::AppendNull(key);
    } else if (place.type == static_cast<uint8_t>(ColumnType::kText)) {
      if (cell) {
        std::string text;
        text_value::DecodeText(*cell, text);
        index_key::AppendText(text, key);
      } else {
        index_key::AppendNull(key);
      }
    } else {
      return std::nullopt;
    }
  }
  return key;
}

ReferenceFile JetMadeFile() { return ReferenceFile("jet4-engine-empty.mdb"); }

// The catalog's rows as its index entries name them, in key order.
struct CatalogRow {
  int32_t id;
  int32_t parent_id;
  std::string name;
  RowPointer row;
  friend bool operator==(const CatalogRow&, const CatalogRow&) = default;
};

void PrintTo(const CatalogRow& row, std::ostream* out) {
  *out << std::hex << "{0x" << row.id << ", 0x" << row.parent_id << ", " << row.name << ", "
       << std::dec << row.row.page << "/" << int{row.row.row} << "}";
}

std::vector<CatalogRow> CatalogRowsOf(const ReferenceFile& file, const IndexPage& index,
                                      const TableFacts& objects) {
  std::vector<CatalogRow> rows;
  for (const Entry& entry : index.entries) {
    const auto row = file.Row(entry.row);
    std::string name;
    text_value::DecodeText(*Cell(row, 2, objects.columns.at(2)), name);
    rows.push_back(CatalogRow{.id = static_cast<int32_t>(LoadLE32(row, 2 + 0)),
                              .parent_id = static_cast<int32_t>(LoadLE32(row, 2 + 4)),
                              .name = name,
                              .row = entry.row});
  }
  return rows;
}

TEST(IndexPageReference, TheJetMadeCatalogIndexesListTheCatalogRowsInKeyOrder) {
  ReferenceFile file = JetMadeFile();
  VARNOQ_SKIP_IF_MISSING(file.Path());
  file.Load();
  const TableFacts objects = file.Table(kCatalogTableDefPage);
  ASSERT_EQ(objects.indexes.size(), 2u);
  EXPECT_EQ(objects.indexes[0].columns, (std::vector<uint16_t>{1, 2}));  // ParentIdName
  EXPECT_EQ(objects.indexes[0].first_page, 7u);
  EXPECT_EQ(objects.indexes[1].columns, (std::vector<uint16_t>{0}));  // Id
  EXPECT_EQ(objects.indexes[1].first_page, 8u);

  const IndexPage by_name = DecodePage(file.PageAt(7), 7);
  const IndexPage by_id = DecodePage(file.PageAt(8), 8);
  for (const IndexPage* index : {&by_name, &by_id}) {
    EXPECT_TRUE(index->leaf);
    EXPECT_EQ(index->table_def_page, kCatalogTableDefPage);
    EXPECT_EQ(index->prefix_length, 0);  // Jet shares no prefix here
    EXPECT_EQ(index->prev_page, 0u);
    EXPECT_EQ(index->next_page, 0u);
    EXPECT_EQ(index->tail_page, 0u);
  }
  constexpr int32_t kRoot = 0x0F000000, kTables = 0x0F000001, kDatabases = 0x0F000002;
  const std::vector<CatalogRow> in_name_order = {
      {kDatabases, kRoot, "Databases", {17, 1}},  {0x0F000003, kRoot, "Relationships", {17, 2}},
      {kTables, kRoot, "Tables", {17, 0}},        {3, kTables, "MSysACEs", {17, 5}},
      {2, kTables, "MSysObjects", {17, 4}},       {4, kTables, "MSysQueries", {17, 6}},
      {5, kTables, "MSysRelationships", {17, 7}}, {0x10000000, kDatabases, "MSysDb", {17, 3}},
  };
  EXPECT_EQ(CatalogRowsOf(file, by_name, objects), in_name_order);
  const std::vector<CatalogRow> in_id_order = {
      in_name_order[4], in_name_order[3], in_name_order[5], in_name_order[6],
      in_name_order[2], in_name_order[0], in_name_order[1], in_name_order[7],
  };
  EXPECT_EQ(CatalogRowsOf(file, by_id, objects), in_id_order);

  const TableFacts aces = file.Table(3);
  ASSERT_EQ(aces.indexes.size(), 1u);
  EXPECT_EQ(aces.indexes[0].columns, (std::vector<uint16_t>{0}));  // ObjectId
  ASSERT_EQ(aces.indexes[0].first_page, 10u);
  std::vector<int32_t> object_ids;
  for (const Entry& entry : DecodePage(file.PageAt(10), 10).entries)
    object_ids.push_back(static_cast<int32_t>(LoadLE32(file.Row(entry.row), 2)));
  EXPECT_EQ(object_ids,
            (std::vector<int32_t>{2, 2, 3, 4, 4, 5, 5, kTables, kTables, kTables, kDatabases,
                                  0x0F000003, 0x0F000003, 0x0F000003, 0x10000000, 0x10000000}));
}

// Offsets where two pages differ, for a message.
std::string Differences(ConstPageSpan ours, ConstPageSpan theirs) {
  std::string list;
  for (size_t offset = 0; offset < kPageSize; ++offset)
    if (ours[offset] != theirs[offset]) list += " " + std::to_string(offset);
  return list;
}

// Each index of each table of a reference file, built by us from nothing but
// the table's rows: the keys from the values, the entries sorted, the page
// encoded as Jet lays out a page of a small table (a lone leaf, no prefix). It
// must come out as the file's page, byte for byte. Every index page of the
// file must also decode and encode back to itself.
void CheckIndexesOf(ReferenceFile& file) {
  VARNOQ_SKIP_IF_MISSING(file.Path());
  file.Load();
  for (uint32_t number = 0; number < file.PageCount(); ++number) {
    const ConstPageSpan page = file.PageAt(number);
    if (page[0] != kPageTypeIndexLeaf && page[0] != kPageTypeIndexNode) continue;
    SCOPED_TRACE("index page " + std::to_string(number));
    Page again{};
    ASSERT_TRUE(EncodePage(DecodePage(page, number), again));
    EXPECT_EQ(Differences(again, page), "");
  }
  for (uint32_t tdef_page = 0; tdef_page < file.PageCount(); ++tdef_page) {
    const ConstPageSpan page = file.PageAt(tdef_page);
    // The first page of a definition; Table() refuses one of several pages.
    if (page[0] != kPageTypeTableDef || LoadLE32(page, tdef::kMagic) != tdef::kMagicValue) continue;
    const TableFacts table = file.Table(tdef_page);
    const std::vector<RowPointer> rows = file.RowsOf(tdef_page);
    ASSERT_EQ(rows.size(), table.row_count) << "table " << tdef_page;
    for (const RealIndex& real : table.indexes) {
      SCOPED_TRACE("table " + std::to_string(tdef_page) + ", index at page " +
                   std::to_string(real.first_page));
      IndexPage index{.table_def_page = tdef_page};
      bool encodable = true;
      for (RowPointer pointer : rows) {
        std::optional<std::vector<uint8_t>> key = KeyOfRow(file.Row(pointer), table, real);
        if (!key) {
          encodable = false;
          break;
        }
        index.entries.push_back(Entry{.key = std::move(*key), .row = pointer});
      }
      if (!encodable) continue;  // a column type the key encoder does not take
      std::ranges::sort(index.entries, EntryBefore);
      Page ours{};
      ASSERT_TRUE(EncodePage(index, ours));
      EXPECT_EQ(Differences(ours, file.PageAt(real.first_page)), "");
    }
  }
}

TEST(IndexPageReference, TheJetMadeIndexesRebuildFromTheRowsByteForByte) {
  ReferenceFile file = JetMadeFile();
  CheckIndexesOf(file);
}

// Access-made files add text keys with capitals, spaces, digits, a hyphen and
// a fixed-length Text column.
TEST(IndexPageReference, AccessMadeIndexesRebuildFromTheRowsByteForByte) {
  for (const char* name : {"access-fixed-text.mdb", "access-deleted-columns.mdb"}) {
    SCOPED_TRACE(name);
    ReferenceFile file(name);
    CheckIndexesOf(file);
  }
}

}  // namespace
}  // namespace varnoq::jet::format::index_page
