// Make-table statements over real files: a Jet database with links to a
// folder of text files, copying into another Jet file by path.
#include "engine/sql/executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/common/threads.h"
#include "engine/jet/tables/jet_database.h"
#include "engine/sql/connect_string.h"
#include "tests/engine/sql/late_failures.h"
#include "tests/support/engine_threads.h"
#include "tests/support/error_of.h"
#include "tests/support/temp_dir.h"

namespace varnoq::sql {
namespace {

using test_support::TempDir;

constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";

using test_support::ErrorOf;

std::vector<std::string> UserTables(jet::JetDatabase& db) {
  std::vector<std::string> names;
  for (const jet::TableInfo& info : db.Tables())
    if (!info.is_system && !info.is_link) names.push_back(info.name);
  return names;
}

// Every row as text, one string per value ("" for Null), for comparisons.
std::vector<std::vector<std::string>> Rows(jet::JetDatabase& db, std::string_view table) {
  std::vector<std::vector<std::string>> rows;
  auto cursor = db.OpenRows(table);
  while (cursor->Next()) {
    std::vector<std::string> row;
    for (const Value& value : cursor->Row()) {
      switch (value.kind) {
        case ValueKind::kNull:
          row.emplace_back("<null>");
          break;
        case ValueKind::kInteger:
          row.push_back(std::to_string(value.integer));
          break;
        case ValueKind::kText:
          row.emplace_back(value.text);
          break;
        default:
          row.push_back("kind " + std::to_string(static_cast<int>(value.kind)));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

class ExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = jet::JetDatabase::Create(dir_.Str() + "/temp.mdb", kGeneral);
    target_ = jet::JetDatabase::Create(target_path_, kGeneral);
  }
  // Writes a text file into the data folder and links it as `link`.
  void Link(const std::string& link, const std::string& file, std::string_view text) {
    dir_.Write("data/" + file, text);
    std::string table = file;
    std::replace(table.begin(), table.end(), '.', '#');
    temp_->CreateLink(link, sql::kTextConnect, (dir_ / "data").string(), table);
  }
  void Run(const std::string& sql) { Execute(sql, *temp_, links_); }
  std::string Into(const std::string& table, const std::string& source) {
    return "SELECT * INTO [" + target_path_ + "].[" + table + "] FROM [" + source + "]";
  }

  TempDir dir_;
  std::string target_path_ = dir_.Str() + "/NewJet.mdb";
  std::shared_ptr<jet::JetDatabase> temp_;
  std::shared_ptr<jet::JetDatabase> target_;  // held open, as the dialog holds NewJet.mdb
  LinkedTables links_;
};

TEST_F(ExecuteTest, CopiesALinkedTextTableThroughTheOpenTargetFile) {
  Link("orders", "orders.csv", "id,item,note\n1,pen,\n2,\"ink, blue\",\"two\nlines\"\n3,cap\n");
  Run(Into("orders", "ORDERS"));
  // The handle held before the statement sees the new table: one open file.
  EXPECT_EQ(UserTables(*target_), (std::vector<std::string>{"orders"}));
  const std::vector<FieldDef> fields = target_->Fields("orders");
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].name, "id");
  EXPECT_EQ(fields[0].type, FieldType::kLong);
  EXPECT_EQ(fields[1].type, FieldType::kText);
  EXPECT_EQ(fields[1].size, 255);
  EXPECT_EQ(Rows(*target_, "orders"),
            (std::vector<std::vector<std::string>>{
                {"1", "pen", "<null>"}, {"2", "ink, blue", "two\nlines"}, {"3", "cap", "<null>"}}));
}

TEST_F(ExecuteTest, CopiesALocalTableIntoTheSameDatabase) {
  Link("orders", "orders.csv", "id,item\n1,pen\n");
  Run(Into("orders", "orders"));
  Execute("SELECT * INTO orders_copy FROM orders", *target_, links_);
  EXPECT_EQ(UserTables(*target_), (std::vector<std::string>{"orders", "orders_copy"}));
  EXPECT_EQ(Rows(*target_, "orders_copy"), Rows(*target_, "orders"));
}

TEST_F(ExecuteTest, LinksToOneFolderShareItsListing) {
  Link("a", "a.csv", "x\n1\n");
  Link("b", "b.csv", "y\n2\n");
  const jet::TableInfo link_a = temp_->Tables().back();
  auto table_before = links_.Table(link_a);
  Run(Into("a", "a"));
  Run(Into("b", "b"));
  // Same folder object: the table the statement read is the one resolved before.
  EXPECT_EQ(links_.Table(link_a), table_before);
  EXPECT_EQ(UserTables(*target_), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ExecuteTest, RefusesBeforeReadingOrWriting) {
  // A file whose fields cannot even be learned shows that the refusals below
  // come before the source is read.
  std::string wide = "c0";
  for (int field_idx = 1; field_idx < 300; ++field_idx) wide += ",c" + std::to_string(field_idx);
  Link("wide", "wide.csv", wide + "\n");
  Link("orders", "orders.csv", "id\n1\n");
  Run(Into("taken", "orders"));
  struct Case {
    const char* name;
    std::string sql;
    int32_t number;
    std::string quoted;  // what the message names
  };
  const Case cases[] = {
      {"MissingSource", Into("x", "nothing"), kErrInputTableNotFound, "'nothing'"},
      {"TargetExists", Into("TAKEN", "wide"), kErrTableExists, "'TAKEN'"},
      {"TargetFileMissing", "SELECT * INTO [" + dir_.Str() + "/none.mdb].[x] FROM [wide]",
       kErrFileNotFound, "none.mdb'"},
      {"SyntaxError", "SELECT * INTO [x] FROM [wide] WHERE", kErrSqlTrailing, "WHERE'"},
  };
  const std::vector<uint8_t> before = [&] {
    std::ifstream in(target_path_, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ErrorInfo error = ErrorOf([&] { Run(c.sql); });
    EXPECT_EQ(error.number, c.number) << error.description;
    EXPECT_NE(error.description.find(c.quoted), std::string::npos) << error.description;
  }
  EXPECT_EQ(ErrorOf([&] { Run(Into("x", "wide")); }).number, kErrTooManyFields);
  EXPECT_EQ(UserTables(*target_), (std::vector<std::string>{"taken"}));
  std::ifstream in(target_path_, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), before);
}

// With one thread for the engine everything runs on the statement's thread:
// learning ahead, learning in parts and reading rows ahead start no task,
// where with more threads the same statements do.
TEST_F(ExecuteTest, OnOneThreadNoTaskIsStarted) {
  std::string large = "id,note\n";
  for (int row = 1; row <= 20000; ++row)
    large += std::to_string(row) + ",\"n, " + std::to_string(row) + "\"\n";
  for (const size_t threads : {size_t{1}, size_t{4}}) {
    SCOPED_TRACE(threads);
    const test_support::ScopedEngineThreads scoped(threads, 1024);
    const std::string tag = std::to_string(threads);
    Link("large" + tag, "large" + tag + ".csv", large);
    for (int small = 0; small < 3; ++small)
      Link("small" + tag + std::to_string(small), "small" + tag + std::to_string(small) + ".csv",
           "a,b\n1,x\n");
    LinkedTables links;
    const size_t before = WorkerTasksStarted();
    for (int small = 0; small < 3; ++small) {
      const std::string name = "small" + tag + std::to_string(small);
      Execute(Into(name, name), *temp_, links);
    }
    Execute(Into("large" + tag, "large" + tag), *temp_, links);
    if (threads == 1)
      EXPECT_EQ(WorkerTasksStarted(), before);
    else
      EXPECT_GT(WorkerTasksStarted(), before);
    EXPECT_EQ(Rows(*target_, "large" + tag).size(), 20000u);
  }
}

// A row the new table cannot take stops the statement there, with an error
// naming the table, the line and the field or the row; nothing of the table
// stays, and tables copied before it do. The text driver refuses a value
// that its declared column cannot hold; the new table refuses a row too
// large for a page.
TEST_F(ExecuteTest, AFailureAtALateRowLeavesNoTable) {
  const std::vector<test_support::LateFailure> cases = test_support::LateFailures();
  Link("early", "early.csv", "a\n1\n");
  Run(Into("early", "early"));
  for (const test_support::LateFailure& c : cases)
    for (const bool parts : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (parts ? ", read in parts" : ""));
      // In parts, the bad row is read and encoded on a thread of its own.
      const test_support::ScopedEngineThreads threads(parts ? 4 : 1, parts ? 1024 : 0);
      const std::string file = std::string(c.name) + ".csv";
      dir_.Write("data/schema.ini", "[" + file + "]\nColNameHeader=True\n" + c.schema);
      Link(c.name + std::string(parts ? "_p" : ""), file, test_support::LateFailureRows(c));
      // A fresh set of links learns the rewritten file afresh.
      LinkedTables fresh;
      const ErrorInfo error = ErrorOf([&] {
        Execute(Into(c.name, c.name + std::string(parts ? "_p" : "")), *temp_,
                parts ? fresh : links_);
      });
      EXPECT_EQ(error.number, c.number) << error.description;
      for (const std::string& part : c.named)
        EXPECT_NE(error.description.find(part), std::string::npos)
            << part << ": " << error.description;
      EXPECT_EQ(UserTables(*target_), (std::vector<std::string>{"early"}));
    }
  target_.reset();
  auto reopened = jet::JetDatabase::Open(target_path_);
  EXPECT_EQ(UserTables(*reopened), (std::vector<std::string>{"early"}));
  EXPECT_EQ(Rows(*reopened, "early"), (std::vector<std::vector<std::string>>{{"1"}}));
}

}  // namespace
}  // namespace varnoq::sql
