// Import through a FakeView: the prompt for an existing NewJet.mdb, creation,
// both copy methods, the temporary database, every failure's one message,
// and the busy pointer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frm_varnoq.h"
#include "engine/common/error.h"
#include "engine/jet/tables/jet_database.h"
#include "import/import_names.h"
#include "tests/app/fake_view.h"
#include "tests/support/temp_dir.h"

namespace varnoq::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using varnoq::test_support::TempDir;

// Builds the local time handed to the form's clock and to TempFileName. The value-initialized tm
// leaves the remaining fields at zero, so tm_mon is January, and tm_year counts from 1900. Only
// the time of day varies between tests.
std::tm At(int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = 126;
  time.tm_mday = 22;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

// Every user table of a Jet file with its rows, values as text.
struct TableDump {
  std::string name;
  std::vector<FieldDef> fields;
  std::vector<std::vector<std::string>> rows;
  // Compares name, fields and rows member by member, in order, so two dumps with the same rows in
  // a different order are unequal.
  friend bool operator==(const TableDump&, const TableDump&) = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in TableDump's namespace. It
// keeps a failed comparison down to a name and two counts instead of printing whole tables.
void PrintTo(const TableDump& table, std::ostream* out) {
  *out << table.name << " (" << table.fields.size() << " fields, " << table.rows.size() << " rows)";
}

// Gives each kind of value a distinct text, so that a wrong type shows up as well as a wrong
// value: a null reads "<null>", not an empty string, and a date carries a prefix that a plain
// double lacks.
std::string Shown(const Value& value) {
  switch (value.kind) {
    case ValueKind::kNull:
      return "<null>";
    case ValueKind::kInteger:
      return std::to_string(value.integer);
    // A currency is printed as its stored integer with the scale written after it, so no rounding
    // can hide a difference: 15000 reads "15000e-4", that is 1.5.
    case ValueKind::kCurrency:
      return std::to_string(value.integer) + "e-4";
    case ValueKind::kDouble:
      return std::to_string(value.real);
    case ValueKind::kDateTime:
      return "date " + std::to_string(value.real);
    // Copies the characters, so a dumped row does not depend on the reader's current row once
    // Next() moves on.
    case ValueKind::kText:
      return std::string(value.text);
    default:
      return "kind " + std::to_string(static_cast<int>(value.kind));
  }
}

// Opens the file afresh and reads it back through the engine, independent of whatever the form
// still holds. Tables come in the order Tables() lists them, which the tests compare against.
std::vector<TableDump> Dump(const fs::path& file) {
  std::shared_ptr<jet::JetDatabase> db = jet::JetDatabase::Open(file.string());
  std::vector<TableDump> tables;
  for (const jet::TableInfo& info : db->Tables()) {
    // Without this a new database would never dump as empty, since its own system tables would be
    // listed; links are left to Links().
    if (info.is_system || info.is_link) continue;
    TableDump table{info.name, db->Fields(info.name), {}};
    auto rows = db->OpenRows(info.name);
    while (rows->Next()) {
      std::vector<std::string> row;
      for (const Value& value : rows->Row()) row.push_back(Shown(value));
      table.rows.push_back(std::move(row));
    }
    tables.push_back(std::move(table));
  }
  return tables;
}

std::vector<std::string> Names(const std::vector<TableDump>& tables) {
  std::vector<std::string> names;
  for (const TableDump& table : tables) names.push_back(table.name);
  return names;
}

// The counterpart of Dump() for linked tables, one text per link holding the table's name, the
// folder it points to and the source table, as in "a -> <folder> a#csv".
std::vector<std::string> Links(const fs::path& file) {
  std::vector<std::string> links;
  for (const jet::TableInfo& info : jet::JetDatabase::Open(file.string())->Tables())
    if (info.is_link)
      links.push_back(info.name + " -> " + info.link_database + " " + info.link_foreign_name);
  return links;
}

// Keeps the order in which the boxes were shown, so one ElementsAre checks the wording, the number
// and the sequence of messages at once.
std::vector<std::string> Texts(const FakeView& view) {
  std::vector<std::string> texts;
  for (const ShownBox& box : view.boxes) texts.push_back(box.text);
  return texts;
}

constexpr std::string_view kSuccess = "NewJet.mdb created & Filled";

// Gives each test its own program folder with an empty txtData inside it, a view whose path box
// points there, and a form with a fixed clock. Tests write source files, call Import() and then
// inspect the boxes, the files on disk and the form's two references.
class ImportTest : public ::testing::Test {
 protected:
  ImportTest() {
    // The form is already constructed here; that works because it takes the path from the view
    // when the button is clicked, not when it is built.
    view_.path = (dir_ / "txtData").string();
    fs::create_directory(dir_ / "txtData");
  }
  void Write(const std::string& name, std::string_view text) {
    dir_.Write("txtData/" + name, text);
  }
  // Clicks Import as the dialog does, with the given method.
  void Import(bool structure_only) {
    view_.structure_only = structure_only;
    // Goes through RunHandler instead of calling the handler directly, so that a failure the
    // handler lets out ends up in view_.boxes rather than aborting the test.
    RunHandler(view_, [&] { form_.butMakeJet_Click(); });
  }
  // The result lies in the program folder, beside txtData and not in it, so it stays put when a
  // test points the path box elsewhere.
  fs::path NewJet() const { return dir_ / "NewJet.mdb"; }
  // Follows from the form's clock below: 14:07:05 gives minute 07 and second 05. Changing that
  // clock means changing this name.
  fs::path Temp() const { return dir_ / "TJF0705.tmp"; }

  TempDir dir_;
  FakeView view_;
  // Must be declared after dir_ and view_, since members are initialized in declaration order and
  // this one uses both.
  frmVarnoq form_{view_, dir_.Str(), [] { return At(14, 7, 5); }};
};

TEST(ImportNames, CutTheLastFourCharacters) {
  EXPECT_EQ(CopyName("orders#csv"), "orders");
  // The literal is split because 'c' is a hexadecimal digit: written in one piece, the escape
  // would run on into "cher". The two-byte character has to come through the cut whole.
  EXPECT_EQ(CopyName("B\xC3\xBC"
                     "cher#txt"),
            "B\xC3\xBC"
            "cher");
  // Exactly four characters are accepted and leave an empty name. The refusal comes later, when a
  // table is to be created under it.
  EXPECT_EQ(CopyName("#csv"), "");
  try {
    CopyName("a#c");
    // Reached only if the three-character name did not throw; without it the test would pass when
    // no error is raised.
    ADD_FAILURE() << "cut";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrInvalidArgument);
    EXPECT_THAT(e.what(), HasSubstr("'a#c'"));
  }
}

TEST(ImportNames, TempFileTakesMinuteAndSecondOnly) {
  EXPECT_EQ(TempFileName(At(14, 7, 5)), "TJF0705.tmp");
  // An hour later gives the same name, so a leftover temporary file can collide with a new one;
  // the import has a prompt for that case.
  EXPECT_EQ(TempFileName(At(15, 7, 5)), "TJF0705.tmp");
  EXPECT_EQ(TempFileName(At(9, 0, 0)), "TJF0000.tmp");
  EXPECT_EQ(TempFileName(At(23, 59, 59)), "TJF5959.tmp");
  // Second 60 is held at 59 and yields the same name as the line above.
  EXPECT_EQ(TempFileName(At(23, 59, 60)), "TJF5959.tmp");  // a leap second
}

TEST_F(ImportTest, StructureOnlyMakesEmptyTablesWithNamesAndTypes) {
  // The source has two rows, so the empty table checked below shows that the data was left out,
  // not that there was none.
  Write("orders.csv", "id,item,price,when\n1,pen,1.5,2024-01-02\n2,ink,2.25,2024-02-03\n");
  // The declared width of 5 is there to be lost: the new field must come out with size 255.
  Write("schema.ini", "[codes.txt]\nColNameHeader=True\nCol1=code Text Width 5\n");
  Write("codes.txt", "code\n007\n");
  Import(/*structure_only=*/true);
  EXPECT_THAT(Texts(view_), ElementsAre(kSuccess));
  EXPECT_EQ(view_.boxes[0].style, 0);
  EXPECT_EQ(view_.boxes[0].title, std::nullopt);
  const std::vector<TableDump> tables = Dump(NewJet());
  ASSERT_EQ(Names(tables), (std::vector<std::string>{"codes", "orders"}));
  // Only name and type come over: the Text field gets the default size.
  EXPECT_EQ(tables[0].fields,
            (std::vector<FieldDef>{{.name = "code", .type = FieldType::kText, .size = 255}}));
  // An assertion rather than an expectation, because the lines after it index into the fields and
  // would run past the end of a shorter list.
  ASSERT_EQ(tables[1].fields.size(), 4u);
  EXPECT_EQ(tables[1].fields[0].type, FieldType::kLong);
  EXPECT_EQ(tables[1].fields[2].type, FieldType::kDouble);
  EXPECT_EQ(tables[1].fields[3].type, FieldType::kDateTime);
  EXPECT_THAT(tables[1].rows, IsEmpty());
  // Success releases both references; after a failing copy routine they stay held, as the later
  // tests check.
  EXPECT_EQ(form_.dbText, nullptr);
  EXPECT_EQ(form_.dbNewJet, nullptr);
}

TEST_F(ImportTest, StructureAndDataCopiesEveryRowThroughATemporaryDatabase) {
  // Three edge cases in one file: row 1 ends in an empty field, row 2 quotes a comma and a line
  // break, and row 3 is a field short. Both the empty and the absent field must arrive as null.
  Write("orders.csv", "id,item,note\n1,pen,\n2,\"ink, blue\",\"two\nlines\"\n3,cap\n");
  Write("msystems.csv", "code\n007\n");  // not a system table, whatever its name
  // Runs while the box is being shown, which is the only moment to see that clean-up precedes the
  // message; checks after Import() returns could not tell the order.
  view_.on_box = [&] {
    // The references are gone before the success box shows; the temporary
    // file is gone too.
    EXPECT_EQ(form_.dbText, nullptr);
    EXPECT_EQ(form_.dbNewJet, nullptr);
    EXPECT_FALSE(fs::exists(Temp()));
  };
  Import(/*structure_only=*/false);
  EXPECT_THAT(Texts(view_), ElementsAre(kSuccess));
  const std::vector<TableDump> tables = Dump(NewJet());
  ASSERT_EQ(Names(tables), (std::vector<std::string>{"msystems", "orders"}));
  // The leading zeros show that the column came over as text; a numeric column would dump as "7".
  EXPECT_EQ(tables[0].rows, (std::vector<std::vector<std::string>>{{"007"}}));
  EXPECT_EQ(tables[1].rows,
            (std::vector<std::vector<std::string>>{
                {"1", "pen", "<null>"}, {"2", "ink, blue", "two\nlines"}, {"3", "cap", "<null>"}}));
  EXPECT_FALSE(fs::exists(Temp()));
}

TEST_F(ImportTest, EmptyFolderGivesAnEmptyFileAndSuccessEitherWay) {
  for (const bool structure_only : {true, false}) {
    SCOPED_TRACE(structure_only);
    view_.boxes.clear();
    // The first run finds no NewJet.mdb and asks nothing, so its answer goes unused. Assigning the
    // list anew each time keeps it from piling up.
    view_.answers = {kMsgResultOk};  // the overwrite prompt of the second run
    Import(structure_only);
    // Looks at the last box only, because the second run shows the overwrite prompt before the
    // success message.
    EXPECT_EQ(Texts(view_).back(), kSuccess);
    EXPECT_THAT(Dump(NewJet()), IsEmpty());
    EXPECT_FALSE(fs::exists(Temp()));
  }
}

TEST_F(ImportTest, AnotherFolderInThePathBoxIsTheOneCopied) {
  Write("orders.csv", "id\n1\n");
  dir_.Write("elsewhere/other.csv", "x\nfrom elsewhere\n");
  // The txtData folder still holds orders.csv, so a form that ignored the path box would produce
  // "orders" instead of "other".
  view_.path = (dir_ / "elsewhere").string();
  Import(/*structure_only=*/false);
  EXPECT_THAT(Texts(view_), ElementsAre(kSuccess));
  const std::vector<TableDump> tables = Dump(NewJet());
  ASSERT_EQ(Names(tables), (std::vector<std::string>{"other"}));
  EXPECT_EQ(tables[0].rows, (std::vector<std::vector<std::string>>{{"from elsewhere"}}));
}

TEST_F(ImportTest, AnExistingNewJetIsReplacedOnlyAfterOk) {
  {
    // The enclosing block drops this reference before the import starts, so the test itself does
    // not keep the old file open while it is replaced.
    auto old = jet::JetDatabase::Create(NewJet().string(), "");
    old->CreateTable("old", {{.name = "x", .type = FieldType::kLong}});
  }
  Write("orders.csv", "id\n1\n");
  const std::string prompt = "The Jet file: \r" + NewJet().string() +
                             "\ralready exists.\r\rTo overwrite, press OK\r"
                             "To exit this function, press Cancel";
  view_.answers = {kMsgResultCancel};
  Import(/*structure_only=*/true);
  EXPECT_THAT(Texts(view_), ElementsAre(prompt));
  EXPECT_EQ(view_.boxes[0].style, 0x31);
  EXPECT_EQ(view_.boxes[0].title, "Text Import DEMO");
  // Cancel must leave the old file untouched, its table included.
  EXPECT_EQ(Names(Dump(NewJet())), (std::vector<std::string>{"old"}));
  EXPECT_EQ(form_.dbText, nullptr);
  EXPECT_EQ(form_.dbNewJet, nullptr);

  view_.boxes.clear();
  view_.answers = {kMsgResultOk};
  Import(/*structure_only=*/true);
  EXPECT_THAT(Texts(view_), ElementsAre(prompt, kSuccess));
  EXPECT_EQ(Names(Dump(NewJet())), (std::vector<std::string>{"orders"}));
}

TEST_F(ImportTest, AFolderNamedNewJetIsNotSeenAndCreationFailsOnce) {
  // A folder under that name does not count as an existing file, so no overwrite prompt appears
  // and the clash surfaces only when the database is created.
  fs::create_directory(NewJet());
  Write("orders.csv", "id\n1\n");
  for (const bool structure_only : {true, false}) {
    SCOPED_TRACE(structure_only);
    view_.boxes.clear();
    Import(structure_only);
    ASSERT_EQ(view_.boxes.size(), 1u);  // no prompt, no success
    EXPECT_THAT(view_.boxes[0].text, StartsWith("Error: 3204\r"));
    EXPECT_THAT(view_.boxes[0].text, HasSubstr("\roccured in MakeNewJetFile routine"));
    EXPECT_EQ(view_.boxes[0].style, 0);
    EXPECT_EQ(view_.boxes[0].title, std::nullopt);
    // Neither copy routine ran: the text folder was never opened.
    EXPECT_EQ(form_.dbText, nullptr);
    EXPECT_EQ(form_.dbNewJet, nullptr);
    EXPECT_TRUE(fs::is_directory(NewJet()));
    EXPECT_FALSE(fs::exists(Temp()));
  }
}

// A failing copy routine shows its own message once; no success follows,
// both references stay held, and what was written before the failure stays.
TEST_F(ImportTest, ACopyRoutineFailureIsShownOnceByThatRoutine) {
  struct Case {
    const char* name;
    bool structure_only;
    std::vector<std::pair<std::string, std::string>> files;
    // The start and the end of the message are matched separately, which leaves the wording
    // between them free.
    std::string message_start;
    std::string message_end;
    std::vector<std::string> tables;  // in NewJet.mdb afterwards
    std::vector<std::string> links;   // in the temporary file left behind: name, source
  };
  // The expected leftovers follow from the order of work. Structure-only makes tables one by one,
  // so with a, b]c and d only "a" exists when b]c is refused. The data copy links every text table
  // first, so a bad name stops it with one link and no tables. In the late failure all three links
  // exist and "a" is copied before 300 overflows the Byte column of b. Name clashes are found
  // before either kind of work, leaving nothing.
  const Case cases[] = {
      {"StructureOnlyBadName",
       true,
       {{"a.csv", "x\n1\n"}, {"b]c.csv", "y\n2\n"}, {"d.csv", "z\n3\n"}},
       "Error: 3125\r'b]c'",
       "\r\rin routine: FillStructureOnly",
       {"a"},
       {}},
      {"StructureOnlyNameOfFourCharacters",
       true,
       {{".csv", "x\n1\n"}},
       "Error: 3125\r''",
       "\r\rin routine: FillStructureOnly",
       {},
       {}},
      // The link of a name holding "]" is refused by the engine's name check,
      // before any table is copied.
      {"StructureAndDataBadName",
       false,
       {{"a.csv", "x\n1\n"}, {"b]c.csv", "y\n2\n"}},
       "Error: 3125\r'b]c'",
       "\r\rerror occured in: FillStructureAndData",
       {},
       {"a a#csv"}},
      // A name whose key in the new file's index of names is not settled is
      // refused naming the character and the text table, either way.
      {"StructureOnlyUnsettledName",
       true,
       {{"a.csv", "x\n1\n"}, {"شدّة.csv", "y\n2\n"}},
       "Error: 3125\r'شدّة' isn't a valid name: it holds the character U+0651",
       "(the name of the text table 'شدّة#csv').\r\rin routine: FillStructureOnly",
       {"a"},
       {}},
      {"StructureAndDataUnsettledName",
       false,
       {{"a.csv", "x\n1\n"}, {"شدّة.csv", "y\n2\n"}},
       "Error: 3125\r'شدّة' isn't a valid name: it holds the character U+0651",
       "(the name of the text table 'شدّة#csv').\r\rerror occured in: FillStructureAndData",
       {},
       {"a a#csv"}},
      // Names that would make one table are found before anything is copied
      // or linked, naming the text tables.
      {"StructureOnlyTwoFilesOneTable",
       true,
       {{"a.csv", "x\n1\n"}, {"x.csv", "y\n2\n"}, {"X.txt", "z\n3\n"}},
       "Error: 3010\rThe text tables 'x#csv' and 'X#txt' would both be the table 'X'",
       "rename one of their files.\r\rin routine: FillStructureOnly",
       {},
       {}},
      {"StructureAndDataSystemTableName",
       false,
       {{"a.csv", "x\n1\n"}, {"MSysACEs.csv", "y\n2\n"}},
       "Error: 3010\rThe text table 'MSysACEs#csv' would be the table 'MSysACEs', a name the "
       "database holds already",
       "rename its file.\r\rerror occured in: FillStructureAndData",
       {},
       {}},
      {"StructureAndDataLateFailure",
       false,
       {{"a.csv", "x\n1\n"},
        {"b.csv", "y\n2\n300\n"},
        {"schema.ini", "[b.csv]\nColNameHeader=True\nCol1=y Byte\n"},
        {"c.csv", "z\n4\n"}},
       "Error: 3421\r",
       "\r\rerror occured in: FillStructureAndData",
       {"a"},
       {"a a#csv", "b b#csv", "c c#csv"}},
  };
  // Each case builds its own folder, view and form instead of using the fixture's, since a
  // NewJet.mdb from an earlier case would bring up the overwrite prompt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "txtData");
    for (const auto& [name, text] : c.files) dir.Write("txtData/" + name, text);
    FakeView view;
    view.path = (dir / "txtData").string();
    view.structure_only = c.structure_only;
    frmVarnoq form(view, dir.Str(), [] { return At(14, 7, 5); });
    RunHandler(view, [&] { form.butMakeJet_Click(); });
    // The streamed text is evaluated only on failure, possibly with no box at all, hence the test
    // for empty before back().
    ASSERT_EQ(view.boxes.size(), 1u) << (view.boxes.empty() ? "" : view.boxes.back().text);
    EXPECT_THAT(view.boxes[0].text, StartsWith(c.message_start));
    EXPECT_THAT(view.boxes[0].text, ::testing::EndsWith(c.message_end));
    EXPECT_EQ(view.boxes[0].style, 0);
    EXPECT_NE(form.dbText, nullptr);
    EXPECT_NE(form.dbNewJet, nullptr);
    // The form still holds its own reference to this file here, so the dump opens it a second time
    // alongside.
    EXPECT_EQ(Names(Dump(dir / "NewJet.mdb")), c.tables);
    if (c.structure_only) {
      EXPECT_FALSE(fs::exists(dir / "TJF0705.tmp"));
    } else {
      std::vector<std::string> links;
      for (const std::string& link : c.links) {
        // Splits the short form at its first blank and puts the case's folder in between: "a
        // a#csv" becomes "a -> <dir>/txtData a#csv". Table names in the list therefore cannot
        // contain a blank.
        const size_t blank = link.find(' ');
        links.push_back(link.substr(0, blank) + " -> " + (dir / "txtData").string() +
                        link.substr(blank));
      }
      EXPECT_EQ(Links(dir / "TJF0705.tmp"), links);
    }
  }
}

TEST_F(ImportTest, ATemporaryFileOfTheSameNameIsDeletedOnlyAfterOk) {
  Write("orders.csv", "id\n1\n");
  // The content is not a database, so the second run succeeds only if the file is really deleted
  // and made anew.
  dir_.Write("TJF0705.tmp", "left by an earlier run");
  const std::string prompt =
      "A file with the same name as your temporary file exists.\r\r"
      "To overwrite, press OK\rTo exit routine, press Cancel";
  view_.answers = {kMsgResultCancel};
  Import(/*structure_only=*/false);
  EXPECT_THAT(Texts(view_), ElementsAre(prompt));
  EXPECT_EQ(view_.boxes[0].style, 0x31);
  EXPECT_EQ(view_.boxes[0].title, "Text Import Demo");
  EXPECT_TRUE(fs::exists(Temp()));
  // NewJet.mdb is created before the temporary file is looked for, so cancelling at this prompt
  // leaves an empty database behind and both references held.
  EXPECT_THAT(Dump(NewJet()), IsEmpty());
  EXPECT_NE(form_.dbText, nullptr);
  EXPECT_NE(form_.dbNewJet, nullptr);

  view_.boxes.clear();
  view_.answers = {kMsgResultOk, kMsgResultOk};  // NewJet.mdb, then the temporary file
  // Starts with the references of the cancelled run still held, and must be able to replace
  // NewJet.mdb all the same.
  Import(/*structure_only=*/false);
  ASSERT_EQ(view_.boxes.size(), 3u);
  EXPECT_EQ(view_.boxes[1].text, prompt);
  EXPECT_EQ(view_.boxes[2].text, kSuccess);
  EXPECT_FALSE(fs::exists(Temp()));
  EXPECT_EQ(Names(Dump(NewJet())), (std::vector<std::string>{"orders"}));
}

TEST_F(ImportTest, AProgramFolderHoldingABracketStopsBeforeAnyStatement) {
  TempDir dir;
  const fs::path program = dir / "tools]v2";
  fs::create_directories(program / "txtData");
  dir.Write("tools]v2/txtData/orders.csv", "id\n1\n");
  FakeView view;
  view.path = (program / "txtData").string();
  view.structure_only = false;
  // The bracket has to be in the program folder, where the temporary file goes, so this test needs
  // a form of its own rather than the fixture's.
  frmVarnoq form(view, program.string(), [] { return At(14, 7, 5); });
  RunHandler(view, [&] { form.butMakeJet_Click(); });
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_THAT(view.boxes[0].text, StartsWith("Error: 5\r"));
  EXPECT_THAT(view.boxes[0].text, HasSubstr(program.string()));
  EXPECT_THAT(view.boxes[0].text, HasSubstr("error occured in: FillStructureAndData"));
  // Creating the database under such a path works; the stop comes afterwards, before any table is
  // copied.
  EXPECT_THAT(Dump(program / "NewJet.mdb"), IsEmpty());
}

// A text folder holding ';' cannot go into a link's connect string, where
// the rest would be read as options: refused before any table is linked.
TEST_F(ImportTest, ATextFolderHoldingASemicolonIsRefusedBeforeAnyLink) {
  const fs::path folder = dir_ / "in;HDR=NO";
  fs::create_directories(folder);
  dir_.Write("in;HDR=NO/orders.csv", "id\n1\n");
  view_.path = folder.string();
  Import(/*structure_only=*/false);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_THAT(view_.boxes[0].text, StartsWith("Error: 3170\r"));
  EXPECT_THAT(view_.boxes[0].text, HasSubstr(folder.string()));
  EXPECT_THAT(view_.boxes[0].text, HasSubstr("error occured in: FillStructureAndData"));
  // Opening the temporary file also shows that it was created and left in place, just without
  // links.
  EXPECT_THAT(Links(Temp()), IsEmpty());
  EXPECT_THAT(Dump(NewJet()), IsEmpty());
}

// A folder whose name is not UTF-8 cannot be stored in a link: refused
// before any link, naming it as code page 1252 reads it.
TEST_F(ImportTest, ATextFolderWhoseNameIsNotUtf8IsRefusedBeforeAnyLink) {
  // The single byte E9 is é in code page 1252, but in UTF-8 it would have to be followed by
  // continuation bytes.
  const fs::path folder = dir_ / "caf\xE9";
  fs::create_directories(folder);
  dir_.Write("caf\xE9/orders.csv", "id\n1\n");
  view_.path = folder.string();
  Import(/*structure_only=*/false);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_THAT(view_.boxes[0].text, StartsWith("Error: 3170\r"));
  // This literal is UTF-8, so the message must hold the converted name and not the raw byte.
  EXPECT_THAT(view_.boxes[0].text, HasSubstr((dir_ / "café").string()));
  EXPECT_THAT(view_.boxes[0].text, HasSubstr("not UTF-8"));
  EXPECT_THAT(Links(Temp()), IsEmpty());
  EXPECT_THAT(Dump(NewJet()), IsEmpty());
}

// The handler's own file-system calls set no trap: their failure reaches the
// dialog's guard, which shows it in one box, and the program goes on.
TEST_F(ImportTest, AFailedExistenceTestIsShownOnceAndEndsTheCommand) {
  const std::string program = dir_.Str() + "/" + std::string(300, 'n');  // too long a name
  FakeView view;
  frmVarnoq form(view, program);
  RunHandler(view, [&] { form.butMakeJet_Click(); });
  ASSERT_EQ(view.boxes.size(), 1u);
  // The text begins with the number itself, without the "Error: " that the import routines put in
  // front, which tells the guard's box from theirs.
  EXPECT_THAT(view.boxes[0].text, StartsWith("75\rPath/File access error"));
  // The pointer must be restored even when the handler ends by an exception.
  EXPECT_FALSE(view.busy);
  form.mniHelpAbout_Click();  // still usable
  EXPECT_EQ(view.boxes.size(), 2u);
}

TEST_F(ImportTest, TheBusyPointerShowsWhileACommandRunsButNotOverItsBoxes) {
  Write("orders.csv", "id\n1\n");
  // Planted so that the first import has to show the temporary-file prompt; that import deletes
  // it, so the second one meets only the overwrite prompt.
  dir_.Write("TJF0705.tmp", "x");
  form_.butDisplayInfo_Click();
  EXPECT_THAT(view_.busy_at_details, ::testing::Each(true));
  EXPECT_FALSE(view_.busy);
  view_.path = (dir_ / "missing").string();
  form_.butDisplayInfo_Click();  // a failure box
  view_.path = (dir_ / "txtData").string();
  Import(/*structure_only=*/false);  // temporary-file prompt, success box
  Import(/*structure_only=*/false);  // overwrite prompt, success box
  // One failure box, then a prompt and a success box for each of the two imports. No answers are
  // queued, and both prompts still let the import go on.
  ASSERT_EQ(view_.boxes.size(), 5u);
  // Each box recorded the pointer's state when it was shown, so this covers prompts in the middle
  // of a command as well as the final messages.
  for (const ShownBox& box : view_.boxes) EXPECT_FALSE(box.busy) << box.text;
  EXPECT_FALSE(view_.busy);
}

}  // namespace
}  // namespace varnoq::app
