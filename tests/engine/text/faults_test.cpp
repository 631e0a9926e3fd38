// Files that fail, change or are not what they seem while a folder is read:
// one clear error naming the file, never a hang or rows lost without a word.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/text/file_reader.h"
#include "engine/text/text_folder.h"
#include "engine/text/text_table.h"
#include "tests/support/error_of.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/scripted_text_file.h"
#include "tests/support/temp_dir.h"

namespace varnoq::text {
namespace {

using test_support::AsOrdinaryUser;
using test_support::ErrorOf;
using test_support::Fault;
using test_support::OpenToAll;
using test_support::ScriptedFile;
using test_support::TempDir;

// An opener whose files fail as `fault` says once `armed` is set.
struct FaultyFiles {
  Fault fault = Fault::kNone;
  uint64_t at = 0;
  bool armed = false;

  TextFileOpener Opener() {
    return [this](const std::filesystem::path& path) -> std::unique_ptr<TextFile> {
      return std::make_unique<ScriptedFile>(OpenPosixTextFile(path), path.string(),
                                            armed ? fault : Fault::kNone, at);
    };
  }
};

std::string ManyRows(int rows) {
  std::string text = "id,name\n";
  for (int row = 0; row < rows; ++row)
    text += std::to_string(row) + ",name " + std::to_string(row) + "\n";
  return text;
}

uint64_t CountRows(TextTable& table) {
  auto cursor = table.OpenRows();
  uint64_t rows = 0;
  while (cursor->Next()) ++rows;
  return rows;
}

// A read that fails, a file that vanishes and a file cut short give their
// error, naming the file, in the fields pass and in the row pass alike.
TEST(TextFaults, ReadFaultsInEitherPassNameTheFile) {
  struct Case {
    Fault fault;
    int32_t number;
  };
  for (const Case c :
       {Case{Fault::kReadError, kErrCannotOpen}, Case{Fault::kVanish, kErrFileNotFound},
        Case{Fault::kShrink, kErrTableChanged}}) {
    for (const bool in_row_pass : {false, true}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.fault) << " row pass " << in_row_pass);
      TempDir dir;
      const std::string content = ManyRows(2000);
      const auto path = dir.Write("t.csv", content);
      FaultyFiles files{c.fault, content.size() / 2, !in_row_pass};
      const auto folder = TextFolder::Open(dir.Str(), files.Opener());
      const auto table = folder->Find("t#csv");
      if (in_row_pass) {
        ASSERT_EQ(table->Fields().size(), 2u);
        files.armed = true;
      }
      const ErrorInfo error =
          ErrorOf([&] { in_row_pass ? CountRows(*table) : table->Fields().size(); });
      EXPECT_EQ(error.number, c.number) << error.description;
      EXPECT_NE(error.description.find(path.string()), std::string::npos) << error.description;
    }
  }
}

// A row pass that did not read exactly the file its fields were learned from
// fails at its end: a file cut, grown or rewritten while its rows were read.
TEST(TextFaults, FileChangedWhileItsRowsWereRead) {
  struct Case {
    const char* what;
    void (*change)(const std::filesystem::path&, const std::string&);
  };
  const Case cases[] = {
      {"cut to half",
       [](const std::filesystem::path& path, const std::string& content) {
         std::filesystem::resize_file(path, content.size() / 2);
       }},
      {"rows appended",
       [](const std::filesystem::path& path, const std::string&) {
         std::FILE* file = std::fopen(path.c_str(), "a");
         std::fputs("9000,late\n9001,later\n", file);
         std::fclose(file);
       }},
      {"rewritten in place, same size",
       [](const std::filesystem::path& path, const std::string& content) {
         std::string other = content;
         other[other.size() - 2] = 'X';
         std::FILE* file = std::fopen(path.c_str(), "r+");
         std::fwrite(other.data(), 1, other.size(), file);
         std::fclose(file);
         std::filesystem::last_write_time(
             path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string content = ManyRows(500);
    const auto path = dir.Write("t.csv", content);
    TextFileTable table("t#csv", path, "t.csv", TableFormat{}, 256);
    ASSERT_EQ(table.Fields().size(), 2u);
    auto cursor = table.OpenRows();
    ASSERT_TRUE(cursor->Next());
    c.change(path, content);
    const ErrorInfo error = ErrorOf([&] {
      while (cursor->Next()) {
      }
    });
    EXPECT_EQ(error.number, kErrTableChanged) << error.description;
    EXPECT_NE(error.description.find(path.string()), std::string::npos);
  }
  // Unchanged, every row comes back and the pass ends cleanly.
  TempDir dir;
  const auto path = dir.Write("t.csv", ManyRows(500));
  TextFileTable table("t#csv", path, "t.csv", TableFormat{}, 256);
  EXPECT_EQ(CountRows(table), 500u);
}

// A FIFO put where a listed file was must not block the open.
TEST(TextFaults, FifoInPlaceOfAListedFileIsRefused) {
  TempDir dir;
  const auto path = dir.Write("t.csv", "a\n1\n");
  const auto folder = TextFolder::Open(dir.Str());
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const ErrorInfo error = ErrorOf([&] { folder->Find("t#csv")->Fields(); });
  EXPECT_EQ(error.number, kErrCannotOpen);
  EXPECT_NE(error.description.find("not a regular file"), std::string::npos) << error.description;
}

// Which error a file with two faults gives depends on which comes first in
// the file, not on where a read ends.
TEST(TextFaults, FirstFaultInTheFileWinsWhateverThePieceSize) {
  std::string wide = "x";
  for (int i = 0; i < 299; ++i) wide += ",x";
  const std::string nul_line = std::string("a\0b", 3);
  struct Case {
    std::string content;
    int32_t number;
  };
  const Case cases[] = {{"h\n" + wide + "\n" + nul_line + "\n", kErrTooManyFields},
                        {"h\n" + nul_line + "\n" + wide + "\n", kErrTextFormat}};
  for (const Case& c : cases) {
    for (const size_t chunk : {size_t{5}, size_t{64}, size_t{600}, size_t{4096}}) {
      SCOPED_TRACE(testing::Message() << c.number << " chunk " << chunk);
      TempDir dir;
      const auto path = dir.Write("t.csv", c.content);
      TextFileTable table("t#csv", path, "t.csv", TableFormat{}, chunk);
      EXPECT_EQ(ErrorOf([&] { table.Fields(); }).number, c.number);
    }
  }
}

// A short row's missing values are Nulls with no view into an earlier row.
TEST(TextFaults, ShortRowLeavesNoTextViewBehind) {
  TempDir dir;
  dir.Write("t.csv", "a,b\nx,long enough text\nz\n");
  auto cursor = TextFolder::Open(dir.Str())->Find("t#csv")->OpenRows();
  ASSERT_TRUE(cursor->Next());
  ASSERT_TRUE(cursor->Next());
  EXPECT_TRUE(cursor->Get(1).IsNull());
  EXPECT_EQ(cursor->Get(1).text.data(), nullptr);
}

// What an ordinary user may not read is named, folder as a folder, with the
// reason.
TEST(TextFaults, UnreadableFolderFileAndSchemaIni) {
  TempDir dir;
  OpenToAll(dir.Path());
  const auto locked = dir.Path() / "perm_dir";
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const auto open = dir.Path() / "open";
  std::filesystem::create_directory(open);
  OpenToAll(open);
  const auto file = dir.Write("open/t.csv", "a\n1\n");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  const auto with_schema = dir.Path() / "schema";
  std::filesystem::create_directory(with_schema);
  OpenToAll(with_schema);
  const auto schema = dir.Write("schema/schema.ini", "[t.csv]\nColNameHeader=True\n");
  std::filesystem::permissions(schema, std::filesystem::perms::none);

  std::vector<ErrorInfo> errors;
  const bool dropped = AsOrdinaryUser([&] {
    errors.push_back(ErrorOf([&] { TextFolder::Open(locked.string()); }));
    errors.push_back(ErrorOf([&] { TextFolder::Open(open.string())->Find("t#csv")->Fields(); }));
    errors.push_back(ErrorOf([&] { TextFolder::Open(with_schema.string()); }));
  });
  if (!dropped) GTEST_SKIP() << "root cannot take on an ordinary user's rights here";
  ASSERT_EQ(errors.size(), 3u);
  const std::vector<std::string> expected = {
      "Cannot open or read the folder '" + locked.string() + "': Permission denied",
      "Cannot open or read the file '" + file.string() + "': Permission denied",
      "Cannot open or read the file '" + schema.string() + "': Permission denied"};
  for (size_t idx = 0; idx < errors.size(); ++idx) {
    EXPECT_EQ(errors[idx].number, kErrCannotOpen);
    EXPECT_NE(errors[idx].description.find(expected[idx]), std::string::npos)
        << errors[idx].description;
  }
}

}  // namespace
}  // namespace varnoq::text
