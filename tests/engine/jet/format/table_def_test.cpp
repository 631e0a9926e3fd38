/*
 * Checks that Jet 4 table definitions survive encoding and decoding, sit at the expected byte
 * offsets, match pages written by Jet and Access, and are refused when damaged. MakeColumn feeds
 * SmallDef, and IndexedDef adds indexes on top of it, so a change to either builder moves bytes
 * that the offset and damage tests address directly. The in-memory tests encode a definition and
 * then decode it, inspect single bytes or overwrite some before decoding. The reference-file tests
 * go the other way: they decode a page straight from the file and compare the result with the
 * system table layout, or encode it again and compare bytes. Only the splitting test builds a page
 * chain, while the file tests need definitions that fit on one page.
 */
#include "engine/jet/format/table_def.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "engine/common/error.h"
#include "engine/jet/format/catalog_layout.h"
#include "engine/jet/format/coding.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet::format::table_def {
namespace {

// Derives the fixed flag and the length from the type, and leaves the offsets, variable index,
// sort order and precision at their defaults. Callers must fill in what the type cannot tell, such
// as the length of a Text column or the variable index of a second variable column.
Column MakeColumn(ColumnType type, uint16_t number, std::string name) {
  Column column;
  column.type = type;
  column.number = number;
  column.name = std::move(name);
  column.flags = IsFixedColumnType(type) ? kColumnFixed | kColumnUpdatable : kColumnUpdatable;
  column.length = FixedColumnLength(type);
  return column;
}

// One fixed column and two variable ones, the smallest mix that needs both kinds of position. Name
// keeps the default variable index 0 and Notes takes 1, so variable_columns must be at least 2.
// Column numbers run from 0 to 2, so max_columns must be at least 3. RejectsDamage lowers exactly
// these two counts to break the rules, so keep them tight.
TableDef SmallDef() {
  TableDef def;
  def.row_count = 3;
  def.max_columns = 3;
  Column id = MakeColumn(ColumnType::kLong, 0, "Id");
  Column name = MakeColumn(ColumnType::kText, 1, "Name");
  name.length = 100;
  name.sort_order = 0x0409;
  // Set on Name but not on Notes, so that KnownBytesAtNamedOffsets can look for a flag that
  // differs from the default.
  name.extra_flags = kColumnCompressedUnicode;
  Column notes = MakeColumn(ColumnType::kMemo, 2, "Notes");
  notes.var_index = 1;
  notes.sort_order = 0x0409;
  def.columns = {id, name, notes};
  def.variable_columns = 2;
  def.owned_map = RowPointer{.page = 9, .row = 0};
  def.free_map = RowPointer{.page = 9, .row = 1};
  // Tied to the Memo through its column number, 2, and not through a position in the columns list.
  def.long_value_maps = {LongValueMaps{
      .column_number = 2, .owned = {.page = 9, .row = 2}, .free = {.page = 9, .row = 3}}};
  return def;
}

// SmallDef with a primary key on Id and two logical indexes sharing one real
// index on Name then Id; the bytes nobody reads are set so that they show if
// they are lost.
TableDef IndexedDef() {
  TableDef def = SmallDef();
  RealIndex primary;
  // Not zero, so a codec that wrote zeros here instead of carrying the bytes through would fail
  // the round trip. The leftover and reserved bytes below serve the same end.
  primary.entry_unknown = {3, 0, 0, 0};
  primary.entry_row_count = 3;
  primary.columns[0] = {.number = 0, .order = kIndexAscending};
  primary.columns[5].order = 0x2E;  // a stale order in an unused slot
  primary.usage_map = {.page = 9, .row = 4};
  primary.first_page = 20;
  primary.leftover = {0xDA, 0xE3, 0x80, 0x01};
  primary.flags = kIndexAlways | kIndexUnique | kIndexRequired;
  RealIndex by_name;
  by_name.entry_row_count = 2;
  by_name.entry_reserved = {0, 0, 0, 7};
  // Key order is slot order: Name (column 1) comes first, then Id (column 0). The numbers run
  // downward, so sorting the key columns by number would show up as a difference.
  by_name.columns[0] = {.number = 1, .order = kIndexAscending};
  by_name.columns[1] = {.number = 0, .order = kIndexAscending};
  by_name.usage_map = {.page = 9, .row = 5};
  by_name.first_page = 21;
  by_name.reserved = {0, 0, 0, 0, 1};
  def.real_indexes = {primary, by_name};
  // The list order differs from the numbers (0, 2, 1), and the real indexes are referred to as 1,
  // 1, 0. Decoding must therefore keep the stored order and follow real_index, and may not assume
  // that the position in the list, the number and the real index agree.
  def.logical_indexes = {
      LogicalIndex{.number = 0,
                   .real_index = 1,
                   .cascade_updates = 4,
                   .cascade_deletes = 4,
                   .name = "ByName"},
      LogicalIndex{.number = 2,
                   .real_index = 1,
                   .related_table_type = 1,
                   .related_index = 3,
                   .related_table_page = 77,
                   .index_type = kIndexTypeForeignKey,
                   .reserved = {0, 9, 0, 0},
                   .name = "Näme"},
      LogicalIndex{.number = 1, .real_index = 0, .index_type = kIndexTypePrimaryKey, .name = "Key"},
  };
  def.real_index_count = 2;
  def.logical_index_count = 3;
  return def;
}

// Where IndexedDef's sections start.
constexpr size_t kIndexedColumns = kRealIndexEntries + 2 * kRealIndexEntrySize;
// The three added terms are the column names, each a two-byte length word followed by two bytes
// per character: "Id" takes 2 + 4, "Name" 2 + 8 and "Notes" 2 + 10. Renaming or adding a column in
// SmallDef means changing this sum, and the later section starts follow from it.
constexpr size_t kIndexedReal = kIndexedColumns + 3 * kColumnSize + (2 + 4) + (2 + 8) + (2 + 10);
constexpr size_t kIndexedLogical = kIndexedReal + 2 * kRealIndexSize;
constexpr size_t kIndexedNames = kIndexedLogical + 3 * kLogicalIndexSize;

TEST(TableDef, RoundTripsEveryType) {
  TableDef def;
  // Larger than the 14 columns defined below: max_columns is an upper bound for numbers and
  // counts, not the count itself.
  def.max_columns = 20;
  def.row_count = 123456;
  uint16_t fixed_offset = 0;
  uint16_t var_index = 0;
  const ColumnType types[] = {ColumnType::kBoolean, ColumnType::kByte,     ColumnType::kInteger,
                              ColumnType::kLong,    ColumnType::kCurrency, ColumnType::kSingle,
                              ColumnType::kDouble,  ColumnType::kDateTime, ColumnType::kBinary,
                              ColumnType::kText,    ColumnType::kOle,      ColumnType::kMemo,
                              ColumnType::kGuid,    ColumnType::kNumeric};
  uint16_t number = 0;
  for (ColumnType type : types) {
    // The "ü" takes two bytes in UTF-8 but one two-byte unit on the page, so a name length taken
    // from the string's size would be wrong.
    Column column = MakeColumn(type, number, "Field ü " + std::to_string(number));
    number += 1;
    if (type == ColumnType::kNumeric) column.precision = 28, column.scale = 6;
    if (type == ColumnType::kText) column.length = 510, column.sort_order = 0x0409;
    if (type == ColumnType::kBinary) column.length = 255;
    // Fixed values are packed one after another: Byte goes at 0, Integer at 1, Long at 3. A
    // Boolean takes no room there, so it keeps offset 0 and does not move the next column.
    if (IsFixedColumnType(type) && type != ColumnType::kBoolean) {
      column.fixed_offset = fixed_offset;
      fixed_offset = static_cast<uint16_t>(fixed_offset + column.length);
    }
    // Variable columns are counted separately from column numbers, so Binary, the first of them,
    // gets index 0 although its column number is 8. Fixed columns keep 0, which is what decoding
    // returns for the field they do not use.
    if (!IsFixedColumnType(type)) column.var_index = var_index++;
    def.columns.push_back(column);
  }
  def.variable_columns = var_index;
  const std::vector<uint8_t> bytes = EncodeTableDef(def);
  EXPECT_EQ(DecodeTableDef(bytes, 2), def);
}

// Definitions as Access and other writers leave them. Deleted columns leave
// gaps in column numbers, fixed offsets and variable indexes, and the
// variable count still counts them; the fixed-length flag, not the type,
// says where a column's value is; a type the engine does not know decodes as
// stored; fields a column does not use hold junk, read as 0.
TEST(TableDef, DecodesColumnsAsOtherWritersLeaveThem) {
  TableDef def;
  def.max_columns = 9;
  def.variable_columns = 5;
  // The fixed flag is passed in rather than taken from the type, overriding what MakeColumn chose.
  // That allows a Text column stored as fixed and a Numeric stored as variable.
  const auto column = [](ColumnType type, uint16_t number, bool fixed, uint16_t fixed_offset,
                         uint16_t var_index, uint16_t length) {
    Column c = MakeColumn(type, number, "C" + std::to_string(number));
    c.flags = fixed ? kColumnFixed | kColumnUpdatable : kColumnUpdatable;
    c.fixed_offset = fixed_offset;
    c.var_index = var_index;
    c.length = length;
    return c;
  };
  // The gaps fit together: numbers 1 and 4 are absent, the four bytes at fixed offset 4 belong to
  // no column, and variable index 1 is unused. The highest number, 8, stays below max_columns at
  // 9. Text number 6 fills offsets 12 and 13, so the column of type 0x11 starts at 14.
  def.columns = {column(ColumnType::kLong, 0, true, 0, 0, 4),
                 column(ColumnType::kLong, 2, true, 8, 0, 4),  // column 1 was deleted
                 column(ColumnType::kText, 3, false, 0, 0, 100),
                 column(ColumnType::kText, 5, false, 0, 2, 100),  // and column 4, index 1
                 column(ColumnType::kText, 6, true, 12, 0, 2),
                 column(ColumnType::kNumeric, 7, false, 0, 3, 17),
                 column(static_cast<ColumnType>(0x11), 8, true, 14, 0, 20)};
  // Index 5 is the position in the list; this is the Numeric column, whose number is 7.
  def.columns[5].precision = 18;
  def.columns[5].scale = 4;
  // The junk is stored after encoding, while `def` keeps 0 in those fields. The comparison at the
  // end thus passes only if decoding ignores the stored values. There are no real indexes here, so
  // the descriptors begin directly at kRealIndexEntries.
  std::vector<uint8_t> bytes = EncodeTableDef(def);
  // Access leaves the next variable index in fixed columns and old offsets
  // in variable ones.
  StoreLE16(bytes, kRealIndexEntries + 1 * kColumnSize + kColVarIndex, 4);
  // List position 3 is a variable Text column and position 5, below, the variable Numeric. The
  // value would put a fixed column far past the page, so it also shows that the range check on
  // fixed offsets leaves variable columns alone.
  StoreLE16(bytes, kRealIndexEntries + 3 * kColumnSize + kColFixedOffset, 24832);
  StoreLE16(bytes, kRealIndexEntries + 5 * kColumnSize + kColFixedOffset, 31861);
  EXPECT_EQ(DecodeTableDef(bytes, 2), def);
}

TEST(TableDef, KnownBytesAtNamedOffsets) {
  const std::vector<uint8_t> bytes = EncodeTableDef(SmallDef());
  // With no indexes, the definition is the header, three descriptors, three names, one long-value
  // map and the terminator. The size is asserted before anything else because the reads below
  // count from both the start and the end.
  const size_t expected_length = kRealIndexEntries + 3 * kColumnSize + (2 + 4) + (2 + 8) +
                                 (2 + 10) + kLongValueMapSize + kTerminatorSize;
  ASSERT_EQ(bytes.size(), expected_length);
  EXPECT_EQ(LoadLE32(bytes, kLength), expected_length);
  EXPECT_EQ(LoadLE32(bytes, kMagic), kMagicNumber);
  EXPECT_EQ(LoadLE32(bytes, kRowCount), 3u);
  EXPECT_EQ(bytes[kTableType], kTableTypeUser);
  EXPECT_EQ(LoadLE16(bytes, kMaxColumns), 3);
  EXPECT_EQ(LoadLE16(bytes, kVariableColumns), 2);
  EXPECT_EQ(LoadLE16(bytes, kColumnCount), 3);
  EXPECT_EQ(LoadLE32(bytes, kRealIndexCount), 0u);
  // A row pointer is stored as one word with the row in the low byte and the page above it: page
  // 9, row 0 gives 0x900, and row 1 gives 0x901.
  EXPECT_EQ(LoadLE32(bytes, kOwnedMap), 0x900u);
  EXPECT_EQ(LoadLE32(bytes, kFreeMap), 0x901u);
  const size_t name_column = kRealIndexEntries + kColumnSize;
  EXPECT_EQ(bytes[name_column + kColType], 0x0A);
  EXPECT_EQ(LoadLE16(bytes, name_column + kColNumber), 1);
  EXPECT_EQ(LoadLE16(bytes, name_column + kColSortOrder), 0x0409);
  EXPECT_EQ(bytes[name_column + kColExtraFlags], kColumnCompressedUnicode);
  EXPECT_EQ(LoadLE16(bytes, name_column + kColLength), 100);
  const size_t names = kRealIndexEntries + 3 * kColumnSize;
  EXPECT_EQ(LoadLE16(bytes, names), 4);  // "Id" in UCS-2
  EXPECT_EQ(bytes[names + 2], 'I');
  EXPECT_EQ(bytes[names + 3], 0);
  EXPECT_EQ(LoadLE16(bytes, bytes.size() - 2), kTerminator);
  // The long-value maps come last before the terminator, and each starts with its column number,
  // so stepping back over both lands on that word.
  EXPECT_EQ(LoadLE16(bytes, bytes.size() - 2 - kLongValueMapSize), 2);  // the Memo's column number
}

TEST(TableDef, RoundTripsIndexes) {
  const TableDef def = IndexedDef();
  const std::vector<uint8_t> bytes = EncodeTableDef(def);
  const TableDef decoded = DecodeTableDef(bytes, 2);
  EXPECT_EQ(decoded, def);
  // Encoding the decoded definition again compares bytes as well as fields, so a difference that
  // the equality of TableDef does not look at would still show.
  EXPECT_EQ(EncodeTableDef(decoded), bytes);
}

TEST(TableDef, IndexSectionsAtNamedOffsets) {
  const std::vector<uint8_t> bytes = EncodeTableDef(IndexedDef());
  ASSERT_EQ(bytes.size(),
            kIndexedNames + (2 + 12) + (2 + 8) + (2 + 6) + kLongValueMapSize + kTerminatorSize);
  EXPECT_EQ(LoadLE32(bytes, kRealIndexCount), 2u);
  EXPECT_EQ(LoadLE32(bytes, kLogicalIndexCount), 3u);
  EXPECT_EQ(bytes[kRealIndexEntries + kEntryUnknown], 3);
  EXPECT_EQ(LoadLE32(bytes, kRealIndexEntries + kEntryRowCount), 3u);
  // The second entry's last reserved byte. Reading it at one entry size past the first also checks
  // the spacing of the entries.
  EXPECT_EQ(bytes[kRealIndexEntries + kRealIndexEntrySize + kEntryReserved + 3], 7);
  // The columns follow the entries.
  EXPECT_EQ(LoadLE16(bytes, kIndexedColumns + kColumnSize + kColNumber), 1);

  const size_t second = kIndexedReal + kRealIndexSize;
  EXPECT_EQ(LoadLE32(bytes, kIndexedReal + kRealMagic), kRealIndexMagic);
  // A key slot is three bytes, a two-byte column number and a one-byte order, so slot n starts at
  // kRealColumns + 3 * n.
  EXPECT_EQ(LoadLE16(bytes, kIndexedReal + kRealColumns), 0);
  EXPECT_EQ(bytes[kIndexedReal + kRealColumns + 2], kIndexAscending);
  // Slot 1 is unused and must hold the "no column" number, since 0 would name Id, a real column.
  EXPECT_EQ(LoadLE16(bytes, kIndexedReal + kRealColumns + 3), kNoIndexColumn);
  // Slot 5 names no column, yet its order byte at 5 * 3 + 2 = 17 is written as given.
  EXPECT_EQ(bytes[kIndexedReal + kRealColumns + 5 * 3 + 2], 0x2E);
  EXPECT_EQ(LoadLE32(bytes, kIndexedReal + kRealUsageMap), 0x904u);
  EXPECT_EQ(LoadLE32(bytes, kIndexedReal + kRealFirstPage), 20u);
  EXPECT_EQ(bytes[kIndexedReal + kRealLeftover], 0xDA);
  EXPECT_EQ(bytes[kIndexedReal + kRealFlags], 0x89);
  EXPECT_EQ(LoadLE16(bytes, second + kRealColumns), 1);
  EXPECT_EQ(LoadLE16(bytes, second + kRealColumns + 3), 0);
  // by_name never sets its flags, so this is the default of RealIndex; the primary's 0x89 above
  // holds the same bit plus those for unique and required.
  EXPECT_EQ(bytes[second + kRealFlags], 0x80);
  EXPECT_EQ(bytes[second + kRealReserved + 4], 1);

  const size_t foreign = kIndexedLogical + kLogicalIndexSize;
  EXPECT_EQ(LoadLE32(bytes, kIndexedLogical + kLogicalMagic), kMagicNumber);
  EXPECT_EQ(LoadLE32(bytes, kIndexedLogical + kLogicalRealIndex), 1u);
  // ByName has no related index, and that is stored as all ones because 0 could be a valid number.
  EXPECT_EQ(LoadLE32(bytes, kIndexedLogical + kLogicalRelatedIndex), 0xFFFFFFFFu);
  EXPECT_EQ(bytes[kIndexedLogical + kLogicalCascadeUpdates], 4);
  EXPECT_EQ(LoadLE32(bytes, foreign + kLogicalNumber), 2u);
  EXPECT_EQ(bytes[foreign + kLogicalRelatedType], 1);
  EXPECT_EQ(LoadLE32(bytes, foreign + kLogicalRelatedIndex), 3u);
  EXPECT_EQ(LoadLE32(bytes, foreign + kLogicalRelatedPage), 77u);
  EXPECT_EQ(bytes[foreign + kLogicalIndexType], kIndexTypeForeignKey);
  EXPECT_EQ(bytes[foreign + kLogicalReserved + 1], 9);
  EXPECT_EQ(bytes[kIndexedLogical + 2 * kLogicalIndexSize + kLogicalIndexType],
            kIndexTypePrimaryKey);

  // Names in the definitions' order, then the long-value maps.
  EXPECT_EQ(LoadLE16(bytes, kIndexedNames), 12);  // "ByName"
  EXPECT_EQ(bytes[kIndexedNames + 2], 'B');
  // Each name starts where the previous one ends: "ByName" takes 2 + 12 bytes, so "Näme" is at 14,
  // "Key" at 14 + 2 + 8 = 24 and the maps at 24 + 2 + 6 = 32. The "ä" is the second character, two
  // bytes after the text begins at 16.
  EXPECT_EQ(LoadLE16(bytes, kIndexedNames + 14), 8);         // "Näme"
  EXPECT_EQ(LoadLE16(bytes, kIndexedNames + 16 + 2), 0xE4);  // 'ä'
  EXPECT_EQ(LoadLE16(bytes, kIndexedNames + 24), 6);         // "Key"
  EXPECT_EQ(LoadLE16(bytes, kIndexedNames + 32), 2);         // the Memo's long-value maps
}

// A long definition spans several pages; joining their payloads gives it back.
TEST(TableDef, SplitsOverPagesAndJoins) {
  TableDef def;
  def.max_columns = 200;
  for (uint16_t number = 0; number < 200; ++number) {
    Column column = MakeColumn(ColumnType::kText, number,
                               "A rather long column name number " + std::to_string(number));
    column.length = 20;
    column.var_index = number;
    def.columns.push_back(column);
  }
  def.variable_columns = 200;
  const std::vector<uint8_t> bytes = EncodeTableDef(def);
  const size_t page_count = TableDefPageCount(bytes.size());
  // More than three pages gives a first page, a last page and at least two in between, so links
  // and payloads between continuation pages are covered too.
  ASSERT_GT(page_count, 3u);
  std::vector<Page> pages(page_count);
  for (size_t page_idx = 0; page_idx < page_count; ++page_idx)
    EncodeTableDefPage(bytes, page_idx,
                       page_idx + 1 < page_count ? 100 + static_cast<uint32_t>(page_idx) : 0,
                       pages[page_idx]);
  // The pages are taken to be numbered from 99: page_idx 0 is page 99 and links to 100, which is
  // page_idx 1, and so on. The last one links to 0, which ends the chain.
  std::vector<uint8_t> joined;
  for (size_t page_idx = 0; page_idx < page_count; ++page_idx) {
    const uint32_t next =
        DecodeTableDefNextPage(pages[page_idx], 99 + static_cast<uint32_t>(page_idx));
    EXPECT_EQ(next, page_idx + 1 < page_count ? 100 + page_idx : 0);
    // The first page contributes its header as well, because offsets in a definition count from
    // the start of that page; later pages contribute only what follows their own short header.
    const auto payload = TableDefPayload(pages[page_idx], page_idx == 0);
    joined.insert(joined.end(), payload.begin(), payload.end());
  }
  EXPECT_EQ(DecodeTableDefLength(pages[0]), bytes.size());
  // The joined bytes may run on past the definition, as the last page is not full. Decoding has to
  // stop at the length word and not at the end of its input.
  EXPECT_EQ(DecodeTableDef(joined, 99), def);
  // The last page is partly used; its free-space word says how much is left.
  const size_t last_used =
      kContinuationPayload + (bytes.size() - kPageSize) % (kPageSize - kContinuationPayload);
  // The word counts 8 bytes less than what is really left: with 1000 bytes used it reads kPageSize
  // - 1008. The remainder used for last_used holds only while the last page is partly filled.
  EXPECT_EQ(LoadLE16(pages.back(), kFreeSpace), kPageSize - last_used - 8);
}

// The system tables we write are laid out column for column as in a file
// that Jet itself made (which also has indexes).
TEST(TableDef, SystemTablesMatchTheJetMadeFile) {
  const std::filesystem::path path =
      test_support::ReferencePath(VARNOQ_REFERENCE_DIR, "jet4-engine-empty.mdb");
  VARNOQ_SKIP_IF_MISSING(path);
  const std::vector<uint8_t> file = testing::ReadBytes(path.string());
  for (const catalog_layout::SystemTable& table : catalog_layout::kSystemTables) {
    SCOPED_TRACE(std::string(table.name));
    // The page number counts from 0, so page n needs n + 1 whole pages in the file; this must hold
    // before the span below is formed.
    ASSERT_GE(file.size(), (table.table_def_page + size_t{1}) * kPageSize);
    const std::span<const uint8_t> page(file.data() + table.table_def_page * kPageSize, kPageSize);
    const TableDef def = DecodeTableDef(page, table.table_def_page);
    // Index entries lie between the header and the column descriptors, so a count above 0 means
    // the columns compared below were found beyond them.
    EXPECT_GT(def.real_index_count, 0u);
    ASSERT_EQ(def.columns.size(), table.columns.size());
    for (const Column& column : def.columns) {
      SCOPED_TRACE(column.name);
      // The layout's columns are looked up by column number and not by position in the decoded
      // list, so the number has to be in range first.
      ASSERT_LT(column.number, table.columns.size());
      const catalog_layout::SystemColumn& system_column = table.columns[column.number];
      EXPECT_EQ(column.name, system_column.name);
      EXPECT_EQ(column.type, system_column.type);
      EXPECT_EQ(column.flags, system_column.flags);
      // For a Boolean only the name, type and flags are compared; its length and position are left
      // out because it has no value among the fixed ones.
      if (system_column.type == ColumnType::kBoolean) continue;
      EXPECT_EQ(column.length, system_column.length);
      // Only the position field that the type uses is compared, since the other one decodes as 0.
      if (IsFixedColumnType(system_column.type))
        EXPECT_EQ(column.fixed_offset, system_column.fixed_offset);
      else
        EXPECT_EQ(column.var_index, system_column.var_index);
    }
  }
}

// Each logical index as "name(key columns) flags type".
std::vector<std::string> DescribeIndexes(const TableDef& def) {
  // Reads the definition the way a lookup does: from the logical index to its real index, then
  // from each used key slot to the column with that number. A key number must belong to a column
  // in def.columns, because the search result is used directly. Column numbers are searched for,
  // not used as positions, since deleted columns leave gaps.
  std::vector<std::string> out;
  for (const LogicalIndex& logical : def.logical_indexes) {
    const RealIndex& real = def.real_indexes.at(logical.real_index);
    std::string text = logical.name + "(";
    for (const IndexColumn& key : real.columns) {
      if (key.number == kNoIndexColumn) continue;
      const auto column = std::find_if(def.columns.begin(), def.columns.end(),
                                       [&](const Column& c) { return c.number == key.number; });
      // The text still ends in "(" before the first key, so only later keys get a comma:
      // "ParentIdName(ParentId" and then ",Name".
      if (text.back() != '(') text += ',';
      text += column->name;
      // Ascending is left unsaid, so any other order in a file makes the text differ from the
      // expected one.
      if (key.order != kIndexAscending) text += " order " + std::to_string(key.order);
    }
    char tail[32];
    // Gives the end of the text, for instance ") 0x81 1" for flags 0x81 and index type 1.
    std::snprintf(tail, sizeof tail, ") 0x%02X %d", real.flags, logical.index_type);
    out.push_back(text + tail);
  }
  return out;
}

// Whether our encoding may differ from Jet's at byte `offset` of a column
// descriptor: fields we write as fixed values and decode as 0 or not at all.
bool DescriptorByteNotKept(const Column& column, size_t offset) {
  // `offset` counts from the start of the descriptor. A byte for which this returns false must
  // match the file exactly, so widening an exemption here weakens the comparison for all the
  // reference pages.
  if (offset == kColUnknown || offset == kColUnknown + 1) return true;
  const bool sort_order = column.type == ColumnType::kText || column.type == ColumnType::kMemo;
  // The bytes between the sort order and the flags mean different things by type. Text and Memo
  // keep all but the third of them, Numeric keeps them up to and including the scale, and for
  // other types none are compared.
  if (offset >= kColSortOrder && offset < kColFlags) {
    if (sort_order) return offset == kColSortOrder + 2;
    if (column.type == ColumnType::kNumeric) return offset >= kColScale + 1;
    return true;
  }
  const bool fixed = IsFixed(column);
  // Only one of the two positions is in use, chosen by the fixed flag and not by the type. The
  // other may hold old values in a file, while we write 0. A Boolean is fixed but has no offset
  // worth keeping, so both of its positions are exempt.
  if (offset == kColVarIndex || offset == kColVarIndex + 1) return fixed;
  if (offset == kColFixedOffset || offset == kColFixedOffset + 1)
    return !fixed || column.type == ColumnType::kBoolean;
  return false;
}

// Definitions made by Jet (the system tables) and by Access (user tables
// with a primary key and plain indexes, one of them deleted): their indexes
// decode, and encoding them gives back the file's bytes, all but the
// descriptor fields we do not keep.
TEST(TableDef, ReferenceFilesDecodeTheirIndexesAndEncodeBack) {
  struct Case {
    const char* file;
    uint32_t page;
    std::vector<std::string> indexes;
  };
  // The expected texts are in the stored order of the logical indexes, which need not be
  // alphabetical or by column, and DescribeIndexes does not sort.
  const Case cases[] = {
      {"jet4-engine-empty.mdb", 2, {"Id(Id) 0x81 1", "ParentIdName(ParentId,Name) 0x81 0"}},
      {"jet4-engine-empty.mdb", 3, {"ObjectId(ObjectId) 0x88 0"}},
      {"jet4-engine-empty.mdb", 4, {"ObjectIdAttribute(ObjectId,Attribute,Order) 0x81 1"}},
      {"jet4-engine-empty.mdb",
       5,
       {"szObject(szObject) 0x82 0", "szReferencedObject(szReferencedObject) 0x82 0",
        "szRelationship(szRelationship) 0x82 0"}},
      {"access-deleted-columns.mdb", 2, {"Id(Id) 0x81 1", "ParentIdName(ParentId,Name) 0x81 0"}},
      {"access-deleted-columns.mdb", 15, {"AOIndex(ID) 0x89 1"}},
      {"access-deleted-columns.mdb", 24, {"id(id) 0x80 0", "id2(id2) 0x80 0"}},
      {"access-fixed-text.mdb", 15, {"AOIndex(ID) 0x89 1"}},
      {"access-fixed-text.mdb",
       21,
       {"Users2_1_idx(c_user_login) 0x80 0", "Users2_3_idx(c_user_session) 0x80 0",
        "Users2_4_idx(c_user_name) 0x80 0", "Users2_8_idx(c_flag_) 0x80 0",
        "Users2_9_idx(d_stamp_) 0x80 0", "Users2CID_0(i_user_id) 0x89 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page));
    const std::filesystem::path path = test_support::ReferencePath(VARNOQ_REFERENCE_DIR, c.file);
    VARNOQ_SKIP_IF_MISSING(path);
    const std::vector<uint8_t> file = testing::ReadBytes(path.string());
    ASSERT_GE(file.size(), (c.page + size_t{1}) * kPageSize);
    const ConstPageSpan page(file.data() + c.page * kPageSize, kPageSize);
    // Decoding below gets this single page without joining a chain, so a link to another page must
    // stop the case here.
    ASSERT_EQ(DecodeTableDefNextPage(page, c.page), 0u);  // all of them fit one page
    const TableDef def = DecodeTableDef(page, c.page);
    EXPECT_EQ(DescribeIndexes(def), c.indexes);
    // The header's counts are kept apart from the lists, so they are checked against what was
    // actually decoded.
    EXPECT_EQ(def.real_index_count, def.real_indexes.size());
    EXPECT_EQ(def.logical_index_count, def.logical_indexes.size());

    const std::vector<uint8_t> encoded = EncodeTableDef(def);
    ASSERT_EQ(encoded.size(), DecodeTableDefLength(page));
    // The descriptors start after one entry per real index; with two real indexes, that is two
    // entries past kRealIndexEntries.
    const size_t descriptors = kRealIndexEntries + kRealIndexEntrySize * def.real_indexes.size();
    // The comparison starts at the length word: the bytes before it are the page's own header,
    // which EncodeTableDefPage fills in and EncodeTableDef does not.
    for (size_t offset = kLength; offset < encoded.size(); ++offset) {
      if (offset >= descriptors && offset < descriptors + kColumnSize * def.columns.size()) {
        // Division gives the column and the remainder the byte within its descriptor: an offset of
        // kColumnSize + 3 past `descriptors` is byte 3 of the second column.
        const size_t column_idx = (offset - descriptors) / kColumnSize;
        if (DescriptorByteNotKept(def.columns[column_idx], (offset - descriptors) % kColumnSize))
          continue;
      }
      ASSERT_EQ(encoded[offset], page[offset]) << "at offset " << offset;
    }
  }
}

// A damaged field: `value` stored in `width` bytes at `offset`.
struct DamageCase {
  const char* name;
  size_t offset;
  uint32_t value;
  // Widths 1 and 2 are handled by name and any other value is stored as four bytes, so a case must
  // give 1, 2 or 4.
  size_t width;
};

// Each case's damage must make decoding throw, never crash.
void ExpectEachDamageRefused(const std::vector<uint8_t>& good, std::span<const DamageCase> cases) {
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that one damage cannot hide behind another.
    std::vector<uint8_t> bytes = good;
    if (c.width == 1)
      bytes[c.offset] = static_cast<uint8_t>(c.value);
    else if (c.width == 2)
      StoreLE16(bytes, c.offset, static_cast<uint16_t>(c.value));
    else
      StoreLE32(bytes, c.offset, c.value);
    EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeTableDef(bytes, 2); }), kErrUnrecognizedFormat);
  }
}

TEST(TableDef, RejectsDamage) {
  const std::vector<uint8_t> good = EncodeTableDef(SmallDef());
  const size_t first_column = kRealIndexEntries;
  // Each value breaks a rule that SmallDef meets. Two as max_columns is below its three columns. A
  // Long at 4093 would end at 4097, past a 4096-byte page. One variable column leaves no room for
  // Notes at index 1, and four exceed max_columns at 3. The name length is the word right after
  // the three descriptors, that of "Id".
  const DamageCase cases[] = {
      {"length past the bytes", kLength, 100000, 4},
      {"length inside the header", kLength, 20, 4},
      {"no columns", kColumnCount, 0, 2},
      {"more columns than max columns", kMaxColumns, 2, 2},
      {"columns past the bytes", kColumnCount, 200, 2},
      {"index counts past the bytes", kRealIndexCount, 50000, 4},
      {"fixed length that is not the type's", first_column + kColLength, 3, 2},
      {"fixed column past the page", first_column + kColFixedOffset, 4093, 2},
      {"column number past max columns", first_column + kColNumber, 7, 2},
      {"variable count below a variable index", kVariableColumns, 1, 2},
      {"variable count past max columns", kVariableColumns, 4, 2},
      {"name length past the bytes", first_column + 3 * kColumnSize, 4000, 2},
  };
  ExpectEachDamageRefused(good, cases);
  // The bytes that remain are all intact, so only checks against the size of the input can refuse
  // them.
  for (size_t cut : {size_t{10}, size_t{62}, good.size() / 2}) {
    SCOPED_TRACE("truncated to " + std::to_string(cut));
    EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeTableDef(std::span(good).first(cut), 2); }),
              kErrUnrecognizedFormat);
  }
  // The page is zero but for its type, so its link would read as the end of a chain; the type has
  // to be checked before the link is believed.
  Page not_tdef{};
  not_tdef[0] = kPageTypeData;
  EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeTableDefNextPage(not_tdef, 4); }),
            kErrUnrecognizedFormat);
}

TEST(TableDef, RejectsDamagedIndexSections) {
  const std::vector<uint8_t> good = EncodeTableDef(IndexedDef());
  // IndexedDef has two real indexes and three columns, so real index 2 and key column 3 are the
  // first values out of range. The two huge counts would overflow a 32-bit product with the entry
  // size. An odd name length cannot hold two-byte characters. For "Key", 6 + 10 + 2 bytes remain
  // (name, long-value map, terminator), so a length two larger ends just past the definition.
  const DamageCase cases[] = {
      {"real index count past the definition", kRealIndexCount, 7, 4},
      {"real index count far past it", kRealIndexCount, 0xFFFFFFFF, 4},
      {"logical index count past the definition", kLogicalIndexCount, 16, 4},
      {"logical index count far past it", kLogicalIndexCount, 0x80000000, 4},
      {"real index without its constant", kIndexedReal + kRealMagic, 1625, 4},
      {"logical index without its constant", kIndexedLogical + kLogicalMagic, 1923, 4},
      {"key column past the columns", kIndexedReal + kRealColumns, 3, 2},
      {"key column in a later slot past them", kIndexedReal + kRealIndexSize + kRealColumns + 9 * 3,
       200, 2},
      {"logical index on a real index past the list", kIndexedLogical + kLogicalRealIndex, 2, 4},
      {"index name running past the end", kIndexedNames, 200, 2},
      {"index name of odd length", kIndexedNames + 14, 7, 2},
      {"last index name just past the end", kIndexedNames + 24, 6 + 10 + 2 + 2, 2},
  };
  ExpectEachDamageRefused(good, cases);
  // Cut inside each section, the length word still saying the whole.
  for (size_t cut :
       {kIndexedColumns - 1, kIndexedReal + 40, kIndexedLogical + 27, kIndexedNames + 5}) {
    // The cuts fall in the last byte of the index entries, in the first real index, in the first
    // logical index and in the text of "ByName".
    SCOPED_TRACE("truncated to " + std::to_string(cut));
    EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeTableDef(std::span(good).first(cut), 2); }),
              kErrUnrecognizedFormat);
  }
}

}  // namespace
}  // namespace varnoq::jet::format::table_def
