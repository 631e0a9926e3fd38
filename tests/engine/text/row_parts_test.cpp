// A text file learned in parts on several threads gives the same fields,
// and its parts read one after the other the same rows, lines and errors,
// as the single pass over it; a file whose parts cannot be trusted is
// learned in one pass.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/error.h"
#include "engine/text/file_reader.h"
#include "engine/text/text_folder.h"
#include "engine/text/text_table.h"
#include "tests/support/engine_threads.h"
#include "tests/support/table_transcript.h"
#include "tests/support/temp_dir.h"

namespace varnoq::text {
namespace {

using test_support::ScopedEngineThreads;
using test_support::TableTranscript;
using test_support::TempDir;

enum class Parted { kYes, kNo };

struct Case {
  const char* name;
  std::string text;
  Parted parted;  // whether the parts are trusted
};

// Each case has `rows` rows; what comes late comes ten rows from the end.
std::vector<Case> Cases(int rows = 400) {
  std::vector<Case> cases;
  std::string plain = "id,amount,when,note\r\n";
  std::string quoted = "id,note\n";
  std::string blanks = "id,note\n";
  std::string widening = "a,b\n";
  std::string cr_only = "id,name\r";
  std::string late_quote = "id,note\n";
  std::string late_1252 = "id,note\n";
  std::string late_misfit;
  std::string long_values = "id,note\n";
  const int late = rows - 10;
  for (int row = 1; row <= rows; ++row) {
    const std::string id = std::to_string(row);
    plain += id + "," + std::to_string(row % 97) + "." + std::to_string(row % 10) + ",2024-0" +
             std::to_string(1 + row % 9) + "-1" + std::to_string(row % 10) + ",\"n, " + id +
             "\"\r\n";
    // Every value spans lines, so most cuts fall inside quotes.
    quoted += id + ",\"line one\nline, two\n\nthree " + id + "\"\n";
    blanks += id + ",x" + id + (row % 3 == 0 ? "\n\n\n" : "\n");
    widening += id + "," + id + (row > late - 40 ? ",extra," + id : "") + "\n";
    cr_only += id + ",n" + id + "\r";
    late_quote += id + "," + (row == late ? "\"never closed" : "ok") + "\n";
    late_1252 += id + "," + (row == late ? "caf\xE9" : "cafe") + "\n";
    late_misfit += (row == late ? "x" : id) + std::string(",v\n");
    // A value of most of the file: parts wholly inside it.
    long_values += id + ",\"" + (row == 7 ? std::string(60000, 'q') + "\n\"\"x" : "s") + "\"\n";
  }
  cases.push_back({"plain, CR LF", plain, Parted::kYes});
  cases.push_back({"quoted line breaks", quoted, Parted::kYes});
  cases.push_back({"a value longer than parts", long_values, Parted::kYes});
  cases.push_back({"blank lines", blanks, Parted::kYes});
  cases.push_back({"wider rows late", widening, Parted::kYes});
  cases.push_back({"CR line ends", cr_only, Parted::kYes});
  cases.push_back({"unclosed quote late", late_quote, Parted::kNo});
  cases.push_back({"not UTF-8 late", late_1252, Parted::kNo});
  cases.push_back({"BOM", "\xEF\xBB\xBF" + plain, Parted::kYes});
  cases.push_back({"declared column misfit late", late_misfit, Parted::kYes});
  // Parts of the rows start inside each learned part, too.
  std::string long_file = "id,note\n";
  for (int row = 1; row <= 20000; ++row) long_file += std::to_string(row) + ",n\n\n";
  cases.push_back({"row parts inside learned parts", long_file, Parted::kYes});
  return cases;
}

// Writes the case's file as the table t#csv, and returns the single pass's
// transcript of it.
std::vector<std::string> WriteCase(TempDir& dir, const Case& c) {
  dir.Write("t.csv", c.text);
  dir.Write("schema.ini", c.name == std::string("declared column misfit late")
                              ? "[t.csv]\nColNameHeader=False\nCol1=id Long\nCol2=v Text\n"
                              : "");
  const ScopedEngineThreads one(1);
  return TableTranscript(*TextFolder::Open(dir.Str())->Find("t#csv"), false);
}

TEST(RowParts, GiveWhatTheSinglePassGives) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::vector<std::string> single = WriteCase(dir, c);
    const ScopedEngineThreads four(4, 256);
    const auto table = TextFolder::Open(dir.Str())->Find("t#csv");
    const std::vector<std::string> parted = TableTranscript(*table, true);
    EXPECT_EQ(parted, single);
    if (single.back() == "end" || single.back().rfind("error 3421", 0) == 0) {
      EXPECT_EQ(table->RowParts() > 1, c.parted == Parted::kYes) << table->RowParts();
      // The whole file is still one cursor away.
      EXPECT_EQ(TableTranscript(*table, false), single);
    }
  }
}

// A file learned in one pass while threads are free to read its rows (as a
// file learned ahead is) notes where parts of its rows start, and those
// parts read the rows the single pass reads; a record longer than the
// parts' pass would take leaves the file in one part.
TEST(RowParts, NotedInOnePassGiveWhatTheSinglePassGives) {
  std::vector<Case> cases = Cases(4000);
  std::string huge = "id,note\n1,\"" + std::string(size_t{5} << 20, 'h') + "\"\n";
  for (int row = 2; row <= 4000; ++row) huge += std::to_string(row) + ",short\n";
  cases.push_back({"a record longer than a part's pass", huge, Parted::kNo});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::vector<std::string> single = WriteCase(dir, c);
    // Parts too large to learn in: one pass; parts of the rows close enough
    // together for these files to hold several.
    const ScopedEngineThreads four(4, size_t{1} << 30, size_t{32} << 10);
    const auto table = TextFolder::Open(dir.Str())->Find("t#csv");
    EXPECT_EQ(TableTranscript(*table, true), single);
    if (c.parted == Parted::kYes && single.back() == "end") {
      EXPECT_GT(table->RowParts(), 1u);
    }
    if (c.name == std::string("a record longer than a part's pass")) {
      EXPECT_EQ(table->RowParts(), 1u);
    }
  }
}

// A file of a few hundred KB has its rows in parts closer together when the
// engine has more threads, so all of them read it, and reads the same rows.
TEST(RowParts, AreCloserTogetherInASmallFileWithMoreThreads) {
  TempDir dir;
  std::string text = "id,note\n";
  for (int row = 1; text.size() < (size_t{600} << 10); ++row)
    text += std::to_string(row) + ",a note of some length for row " + std::to_string(row) + "\n";
  dir.Write("t.csv", text);
  std::map<size_t, size_t> parts;  // by threads
  std::vector<std::string> single;
  for (const size_t threads : {size_t{1}, size_t{2}, size_t{8}}) {
    const ScopedEngineThreads scoped(threads, 4096);
    const auto table = TextFolder::Open(dir.Str())->Find("t#csv");
    parts[threads] = table->RowParts();
    const std::vector<std::string> transcript = TableTranscript(*table, true);
    if (threads == 1) single = transcript;
    EXPECT_EQ(transcript, single) << threads;
  }
  EXPECT_EQ(parts[1], 1u);
  EXPECT_GE(parts[2], 2u);
  // More than a part per thread, and more than with two threads.
  EXPECT_GT(parts[8], 8u);
  EXPECT_GT(parts[8], parts[2]);
}

// A file rewritten after it was learned is refused by whichever part reads
// it next, as the single pass refuses it.
TEST(RowParts, RefuseAFileChangedSinceItWasLearned) {
  TempDir dir;
  std::string text = "id,note\n";
  for (int row = 1; row <= 400; ++row) text += std::to_string(row) + ",note\n";
  dir.Write("t.csv", text);
  const ScopedEngineThreads four(4, 256);
  const auto table = TextFolder::Open(dir.Str())->Find("t#csv");
  ASSERT_GT(table->RowParts(), 2u);
  std::unique_ptr<RowCursor> first = table->OpenRowPart(0);
  ASSERT_TRUE(first->Next());
  text.replace(text.find("note"), 4, "NOTE");
  dir.Write("t.csv", text + "401,note\n");
  EXPECT_THROW(table->OpenRowPart(2), Error);
  try {
    while (first->Next()) {
    }
    ADD_FAILURE() << "the changed file was read to the end of the part";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrTableChanged) << e.what();
  }
}

// The tables of a folder of small files are learned ahead on other threads
// once the first is asked for; each table's fields, rows and error are what
// learning it in turn gives, and an error met ahead comes when its table is
// asked for, once.
TEST(LearnAhead, GivesWhatLearningInTurnGives) {
  TempDir dir;
  for (int file_idx = 0; file_idx < 40; ++file_idx) {
    std::string text = "id,when,note\n";
    for (int row = 1; row <= 50; ++row)
      text += std::to_string(row * file_idx) + ",2024-01-0" + std::to_string(1 + row % 9) + "," +
              (file_idx == 17 && row == 30 ? "\"open" : "n") + "\n";
    if (file_idx == 23) text = "id\n1\n\xFF\xFE\n";  // not UTF-8: 1252
    dir.Write("t" + std::to_string(100 + file_idx) + ".csv", text);
  }
  std::mutex mutex;
  std::condition_variable opened;
  std::set<std::thread::id> readers;  // the threads that opened a table's file
  bool hold_back = false;
  const std::thread::id asking = std::this_thread::get_id();
  // With threads to learn ahead, this thread's first file waits until another
  // thread has opened one: left to the scheduler, it could ask for table after
  // table before any thread learning ahead takes one, and learn them all
  // itself. The wait ends: asking for the first table starts the threads that
  // learn ahead (a task never waits for a thread), and they take the tables
  // after it, whose locks this thread does not hold. It is bounded all the
  // same, and made once, so learning ahead that never starts fails below
  // instead of hanging.
  const TextFileOpener opener = [&](const std::filesystem::path& path) {
    std::unique_lock lock(mutex);
    readers.insert(std::this_thread::get_id());
    opened.notify_all();
    if (hold_back && std::this_thread::get_id() == asking) {
      hold_back = false;  // once
      opened.wait_for(lock, std::chrono::seconds(30), [&] { return readers.size() > 1; });
    }
    return OpenPosixTextFile(path);
  };
  const auto transcripts = [&](size_t threads) {
    const ScopedEngineThreads scoped(threads);
    {
      const std::lock_guard lock(mutex);
      readers.clear();
      hold_back = threads > 1;
    }
    const auto folder = TextFolder::Open(dir.Str(), opener);
    std::vector<std::vector<std::string>> all;
    for (const auto& table : folder->Tables()) all.push_back(TableTranscript(*table, false));
    // The error is met once, then the table is learned again (and fails again).
    all.push_back(TableTranscript(*folder->Find("t117#csv"), false));
    return all;
  };
  const auto in_turn = transcripts(1);
  EXPECT_EQ(readers.size(), 1u);
  ASSERT_EQ(in_turn.size(), 41u);
  EXPECT_EQ(in_turn[17].back().rfind("error 3274", 0), 0u) << in_turn[17].back();
  EXPECT_EQ(in_turn[40], in_turn[17]);
  EXPECT_EQ(transcripts(4), in_turn);
  EXPECT_GT(readers.size(), 1u);  // learned ahead, not all on this thread
}

// A folder keeps what its tables learned for the tables used last only. A
// table let go learns again when next used, and reads as before; one whose
// file changed meanwhile refuses it; a table with a cursor open keeps its
// layout, parts and all; and what was learned ahead is not let go before it
// is asked for.
TEST(LearnedLayouts, AreKeptForTheTablesUsedLast) {
  TempDir dir;
  constexpr size_t kTables = 300;
  const auto name = [](size_t table_idx) { return "t" + std::to_string(1000 + table_idx); };
  for (size_t table_idx = 0; table_idx < kTables; ++table_idx) {
    std::string text = "id,note\n";
    // The second file is long enough to be learned in parts.
    const int rows = table_idx == 1 ? 8000 : 5;
    for (int row = 1; row <= rows; ++row)
      text += std::to_string(row + static_cast<int>(table_idx)) + ",n" + std::to_string(row) + "\n";
    dir.Write(name(table_idx) + ".csv", text);
  }
  for (const size_t threads : {size_t{1}, size_t{4}}) {
    SCOPED_TRACE(threads);
    // Parts of the rows close enough together for the second file to hold
    // several, whether it is learned in parts or ahead in one pass.
    const ScopedEngineThreads scoped(threads, /*min_part_bytes=*/4096,
                                     /*row_part_bytes=*/16 << 10);
    std::mutex mutex;
    std::map<std::string, int> opens;  // by file name
    const TextFileOpener opener = [&](const std::filesystem::path& path) {
      const std::lock_guard lock(mutex);
      ++opens[path.filename().string()];
      return OpenPosixTextFile(path);
    };
    const auto folder = TextFolder::Open(dir.Str(), opener);
    const auto& tables = folder->Tables();
    ASSERT_EQ(tables.size(), kTables);
    const auto transcript = [&](size_t table_idx) {
      return TableTranscript(*TextFolder::Open(dir.Str())->Find(name(table_idx) + "#csv"), true);
    };
    const std::vector<std::string> first = TableTranscript(*tables[0], true);
    std::unique_ptr<RowCursor> held = tables[1]->OpenRowPart(0);
    const size_t held_parts = tables[1]->RowParts();
    if (threads > 1) {
      EXPECT_GT(held_parts, 1u);
    }

    std::vector<std::weak_ptr<const TableLayout>> layouts;
    for (const auto& table : tables)
      layouts.push_back(std::dynamic_pointer_cast<TextFileTable>(table)->Learned());
    size_t kept = 0;
    for (const auto& layout : layouts) kept += layout.expired() ? 0 : 1;
    EXPECT_LT(kept, kTables / 2);
    EXPECT_TRUE(layouts[0].expired());
    EXPECT_FALSE(layouts[1].expired());  // its cursor holds it
    EXPECT_FALSE(layouts[kTables - 1].expired());
    {
      const std::lock_guard lock(mutex);
      // Each learned once, as the last one was.
      const int once = opens[name(kTables - 1) + ".csv"];
      for (size_t table_idx = 2; table_idx < kTables; ++table_idx)
        EXPECT_EQ(opens[name(table_idx) + ".csv"], once) << name(table_idx);
    }

    // Learned again, the same fields and rows; the held parts are unchanged.
    EXPECT_EQ(TableTranscript(*tables[0], true), first);
    EXPECT_EQ(tables[1]->RowParts(), held_parts);
    size_t held_rows = 0;
    while (held->Next()) ++held_rows;
    EXPECT_GT(held_rows, 0u);
    held.reset();
    EXPECT_EQ(TableTranscript(*tables[1], true), transcript(1));

    // A file that changed after its layout was let go.
    ASSERT_TRUE(layouts[2].expired());
    dir.Write(name(2) + ".csv", "other,columns,now\n1,2,3\n");
    try {
      tables[2]->Fields();
      ADD_FAILURE() << "a changed file was learned again silently";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), kErrTableChanged) << e.what();
    }
    dir.Write(name(2) + ".csv", "id,note\n3,n1\n4,n2\n5,n3\n6,n4\n7,n5\n");
  }
}

}  // namespace
}  // namespace varnoq::text
