#include "engine/jet/format/table_def.h"

#include <gtest/gtest.h>

#include "engine/common/error.h"
#include "engine/jet/format/catalog_layout.h"
#include "engine/jet/format/coding.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet::format::table_def {
namespace {

Column MakeColumn(ColumnType type, uint16_t number, std::string name) {
  Column column;
  column.type = type;
  column.number = number;
  column.name = std::move(name);
  column.flags = IsFixedColumnType(type) ? kColumnFixed | kColumnUpdatable : kColumnUpdatable;
  column.length = FixedColumnLength(type);
  return column;
}

TableDef SmallDef() {
  TableDef def;
  def.row_count = 3;
  def.max_columns = 3;
  Column id = MakeColumn(ColumnType::kLong, 0, "Id");
  Column name = MakeColumn(ColumnType::kText, 1, "Name");
  name.length = 100;
  name.sort_order = 0x0409;
  name.extra_flags = kColumnCompressedUnicode;
  Column notes = MakeColumn(ColumnType::kMemo, 2, "Notes");
  notes.var_index = 1;
  notes.sort_order = 0x0409;
  def.columns = {id, name, notes};
  def.variable_columns = 2;
  def.owned_map = RowPointer{.page = 9, .row = 0};
  def.free_map = RowPointer{.page = 9, .row = 1};
  def.long_value_maps = {LongValueMaps{
      .column_number = 2, .owned = {.page = 9, .row = 2}, .free = {.page = 9, .row = 3}}};
  return def;
}

TEST(TableDef, RoundTripsEveryType) {
  TableDef def;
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
    Column column = MakeColumn(type, number, "Field ü " + std::to_string(number));
    number += 1;
    if (type == ColumnType::kNumeric) column.precision = 28, column.scale = 6;
    if (type == ColumnType::kText) column.length = 510, column.sort_order = 0x0409;
    if (type == ColumnType::kBinary) column.length = 255;
    if (IsFixedColumnType(type) && type != ColumnType::kBoolean) {
      column.fixed_offset = fixed_offset;
      fixed_offset = static_cast<uint16_t>(fixed_offset + column.length);
    }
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
  const auto column = [](ColumnType type, uint16_t number, bool fixed, uint16_t fixed_offset,
                         uint16_t var_index, uint16_t length) {
    Column c = MakeColumn(type, number, "C" + std::to_string(number));
    c.flags = fixed ? kColumnFixed | kColumnUpdatable : kColumnUpdatable;
    c.fixed_offset = fixed_offset;
    c.var_index = var_index;
    c.length = length;
    return c;
  };
  def.columns = {column(ColumnType::kLong, 0, true, 0, 0, 4),
                 column(ColumnType::kLong, 2, true, 8, 0, 4),  // column 1 was deleted
                 column(ColumnType::kText, 3, false, 0, 0, 100),
                 column(ColumnType::kText, 5, false, 0, 2, 100),  // and column 4, index 1
                 column(ColumnType::kText, 6, true, 12, 0, 2),
                 column(ColumnType::kNumeric, 7, false, 0, 3, 17),
                 column(static_cast<ColumnType>(0x11), 8, true, 14, 0, 20)};
  def.columns[5].precision = 18;
  def.columns[5].scale = 4;
  std::vector<uint8_t> bytes = EncodeTableDef(def);
  // Access leaves the next variable index in fixed columns and old offsets
  // in variable ones.
  StoreLE16(bytes, kRealIndexEntries + 1 * kColumnSize + kColVarIndex, 4);
  StoreLE16(bytes, kRealIndexEntries + 3 * kColumnSize + kColFixedOffset, 24832);
  StoreLE16(bytes, kRealIndexEntries + 5 * kColumnSize + kColFixedOffset, 31861);
  EXPECT_EQ(DecodeTableDef(bytes, 2), def);
}

TEST(TableDef, KnownBytesAtNamedOffsets) {
  const std::vector<uint8_t> bytes = EncodeTableDef(SmallDef());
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
  EXPECT_EQ(LoadLE16(bytes, bytes.size() - 2 - kLongValueMapSize), 2);  // the Memo's column number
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
  ASSERT_GT(page_count, 3u);
  std::vector<Page> pages(page_count);
  for (size_t page_idx = 0; page_idx < page_count; ++page_idx)
    EncodeTableDefPage(bytes, page_idx,
                       page_idx + 1 < page_count ? 100 + static_cast<uint32_t>(page_idx) : 0,
                       pages[page_idx]);
  std::vector<uint8_t> joined;
  for (size_t page_idx = 0; page_idx < page_count; ++page_idx) {
    const uint32_t next =
        DecodeTableDefNextPage(pages[page_idx], 99 + static_cast<uint32_t>(page_idx));
    EXPECT_EQ(next, page_idx + 1 < page_count ? 100 + page_idx : 0);
    const auto payload = TableDefPayload(pages[page_idx], page_idx == 0);
    joined.insert(joined.end(), payload.begin(), payload.end());
  }
  EXPECT_EQ(DecodeTableDefLength(pages[0]), bytes.size());
  EXPECT_EQ(DecodeTableDef(joined, 99), def);
  // The last page is partly used; its free-space word says how much is left.
  const size_t last_used =
      kContinuationPayload + (bytes.size() - kPageSize) % (kPageSize - kContinuationPayload);
  EXPECT_EQ(LoadLE16(pages.back(), kFreeSpace), kPageSize - last_used - 8);
}

// The system tables we write are laid out column for column as in a file
// that Jet itself made (which also has indexes, skipped on decoding).
TEST(TableDef, SystemTablesMatchTheJetMadeFile) {
  const std::filesystem::path path =
      test_support::ReferencePath(VARNOQ_REFERENCE_DIR, "jet4-engine-empty.mdb");
  VARNOQ_SKIP_IF_MISSING(path);
  const std::vector<uint8_t> file = testing::ReadBytes(path.string());
  for (const catalog_layout::SystemTable& table : catalog_layout::kSystemTables) {
    SCOPED_TRACE(std::string(table.name));
    ASSERT_GE(file.size(), (table.table_def_page + size_t{1}) * kPageSize);
    const std::span<const uint8_t> page(file.data() + table.table_def_page * kPageSize, kPageSize);
    const TableDef def = DecodeTableDef(page, table.table_def_page);
    EXPECT_GT(def.real_index_count, 0u);
    ASSERT_EQ(def.columns.size(), table.columns.size());
    for (const Column& column : def.columns) {
      SCOPED_TRACE(column.name);
      ASSERT_LT(column.number, table.columns.size());
      const catalog_layout::SystemColumn& system_column = table.columns[column.number];
      EXPECT_EQ(column.name, system_column.name);
      EXPECT_EQ(column.type, system_column.type);
      EXPECT_EQ(column.flags, system_column.flags);
      if (system_column.type == ColumnType::kBoolean) continue;
      EXPECT_EQ(column.length, system_column.length);
      if (IsFixedColumnType(system_column.type))
        EXPECT_EQ(column.fixed_offset, system_column.fixed_offset);
      else
        EXPECT_EQ(column.var_index, system_column.var_index);
    }
  }
}

TEST(TableDef, RejectsDamage) {
  const std::vector<uint8_t> good = EncodeTableDef(SmallDef());
  const size_t first_column = kRealIndexEntries;
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
    size_t width;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    if (c.width == 1)
      bytes[c.offset] = static_cast<uint8_t>(c.value);
    else if (c.width == 2)
      StoreLE16(bytes, c.offset, static_cast<uint16_t>(c.value));
    else
      StoreLE32(bytes, c.offset, c.value);
    EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeTableDef(bytes, 2); }), kErrUnrecognizedFormat);
  }
  for (size_t cut : {size_t{10}, size_t{62}, good.size() / 2}) {
    SCOPED_TRACE("truncated to " + std::to_string(cut));
    EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeTableDef(std::span(good).first(cut), 2); }),
              kErrUnrecognizedFormat);
  }
  Page not_tdef{};
  not_tdef[0] = kPageTypeData;
  EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeTableDefNextPage(not_tdef, 4); }),
            kErrUnrecognizedFormat);
}

}  // namespace
}  // namespace varnoq::jet::format::table_def
