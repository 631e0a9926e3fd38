// Tables as other writers leave them, made from our own: an ordinary table is
// written with its rows, then its definition is changed the way the other
// writer would have it, while the rows stay as they are (which is also what
// Access does when it deletes a column). Shared by the reader's tests and by
// the oracle tests, which check that mdbtools reads the same values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/value.h"
#include "engine/jet/format/numeric_value.h"
#include "engine/jet/format/page.h"
#include "engine/jet/format/table_def.h"
#include "engine/jet/tables/jet_database.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::testing {

// The definition page of a local table, from its catalog row. Fails the test
// and returns 0 if there is no such table.
inline uint32_t DefPageOf(JetDatabase& db, std::string_view table) {
  const std::vector<FieldDef> fields = db.Fields("MSysObjects");
  const auto column = [&](std::string_view name) {
    return static_cast<size_t>(std::find_if(fields.begin(), fields.end(),
                                            [&](const FieldDef& f) { return f.name == name; }) -
                               fields.begin());
  };
  const size_t id = column("Id"), name = column("Name");
  for (auto rows = db.OpenRows("MSysObjects"); rows->Next();)
    if (rows->Get(name).text == table)
      return static_cast<uint32_t>(rows->Get(id).integer) & 0xFFFFFF;
  ADD_FAILURE() << "no table " << table;
  return 0;
}

// Decodes the one-page definition at `def_page` of the closed file at `path`,
// lets `change` edit it and writes it back in place.
template <typename Change>
void RedefineTable(const std::string& path, uint32_t def_page, Change&& change) {
  namespace table_def = format::table_def;
  std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), (def_page + size_t{1}) * format::kPageSize);
  const format::PageSpan page(bytes.data() + def_page * format::kPageSize, format::kPageSize);
  table_def::TableDef def = table_def::DecodeTableDef(page, def_page);
  change(def);
  const std::vector<uint8_t> encoded = table_def::EncodeTableDef(def);
  ASSERT_EQ(table_def::TableDefPageCount(encoded.size()), 1u);
  table_def::EncodeTableDefPage(encoded, 0, 0, page);
  WriteBytes(path, bytes);
}

inline format::table_def::Column& ColumnNamed(format::table_def::TableDef& def,
                                              std::string_view name) {
  return *std::find_if(def.columns.begin(), def.columns.end(),
                       [&](const format::table_def::Column& c) { return c.name == name; });
}

// Writes a new file at `path` with four tables:
// * "Deleted": made as Id, Gone, Id2 (Long) and Data, Lost, Data2, Tail
//   (Text); then Gone, Lost and Tail are deleted as Access deletes columns:
//   their descriptors go, every other column keeps its number, fixed offset
//   and variable index, and the max column and variable column counts stay.
//   Rows record four variable columns; the table has two, indexes 0 and 2.
// * "FixedText": Id (Long); Code, written as a Long holding two UTF-16
//   units, then made a Text(2) with the fixed-length flag, as Access keeps
//   some Text columns.
// * "Decimals": Id (Long); Exact, written as a Binary(17) holding a
//   Numeric's bytes, then made a Numeric(18, 4) with the variable-length
//   flag, as another writer stores Decimals.
// * "Plain": left as written.
// Once redefined, "Deleted" and "Decimals" take one more row from our writer,
// in their new layouts. The rows each table then holds, as Render shows
// them, are below.
inline void WriteOtherWritersFile(const std::string& path) {
  namespace table_def = format::table_def;
  const auto numeric = [](bool negative, uint64_t magnitude) {
    std::vector<uint8_t> bytes(format::numeric_value::kSize);
    format::numeric_value::EncodeNumeric(MakeDecimal(negative, magnitude, 4), bytes);
    return bytes;
  };
  const std::vector<uint8_t> exact_0 = numeric(false, 123456789), exact_1 = numeric(true, 5);
  const auto append = [](JetDatabase& db, std::string_view table,
                         const std::vector<std::vector<Value>>& rows) {
    auto appender = db.OpenAppender(table);
    for (const auto& row : rows) appender->Add(row);
    appender->Commit();
  };
  uint32_t deleted_page = 0, fixed_text_page = 0, decimals_page = 0;
  {
    auto db = JetDatabase::Create(path, "");
    const FieldType kLong = FieldType::kLong, kText = FieldType::kText;
    db->CreateTable("Deleted", {{.name = "Id", .type = kLong},
                                {.name = "Gone", .type = kLong},
                                {.name = "Id2", .type = kLong},
                                {.name = "Data", .type = kText, .size = 20},
                                {.name = "Lost", .type = kText, .size = 20},
                                {.name = "Data2", .type = kText, .size = 20},
                                {.name = "Tail", .type = kText, .size = 20}});
    db->CreateTable("FixedText", {{.name = "Id", .type = kLong}, {.name = "Code", .type = kLong}});
    db->CreateTable("Decimals", {{.name = "Id", .type = kLong},
                                 {.name = "Exact", .type = FieldType::kBinary, .size = 17}});
    db->CreateTable("Plain", {{.name = "A", .type = kLong}, {.name = "B", .type = kText}});
    append(*db, "Deleted",
           {{IntValue(1), IntValue(10), IntValue(2), TextValue("one"), TextValue("lost one"),
             TextValue("eins"), TextValue("tail")},
            {IntValue(3), IntValue(30), IntValue(4), NullValue(), TextValue("x"), TextValue(""),
             NullValue()},
            {NullValue(), NullValue(), IntValue(6), TextValue("three"), NullValue(),
             TextValue("drei"), TextValue("t3")}});
    // 0x004B004F is "OK" in UTF-16 LE; 0x002000E9 is "é " (its space is kept).
    append(*db, "FixedText",
           {{IntValue(1), IntValue(0x004B004F)},
            {IntValue(2), IntValue(0x002000E9)},
            {IntValue(3), NullValue()}});
    append(*db, "Decimals",
           {{IntValue(1), BinaryValue(exact_0)},
            {IntValue(2), BinaryValue(exact_1)},
            {IntValue(3), NullValue()}});
    append(*db, "Plain", {{IntValue(7), TextValue("seven")}});
    deleted_page = DefPageOf(*db, "Deleted");
    fixed_text_page = DefPageOf(*db, "FixedText");
    decimals_page = DefPageOf(*db, "Decimals");
  }
  RedefineTable(path, deleted_page, [](table_def::TableDef& def) {
    std::erase_if(def.columns, [](const table_def::Column& c) {
      return c.name == "Gone" || c.name == "Lost" || c.name == "Tail";
    });
  });
  RedefineTable(path, fixed_text_page, [](table_def::TableDef& def) {
    table_def::Column& code = ColumnNamed(def, "Code");
    code.type = format::ColumnType::kText;
    code.length = 4;
    code.flags = table_def::kColumnFixed | table_def::kColumnUpdatable;
    code.sort_order = 0x0409;
  });
  RedefineTable(path, decimals_page, [](table_def::TableDef& def) {
    table_def::Column& exact = ColumnNamed(def, "Exact");
    exact.type = format::ColumnType::kNumeric;
    exact.flags = table_def::kColumnUpdatable;
    exact.precision = 18;
    exact.scale = 4;
  });
  auto db = JetDatabase::Open(path);
  append(*db, "Deleted", {{IntValue(8), IntValue(9), TextValue("added"), NullValue()}});
  append(*db, "Decimals", {{IntValue(4), DecimalValue(MakeDecimal(false, 15000, 4))}});
}

inline const std::vector<std::vector<std::string>> kDeletedRows = {
    {"I:1", "I:2", "S:one", "S:eins"},
    {"I:3", "I:4", "N", "S:"},
    {"N", "I:6", "S:three", "S:drei"},
    {"I:8", "I:9", "S:added", "N"}};
inline const std::vector<std::vector<std::string>> kFixedTextRows = {
    {"I:1", "S:OK"}, {"I:2", "S:é "}, {"I:3", "N"}};
inline const std::vector<std::vector<std::string>> kDecimalRows = {
    {"I:1", "M:+0.0.123456789/4"}, {"I:2", "M:-0.0.5/4"}, {"I:3", "N"}, {"I:4", "M:+0.0.15000/4"}};
inline const std::vector<std::vector<std::string>> kPlainRows = {{"I:7", "S:seven"}};

}  // namespace varnoq::jet::testing
