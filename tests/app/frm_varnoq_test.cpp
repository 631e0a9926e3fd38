// frmVarnoq's load, close and menu handlers, driven through a FakeView.
#include "app/frm_varnoq.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/file_system.h"
#include "engine/dao/database.h"
#include "tests/app/fake_view.h"
#include "tests/support/temp_dir.h"

namespace varnoq::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A database backend that notes in a shared log when it is destroyed, which
// happens when the last handle to its Database goes.
class LoggingBackend : public dao::DatabaseBackend {
 public:
  // Both arguments are taken by value and moved in, so each backend keeps its own name and a share
  // in the log.
  LoggingBackend(std::string name, std::shared_ptr<std::vector<std::string>> log)
      : name_(std::move(name)), log_(std::move(log)) {}
  ~LoggingBackend() override { log_->push_back(name_ + " released"); }
  // The overrides do nothing, because these tests only watch when a handle is let go; the only log
  // entries come from the destructor.
  std::vector<dao::TableDefPtr> ListTableDefs() override { return {}; }
  void AppendTableDef(dao::TableDef&) override {}
  void Execute(std::string_view, int32_t) override {}
  void Close() override {}

 private:
  std::string name_;
  // Shared with the test, so the log is still there to read after the backend that wrote to it is
  // gone.
  std::shared_ptr<std::vector<std::string>> log_;
};

// The returned pointer is the only handle. Assigned straight to a form field, it makes the form
// the sole owner, so clearing that field runs the backend's destructor at once. A test that kept a
// copy would see no log entry.
dao::DatabasePtr LoggingDatabase(const std::string& name,
                                 const std::shared_ptr<std::vector<std::string>>& log) {
  return std::make_shared<dao::Database>(name, "", std::make_unique<LoggingBackend>(name, log));
}

struct LoadCase {
  const char* name;
  const char* program_folder;
  const char* expected_path;
};
// The join must give exactly one separator: "/opt/varnoq/" becomes "/opt/varnoq/txtData", and "/"
// becomes "/txtData", not "//txtData". In the third case the hex escape ends at the "r"; a
// following letter from a to f would be read as part of it.
const LoadCase kLoadCases[] = {
    {"PlainFolder", "/opt/varnoq", "/opt/varnoq/txtData"},
    {"TrailingSeparatorDropped", "/opt/varnoq/", "/opt/varnoq/txtData"},
    {"BlanksAndNonAscii", "/home/j\xC3\xB6rg/my tools", "/home/j\xC3\xB6rg/my tools/txtData"},
    {"Root", "/", "/txtData"},
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in LoadCase's own
// namespace.
void PrintTo(const LoadCase& load_case, std::ostream* out) { *out << load_case.name; }

class FormLoad : public ::testing::TestWithParam<LoadCase> {};
TEST_P(FormLoad, FillsPathBoxWithTextDataUnderProgramFolder) {
  FakeView view;
  // Old text in the box shows that loading replaces it, neither appending to it nor keeping it.
  view.path = "left over";
  frmVarnoq form(view, GetParam().program_folder);
  form.Form_Load();
  EXPECT_EQ(view.path, GetParam().expected_path);
  EXPECT_THAT(view.boxes, IsEmpty());
  EXPECT_EQ(form.dbText, nullptr);
  EXPECT_EQ(form.dbNewJet, nullptr);
}
// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FormLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Installed for all users, the executable's folder is not the user's to
// write: the program folder is the user's data folder, made with a copy of
// the sample txtData, and kept as the user changes it.
TEST(ProgramFolder, IsTheUsersDataFolderWhenTheExecutablesCannotBeWritten) {
  test_support::TempDir dir;
  dir.Write("lib/varnoq/txtData/orders.txt", "id\n1\n");
  const std::string executable = (dir.Path() / "lib/varnoq").string();
  EXPECT_EQ(ChooseProgramFolder({.executable_folder = executable}), executable);

  // An empty data_home makes the choice fall to .local/share/varnoq under home. That folder does
  // not exist yet, so the call has to create it.
  ProgramPlaces installed{.executable_folder = executable,
                          .executable_folder_writable = false,
                          .data_home = "",
                          .home = (dir.Path() / "home").string()};
  const std::string data = (dir.Path() / "home/.local/share/varnoq").string();
  EXPECT_EQ(ChooseProgramFolder(installed), data);
  EXPECT_TRUE(std::filesystem::exists(data + "/txtData/orders.txt"));
  std::filesystem::remove(data + "/txtData/orders.txt");  // the user's own change stays
  EXPECT_EQ(ChooseProgramFolder(installed), data);
  EXPECT_FALSE(std::filesystem::exists(data + "/txtData/orders.txt"));

  // An absolute data_home wins over home, and only "varnoq" is added to it.
  installed.data_home = (dir.Path() / "xdg").string();
  EXPECT_EQ(ChooseProgramFolder(installed), (dir.Path() / "xdg/varnoq").string());
  installed.data_home = "relative/xdg";  // not absolute: ignored, as the standard says
  EXPECT_EQ(ChooseProgramFolder(installed), data);
  // With neither folder given, the executable's folder is the answer even though it is marked as
  // not writable.
  installed.home = "";
  installed.data_home = "";
  EXPECT_EQ(ChooseProgramFolder(installed), executable);
}

TEST(FormQueryUnload, ReleasesTextThenJetAndNeverRefuses) {
  for (const int16_t mode : {kUnloadFormControlMenu, kUnloadFormCode}) {
    SCOPED_TRACE(mode);
    FakeView view;
    frmVarnoq form(view, "/opt/varnoq");
    auto log = std::make_shared<std::vector<std::string>>();
    form.dbText = LoggingDatabase("text", log);
    form.dbNewJet = LoggingDatabase("jet", log);
    int16_t cancel = 0;
    int16_t unload_mode = mode;
    form.Form_QueryUnload(cancel, unload_mode);
    EXPECT_EQ(cancel, 0);
    EXPECT_EQ(form.dbText, nullptr);
    EXPECT_EQ(form.dbNewJet, nullptr);
    // Checked while the form is still alive, so both releases come from the handler and not from
    // the form's destructor. ElementsAre also fixes the order and allows one entry for each.
    EXPECT_THAT(*log, ElementsAre("text released", "jet released"));
    EXPECT_THAT(view.boxes, IsEmpty());
  }
}

TEST(FormQueryUnload, WithNothingHeldShowsNothing) {
  FakeView view;
  frmVarnoq form(view, "/opt/varnoq");
  int16_t cancel = 0;
  int16_t unload_mode = kUnloadFormControlMenu;
  form.Form_QueryUnload(cancel, unload_mode);
  EXPECT_EQ(cancel, 0);
  EXPECT_THAT(view.boxes, IsEmpty());
}

TEST(MniFileExit, UnloadsTheDialogOnce) {
  FakeView view;
  frmVarnoq form(view, "/opt/varnoq");
  form.mniFileExit_Click();
  EXPECT_EQ(view.unloads, 1);
  EXPECT_THAT(view.boxes, IsEmpty());
}

TEST(MniHelpAbout, ShowsTheWarningWithInformationIconUnderPublisherName) {
  FakeView view;
  view.path = "/some/folder";
  frmVarnoq form(view, "/opt/varnoq");
  auto log = std::make_shared<std::vector<std::string>>();
  // A held database lets the end of the test show that About releases nothing.
  form.dbText = LoggingDatabase("text", log);
  const std::string expected =
      "Demostration of DAO techniques for non-Jet ISAMs\r"
      "\r"
      "WARNING: this program writes and possibly overwrites files\r"
      "on your machine!  Read the code before using!!\r"
      "\r"
      "Creator assumes no liability for loss or damages.";
  // Any number of times, and it changes nothing.
  form.mniHelpAbout_Click();
  form.mniHelpAbout_Click();
  // Must stop the test on a mismatch: with no boxes the loop below would pass without checking
  // anything.
  ASSERT_EQ(view.boxes.size(), 2u);
  for (const ShownBox& box : view.boxes) {
    EXPECT_EQ(box.text, expected);
    EXPECT_EQ(box.style, 64);
    EXPECT_EQ(box.title, "Varnoq Software Works");
  }
  EXPECT_NE(form.dbText, nullptr);
  EXPECT_THAT(*log, IsEmpty());
  EXPECT_EQ(view.path, "/some/folder");
}

TEST(TrapMessage, NumberInPlainDecimalThenCrThenDescription) {
  EXPECT_EQ(TrapMessage({3044, "'x' is not a valid path to a folder."}),
            "3044\r'x' is not a valid path to a folder.");
  // The number is printed signed; read as unsigned it would be 2147749396. Markup in the
  // description passes through unescaped, and an empty description still leaves the CR, as in
  // "5\r".
  EXPECT_EQ(TrapMessage({-2147217900, "a <b>b</b>"}), "-2147217900\ra <b>b</b>");
  EXPECT_EQ(TrapMessage({5, ""}), "5\r");
}

}  // namespace
}  // namespace varnoq::app
