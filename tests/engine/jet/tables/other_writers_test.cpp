// Tables that Access and other writers make in ways this engine does not:
// deleted columns that leave gaps in column numbers and variable indexes,
// columns whose fixed-length flag is not what their type suggests, column
// types the engine does not know. Each file reads; only a table the engine
// cannot read is refused, naming the table and what it cannot read.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/common/error.h"
#include "engine/jet/tables/jet_database.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/engine/jet/other_writers_file.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet {
namespace {

using namespace varnoq::jet::testing;

std::vector<std::vector<std::string>> ReadAll(JetDatabase& db, std::string_view table) {
  std::vector<std::vector<std::string>> rows;
  for (auto cursor = db.OpenRows(table); cursor->Next();) rows.push_back(RenderRow(*cursor));
  return rows;
}

std::vector<std::string> FieldNames(JetDatabase& db, std::string_view table) {
  std::vector<std::string> names;
  for (const FieldDef& field : db.Fields(table)) names.push_back(field.name);
  return names;
}

// Expects `body` to throw 3343 naming each of `parts`.
template <typename Body>
void ExpectUnreadable(Body&& body, const std::vector<std::string>& parts) {
  try {
    body();
    ADD_FAILURE() << "read";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrUnrecognizedFormat) << e.what();
    for (const std::string& part : parts)
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
  }
}

TEST(OtherWriters, ColumnsKeepTheirPlacesAndFlags) {
  TempDir dir;
  const std::string path = dir.File("others.mdb");
  WriteOtherWritersFile(path);
  auto db = JetDatabase::Open(path);
  EXPECT_EQ(FieldNames(*db, "Deleted"), (std::vector<std::string>{"Id", "Id2", "Data", "Data2"}));
  EXPECT_EQ(ReadAll(*db, "Deleted"), kDeletedRows);
  EXPECT_EQ(db->Fields("FixedText").at(1),
            (FieldDef{.name = "Code", .type = FieldType::kText, .size = 2}));
  EXPECT_EQ(ReadAll(*db, "FixedText"), kFixedTextRows);
  const FieldDef exact = db->Fields("Decimals").at(1);
  EXPECT_EQ(exact.type, FieldType::kDecimal);
  EXPECT_EQ(exact.precision, 18);
  EXPECT_EQ(exact.scale, 4);
  EXPECT_EQ(ReadAll(*db, "Decimals"), kDecimalRows);
  EXPECT_EQ(ReadAll(*db, "Plain"), kPlainRows);
  // Our writer stores Text only as a variable column, so it adds no rows to
  // a table with a fixed-length Text column.
  EXPECT_EQ(ErrorNumberOf([&] { db->OpenAppender("FixedText"); }), kErrOperationNotSupported);
}

TEST(OtherWriters, AVariableValueOfAFixedWidthTypeMustHaveItsWidth) {
  TempDir dir;
  const std::string path = dir.File("others.mdb");
  WriteOtherWritersFile(path);
  uint32_t def_page = 0;
  {
    auto db = JetDatabase::Open(path);
    def_page = DefPageOf(*db, "Decimals");
  }
  // Exact is read as a Long now: its 17 bytes are not a Long's 4.
  RedefineTable(path, def_page, [](format::table_def::TableDef& def) {
    format::table_def::Column& exact = ColumnNamed(def, "Exact");
    exact.type = format::ColumnType::kLong;
    exact.length = 4;
  });
  auto db = JetDatabase::Open(path);
  auto rows = db->OpenRows("Decimals");
  EXPECT_EQ(ErrorNumberOf([&] { rows->Next(); }), kErrUnrecognizedFormat);
}

TEST(OtherWriters, AnUnknownColumnTypeClosesOnlyItsTable) {
  TempDir dir;
  const std::string path = dir.File("others.mdb");
  WriteOtherWritersFile(path);
  uint32_t def_page = 0;
  {
    auto db = JetDatabase::Open(path);
    def_page = DefPageOf(*db, "FixedText");
  }
  RedefineTable(path, def_page, [](format::table_def::TableDef& def) {
    ColumnNamed(def, "Code").type = static_cast<format::ColumnType>(0x11);
  });
  auto db = JetDatabase::Open(path);
  std::vector<std::string> names;
  for (const TableInfo& table : db->Tables()) names.push_back(table.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships",
                                      "Deleted", "FixedText", "Decimals", "Plain"}));
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ExpectUnreadable([&] { db->Fields("FixedText"); }, {"'FixedText'", "'Code'", "0x11", path});
    ExpectUnreadable([&] { db->OpenRows("FixedText"); }, {"'FixedText'", "0x11"});
  }
  EXPECT_EQ(ReadAll(*db, "Deleted"), kDeletedRows);
  EXPECT_EQ(ReadAll(*db, "Decimals"), kDecimalRows);
  EXPECT_EQ(ReadAll(*db, "Plain"), kPlainRows);
}

// Files Access made, from the shared reference folder: one whose table lost
// columns, one with a fixed-length Text column. Both have Access's own
// MSysAccessObjects, whose Data column has a type (0x11) no reader knows.
struct AccessFile {
  const char* name;
  const char* table;
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> rows;  // as Render shows them, up to 9 fields
  friend void PrintTo(const AccessFile& file, std::ostream* out) { *out << file.name; }
};

const std::vector<AccessFile> kAccessFiles = {
    {"access-deleted-columns.mdb",
     "Table1",
     {"id", "id2", "data", "data2"},
     {{"I:0", "I:2", "S:foo", "S:foo2"}, {"I:3", "I:5", "S:bar", "S:bar2"}}},
    {"access-fixed-text.mdb",
     "users",
     {"i_user_id", "c_user_login", "c_user_pwd", "c_user_session", "c_user_name", "i_user_flags",
      "i_user_type", "i_user_merch", "c_flag_", "d_stamp_"},
     {{"I:1", "S:CORE USER", "S: ", "S:-1", "S:Core User", "I:1", "I:16408", "I:-1", "S:N"},
      {"I:2", "S:admin", "S:X03MO1qnZdYdgyfeuILPmQ==", "S:-1", "S:Admin User", "I:1", "I:81928",
       "I:120", "S:N"}}},
};

class AccessMadeFiles : public ::testing::TestWithParam<AccessFile> {};

TEST_P(AccessMadeFiles, EveryTableReadsButTheOneOfAnUnknownType) {
  const AccessFile& file = GetParam();
  const std::filesystem::path reference =
      test_support::ReferencePath(VARNOQ_REFERENCE_DIR, file.name);
  VARNOQ_SKIP_IF_MISSING(reference);
  TempDir dir;
  const std::string path = dir.File(file.name);
  std::filesystem::copy_file(reference, path);
  auto db = JetDatabase::Open(path);
  std::vector<std::string> names;
  for (const TableInfo& table : db->Tables()) names.push_back(table.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships",
                                      "MSysAccessObjects", file.table}));
  for (const std::string& table : names) {
    SCOPED_TRACE(table);
    if (table == "MSysAccessObjects") {
      ExpectUnreadable([&] { db->OpenRows(table); }, {"'MSysAccessObjects'", "0x11"});
      continue;
    }
    EXPECT_NO_THROW(ReadAll(*db, table));
  }
  EXPECT_EQ(FieldNames(*db, file.table), file.fields);
  std::vector<std::vector<std::string>> rows = ReadAll(*db, file.table);
  for (auto& row : rows) row.resize(std::min(row.size(), size_t{9}));
  EXPECT_EQ(rows, file.rows);
}

INSTANTIATE_TEST_SUITE_P(Reference, AccessMadeFiles, ::testing::ValuesIn(kAccessFiles),
                         [](const ::testing::TestParamInfo<AccessFile>& info) {
                           return std::string(info.param.table);
                         });

}  // namespace
}  // namespace varnoq::jet
