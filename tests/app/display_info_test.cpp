// Show Info over text folders written by each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/frm_varnoq.h"
#include "engine/common/error.h"
#include "engine/dao/database.h"
#include "tests/app/fake_view.h"
#include "tests/support/temp_dir.h"

namespace varnoq::app {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;
using varnoq::test_support::TempDir;

struct File {
  const char* name;
  std::string contents;
};

// One folder and the whole read-out text it must give. The name doubles as the suffix of the
// generated test, so it must be unique and made of letters and digits.
struct ListingCase {
  const char* name;
  std::vector<File> files;
  std::string expected;
};

// Each expected text starts with two breaks, even for the first table, and ends without one. A
// file's dot shows as '#', and a file of zero bytes is still listed as a table, just with no field
// lines under it.
const ListingCase kListingCases[] = {
    {"EmptyFolderListsNothing", {}, ""},
    {"TableWithTwoFields",
     {{"people.csv", "id,name\n1,Ann\n2,Bo\n"}},
     "\r\n\r\n Table: people#csv\r\n     Field Name: id\r\n     Field Name: name"},
    {"TableWithoutFields", {{"empty.txt", ""}}, "\r\n\r\n Table: empty#txt"},
    {"SecondTableWithoutFields",
     {{"a.csv", "x,y\n1,2\n"}, {"b.csv", ""}},
     "\r\n\r\n Table: a#csv\r\n     Field Name: x\r\n     Field Name: y\r\n\r\n Table: b#csv"},
    {"SystemLikeAndShortNamesListedWhole",
     {{"MSysObjects.csv", "Id\n1\n"}, {"q.txt", "v\n1\n"}},
     "\r\n\r\n Table: MSysObjects#csv\r\n     Field Name: Id\r\n\r\n Table: q#txt"
     "\r\n     Field Name: v"},
    {"NamesKeepBlanksAndCase",
     {{"My Orders.CSV", "Order No,Ship To\n1,x\n"}},
     "\r\n\r\n Table: My Orders#CSV\r\n     Field Name: Order No\r\n     Field Name: Ship To"},
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name where
// it would otherwise dump the struct's bytes.
void PrintTo(const ListingCase& listing_case, std::ostream* out) { *out << listing_case.name; }

class ShowInfoListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ShowInfoListing, WritesTablesAndFieldsExactly) {
  TempDir dir;
  for (const File& file : GetParam().files) dir.Write(file.name, file.contents);
  FakeView view;
  view.path = dir.Str();
  // Text left from before shows that the handler empties the box: with an empty folder nothing is
  // appended, so only the clearing can give the expected "".
  view.details = "old listing";
  frmVarnoq form(view, "/opt/varnoq");
  form.butDisplayInfo_Click();
  EXPECT_EQ(view.details, GetParam().expected);
  EXPECT_THAT(view.boxes, IsEmpty());
  ASSERT_NE(form.dbText, nullptr);
  EXPECT_EQ(form.dbText->Name(), dir.Str());
  EXPECT_EQ(view.path, dir.Str());
  EXPECT_EQ(form.dbNewJet, nullptr);
}
INSTANTIATE_TEST_SUITE_P(Cases, ShowInfoListing, ::testing::ValuesIn(kListingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Splits at CR LF only.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each step resumes two characters on, past the CR LF. A CR or LF standing alone stays inside
  // its line, so a wrong break makes the comparison fail.
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  // The rest is added even when empty, so a break at the very end of the text would show as one
  // more, empty line.
  lines.push_back(text.substr(start));
  return lines;
}

// Table a gives two breaks, its fields x and y one each, and table b two: six breaks, hence seven
// lines.
TEST(ShowInfo, TwoTablesMakeSevenLinesWithNoBreakAtTheEnd) {
  TempDir dir;
  dir.Write("a.csv", "x,y\n1,2\n");
  dir.Write("b.csv", "");
  FakeView view;
  view.path = dir.Str();
  frmVarnoq form(view, "/opt/varnoq");
  form.butDisplayInfo_Click();
  EXPECT_THAT(Lines(view.details),
              ::testing::ElementsAre("", "", " Table: a#csv", "     Field Name: x",
                                     "     Field Name: y", "", " Table: b#csv"));
}

TEST(ShowInfo, SecondClickReplacesListingAndDatabase) {
  TempDir dir;
  dir.Write("people.csv", "id,name\n1,Ann\n");
  FakeView view;
  view.path = dir.Str();
  frmVarnoq form(view, "/opt/varnoq");
  form.butDisplayInfo_Click();
  const std::string first = view.details;
  // A weak pointer watches the first database without holding it; a shared copy would keep it
  // alive and expired() could not become true.
  const std::weak_ptr<dao::Database> first_database = form.dbText;
  form.butDisplayInfo_Click();
  EXPECT_EQ(view.details, first);
  EXPECT_TRUE(first_database.expired());
  EXPECT_NE(form.dbText, nullptr);
  EXPECT_THAT(view.boxes, IsEmpty());
}

// What the engine says when it cannot open `path` as a text folder.
ErrorInfo OpenFailure(const std::string& path) {
  try {
    dao::DBEngine::Instance().Workspaces(0).OpenDatabase(path, false, false, "Text;");
  } catch (const Error& error) {
    return error.Info();
  }
  // Reached only when the open succeeded. A fatal assertion cannot be used in a function that
  // returns a value, so the failure is recorded and an empty ErrorInfo goes back.
  ADD_FAILURE() << "opened " << path;
  return {};
}

TEST(ShowInfo, FolderThatCannotBeOpenedShowsOneBoxAndLeavesNothing) {
  TempDir dir;
  dir.Write("people.csv", "id\n1\n");
  dir.Write("plain.dat", "not a folder");
  const std::string missing = (dir.Path() / "no such folder").string();
  const std::string markup = (dir.Path() / "<b>bold</b>").string();
  // A path that does not exist, an ordinary file, and a missing path holding markup, which must
  // reach the box character for character.
  for (const std::string& bad : {missing, (dir.Path() / "plain.dat").string(), markup}) {
    SCOPED_TRACE(bad);
    FakeView view;
    view.path = dir.Str();
    frmVarnoq form(view, "/opt/varnoq");
    // A good run first, so both the box and dbText have something to lose.
    form.butDisplayInfo_Click();
    ASSERT_NE(form.dbText, nullptr);
    view.path = bad;
    form.butDisplayInfo_Click();

    // The same open is made directly, so the box is compared with the engine's own number and
    // description instead of wording repeated here.
    const ErrorInfo failure = OpenFailure(bad);
    EXPECT_EQ(failure.number, kErrNotAFolder);
    ASSERT_THAT(view.boxes, SizeIs(1));
    EXPECT_EQ(view.boxes[0].text, std::to_string(failure.number) + "\r" + failure.description);
    EXPECT_EQ(view.boxes[0].style, 0);
    EXPECT_EQ(view.boxes[0].title, std::nullopt);
    // The handler clears the box and releases dbText before it tries the open, so neither keeps
    // anything of the good run.
    EXPECT_EQ(view.details, "");
    EXPECT_EQ(form.dbText, nullptr);
    EXPECT_EQ(view.path, bad);

    // The form stays usable.
    view.path = dir.Str();
    form.butDisplayInfo_Click();
    EXPECT_EQ(view.details, "\r\n\r\n Table: people#csv\r\n     Field Name: id");
    // Still the one box from the failed run: the good run after it added none.
    EXPECT_THAT(view.boxes, SizeIs(1));
  }
}

// The handler writes a table's line before it asks for the fields. So b.csv leaves its heading
// with no fields under it, and the exception ends the loop before c.csv is reached.
TEST(ShowInfo, FailureWhileListingKeepsLinesAlreadyWrittenAndTheDatabase) {
  TempDir dir;
  dir.Write("a.csv", "x\n1\n");
  // One column more than a table can have: learning its fields fails.
  std::string wide;
  // Builds the header c1,c2,...,c256, with a comma before each name but the first.
  for (int column_idx = 1; column_idx <= 256; ++column_idx)
    wide += (column_idx > 1 ? ",c" : "c") + std::to_string(column_idx);
  dir.Write("b.csv", wide + "\n");
  dir.Write("c.csv", "z\n1\n");
  FakeView view;
  view.path = dir.Str();
  frmVarnoq form(view, "/opt/varnoq");
  form.butDisplayInfo_Click();
  EXPECT_EQ(view.details, "\r\n\r\n Table: a#csv\r\n     Field Name: x\r\n\r\n Table: b#csv");
  ASSERT_THAT(view.boxes, SizeIs(1));
  EXPECT_THAT(view.boxes[0].text, ::testing::StartsWith(std::to_string(kErrTooManyFields) + "\r"));
  EXPECT_EQ(view.boxes[0].style, 0);
  EXPECT_EQ(view.boxes[0].title, std::nullopt);
  // The folder itself opened, and the trap only shows the message, so dbText still holds the
  // database.
  EXPECT_NE(form.dbText, nullptr);
}

}  // namespace
}  // namespace varnoq::app
