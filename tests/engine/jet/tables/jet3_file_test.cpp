// Jet 3 files through the engine: what a new one holds after it is opened
// again, rows added in a later session, links, and the limits of the format
// refused with their errors rather than cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/jet/tables/jet_database.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet {
namespace {

using namespace varnoq::jet::testing;

constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";
const OpenOptions kJet3{.version = format::Version::kJet3};

std::vector<std::vector<std::string>> ReadRows(JetDatabase& db, const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  for (auto cursor = db.OpenRows(table); cursor->Next();) rows.push_back(RenderRow(*cursor));
  return rows;
}

// Written, closed, opened again as Jet 3, added to and read back: every value
// as it went in, over several long-value pages, with the catalog's index
// still finding each name.
TEST(Jet3File, ReopensAndTakesMoreRows) {
  TempDir dir;
  const std::string path = dir.File("old.mdb");
  const std::vector<FieldDef> fields = {{.name = "Id", .type = FieldType::kLong},
                                        {.name = "Straße", .type = FieldType::kText, .size = 20},
                                        {.name = "Notes", .type = FieldType::kMemo}};
  // Values view their text: it lives in these.
  std::vector<std::string> names;
  std::vector<std::string> notes;
  for (int row_idx = 0; row_idx < 40; ++row_idx) {
    names.push_back("Grüße " + std::to_string(row_idx));
    notes.push_back(std::string(static_cast<size_t>(row_idx) * 150, 'n') + "€");
  }
  std::vector<std::vector<Value>> rows;
  for (size_t row_idx = 0; row_idx < names.size(); ++row_idx)
    rows.push_back({IntValue(static_cast<int64_t>(row_idx)), TextValue(names[row_idx]),
                    TextValue(notes[row_idx])});
  {
    auto db = JetDatabase::Create(path, kGeneral, kJet3);
    db->CreateTable("Orders", fields);
    auto appender = db->OpenAppender("Orders");
    for (size_t row_idx = 0; row_idx < 20; ++row_idx) appender->Add(rows[row_idx]);
    appender->Commit();
  }
  EXPECT_EQ(ReadBytes(path).size() % format::kJet3PageSize, 0u);
  {
    auto db = JetDatabase::Open(path);
    auto appender = db->OpenAppender("Orders");
    for (size_t row_idx = 20; row_idx < rows.size(); ++row_idx) appender->Add(rows[row_idx]);
    appender->Commit();
    db->CreateLink("Linked", "Text;", "/folder", "a#csv");
    for (int table_idx = 0; table_idx < 30; ++table_idx)
      db->CreateTable("Table " + std::to_string(table_idx), {fields[0]});
  }
  auto db = JetDatabase::Open(path);
  std::vector<std::vector<std::string>> expected;
  for (const auto& row : rows) expected.push_back(RenderValues(row));
  EXPECT_EQ(ReadRows(*db, "Orders"), expected);
  std::vector<std::string> field_names;
  for (const FieldDef& field : db->Fields("Orders")) field_names.push_back(field.name);
  EXPECT_EQ(field_names, (std::vector<std::string>{"Id", "Straße", "Notes"}));
  EXPECT_EQ(db->Fields("Orders")[1].size, 20);
  ASSERT_TRUE(db->FindTable("LINKED"));
  EXPECT_TRUE(db->FindTable("linked")->is_link);
  EXPECT_EQ(db->FindTable("Linked")->link_foreign_name, "a#csv");
  EXPECT_TRUE(db->FindTable("table 29"));
  EXPECT_EQ(ErrorNumberOf([&] { db->CreateTable("TABLE 3", {fields[0]}); }), kErrTableExists);
}

// A table added to a file Access 97 made: its catalog and the index on
// names take the new rows beside Access's own, and the file opens again.
TEST(Jet3File, AddsATableToAnAccess97File) {
  const std::filesystem::path reference =
      test_support::ReferencePath(VARNOQ_REFERENCE_DIR, "access97/types.mdb");
  VARNOQ_SKIP_IF_MISSING(reference);
  TempDir dir;
  const std::string path = dir.File("types.mdb");
  std::filesystem::copy_file(reference, path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  const std::string text = "Zeile";
  {
    auto db = JetDatabase::Open(path);
    db->CreateTable("Neue Tabelle", {{.name = "Id", .type = FieldType::kLong},
                                     {.name = "Näme", .type = FieldType::kText}});
    auto appender = db->OpenAppender("Neue Tabelle");
    for (int row_idx = 0; row_idx < 300; ++row_idx) {
      const Value row[] = {IntValue(row_idx), TextValue(text)};
      appender->Add(row);
    }
    appender->Commit();
  }
  auto db = JetDatabase::Open(path);
  ASSERT_TRUE(db->FindTable("neue tabelle"));
  EXPECT_TRUE(db->FindTable("Table4"));
  EXPECT_EQ(ReadRows(*db, "Neue Tabelle").size(), 300u);
  EXPECT_EQ(ErrorNumberOf([&] { db->CreateTable("TABLE1", {{.name = "A"}}); }), kErrTableExists);
}

// The most a row holds is 2012 bytes: seven full Text(255) values fit, an
// eighth does not; a Memo that makes the row too long leaves it instead.
TEST(Jet3File, RowsPastTheRowSizeAreRefused) {
  TempDir dir;
  auto db = JetDatabase::Create(dir.File("wide.mdb"), kGeneral, kJet3);
  std::vector<FieldDef> fields;
  std::vector<Value> row;
  const std::string text(255, 'x');
  const std::string memo(1500, 'm');
  for (int field_idx = 0; field_idx < 8; ++field_idx) {
    fields.push_back({.name = "T" + std::to_string(field_idx), .type = FieldType::kText});
    row.push_back(TextValue(text));
  }
  fields.push_back({.name = "Notes", .type = FieldType::kMemo});
  row.push_back(TextValue(memo));
  db->CreateTable("Wide", fields);
  auto appender = db->OpenAppender("Wide");
  try {
    appender->Add(row);
    ADD_FAILURE() << "a row of 2040 bytes of text was added";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrRecordTooLarge) << e.what();
    EXPECT_NE(std::string(e.what()).find("2012"), std::string::npos) << e.what();
  }
  row[7] = NullValue();
  appender->Add(row);
  appender->Commit();
  const auto rows = ReadRows(*db, "Wide");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], RenderValues(row));
}

// What a Jet 3 file cannot hold is refused before anything is written.
TEST(Jet3File, RefusesWhatTheFormatCannotHold) {
  TempDir dir;
  auto db = JetDatabase::Create(dir.File("limits.mdb"), kGeneral, kJet3);
  struct Case {
    const char* name;
    std::string table;
    std::vector<FieldDef> fields;
    int32_t error;
  };
  const Case cases[] = {
      {"table name outside 1252",
       "日本",
       {{.name = "A", .type = FieldType::kLong}},
       kErrInvalidName},
      {"field name outside 1252",
       "T",
       {{.name = "Привет", .type = FieldType::kLong}},
       kErrInvalidName},
      {"Decimal", "T", {{.name = "A", .type = FieldType::kDecimal}}, kErrInvalidFieldType},
      // A digit before an accented letter: where Jet 3 sorts it is unseen.
      {"unsorted name", "1é", {{.name = "A", .type = FieldType::kLong}}, kErrInvalidName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorNumberOf([&] { db->CreateTable(c.table, c.fields); }), c.error);
  }
  db->CreateTable("Café €", {{.name = "Œuvre", .type = FieldType::kText}});
  auto appender = db->OpenAppender("Café €");
  const Value outside[] = {TextValue("日本")};
  EXPECT_EQ(ErrorNumberOf([&] { appender->Add(outside); }), kErrConversion);
  const Value inside[] = {TextValue("ÿ€Œ")};
  appender->Add(inside);
  appender->Commit();
  EXPECT_EQ(ReadRows(*db, "Café €"), (std::vector<std::vector<std::string>>{RenderValues(inside)}));
}

}  // namespace
}  // namespace varnoq::jet
