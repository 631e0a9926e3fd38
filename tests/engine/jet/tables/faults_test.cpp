// Failed writes: a short write, a full disk or the page limit in the middle
// of a commit leave the file on disk exactly as the last commit left it, and
// the open database goes on working.
#include <gtest/gtest.h>

#include <functional>

#include "engine/common/error.h"
#include "engine/jet/pages/file_io.h"
#include "engine/jet/tables/jet_database.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet {
namespace {

using namespace varnoq::jet::testing;

// Runs each write in kWrites against a freshly built database while a fault moves one step further
// per round, until the write gets through untouched. After each failure the raw bytes and the
// Describe text must equal those taken before the write, and the same write is then repeated on
// the database that is still open. The PageLimit tests instead set a low page_limit and fill the
// file until it refuses more, checking that row ids still count up from 0.
constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Every table and every row of its local user tables, as text.
std::string Describe(JetDatabase& db) {
  std::string out;
  for (const TableInfo& table : db.Tables()) {
    out += table.name + (table.is_link ? " -> " + table.link_foreign_name : "") + "\n";
    if (table.is_link || table.is_system) continue;
    for (auto rows = db.OpenRows(table.name); rows->Next();) {
      // Cells are cut to 40 characters to keep failure messages short, so a change deep inside a
      // 3000-character memo does not show here; the byte comparisons in the tests catch that.
      for (const std::string& cell : RenderRow(*rows)) out += " " + cell.substr(0, 40);
      out += "\n";
    }
  }
  return out;
}

// What a reader that opens the file now would see: a copy of its bytes,
// opened as a file of its own.
std::string DescribeOnDisk(const std::string& path, const std::string& copy) {
  WriteBytes(copy, ReadBytes(path));
  return Describe(*JetDatabase::Open(copy));
}

// Leaves the commit to the caller. Ids divisible by 3 get the 3000-character memo: ids 0 to 39
// hold 14 of them, about 42,000 characters, so a batch spreads over many pages and takes more than
// a single write.
void AddRows(Appender& appender, int first, int count) {
  const std::string memo(3000, 'm');
  for (int row_idx = first; row_idx < first + count; ++row_idx) {
    const std::string name = "row " + std::to_string(row_idx);
    const Value row[] = {
        IntValue(row_idx), TextValue(name),
        TextValue(row_idx % 3 ? std::string_view("short") : std::string_view(memo))};
    appender.Add(row);
  }
}

const std::vector<FieldDef> kFields = {{.name = "Id", .type = FieldType::kLong},
                                       {.name = "Name", .type = FieldType::kText, .size = 20},
                                       {.name = "Notes", .type = FieldType::kMemo}};

// `run` is called a second time on the same database after it fails, so it must be repeatable once
// its first try has left nothing behind. `name` becomes part of the test name, so it must be
// unique and made of letters and digits.
struct Write {
  const char* name;
  std::function<void(JetDatabase&)> run;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const Write& write, std::ostream* out) { *out << write.name; }

const Write kWrites[] = {
    {"AppendBatch",
     [](JetDatabase& db) {
       // The appender is local, so an error thrown by Add or Commit destroys it uncommitted before
       // the retry opens another. Ids start at 100 to stay clear of the 0 to 39 that Build
       // committed.
       auto appender = db.OpenAppender("Orders");
       AddRows(*appender, 100, 60);
       appender->Commit();
     }},
    {"CreateTable", [](JetDatabase& db) { db.CreateTable("Second", kFields); }},
    {"CreateLink",
     [](JetDatabase& db) { db.CreateLink("Linked", "Text;", "/data", "orders#csv"); }},
};

class FailedWrites : public ::testing::TestWithParam<Write> {
 protected:
  // A database with one committed batch, written through `faulty_`.
  std::shared_ptr<JetDatabase> Build(const std::string& name) {
    const std::string path = dir_.File(name);
    // Each call makes a new faulty io, so counters and limits from an earlier round do not carry
    // over.
    faulty_ = std::make_shared<FaultyFileIo>(pages::CreatePosixFile(path));
    auto db = JetDatabase::Create(path, kGeneral, OpenOptions{.io = faulty_});
    db->CreateTable("Orders", kFields);
    auto appender = db->OpenAppender("Orders");
    AddRows(*appender, 0, 40);
    appender->Commit();
    return db;
  }

  TempDir dir_;
  std::shared_ptr<FaultyFileIo> faulty_;
};

TEST_P(FailedWrites, ShortWriteAtAnyPointLeavesTheLastCommit) {
  bool succeeded = false;
  for (int write_idx = 1; write_idx < 400 && !succeeded; ++write_idx) {
    SCOPED_TRACE("short write at call " + std::to_string(write_idx));
    const std::string name = "short" + std::to_string(write_idx) + ".mdb";
    auto db = Build(name);
    const std::vector<uint8_t> committed = ReadBytes(dir_.File(name));
    const std::string expected = Describe(*db);
    // The target is an absolute call number, so the calls Build already made are added: after 30
    // calls, write_idx 1 hits call 31, the first one the tested write makes.
    faulty_->short_write_at = faulty_->write_calls + write_idx;
    try {
      GetParam().run(*db);
      succeeded = true;
      // Success ends the loop only if the fault was never reached; a failure counted here would
      // mean an error was swallowed and the write reported as done.
      EXPECT_EQ(faulty_->failures, 0) << "a fault went unnoticed";
      continue;
    } catch (const Error& e) {
      EXPECT_TRUE(e.Number() == kErrDiskIo || e.Number() == kErrDiskFull) << e.what();
    }
    EXPECT_EQ(ReadBytes(dir_.File(name)), committed);
    EXPECT_EQ(DescribeOnDisk(dir_.File(name), dir_.File("copy.mdb")), expected);
    // The database goes on: the same write now succeeds and is read back.
    GetParam().run(*db);
    EXPECT_EQ(DescribeOnDisk(dir_.File(name), dir_.File("copy.mdb")), Describe(*db));
    // Guards against a retry that reports success but changes nothing, which the comparison above
    // would accept.
    EXPECT_NE(Describe(*db), expected);
  }
  EXPECT_TRUE(succeeded);
}

TEST_P(FailedWrites, FullDiskAtAnySizeLeavesTheLastCommit) {
  bool succeeded = false;
  // 1500 does not divide the 4096-byte page, so the disk fills at varying points within a page:
  // 1500 bytes stop inside the first extra page, 4500 stop 404 bytes into the second.
  for (uint64_t room = 0; room < 64 * 4096 && !succeeded; room += 1500) {
    SCOPED_TRACE("room for " + std::to_string(room) + " more bytes");
    const std::string name = "full" + std::to_string(room) + ".mdb";
    auto db = Build(name);
    const std::vector<uint8_t> committed = ReadBytes(dir_.File(name));
    const std::string expected = Describe(*db);
    faulty_->disk_limit = committed.size() + room;
    // ErrorNumberOf gives 0 when nothing is thrown, which here means the write fitted and the loop
    // can end.
    const int32_t error = ErrorNumberOf([&] { GetParam().run(*db); });
    if (error == 0) {
      succeeded = true;
      continue;
    }
    EXPECT_EQ(error, kErrDiskFull);
    EXPECT_EQ(ReadBytes(dir_.File(name)), committed);
    EXPECT_EQ(DescribeOnDisk(dir_.File(name), dir_.File("copy.mdb")), expected);
    // The size limit stays in force until lifted, so the retry would fail again without this; the
    // short write above is tied to one call and needs no such step.
    faulty_->Heal();
    GetParam().run(*db);
    EXPECT_EQ(DescribeOnDisk(dir_.File(name), dir_.File("copy.mdb")), Describe(*db));
  }
  EXPECT_TRUE(succeeded);
}

INSTANTIATE_TEST_SUITE_P(Writes, FailedWrites, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageLimit, StopsWritingAndKeepsWhatWasCommitted) {
  TempDir dir;
  const std::string path = dir.File("limited.mdb");
  auto db = JetDatabase::Create(path, kGeneral, OpenOptions{.io = nullptr, .page_limit = 60});
  db->CreateTable("Orders", kFields);
  auto appender = db->OpenAppender("Orders");
  int committed_rows = 0;
  int32_t error = 0;
  for (int batch = 0; batch < 100 && error == 0; ++batch) {
    error = ErrorNumberOf([&] {
      AddRows(*appender, committed_rows, 25);
      appender->Commit();
      // Reached only when Commit returns, so a failed batch is not counted and the next id always
      // equals the number of committed rows.
      committed_rows += 25;
    });
  }
  EXPECT_EQ(error, kErrDiskFull);
  // Drops the pending rows of the batch that failed before the tables are created.
  appender->Abort();
  EXPECT_GT(committed_rows, 0);
  EXPECT_LE(ReadBytes(path).size(), 60u * 4096);
  // A table no longer fits either; the catalog stays as it was.
  const std::string before = Describe(*db);
  EXPECT_EQ(ErrorNumberOf([&] {
              for (int table_idx = 0; table_idx < 20; ++table_idx)
                db->CreateTable("More" + std::to_string(table_idx), kFields);
            }),
            kErrDiskFull);
  const std::string after = Describe(*db);
  EXPECT_EQ(DescribeOnDisk(path, dir.File("copy.mdb")), after);
  // Some of the twenty tables may fit before the limit is hit, so the text may grow at its end,
  // but the earlier part must be unchanged.
  EXPECT_EQ(after.substr(0, before.size()), before);
  // Every committed row reads back from the file.
  auto reopened = JetDatabase::Open(dir.File("copy.mdb"));
  int read = 0;
  // Each id must equal its position, which catches lost, repeated and reordered rows at once.
  for (auto rows = reopened->OpenRows("Orders"); rows->Next(); ++read)
    ASSERT_EQ(rows->Get(0).integer, read);
  EXPECT_EQ(read, committed_rows);
}

TEST(PageLimit, RowsKeepTheirOrderWhenOnlyLowerPagesAreFree) {
  TempDir dir;
  const std::string path = dir.File("gaps.mdb");
  auto db = JetDatabase::Create(path, kGeneral, OpenOptions{.io = nullptr, .page_limit = 60});
  const std::vector<FieldDef> fields = {{.name = "Id", .type = FieldType::kLong}};
  db->CreateTable("First", fields);
  db->CreateTable("Second", fields);
  const auto add = [](Appender& appender, int first_row, int count) {
    for (int row_idx = first_row; row_idx < first_row + count; ++row_idx) {
      const Value row[] = {IntValue(row_idx)};
      appender.Add(row);
    }
  };
  // Second's pending rows take pages that First's committed rows then pass;
  // the abort leaves them free below First's pages.
  auto second = db->OpenAppender("Second");
  add(*second, 0, 5000);
  auto first = db->OpenAppender("First");
  add(*first, 0, 500);
  first->Commit();
  int committed_rows = 500;
  // The abort must come after First's commit; any earlier and First could take these pages itself,
  // leaving no gap below its rows.
  second->Abort();
  int32_t error = 0;
  for (int batch = 0; batch < 1000 && error == 0; ++batch) {
    error = ErrorNumberOf([&] {
      add(*first, committed_rows, 500);
      first->Commit();
      committed_rows += 500;
    });
  }
  EXPECT_EQ(error, kErrDiskFull);
  int read = 0;
  for (auto rows = db->OpenRows("First"); rows->Next(); ++read)
    ASSERT_EQ(rows->Get(0).integer, read) << "rows read back out of order";
  // The failed batch is still pending in `first`, and its rows must not be counted among those
  // read.
  EXPECT_EQ(read, committed_rows);
}

TEST(PageLimit, TooSmallForTheCatalogCreatesNothing) {
  TempDir dir;
  const std::string path = dir.File("tiny.mdb");
  EXPECT_EQ(ErrorNumberOf([&] {
              JetDatabase::Create(path, kGeneral, OpenOptions{.io = nullptr, .page_limit = 5});
            }),
            kErrDiskFull);
  // Create must not leave a partial file behind when it fails.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace varnoq::jet
