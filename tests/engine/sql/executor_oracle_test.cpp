// Make-table statements that fail at a late row, read back by the
// independent readers (mdbtools and mdb-reader through tests/oracle): the
// target file stays whole, with the tables of the statements that worked
// and all their rows, and nothing of the failed table, not even a catalog
// row.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/jet/tables/jet_database.h"
#include "engine/sql/connect_string.h"
#include "engine/sql/executor.h"
#include "tests/engine/sql/late_failures.h"
#include "tests/oracle/oracle.h"
#include "tests/support/error_of.h"
#include "tests/support/temp_dir.h"

namespace varnoq::sql {
namespace {

using Json = nlohmann::json;
using oracle::Cell;
using test_support::TempDir;

constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";

using test_support::ErrorNumberOf;

// A table the readers must find, with its cells as mdb-export prints them
// and as mdb-reader returns them.
struct ExpectedTable {
  std::string name;
  std::vector<oracle::SchemaColumn> schema;
  std::vector<std::vector<Cell>> export_rows;
  std::vector<Json> reader_rows;
};

// `id,word` rows 1..count: id a Long, word "w<id>", every tenth one empty.
std::string WordsFile(int count) {
  std::string text = "id,word\n";
  for (int row_idx = 1; row_idx <= count; ++row_idx)
    text += std::to_string(row_idx) + "," +
            (row_idx % 10 == 0 ? "" : "w" + std::to_string(row_idx)) + "\n";
  return text;
}
ExpectedTable Words(const std::string& name, int count) {
  ExpectedTable table{name, {{"id", "Long Integer", false}, {"word", "Text (255)", false}}, {}, {}};
  for (int row_idx = 1; row_idx <= count; ++row_idx) {
    const std::string id = std::to_string(row_idx);
    if (row_idx % 10 == 0) {
      table.export_rows.push_back({id, std::nullopt});
      table.reader_rows.push_back(Json::array({row_idx, nullptr}));
    } else {
      table.export_rows.push_back({id, "w" + id});
      table.reader_rows.push_back(Json::array({row_idx, "w" + id}));
    }
  }
  return table;
}

// Both readers open `path` and see exactly `tables`; the catalog names no
// table in `gone`.
void ExpectWhole(const std::string& path, const std::vector<ExpectedTable>& tables,
                 const std::vector<std::string>& gone) {
  std::vector<std::string> names;
  for (const ExpectedTable& table : tables) names.push_back(table.name);
  EXPECT_EQ(oracle::MdbToolsVersion(path), "JET4");
  EXPECT_EQ(oracle::MdbToolsTables(path, /*system=*/false), names);
  std::vector<std::string> with_system = {"MSysObjects", "MSysACEs", "MSysQueries",
                                          "MSysRelationships"};
  with_system.insert(with_system.end(), names.begin(), names.end());
  EXPECT_EQ(oracle::MdbToolsTables(path, /*system=*/true), with_system);
  const oracle::Schema schema = oracle::MdbToolsSchema(path);
  EXPECT_EQ(schema.size(), tables.size());

  const Json dump = oracle::MdbReaderDump(path);
  EXPECT_EQ(dump.at("tables").get<std::vector<std::string>>(), names);
  for (const Json& object : dump.at("msysObjects")) {
    const Json& name = object.at("Name");
    for (const std::string& table : gone) EXPECT_NE(name, table) << "catalog row " << object;
  }
  for (const ExpectedTable& table : tables) {
    SCOPED_TRACE(table.name);
    ASSERT_TRUE(schema.contains(table.name));
    EXPECT_EQ(schema.at(table.name), table.schema);
    const oracle::ExportTable exported = oracle::MdbToolsExport(path, table.name);
    EXPECT_EQ(exported.rows, table.export_rows);
    const Json& detail = dump.at("tablesDetail").at(table.name);
    EXPECT_EQ(detail.at("rowCount"), table.reader_rows.size());
    EXPECT_EQ(detail.at("rows"), Json(table.reader_rows));
  }
}

// A row the new table cannot take, at line 4322 of 5000 rows: the text
// driver refuses a value its declared column cannot hold, or the row is too
// large for a page. Checked while the target is held open, as the dialog
// holds NewJet.mdb, and after it is closed; a statement after the failures
// still makes its table.
TEST(ExecutorOracle, AStatementFailingAtALateRowLeavesNoTableBehind) {
  const std::vector<test_support::LateFailure> cases = test_support::LateFailures();

  TempDir dir;
  const std::string target_path = dir.Str() + "/NewJet.mdb";
  auto temp = jet::JetDatabase::Create(dir.Str() + "/temp.mdb", kGeneral);
  auto target = jet::JetDatabase::Create(target_path, kGeneral);
  LinkedTables links;
  const auto link = [&](const std::string& name, std::string_view text) {
    dir.Write("data/" + name + ".csv", text);
    temp->CreateLink(name, sql::kTextConnect, (dir / "data").string(), name + "#csv");
  };
  const auto copy = [&](const std::string& name) {
    Execute("SELECT * INTO [" + target_path + "].[" + name + "] FROM [" + name + "]", *temp, links);
  };

  std::string schema_ini;
  for (const test_support::LateFailure& c : cases) {
    schema_ini += "[" + std::string(c.name) + ".csv]\nColNameHeader=True\n" + c.schema;
    link(c.name, test_support::LateFailureRows(c));
  }
  dir.Write("data/schema.ini", schema_ini);
  link("early", WordsFile(300));
  link("later", WordsFile(3000));
  copy("early");

  std::vector<ExpectedTable> expected = {Words("early", 300)};
  std::vector<std::string> gone;
  for (const test_support::LateFailure& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorNumberOf([&] { copy(c.name); }), c.number);
    gone.emplace_back(c.name);
    ExpectWhole(target_path, expected, gone);
  }
  copy("later");
  expected.push_back(Words("later", 3000));
  {
    SCOPED_TRACE("after a later statement");
    ExpectWhole(target_path, expected, gone);
  }
  target.reset();
  temp.reset();
  {
    SCOPED_TRACE("after closing");
    ExpectWhole(target_path, expected, gone);
  }
}

}  // namespace
}  // namespace varnoq::sql
