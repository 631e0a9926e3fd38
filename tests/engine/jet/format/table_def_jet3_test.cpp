// Jet 3 table definitions: every one Access 97 wrote in the reference files
// decodes, holds the columns their schemas list, and encodes back to its
// bytes; damage is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/header_page.h"
#include "engine/jet/format/table_def.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet::format::table_def::jet3 {
namespace {

using File = testing::PagedBytes<kJet3PageSize>;

std::filesystem::path Access97File(const char* name) {
  return test_support::ReferencePath(VARNOQ_REFERENCE_DIR, std::string("access97/") + name);
}

// A definition joined from its page chain, with the pages it took.
struct Chain {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> pages;
};

Chain JoinChain(const File& file, uint32_t first_page) {
  Chain chain;
  for (uint32_t number = first_page; number != 0;) {
    if (chain.pages.size() > file.PageCount()) throw std::runtime_error("TDEF chain loops");
    const Jet3ConstPageSpan page = file.PageAt(number);
    const std::span<const uint8_t> payload = TableDefPayload(page, chain.pages.empty());
    chain.bytes.insert(chain.bytes.end(), payload.begin(), payload.end());
    chain.pages.push_back(number);
    number = DecodeTableDefNextPage(page, number);
  }
  return chain;
}

// The TDEF pages of every table the catalog lists: its rows of type 1 name
// their table's first page in Id. The catalog's rows lie on the data pages it
// owns; Id and Type are fixed columns, so no variable part needs reading.
// Free pages keep stale TDEF bytes, hence the catalog and not a page scan.
std::vector<uint32_t> TablesOf(const File& file) {
  const TableDef catalog =
      DecodeTableDef(JoinChain(file, kCatalogTableDefPage).bytes, kCatalogTableDefPage);
  const auto fixed_offset = [&](const char* name) {
    const auto column = std::find_if(catalog.columns.begin(), catalog.columns.end(),
                                     [&](const Column& c) { return c.name == name; });
    if (column == catalog.columns.end() || !IsFixed(*column))
      throw std::runtime_error(std::string("catalog has no fixed ") + name);
    return size_t{1} + column->fixed_offset;
  };
  const size_t id_at = fixed_offset("Id"), type_at = fixed_offset("Type");
  std::vector<uint32_t> tables;
  for (uint32_t number = 0; number < file.PageCount(); ++number) {
    const Jet3ConstPageSpan page = file.PageAt(number);
    if (page[kPageTypeOffset] != kPageTypeData || LoadLE32(page, 4) != kCatalogTableDefPage)
      continue;
    const uint16_t slots = LoadLE16(page, 8);
    for (uint16_t slot = 0; slot < slots; ++slot) {
      const uint16_t offset = LoadLE16(page, 10 + 2 * size_t{slot});
      // Deleted slots and pointers to moved rows hold no row.
      if ((offset & 0xC000) == 0xC000 || (offset & 0x4000) != 0) continue;
      const size_t start = offset & 0x1FFF;
      if (LoadLE16(page, start + type_at) == 1)
        tables.push_back(LoadLE32(page, start + id_at) & 0xFFFFFF);
    }
  }
  std::sort(tables.begin(), tables.end());
  return tables;
}

constexpr const char* kFiles[] = {"types.mdb", "many-columns.mdb", "deleted-columns.mdb",
                                  "overflow-rows.mdb", "index-codes.mdb"};

// Every table of the five files: the definition decodes, each column has the
// file's constant, the general sort order and code page 1252, and encoding
// gives the bytes Access wrote, page by page up to the end of the definition
// (past it Access leaves old bytes).
TEST(TableDefJet3Reference, EveryDefinitionDecodesAndEncodesBack) {
  size_t tables = 0, continued = 0;
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = Access97File(name);
    VARNOQ_SKIP_IF_MISSING(path);
    const File file(path.string());
    const uint16_t file_constant =
        header_page::jet3::DecodeHeaderPage(file.PageAt(kHeaderPage)).file_constant;
    for (const uint32_t first_page : TablesOf(file)) {
      SCOPED_TRACE("TDEF page " + std::to_string(first_page));
      const Chain chain = JoinChain(file, first_page);
      const TableDef def = DecodeTableDef(chain.bytes, first_page);
      ++tables;
      if (chain.pages.size() > 1) ++continued;
      for (const Column& column : def.columns) {
        EXPECT_EQ(column.file_constant, file_constant) << column.name;
        EXPECT_EQ(column.sort_order, 0x0409) << column.name;
        EXPECT_EQ(column.code_page, 1252) << column.name;
      }
      const std::vector<uint8_t> encoded = EncodeTableDef(def);
      ASSERT_EQ(encoded.size(), LoadLE32(chain.bytes, kLength));
      EXPECT_TRUE(std::equal(encoded.begin() + kContinuationPayload, encoded.end(),
                             chain.bytes.begin() + kContinuationPayload));
      ASSERT_EQ(TableDefPageCount(encoded.size()), chain.pages.size());
      size_t remaining = encoded.size();
      for (size_t page_idx = 0; page_idx < chain.pages.size(); ++page_idx) {
        Jet3Page page{};
        const uint32_t next = page_idx + 1 < chain.pages.size() ? chain.pages[page_idx + 1] : 0;
        EncodeTableDefPage(encoded, page_idx, next, page);
        const Jet3ConstPageSpan stored = file.PageAt(chain.pages[page_idx]);
        const size_t end = page_idx == 0
                               ? std::min(remaining, kJet3PageSize)
                               : std::min(remaining + kContinuationPayload, kJet3PageSize);
        remaining -= page_idx == 0 ? end : end - kContinuationPayload;
        EXPECT_TRUE(std::equal(page.begin(), page.begin() + end, stored.begin()))
            << "page " << chain.pages[page_idx];
      }
    }
  }
  if (tables == 0) GTEST_SKIP() << "no reference file";
  EXPECT_EQ(tables, 70u);
  EXPECT_EQ(continued, 2u);
}

struct ExpectedColumn {
  const char* name;
  ColumnType type;
  uint16_t length;
};

// The user table of `file` whose columns have these names, decoded.
TableDef TableWithColumns(const File& file, const std::vector<std::string>& names) {
  for (const uint32_t first_page : TablesOf(file)) {
    TableDef def = DecodeTableDef(JoinChain(file, first_page).bytes, first_page);
    std::vector<std::string> found;
    for (const Column& column : def.columns) found.push_back(column.name);
    if (def.table_type == kTableTypeUser && found == names) return def;
  }
  throw std::runtime_error("no table with columns " + names.front() + "...");
}

// The columns the files' schemas list, with their types and lengths (Text in
// characters), numbered in order, fixed by their flag as their type says.
TEST(TableDefJet3Reference, ColumnsAreThoseOfTheSchemas) {
  struct Case {
    const char* file;
    std::vector<ExpectedColumn> columns;
  };
  std::vector<ExpectedColumn> wide;
  std::vector<std::string> wide_names;
  for (int idx = 1; idx <= 89; ++idx) wide_names.push_back("column" + std::to_string(idx));
  for (const std::string& name : wide_names) wide.push_back({name.c_str(), ColumnType::kText, 50});
  const Case cases[] = {
      {"types.mdb",
       {{"A", ColumnType::kText, 50},
        {"B", ColumnType::kText, 100},
        {"C", ColumnType::kByte, 1},
        {"D", ColumnType::kInteger, 2},
        {"E", ColumnType::kLong, 4},
        {"F", ColumnType::kDouble, 8},
        {"G", ColumnType::kDateTime, 8},
        {"H", ColumnType::kCurrency, 8},
        {"I", ColumnType::kBoolean, 1}}},
      {"types.mdb", wide},  // two TDEF pages
      {"types.mdb", {{"a", ColumnType::kLong, 4}, {"b", ColumnType::kText, 50}}},
      {"types.mdb", {{"name", ColumnType::kText, 50}, {"data", ColumnType::kGuid, 16}}},
      {"deleted-columns.mdb",
       {{"id", ColumnType::kLong, 4},
        {"id2", ColumnType::kLong, 4},
        {"data", ColumnType::kText, 50},
        {"data2", ColumnType::kText, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.columns.front().name);
    const std::filesystem::path path = Access97File(c.file);
    VARNOQ_SKIP_IF_MISSING(path);
    std::vector<std::string> names;
    for (const ExpectedColumn& column : c.columns) names.push_back(column.name);
    const TableDef def = TableWithColumns(File(path.string()), names);
    ASSERT_EQ(def.columns.size(), c.columns.size());
    EXPECT_EQ(def.max_columns, c.columns.size());
    for (size_t idx = 0; idx < c.columns.size(); ++idx) {
      const Column& column = def.columns[idx];
      SCOPED_TRACE(column.name);
      EXPECT_EQ(column.type, c.columns[idx].type);
      EXPECT_EQ(column.length, c.columns[idx].length);
      EXPECT_EQ(column.number, idx);
      EXPECT_EQ(IsFixed(column),
                FixedColumnLength(column.type) != 0 || column.type == ColumnType::kBoolean);
    }
  }
}

// The wide table on two TDEF pages, the longest definition of the files:
// its 74 columns of mixed types, the first and last as the schema says.
TEST(TableDefJet3Reference, TheWideTableSpansItsPages) {
  const std::filesystem::path path = Access97File("many-columns.mdb");
  VARNOQ_SKIP_IF_MISSING(path);
  const File file(path.string());
  const Chain chain = JoinChain(file, 29);
  ASSERT_EQ(chain.pages, (std::vector<uint32_t>{29, 56}));
  const TableDef def = DecodeTableDef(chain.bytes, 29);
  ASSERT_EQ(def.columns.size(), 74u);
  EXPECT_EQ(def.columns.front().name, "PROJ_ID");
  EXPECT_EQ(def.columns.front().type, ColumnType::kLong);
  EXPECT_EQ(def.columns[1].name, "PROJ_NAME");
  EXPECT_EQ(def.columns[1].length, 255);
  EXPECT_EQ(def.columns[2].type, ColumnType::kMemo);
  EXPECT_EQ(def.columns[3].type, ColumnType::kBoolean);
  EXPECT_EQ(def.columns.back().name, "RESERVED_BINARY_DATA");
  EXPECT_EQ(def.columns.back().type, ColumnType::kOle);
}

// A definition of our own making: columns of each storage, an index over two
// of them and its logical index, a long-value map, a cp1252 name; it encodes,
// splits over pages and joins back.
TableDef SmallDef() {
  TableDef def;
  def.row_count = 3;
  def.next_autonumber = 4;
  def.max_columns = 3;
  def.variable_columns = 2;
  def.columns = {
      Column{.type = ColumnType::kLong, .number = 0, .flags = 0x03, .length = 4, .name = "id"},
      Column{.type = ColumnType::kText,
             .number = 1,
             .var_index = 0,
             .flags = 0x02,
             .length = 50,
             .name = "caf\xE9"},
      Column{.type = ColumnType::kMemo, .number = 2, .var_index = 1, .flags = 0x02, .name = "m"},
  };
  def.owned_map = {.page = 6, .row = 0};
  def.free_map = {.page = 6, .row = 1};
  RealIndex real;
  real.entry_row_count = 3;
  real.columns[0] = {.number = 0, .order = kIndexAscending};
  real.columns[1] = {.number = 1, .order = 0};
  real.usage_map = {.page = 6, .row = 2};
  real.first_page = 9;
  real.flags = kIndexUnique;
  def.real_indexes = {real};
  def.real_index_count = 1;
  def.logical_indexes = {LogicalIndex{.number = 0,
                                      .real_index = 0,
                                      .cascade_updates = 4,
                                      .cascade_deletes = 4,
                                      .index_type = kIndexTypePrimaryKey,
                                      .name = "PrimaryKey"}};
  def.logical_index_count = 1;
  def.long_value_maps = {{.column_number = 2, .owned = {6, 3}, .free = {6, 4}}};
  return def;
}

TEST(TableDefJet3, RoundTripsOverOneAndSeveralPages) {
  for (const size_t padding : {size_t{0}, size_t{3000}}) {
    TableDef def = SmallDef();
    // A long index name pushes the definition past one page.
    for (size_t more = 0; more < padding / kMaxNameBytes; ++more)
      def.logical_indexes.push_back(LogicalIndex{.number = static_cast<uint32_t>(more + 1),
                                                 .real_index = 0,
                                                 .name = std::string(kMaxNameBytes, 'x')});
    def.logical_index_count = static_cast<uint32_t>(def.logical_indexes.size());
    const std::vector<uint8_t> bytes = EncodeTableDef(def);
    const size_t pages = TableDefPageCount(bytes.size());
    EXPECT_EQ(pages > 1, padding > 0);
    std::vector<Jet3Page> stored(pages);
    std::vector<uint8_t> joined;
    for (size_t idx = 0; idx < pages; ++idx) {
      EncodeTableDefPage(bytes, idx, idx + 1 < pages ? static_cast<uint32_t>(100 + idx + 1) : 0,
                         stored[idx]);
      EXPECT_EQ(stored[idx][kSignature], 'V');
      EXPECT_EQ(DecodeTableDefNextPage(stored[idx], 100), idx + 1 < pages ? 101 + idx : 0);
      const std::span<const uint8_t> payload = TableDefPayload(stored[idx], idx == 0);
      joined.insert(joined.end(), payload.begin(), payload.end());
    }
    EXPECT_EQ(DecodeTableDef(joined, 100), def);
  }
}

TEST(TableDefJet3, RejectsDamage) {
  const std::vector<uint8_t> good = EncodeTableDef(SmallDef());
  const size_t columns = kRealIndexEntries + kRealIndexEntrySize;
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"length past the bytes", kLength + 1, 0x10},
      {"no columns", kColumnCount, 0},
      {"more columns than max", kMaxColumns, 2},
      {"Long of length 5", columns + kColLength, 5},
      {"variable index past the count", columns + kColumnSize + kColVarIndex, 2},
      {"column number past max", columns + kColumnSize + kColNumber, 3},
      {"index key on a missing column", columns + 3 * kColumnSize + 3 + 5 + 2 + kRealColumns, 7},
      {"many real indexes", kRealIndexCount + 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    bad[c.offset] = c.value;
    EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeTableDef(bad, 5); }), kErrUnrecognizedFormat);
  }
  // A freed page that kept TDEF bytes but not the signature.
  Jet3Page page{};
  EncodeTableDefPage(good, 0, 0, page);
  page[kSignature] = 0;
  EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeTableDefNextPage(page, 5); }),
            kErrUnrecognizedFormat);
}

}  // namespace
}  // namespace varnoq::jet::format::table_def::jet3
