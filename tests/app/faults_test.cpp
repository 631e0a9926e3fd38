// Faults met through the routines, with the scripted view: each gives one
// message box, from the routine whose trap caught it, naming the file or
// folder at fault; the dialog works afterwards; and every database and
// temporary file left on disk still opens in mdbtools.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/frm_varnoq.h"
#include "engine/common/error.h"
#include "engine/jet/tables/jet_database.h"
#include "engine/text/file_reader.h"
#include "tests/app/fake_view.h"
#include "tests/oracle/oracle.h"
#include "tests/support/engine_threads.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/scripted_text_file.h"
#include "tests/support/temp_dir.h"

namespace varnoq::app {
namespace {

namespace fs = std::filesystem;
using test_support::AsOrdinaryUser;
using test_support::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kSuccess = "NewJet.mdb created & Filled";

std::tm At() {
  std::tm time{};
  time.tm_year = 126;
  time.tm_mday = 22;
  time.tm_min = 7;
  time.tm_sec = 5;
  return time;
}

std::string Rows(int count) {
  std::string text = "id,name,note\n";
  for (int row = 0; row < count; ++row)
    text += std::to_string(row) + ",name " + std::to_string(row) + ",\"a note, row " +
            std::to_string(row) + "\"\n";
  return text;
}

// The program folder, its text folder and the form, as the dialog has them.
class FaultTest : public ::testing::Test {
 protected:
  explicit FaultTest(fs::path program = {}) {
    program_ = program.empty() ? dir_.Path() / "program" : program;
    fs::create_directories(program_);
    fs::create_directories(Data());
    fs::create_directories(Good());
    dir_.Write("good/ok.csv", "a\n1\n");
    view_.path = Data().string();
    form_ = std::make_unique<frmVarnoq>(view_, program_.string(), At);
  }
  fs::path Data() const { return dir_.Path() / "data"; }
  fs::path Good() const { return dir_.Path() / "good"; }
  fs::path NewJet() const { return program_ / "NewJet.mdb"; }
  void Write(const std::string& name, std::string_view text) { dir_.Write("data/" + name, text); }
  void ShowInfo() {
    RunHandler(view_, [&] { form_->butDisplayInfo_Click(); });
  }
  void Import(bool structure_only) {
    view_.structure_only = structure_only;
    RunHandler(view_, [&] { form_->butMakeJet_Click(); });
  }

  // One box since `before`, starting with `start` (the trap's error number),
  // holding each of `parts` (what the trap adds, the file at fault).
  void ExpectOneBox(size_t before, const std::string& start,
                    const std::vector<std::string>& parts) {
    std::string shown;
    for (size_t idx = before; idx < view_.boxes.size(); ++idx)
      shown += "[" + view_.boxes[idx].text + "] ";
    ASSERT_EQ(view_.boxes.size(), before + 1) << shown;
    const std::string& text = view_.boxes.back().text;
    EXPECT_THAT(text, StartsWith(start));
    for (const std::string& part : parts) EXPECT_THAT(text, HasSubstr(part));
  }
  // Show Info on another folder still lists it, with no box.
  void ExpectDialogWorks() {
    const size_t boxes = view_.boxes.size();
    view_.path = Good().string();
    ShowInfo();
    EXPECT_EQ(view_.boxes.size(), boxes);
    EXPECT_THAT(view_.details, HasSubstr("ok#csv"));
    view_.path = Data().string();
  }
  // Every .mdb and temporary file under the program folder opens in mdbtools.
  void ExpectFilesReadable() {
    for (const fs::directory_entry& entry : fs::directory_iterator(program_)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".mdb" && ext != ".tmp") continue;
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(oracle::MdbToolsVersion(entry.path()), "JET4");
      EXPECT_NO_THROW(oracle::MdbToolsTables(entry.path(), /*system=*/true));
      for (const std::string& table : oracle::MdbToolsTables(entry.path(), false))
        EXPECT_NO_THROW(oracle::RunReader({"mdb-export", entry.path().string(), table}));
    }
  }

  TempDir dir_;
  fs::path program_;
  FakeView view_;
  std::unique_ptr<frmVarnoq> form_;
};

// What an ordinary user may not read or write. Root is not stopped by file
// modes, so the routines run with nobody's rights for these.
class PermissionFaultTest : public FaultTest {
 protected:
  PermissionFaultTest() {
    fs::permissions(dir_.Path(), fs::perms::all);
    for (const fs::path& folder : {program_, Data(), Good()})
      fs::permissions(folder, fs::perms::all);
    fs::permissions(Good() / "ok.csv", fs::perms::all);
  }
  void AsNobody(const std::function<void()>& action) {
    if (!AsOrdinaryUser(action))
      GTEST_SKIP() << "root cannot take on an ordinary user's rights here";
  }
};

TEST_F(PermissionFaultTest, UnreadableFolderAndFileAreNamed) {
  Write("orders.csv", Rows(3));
  const fs::path file = Data() / "orders.csv";
  struct Case {
    const char* start;
    const char* trap;
    bool import;
    bool structure_only;
  };
  const Case routines[] = {
      {"3051\r", "", false, false},
      {"Error: 3051\r", "in routine: FillStructureOnly", true, true},
      {"Error: 3051\r", "error occured in: FillStructureAndData", true, false}};
  for (const bool whole_folder : {true, false}) {
    // The file's mode while the folder may be searched: after that only root
    // could still change what is in it.
    fs::permissions(Data(), fs::perms::all);
    fs::permissions(file, whole_folder ? fs::perms::all : fs::perms::none);
    fs::permissions(Data(), whole_folder ? fs::perms::none : fs::perms::all);
    const std::string named =
        whole_folder ? "the folder '" + Data().string() + "'" : "the file '" + file.string() + "'";
    for (const Case& c : routines) {
      SCOPED_TRACE(std::string(c.trap) + (whole_folder ? " folder" : " file"));
      // Each case starts from a program folder without files.
      for (const fs::directory_entry& entry : fs::directory_iterator(program_))
        fs::remove_all(entry.path());
      AsNobody([&] {
        const size_t before = view_.boxes.size();
        if (c.import) {
          Import(c.structure_only);
        } else {
          ShowInfo();
        }
        ExpectOneBox(before, c.start,
                     {c.trap, "Cannot open or read " + named, "Permission denied"});
        ExpectDialogWorks();
      });
      if (HasFatalFailure() || IsSkipped()) return;
      ExpectFilesReadable();
    }
  }
  fs::permissions(Data(), fs::perms::all);
}

TEST_F(PermissionFaultTest, ProgramFolderWhereNoFileCanBeMade) {
  Write("orders.csv", Rows(3));
  fs::permissions(program_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  AsNobody([&] {
    Import(/*structure_only=*/false);
    ExpectOneBox(0, "Error: 3051\r",
                 {"occured in MakeNewJetFile routine",
                  "Cannot create the file '" + NewJet().string() + "'", "Permission denied"});
    ExpectDialogWorks();
  });
  EXPECT_FALSE(fs::exists(NewJet()));
}

// The file format's 2 GB limit, lowered for the test so a table reaches it.
TEST_F(FaultTest, TableThatWouldTakeTheFilePastItsSizeLimit) {
  struct Limit {
    Limit() { jet::SetFilePageLimit(64); }  // 256 KB
    ~Limit() { jet::SetFilePageLimit(saved); }
    uint32_t saved = jet::FilePageLimit();
  } limit;
  Write("a_small.csv", Rows(5));
  Write("b_large.csv", Rows(20000));  // about 1 MB
  Import(/*structure_only=*/false);
  ExpectOneBox(0, "Error: 3026\r", {"error occured in: FillStructureAndData", "NewJet.mdb"});
  ExpectDialogWorks();
  ExpectFilesReadable();
  // The table copied before the fault is whole; the one that hit the limit
  // left nothing.
  auto db = jet::JetDatabase::Open(NewJet().string());
  std::vector<std::string> names;
  for (const jet::TableInfo& info : db->Tables())
    if (!info.is_system && !info.is_link) names.push_back(info.name);
  EXPECT_EQ(names, std::vector<std::string>{"a_small"});
}

// A real full disk: a small tmpfs as the program folder, where the test may
// mount one.
class FullDiskTest : public FaultTest {
 protected:
  static fs::path MountPoint() {
    static TempDir holder;
    return holder.Path() / "small";
  }
  FullDiskTest() : FaultTest(MountPoint()) {}
  static void SetUpTestSuite() {
    fs::create_directories(MountPoint());
    mounted_ = ::mount("tmpfs", MountPoint().c_str(), "tmpfs", 0, "size=512k") == 0;
  }
  static void TearDownTestSuite() {
    if (mounted_) ::umount(MountPoint().c_str());
  }
  static inline bool mounted_ = false;
};

TEST_F(FullDiskTest, DiskFillsDuringStructureAndData) {
  if (!mounted_) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount rights)";
  Write("a_small.csv", Rows(5));
  Write("b_large.csv", Rows(40000));
  Import(/*structure_only=*/false);
  ExpectOneBox(0, "Error: 3026\r", {"error occured in: FillStructureAndData", "NewJet.mdb"});
  ExpectDialogWorks();
  ExpectFilesReadable();
}

// After a failed import NewJet.mdb stays open in the form; a later Import,
// once the user confirms the overwrite, replaces it.
TEST_F(FaultTest, NewJetHeldAfterAFailureIsOverwrittenOnConfirmation) {
  Write("a.csv", Rows(3));
  Write("schema.ini", "[b.csv]\nColNameHeader=True\nCol1=n Integer\n");
  Write("b.csv", "n\n1\n70000\n");
  Import(/*structure_only=*/false);
  ExpectOneBox(0, "Error: 3421\r", {"error occured in: FillStructureAndData", "b.csv"});
  EXPECT_NE(form_->dbNewJet, nullptr);
  ExpectFilesReadable();

  Write("b.csv", "n\n1\n7\n");
  view_.answers = {kMsgResultOk, kMsgResultOk};  // overwrite NewJet.mdb, then the temporary file
  Import(/*structure_only=*/false);
  EXPECT_EQ(view_.boxes.back().text, kSuccess);
  ExpectFilesReadable();
  EXPECT_EQ(oracle::MdbToolsTables(NewJet(), false), (std::vector<std::string>{"a", "b"}));
}

// Show Info learned the file as it was; Import reads it as it is.
TEST_F(FaultTest, FileChangedBetweenShowInfoAndImport) {
  Write("orders.csv", "id\n1\n");
  ShowInfo();
  EXPECT_THAT(view_.details, HasSubstr("id"));
  Write("orders.csv", "id,extra\n1,x\n2,y\n");
  Import(/*structure_only=*/false);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].text, kSuccess);
  auto db = jet::JetDatabase::Open(NewJet().string());
  EXPECT_EQ(db->Fields("orders").size(), 2u);
  ExpectFilesReadable();
}

// Every open of `path` counted; from open number `cut_from` on, reads stop
// at half the file, as if it had been cut while it was read.
class CuttingOpener {
 public:
  CuttingOpener(fs::path path, int cut_from) : path_(std::move(path)), cut_from_(cut_from) {
    text::SetProcessFileOpener([this](const fs::path& path) { return Open(path); });
  }
  ~CuttingOpener() { text::SetProcessFileOpener({}); }
  int opens = 0;

 private:
  std::unique_ptr<text::TextFile> Open(const fs::path& path) {
    auto real = text::OpenPosixTextFile(path);
    if (path != path_ || ++opens < cut_from_) return real;
    return std::make_unique<test_support::ScriptedFile>(
        std::move(real), path.string(), test_support::Fault::kShrink, fs::file_size(path) / 2);
  }
  fs::path path_;
  int cut_from_;
};

// A file cut after its fields were learned, while its rows were read: the
// statement that was copying it leaves nothing of the table.
TEST_F(FaultTest, FileCutBetweenTheFieldsPassAndTheRowPass) {
  // On one thread the opens of the file come in a fixed order, the row pass
  // last; in parts, whichever part opens last is cut, and may lie before
  // the cut.
  const test_support::ScopedEngineThreads one_thread(1);
  Write("a.csv", Rows(3));
  Write("b.csv", Rows(30000));
  const fs::path file = Data() / "b.csv";
  int clean_opens = 0;
  {
    CuttingOpener counting(file, 1 << 30);
    Import(/*structure_only=*/false);
    ASSERT_EQ(view_.boxes.back().text, kSuccess);
    clean_opens = counting.opens;  // the last is the statement's row pass
  }
  fs::remove(NewJet());
  view_.boxes.clear();
  {
    CuttingOpener cutting(file, clean_opens);
    Import(/*structure_only=*/false);
  }
  ExpectOneBox(0, "Error: 3197\r", {"error occured in: FillStructureAndData", file.string()});
  ExpectDialogWorks();
  ExpectFilesReadable();
  EXPECT_EQ(oracle::MdbToolsTables(NewJet(), false), (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace varnoq::app
