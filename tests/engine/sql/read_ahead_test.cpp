// Reading a source ahead on a second thread changes nothing a statement can
// see: the same rows, lines and errors, and the same file written.
#include "engine/sql/read_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/jet/tables/jet_database.h"
#include "engine/sql/connect_string.h"
#include "engine/sql/executor.h"
#include "engine/text/text_folder.h"
#include "engine/text/text_table.h"
#include "tests/support/engine_threads.h"
#include "tests/support/temp_dir.h"

namespace varnoq::sql {
namespace {

using test_support::TempDir;

// `rows` rows of an integer and a text (every third Null, every `big_every`th
// over a megabyte), their text in a buffer the next row overwrites, as a
// text cursor's is; fails with 3274 instead of giving row `fail_at` (0: never).
class ScriptedCursor final : public RowCursor {
 public:
  // Rows after `first` (a later part of a source).
  ScriptedCursor(int rows, int fail_at, int big_every = 0, int first = 0)
      : rows_(first + rows), fail_at_(fail_at), big_every_(big_every), row_(first), values_(2) {}
  bool Next() override {
    if (row_ == rows_) return false;
    ++row_;
    if (row_ == fail_at_) throw TextFormatAt("t.csv", Line(), "scripted fault");
    const bool big = big_every_ != 0 && row_ % big_every_ == 0;
    buffer_ = "row " + std::to_string(row_) +
              std::string(big ? (size_t{3} << 19) + static_cast<size_t>(row_) : row_ % 50u, '+');
    values_[0] = Value::Integer(row_);
    values_[1] = row_ % 3 == 0 ? Value{} : Value::Text(buffer_);
    return true;
  }
  size_t FieldCount() const override { return 2; }
  const Value& Get(size_t field_idx) const override { return values_[field_idx]; }
  std::span<const Value> Row() const override { return values_; }
  std::string_view SourceName() const override { return "t.csv"; }
  uint64_t SourceLine() const override { return Line(); }
  uint64_t SourceBytesRead() const override { return static_cast<uint64_t>(row_) * 10; }
  uint64_t SourceBytes() const override { return static_cast<uint64_t>(rows_) * 10; }

 private:
  uint64_t Line() const { return static_cast<uint64_t>(row_) * 2 + 1; }
  int rows_, fail_at_, big_every_, row_;
  std::string buffer_;
  std::vector<Value> values_;
};

// Everything a statement reads from a cursor, in order, ending with the
// error that stopped it, if any.
std::vector<std::string> Transcript(RowCursor& cursor) {
  std::vector<std::string> seen;
  try {
    while (cursor.Next()) {
      std::string row = std::to_string(cursor.SourceLine()) + "@" +
                        std::to_string(cursor.SourceBytesRead()) + ":";
      for (const Value& value : cursor.Row())
        row += value.IsNull()                   ? "<null>|"
               : value.kind == ValueKind::kText ? std::string(value.text) + "|"
                                                : std::to_string(value.integer) + "|";
      seen.push_back(row);
    }
    seen.push_back("end");
  } catch (const Error& e) {
    seen.push_back("error " + std::to_string(e.Number()) + " " + e.what());
  }
  return seen;
}

TEST(ReadAhead, GivesTheSourcesRowsLinesAndErrorsInOrder) {
  struct Case {
    int rows, fail_at;
    size_t batch_rows, batch_bytes;
    int big_every = 0;
  };
  const Case cases[] = {
      {0, 0, 4, 1 << 20},    {3, 0, 4, 1 << 20},      {1000, 0, 7, 1 << 20}, {1000, 0, 1000, 64},
      {50, 1, 4, 1 << 20},   {50, 9, 4, 1 << 20},     {50, 8, 4, 1 << 20},   {50, 50, 1, 1 << 20},
      {5000, 4321, 64, 512}, {40, 0, 16, 1 << 20, 7},  // values larger than a block of copied text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, fault at " << c.fail_at << ", batches of "
                                    << c.batch_rows << "/" << c.batch_bytes);
    ScriptedCursor direct(c.rows, c.fail_at, c.big_every);
    ReadAheadCursor ahead(std::make_unique<ScriptedCursor>(c.rows, c.fail_at, c.big_every),
                          {.batch_rows = c.batch_rows, .batch_bytes = c.batch_bytes});
    EXPECT_EQ(ahead.FieldCount(), 2u);
    EXPECT_EQ(ahead.SourceName(), "t.csv");
    EXPECT_EQ(ahead.SourceBytes(), direct.SourceBytes());
    EXPECT_EQ(Transcript(ahead), Transcript(direct));
  }
}

// Parts read on several threads come out one after the other, each with its
// rows, lines and errors, as if read in turn; a part that cannot be opened
// fails in its place, and again if asked for more. So too when the thread calling Next() reads
// parts itself: the first, one it reaches first, and one it reads ahead while it waits, as far as
// the part's batches go (a part has 14 batches of 7 rows here, and holds 2 at once), the rest once
// it gets there.
TEST(ReadAhead, GivesPartsInTurn) {
  struct Case {
    int fail_at;   // a row that fails to read (0: none)
    int unopened;  // a part that cannot be opened (-1: none)
    size_t threads, window;
    bool reads_too = false;
  };
  const Case cases[] = {{0, -1, 3, 4},       {0, -1, 8, 1},         {0, -1, 2, 9},
                        {437, -1, 3, 2},     {0, 6, 3, 3},          {950, -1, 4, 4},
                        {0, -1, 0, 3, true}, {0, -1, 1, 4, true},   {0, -1, 1, 1, true},
                        {0, -1, 3, 9, true}, {437, -1, 1, 4, true}, {95, -1, 2, 3, true},
                        {0, 6, 1, 3, true},  {0, 9, 2, 3, true},    {950, -1, 9, 2, true}};
  static constexpr int kParts = 10;
  static constexpr int kRows = 97;
  const auto open = [](int part_idx, const Case& c) -> std::unique_ptr<RowCursor> {
    if (part_idx == c.unopened) throw CannotOpen("t.csv", "scripted fault");
    return std::make_unique<ScriptedCursor>(kRows, c.fail_at, 0, part_idx * kRows);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fault at " << c.fail_at << ", part " << c.unopened
                                    << " unopened, " << c.threads << " threads, window " << c.window
                                    << (c.reads_too ? ", Next()'s thread reading too" : ""));
    std::vector<std::string> direct;
    for (int part_idx = 0; part_idx < kParts; ++part_idx) {
      std::vector<std::string> part;
      try {
        auto cursor = open(part_idx, c);
        part = Transcript(*cursor);
      } catch (const Error& e) {
        part = {"error " + std::to_string(e.Number()) + " " + e.what()};
      }
      const bool failed = part.back() != "end";
      if (part_idx + 1 < kParts && !failed) part.pop_back();
      direct.insert(direct.end(), part.begin(), part.end());
      if (failed) break;
    }
    ReadAheadCursor ahead(
        open(0, c),
        {.parts = kParts,
         .open_part = [&](size_t part_idx) { return open(static_cast<int>(part_idx), c); },
         .threads = c.threads,
         .reads_too = c.reads_too,
         .window = c.window,
         .batch_rows = 7,
         .batches = 2});
    EXPECT_EQ(Transcript(ahead), direct);
    // And again, or no row again, rather than wait for rows no thread reads.
    if (direct.back() != "end")
      EXPECT_THROW(ahead.Next(), Error);
    else
      EXPECT_FALSE(ahead.Next());
  }
}

// A statement that stops early (a value the target cannot hold) drops the
// cursor with rows still being read: the reading thread stops.
TEST(ReadAhead, StopsWhenDroppedEarly) {
  for (int round = 0; round < 20; ++round) {
    ReadAheadCursor ahead(std::make_unique<ScriptedCursor>(1'000'000, 0), {.batch_rows = 16});
    for (int row = 0; row < round; ++row) ASSERT_TRUE(ahead.Next());
  }
}

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Imports data/`table`.csv of `dir`, for each of `tables` in turn, into a new
// file `name`.mdb there, through a temporary database `name`.tmp that links
// them all; returns the new file's path. `before` runs before each table.
std::string ImportTables(const TempDir& dir, const std::string& name,
                         const std::vector<std::string>& tables, const ProgressFn& progress = {},
                         const std::function<void(const std::string& table)>& before = {}) {
  constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";
  auto temp = jet::JetDatabase::Create((dir.Path() / (name + ".tmp")).string(), kGeneral);
  for (const std::string& table : tables)
    temp->CreateLink(table, sql::kTextConnect, (dir.Path() / "data").string(), table + "#csv");
  const std::string target = (dir.Path() / (name + ".mdb")).string();
  jet::JetDatabase::Create(target, kGeneral)->Close();
  LinkedTables links;
  try {
    for (const std::string& table : tables) {
      if (before) before(table);
      Execute("SELECT * INTO [" + target + "].[" + table + "] FROM [" + table + "]", *temp, links,
              progress);
    }
  } catch (...) {
    temp->Close();
    throw;
  }
  temp->Close();
  return target;
}

// Imports data/t.csv of `dir` into a new file `name`.mdb there; returns its path.
std::string ImportT(const TempDir& dir, const std::string& name, const ProgressFn& progress = {}) {
  return ImportTables(dir, name, {"t"}, progress);
}

// Expects two files made by the same import to match page by page, but for
// the header and the catalog's data pages, which hold the moment each file
// was made; returns how many pages it compared.
size_t SamePages(const std::vector<char>& first, const std::vector<char>& second) {
  constexpr size_t kPage = 4096;
  EXPECT_EQ(first.size(), second.size());
  if (first.size() != second.size()) return 0;
  size_t compared = 0;
  for (size_t page = 1; page < first.size() / kPage; ++page) {
    const char* a = first.data() + page * kPage;
    const char* b = second.data() + page * kPage;
    const bool catalog_rows = a[0] == 0x01 && a[4] == 2 && a[5] == 0 && a[6] == 0 && a[7] == 0;
    if (catalog_rows) continue;
    EXPECT_TRUE(std::equal(a, a + kPage, b)) << "page " << page;
    ++compared;
  }
  return compared;
}

// The same import writes the same file on one thread, reading ahead on a
// second, and reading parts of the file on four, the rows encoded by the
// reading threads. The header and the catalog's data pages hold the moment
// each file was made; every other page must match byte for byte.
TEST(ReadAhead, ImportWritesTheSameFileEitherWay) {
  TempDir dir;
  std::string csv = "id,name,amount,when,note\n";
  for (int row = 1; row <= 30000; ++row) {
    csv += std::to_string(row) + ",\"name, " + std::to_string(row) + "\"," +
           std::to_string(row % 977) + "." + std::to_string(row % 10) + ",2024-" +
           std::to_string(1 + row % 12) + "-" + std::to_string(1 + row % 28) + "," +
           (row % 7 == 0 ? std::string(2000 + row % 3000, 'm') : std::string("short")) + "\n";
  }
  ASSERT_GT(csv.size(), size_t{8} << 20);  // large enough to be read ahead
  dir.Write("data/t.csv", csv);
  std::vector<std::vector<char>> files;
  struct Way {
    const char* name;
    size_t threads, min_part_bytes;
  };
  for (const Way way : {Way{"direct", 1, 0}, Way{"ahead", 2, ~size_t{0}}, Way{"parts", 4, 0},
                        Way{"parts on two", 2, 0}}) {
    const test_support::ScopedEngineThreads threads(way.threads, way.min_part_bytes);
    files.push_back(FileBytes(ImportT(dir, way.name)));
    if (way.min_part_bytes == 0 && way.threads > 1) {
      // The parts were there to be read.
      auto folder = text::TextFolder::Open((dir.Path() / "data").string());
      EXPECT_GT(folder->Find("t#csv")->RowParts(), 4u);
    }
  }
  for (size_t way_idx = 1; way_idx < files.size(); ++way_idx) {
    SCOPED_TRACE(way_idx);
    EXPECT_GT(SamePages(files[0], files[way_idx]), 100u);
  }
}

// Rows of a large file read on one thread by fields guessed from its start
// make the file that learning the fields first makes, whether every row fits
// the guess or not: a value a guessed type does not take, a wider row, a
// Text value that makes the column Memo, a byte that is not UTF-8 after
// UTF-8 text each make the import drop what it read and learn the fields
// first. A column with no value at the start is not guessed at all.
TEST(GuessedRows, ImportWritesTheSameFileAsLearningTheFieldsFirst) {
  const auto body = [](int rows, const std::function<std::string(int)>& late) {
    std::string csv = "id,code,amount,when,note\n";
    for (int row = 1; row <= rows; ++row) {
      const std::string made = late(row);
      csv += made.empty()
                 ? std::to_string(row) + "," + std::to_string(row * 7) + "," +
                       std::to_string(row % 977) + ".5,2024-" + std::to_string(1 + row % 12) + "-" +
                       std::to_string(1 + row % 28) + ",n\u00e9 " + std::to_string(row) + "\n"
                 : made;
    }
    return csv;
  };
  struct RestoreGuessing {
    ~RestoreGuessing() { text::SetGuessBytes(0, 0); }
  } restore;
  constexpr int kRows = 6000;
  struct Case {
    const char* name;
    std::string csv;
    bool guessed;  // a guess is made
    bool fits;     // and every row fits it
    // Read in parts, whose starts a quote in an unquoted value can misplace.
    bool fits_in_parts = fits;
  };
  const std::vector<Case> cases = {
      {"settled early", body(kRows, [](int) { return std::string(); }), true, true},
      {"a column empty at first",
       body(kRows,
            [](int row) {
              return row <= 2000 ? std::to_string(row) + ",,1.5,2024-1-1,x\n" : std::string();
            }),
       false, false},
      {"a late value the guess does not take",
       body(kRows,
            [](int row) { return row == 5000 ? "5000,x7,1.5,2024-1-1,x\n" : std::string(); }),
       true, false},
      {"a late wider row",
       body(kRows,
            [](int row) { return row == 5000 ? "5000,7,1.5,2024-1-1,x,y\n" : std::string(); }),
       true, false},
      {"a late long text",
       body(kRows,
            [](int row) {
              return row == 5000 ? "5000,7,1.5,2024-1-1," + std::string(300, 'm') + "\n"
                                 : std::string();
            }),
       true, false},
      {"a late byte that is not UTF-8",
       body(kRows,
            [](int row) { return row == 5000 ? "5000,7,1.5,2024-1-1,\xE9\n" : std::string(); }),
       true, false},
      {"a quote in an unquoted value before a quoted line break",
       body(kRows,
            [](int row) {
              if (row == 1000) return std::string("1000,7,1.5,2024-1-1,a 5\" screen\n");
              if (row == 5000) return std::string("5000,7,1.5,2024-1-1,\"two\nlines\"\n");
              return std::string();
            }),
       true, true, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("data/t.csv", c.csv);
    // On one thread, and in parts on four.
    for (const size_t threads : {size_t{1}, size_t{4}}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const test_support::ScopedEngineThreads scoped(threads, 4096);
      std::vector<std::vector<char>> files;
      for (const bool guess : {false, true}) {
        text::SetGuessBytes(guess ? 4096 : UINT64_MAX, 8192);
        if (guess) {
          // The guess is made or not, and every row fits it or not.
          auto table = text::TextFolder::Open((dir.Path() / "data").string())->Find("t#csv");
          std::optional<text::GuessedRows> guessed = table->GuessRows();
          ASSERT_EQ(guessed.has_value(), c.guessed);
          if (guessed) {
            EXPECT_EQ(guessed->parts > 1, threads > 1) << guessed->parts;
            bool fits = true;
            try {
              for (size_t part_idx = 0; part_idx < guessed->parts; ++part_idx) {
                std::unique_ptr<RowCursor> part =
                    part_idx == 0 ? std::move(guessed->rows) : guessed->open_part(part_idx);
                while (part->Next()) {
                }
              }
            } catch (const Error&) {
              fits = false;
            }
            EXPECT_EQ(fits, threads > 1 ? c.fits_in_parts : c.fits);
          }
        }
        files.push_back(
            FileBytes(ImportT(dir, (guess ? "guessed" : "learned") + std::to_string(threads))));
      }
      EXPECT_GT(SamePages(files[0], files[1]), 20u);
    }
  }
}

// A folder imported table by table: once the first table's rows are asked
// for, the tables after it are guessed ahead on other threads, not learned,
// so each is still read in one pass by its guess. The file is the one that
// learning each table's fields first makes, even where a file was rewritten
// after its guess may have been made ahead: that guess is not used.
TEST(GuessedRows, TablesAfterTheFirstAreGuessedAheadNotLearned) {
  struct RestoreGuessing {
    ~RestoreGuessing() { text::SetGuessBytes(0, 0); }
  } restore;
  const auto csv = [](int table, int rows) {
    std::string text = "id,amount,note\n";
    for (int row = 1; row <= rows; ++row)
      text += std::to_string(row) + "," + std::to_string(row * table) + ".25,n" +
              std::to_string(row) + "\n";
    return text;
  };
  // b is too small to be guessed: its fields are learned (ahead, or when
  // asked for), which leaves the tables after it to be guessed ahead still.
  const std::vector<std::string> tables = {"a", "b", "c", "d", "e", "f", "g"};
  TempDir dir;
  for (size_t idx = 0; idx < tables.size(); ++idx)
    dir.Write("data/" + tables[idx] + ".csv",
              csv(static_cast<int>(idx) + 1, tables[idx] == "b" ? 50 : 3000));
  const test_support::ScopedEngineThreads two(2, 4096, 8192);
  text::SetGuessBytes(4096, 8192);
  {
    auto folder = text::TextFolder::Open((dir.Path() / "data").string());
    for (const std::string& name : tables) {
      SCOPED_TRACE(name);
      std::shared_ptr<text::TextTable> table = folder->Find(name + "#csv");
      std::optional<text::GuessedRows> guessed = table->GuessRows();
      if (name == "b") {
        EXPECT_FALSE(guessed.has_value());
        EXPECT_EQ(table->Fields().size(), 3u);  // as the import then asks
        continue;
      }
      ASSERT_TRUE(guessed.has_value());
      EXPECT_GT(guessed->parts, 1u);
    }
  }
  // Table c is rewritten, with rows of another type, once a's rows are read.
  const auto rewrite_c = [&](const std::string& table) {
    if (table == "b") dir.Write("data/c.csv", "id,amount,note\n1,x,y\n" + csv(3, 2000));
  };
  const std::string guessed = ImportTables(dir, "guessed", tables, {}, rewrite_c);
  text::SetGuessBytes(UINT64_MAX, 0);
  const std::string learned = ImportTables(dir, "learned", tables);
  EXPECT_GT(SamePages(FileBytes(guessed), FileBytes(learned)), 20u);
  auto c = jet::JetDatabase::Open(guessed)->Fields("c");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[1].type, FieldType::kText);
}

// What the progress callback throws while rows are read by guessed fields
// ends the statement, as it does otherwise: the rows are not read again by
// fields learned first, and no table is made.
TEST(GuessedRows, WhatProgressThrowsEndsTheStatement) {
  struct RestoreGuessing {
    ~RestoreGuessing() { text::SetGuessBytes(0, 0); }
  } restore;
  text::SetGuessBytes(4096, 8192);
  const test_support::ScopedEngineThreads one(1);
  TempDir dir;
  std::string csv = "id,note\n";
  for (int row = 1; row <= 20000; ++row)
    csv += std::to_string(row) + ",n" + std::to_string(row) + "\n";
  dir.Write("data/t.csv", csv);
  int reports = 0;
  const ProgressFn stop = [&](const CopyProgress&) {
    ++reports;
    throw InvalidArgument("stopped by the caller");
  };
  try {
    ImportT(dir, "t", stop);
    ADD_FAILURE() << "the statement went on";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("stopped by the caller"), std::string::npos) << e.what();
  }
  EXPECT_EQ(reports, 1);
  const std::string target = (dir.Path() / "t.mdb").string();
  EXPECT_FALSE(jet::JetDatabase::Open(target)->FindTable("t"));
}

}  // namespace
}  // namespace varnoq::sql
