// varnoq-import as a script runs it: command lines and what each prints and
// returns, an import read back by mdbtools and mdb-reader, an import ended
// by a signal, and the Debian package built and installed in a temporary root.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/import_cli.h"
#include "bench/wide_csv.h"
#include "tests/oracle/oracle.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace varnoq::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Json = nlohmann::json;
using test_support::TempDir;

constexpr char kProgram[] = VARNOQ_IMPORT_PROGRAM;

oracle::CommandResult RunCli(std::vector<std::string> args) {
  args.insert(args.begin(), kProgram);
  return oracle::RunCommand(args);
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What the import leaves in a folder besides what was there: no private
// work folder may survive.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ImportCliTest : public ::testing::Test {
 protected:
  ImportCliTest() {
    dir_.Write("data/orders.csv", "id,qty,item\n1,5,pen\n2,12,\"ink, blue\"\n");
    dir_.Write("data/schema.ini",
               "[orders.csv]\nColNameHeader=True\nCol1=id Long\n"
               "Col2=qty Integer\nCol3=item Text Width 20\n");
    dir_.Write("data/notes.txt", "note\nfirst\n");
  }
  std::string Data() const { return (dir_ / "data").string(); }
  std::string Out() const { return (dir_ / "out.mdb").string(); }
  TempDir dir_;
};

struct LineCase {
  const char* name;
  std::vector<std::string> args;  // "$DATA" and "$OUT" stand for the fixture's folder and output
  int exit_code;
  std::string out_start;  // stdout begins so ("" : stdout is empty)
  std::string err;        // stderr is exactly this
};

TEST_F(ImportCliTest, CommandLinesGiveTheirStatusAndMessages) {
  const std::string try_help = "Try 'varnoq-import --help'.\n";
  const LineCase cases[] = {
      {"Help", {"--help"}, 0, "Usage: varnoq-import [OPTION]... FOLDER OUTPUT.mdb\n", ""},
      {"Version", {"--version"}, 0, std::string("varnoq-import ") + VARNOQ_VERSION + "\n", ""},
      {"Nothing", {}, 2, "", "varnoq-import: expected FOLDER and OUTPUT.mdb\n" + try_help},
      {"OneOperand",
       {"$DATA"},
       2,
       "",
       "varnoq-import: expected FOLDER and OUTPUT.mdb\n" + try_help},
      {"ThreeOperands",
       {"$DATA", "$OUT", "more"},
       2,
       "",
       "varnoq-import: expected FOLDER and OUTPUT.mdb\n" + try_help},
      {"UnknownOption",
       {"--fast", "$DATA", "$OUT"},
       2,
       "",
       "varnoq-import: unknown option '--fast'\n" + try_help},
      {"JsonWithoutList",
       {"--json", "$DATA", "$OUT"},
       2,
       "",
       "varnoq-import: --json goes with --list\n" + try_help},
      {"ListWithoutFolder",
       {"--list"},
       2,
       "",
       "varnoq-import: --list takes one FOLDER\n" + try_help},
      {"ListWithForce",
       {"--list", "--force", "$DATA"},
       2,
       "",
       "varnoq-import: --list takes no --structure-only, --force or --format\n" + try_help},
      {"ListWithFormat",
       {"--list", "--format=jet3", "$DATA"},
       2,
       "",
       "varnoq-import: --list takes no --structure-only, --force or --format\n" + try_help},
      {"UnknownFormat",
       {"--format=jet5", "$DATA", "$OUT"},
       2,
       "",
       "varnoq-import: --format takes jet3 or jet4, not 'jet5'\n" + try_help},
      {"NoSuchFolder",
       {"$DATA/none", "$OUT"},
       1,
       "",
       "varnoq-import: '$DATA/none' is not a valid path to a folder (error 3044)\n"},
      {"EmptyOutput",
       {"$DATA", ""},
       2,
       "",
       "varnoq-import: OUTPUT.mdb is an empty name\n" + try_help},
      // Refused before the input is read, --force or not.
      {"OutputIsAFolder",
       {"--force", "$DATA", "$DATA"},
       1,
       "",
       "varnoq-import: '$DATA' is a folder; OUTPUT names the new file\n"},
      {"List",
       {"--list", "$DATA"},
       0,
       "notes#txt: note Text(255)\norders#csv: id Long, qty Integer, item Text(20)\n",
       ""},
      {"Import", {"$DATA", "$OUT"}, 0, "", ""},
      {"ImportAgainWithoutForce",
       {"$DATA", "$OUT"},
       1,
       "",
       "varnoq-import: '$OUT' exists; use --force to replace it\n"},
      {"ImportAgainWithForce", {"--quiet", "--force", "$DATA", "$OUT"}, 0, "", ""},
  };
  const auto fill = [&](std::string text) {
    for (const auto& [token, value] : {std::pair{"$DATA", Data()}, std::pair{"$OUT", Out()}})
      for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
        text.replace(at, std::strlen(token), value), at += value.size();
    return text;
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(fill(arg));
    const oracle::CommandResult result = RunCli(args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    if (c.out_start.empty()) {
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_THAT(result.out, StartsWith(fill(c.out_start)));
    }
    EXPECT_EQ(result.err, fill(c.err));
  }
  EXPECT_THAT(Entries(dir_.Path()), ElementsAre("data", "out.mdb"));
}

TEST_F(ImportCliTest, ListsAsJson) {
  const oracle::CommandResult result = RunCli({"--list", "--json", Data()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const Json listing = Json::parse(result.out);
  ASSERT_EQ(listing.at("tables").size(), 2u);
  const Json& orders = listing["tables"][1];
  EXPECT_EQ(orders["name"], "orders#csv");
  EXPECT_EQ(orders["fields"][1], Json::parse(R"({"name":"qty","type":"Integer","typeCode":3,
                                                 "size":2})"));
  EXPECT_EQ(orders["fields"][2]["size"], 20);
}

TEST_F(ImportCliTest, AFailedImportSaysWhereInOneLineAndLeavesNothing) {
  dir_.Write("data/orders.csv", "id,qty,item\n1,5,pen\n2,40000,ink\n");
  dir_.Write("out.mdb", "the user's own file");
  const oracle::CommandResult result = RunCli({"--force", Data(), Out()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.err, StartsWith("varnoq-import: orders.csv:3: field 'qty': the value '40000' "
                                     "does not fit Integer"));
  EXPECT_THAT(result.err, ::testing::EndsWith(" (error 3421)\n"));
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  EXPECT_EQ(ReadFile(Out()), "the user's own file");
  EXPECT_THAT(Entries(dir_.Path()), ElementsAre("data", "out.mdb"));
}

// A file name with a line break and an escape byte (a name the new file
// refuses) is shown escaped: the message stays one line and sends nothing
// to the terminal.
TEST_F(ImportCliTest, ControlCharactersInAMessageAreEscaped) {
  dir_.Write("data/we\nird\x1b.csv", "id\n1\n\"never closed\n");
  const oracle::CommandResult result = RunCli({Data(), Out()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.err, HasSubstr("'we\\nird\\x1b#csv'"));
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\x1b'), 0);
}

TEST_F(ImportCliTest, ImportsEveryRowAsTheIndependentReadersSeeIt) {
  ASSERT_EQ(RunCli({Data(), Out()}).exit_code, 0);
  EXPECT_EQ(oracle::MdbToolsTables(Out(), false), (std::vector<std::string>{"notes", "orders"}));
  const oracle::Schema schema = oracle::MdbToolsSchema(Out());
  EXPECT_EQ(schema.at("orders"), (std::vector<oracle::SchemaColumn>{{"id", "Long Integer", false},
                                                                    {"qty", "Integer", false},
                                                                    {"item", "Text (20)", false}}));
  const oracle::ExportTable orders = oracle::MdbToolsExport(Out(), "orders");
  EXPECT_EQ(orders.rows,
            (std::vector<std::vector<oracle::Cell>>{{"1", "5", "pen"}, {"2", "12", "ink, blue"}}));
  const Json dump = oracle::MdbReaderDump(Out(), {"orders", "notes"});
  EXPECT_EQ(dump["tablesDetail"]["orders"]["rows"],
            Json::parse(R"([[1,5,"pen"],[2,12,"ink, blue"]])"));
  EXPECT_EQ(dump["tablesDetail"]["notes"]["rows"], Json::parse(R"([["first"]])"));

  ASSERT_EQ(RunCli({"--structure-only", "--force", Data(), Out()}).exit_code, 0);
  EXPECT_EQ(oracle::MdbToolsSchema(Out()).at("orders").size(), 3u);
  EXPECT_EQ(oracle::MdbReaderDump(Out(), {"orders"})["tablesDetail"]["orders"]["rowCount"], 0);
}

// Times alone, day-first dates and ISO dates with a T and milliseconds are
// Date/Time columns in the new file, as both readers see them: a time alone
// is a time of 1899-12-30.
TEST_F(ImportCliTest, DatesAndTimesOfRealExportsAreDateTimeColumns) {
  dir_.Write("data/events.csv",
             "at,day,stamp\n10:59:00,20-12-2007,2013-11-25T01:29:07.613\n"
             "01:29:07 PM,19-10-2011,2013-11-25T23:00:00\n");
  ASSERT_EQ(RunCli({Data(), Out()}).exit_code, 0);
  EXPECT_EQ(oracle::MdbToolsSchema(Out()).at("events"),
            (std::vector<oracle::SchemaColumn>{{"at", "DateTime", false},
                                               {"day", "DateTime", false},
                                               {"stamp", "DateTime", false}}));
  EXPECT_EQ(oracle::MdbToolsExport(Out(), "events").rows,
            (std::vector<std::vector<oracle::Cell>>{
                // mdb-export shows the nearest second.
                {"1899-12-30 10:59:00", "2007-12-20 00:00:00", "2013-11-25 01:29:08"},
                {"1899-12-30 13:29:07", "2011-10-19 00:00:00", "2013-11-25 23:00:00"}}));
  const Json dump = oracle::MdbReaderDump(Out(), {"events"});
  EXPECT_EQ(dump["tablesDetail"]["events"]["rows"][0][2], "2013-11-25T01:29:07.613Z");
  EXPECT_EQ(dump["tablesDetail"]["events"]["rows"][1][0], "1899-12-30T13:29:07.000Z");
}

// A file that began as UTF-8 but is read in code page 1252 because of one
// stray byte succeeds with one warning line naming the file and the line,
// whichever way it is read; a file of 1252 text alone warns of nothing.
TEST_F(ImportCliTest, AFileReadIn1252AfterUtf8TextIsWarnedOfOnce) {
  dir_.Write("data/names.csv", "name\ncaf\xC3\xA9\nthe end\xE9\n");
  const std::string warning =
      "varnoq-import: warning: names.csv: line 3 is not UTF-8; the file is read in code page "
      "1252\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list", Data()},
        std::vector<std::string>{"--quiet", "--structure-only", "--force", Data(), Out()},
        std::vector<std::string>{"--quiet", "--force", Data(), Out()}}) {
    SCOPED_TRACE(args.front() + " " + args[1]);
    const oracle::CommandResult result = RunCli(args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, warning);
  }
  dir_.Write("data/names.csv", "name\ncaf\xE9\n");
  EXPECT_EQ(RunCli({"--list", Data()}).err, "");
}

// Once the new file has replaced OUTPUT the command has succeeded: a signal
// from then on (while the folder is synced and the work folder removed) no
// longer ends it as interrupted. Before the rename, it does.
TEST_F(ImportCliTest, ASignalAfterOutputIsReplacedLetsTheImportSucceed) {
  std::ostringstream out, err;
  ASSERT_EQ(RunImportCli(std::vector<std::string>{"--quiet", Data(), Out()}, {out, err}), 0)
      << err.str();
  EXPECT_FALSE(RemoveImportFilesForSignal());
  std::ostringstream list_out, list_err;
  ASSERT_EQ(RunImportCli(std::vector<std::string>{"--force", "/nonexistent", Out()},
                         {list_out, list_err}),
            1);
  EXPECT_TRUE(RemoveImportFilesForSignal());
}

// On a terminal (script(1) gives it one) the import draws its progress line;
// --quiet draws nothing there either.
TEST_F(ImportCliTest, ShowsProgressOnATerminalOnly) {
  const auto on_terminal = [&](const std::string& options) {
    return oracle::RunCommand(
        {"script", "-qec",
         std::string(kProgram) + " --force " + options + " '" + Data() + "' '" + Out() + "'",
         "/dev/null"});
  };
  const oracle::CommandResult shown = on_terminal("");
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_THAT(shown.out, HasSubstr("[2/2] orders"));
  EXPECT_THAT(shown.out, HasSubstr("100%"));
  EXPECT_THAT(shown.out, HasSubstr("MB/s"));
  EXPECT_THAT(shown.out, HasSubstr("2 rows"));
  const oracle::CommandResult quiet = on_terminal("--quiet");
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
}

// Ended by a signal halfway through, the import takes its work folder with it
// and leaves the file it was to replace as it was.
TEST_F(ImportCliTest, AnInterruptedImportLeavesNothingBehind) {
  bench::WriteWideCsv(dir_ / "data" / "wide.csv", 300'000);
  dir_.Write("out.mdb", "the user's own file");
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    const std::string program = kProgram;
    const std::string force = "--force", data = Data(), out = Out();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(force.c_str()),
                    const_cast<char*>(data.c_str()), const_cast<char*>(out.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // Wait until rows are being written into the work folder's new file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      for (const fs::directory_entry& entry : fs::directory_iterator(dir_.Path())) {
        std::error_code ignored;
        if (entry.path().filename().string().starts_with(".varnoq-import-") &&
            fs::file_size(entry.path() / "output.mdb", ignored) > 1'000'000)
          writing = true;
      }
    }
    EXPECT_TRUE(writing) << "the import never got going";
    ASSERT_EQ(kill(pid, signal_number), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(ReadFile(Out()), "the user's own file");
    EXPECT_THAT(Entries(dir_.Path()), ElementsAre("data", "out.mdb"));
  }
}

// Output that cannot be written (a full disk, a closed descriptor) fails the
// command with one line, however little was printed.
TEST_F(ImportCliTest, OutputThatCannotBeWrittenFailsTheCommand) {
  struct Case {
    const char* name;
    std::string redirect;
    std::string reason;
  };
  for (const Case& c : {Case{"full", "> /dev/full", "No space left on device"},
                        Case{"closed", ">&-", "Bad file descriptor"}}) {
    for (const std::string& args : {"--list --json '" + Data() + "'", std::string("--version")}) {
      SCOPED_TRACE(std::string(c.name) + " " + args);
      const oracle::CommandResult result = oracle::RunCommand(
          {"sh", "-c", std::string("exec '") + kProgram + "' " + args + " " + c.redirect});
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.err, "varnoq-import: cannot write the output: " + c.reason + "\n");
    }
  }
}

// Under nohup (SIGHUP ignored, as the caller left it) a hang-up does not end
// the import: it finishes and replaces OUTPUT.
TEST_F(ImportCliTest, ASignalTheCallerIgnoresStaysIgnored) {
  bench::WriteWideCsv(dir_ / "data" / "wide.csv", 300'000);
  const std::string shell = "/bin/sh", dash_c = "-c";
  const std::string script = "trap '' HUP; exec '" + std::string(kProgram) + "' '" + Data() +
                             "' '" + Out() + "'";
  char* argv[] = {const_cast<char*>(shell.c_str()), const_cast<char*>(dash_c.c_str()),
                  const_cast<char*>(script.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, shell.c_str(), nullptr, nullptr, argv, environ), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool started = false;
  while (!started && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.Path()))
      if (entry.path().filename().string().starts_with(".varnoq-import-")) started = true;
  }
  EXPECT_TRUE(started) << "the import never got going";
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(Out()));
  EXPECT_THAT(Entries(dir_.Path()), ElementsAre("data", "out.mdb"));
}

// Work folders an import could not remove (killed with SIGKILL, say) are
// removed by the next import beside them, once their process is gone; one
// whose process lives is left alone.
TEST_F(ImportCliTest, TheNextImportRemovesWorkFoldersWhoseProcessIsGone) {
  const oracle::CommandResult ended = oracle::RunCommand({"sh", "-c", "echo $$"});
  ASSERT_EQ(ended.exit_code, 0);
  const std::string dead_pid = ended.out.substr(0, ended.out.find('\n'));
  const std::string stranded = ".varnoq-import-" + dead_pid + "-Ab12Cd";
  const std::string alive = ".varnoq-import-" + std::to_string(getpid()) + "-Ef34Gh";
  dir_.Write(stranded + "/output.mdb", std::string(4096, 'x'));
  dir_.Write(alive + "/output.mdb", std::string(4096, 'x'));
  ASSERT_EQ(RunCli({"--quiet", Data(), Out()}).exit_code, 0);
  EXPECT_THAT(Entries(dir_.Path()), ElementsAre(alive, "data", "out.mdb"));
}

// Past the file size limit (ulimit -f) the import fails as for a full disk,
// naming the limit, and leaves nothing behind.
TEST_F(ImportCliTest, TheFileSizeLimitIsAFullDiskThatNamesTheLimit) {
  bench::WriteWideCsv(dir_ / "data" / "wide.csv", 20'000);
  const oracle::CommandResult result = oracle::RunCommand(
      {"sh", "-c",
       "ulimit -f 200; exec '" + std::string(kProgram) + "' '" + Data() + "' '" + Out() + "'"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.err, HasSubstr("ulimit -f"));
  EXPECT_THAT(result.err, HasSubstr("'" + Out() + "'"));
  EXPECT_THAT(result.err, ::testing::EndsWith("(error 3026)\n"));
  EXPECT_THAT(Entries(dir_.Path()), ElementsAre("data"));
}

// The package this build makes: its declared dependencies, what it installs,
// and the installed command line run once.
TEST(ImportCliPackage, BuildsAndRunsFromATemporaryRoot) {
  if (!VARNOQ_PACKAGE_HAS_DIALOG) GTEST_SKIP() << "the dialog is not built (VARNOQ_BUILD_APP=OFF)";
  TempDir dir;
  const oracle::CommandResult packed = oracle::RunCommand(
      {VARNOQ_CPACK, "-G", "DEB", "-B", dir.Str(), "--config", VARNOQ_CPACK_CONFIG},
      std::chrono::milliseconds(600'000));
  ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;
  std::string package;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".deb") package = entry.path().string();
  ASSERT_FALSE(package.empty());
  // Debian's own check, where it is installed, finds no error and no warning.
  if (oracle::RunCommand({"sh", "-c", "command -v lintian"}).exit_code == 0) {
    const oracle::CommandResult checked = oracle::RunCommand(
        {"lintian", "--fail-on", "error,warning", package}, std::chrono::milliseconds(300'000));
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  }
  const std::string depends = oracle::RunReader({"dpkg-deb", "-f", package, "Depends"});
  for (const char* dependency : {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libinih1"})
    EXPECT_THAT(depends, HasSubstr(dependency));
  const std::string root = (dir / "root").string();
  oracle::RunReader({"dpkg-deb", "-x", package, root});
  for (const char* file :
       {"usr/bin/varnoq-import", "usr/bin/varnoq", "usr/lib/varnoq/varnoq",
        "usr/lib/varnoq/txtData/schema.ini", "usr/share/applications/varnoq.desktop",
        "usr/share/man/man1/varnoq-import.1.gz", "usr/share/man/man1/varnoq.1.gz",
        "usr/share/doc/varnoq/copyright", "usr/share/doc/varnoq/changelog.gz",
        "usr/share/icons/hicolor/scalable/apps/varnoq.svg", "usr/share/lintian/overrides/varnoq"})
    EXPECT_TRUE(fs::exists(fs::path(root) / file)) << file;
  EXPECT_EQ(fs::read_symlink(fs::path(root) / "usr/bin/varnoq"), "../lib/varnoq/varnoq");

  const std::string installed = root + "/usr/bin/varnoq-import";
  const std::string output = (dir / "sample.mdb").string();
  const oracle::CommandResult run =
      oracle::RunCommand({installed, root + "/usr/lib/varnoq/txtData", output});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(oracle::MdbToolsTables(output, false),
            (std::vector<std::string>{"addresses", "customers", "orders"}));

  // The installed dialog, started by a user who may not write its folder,
  // makes that user's data folder its program folder, with the sample.
  if (geteuid() != 0) GTEST_SKIP() << "starting the dialog as another user needs root";
  test_support::OpenToAll(dir.Path());
  const fs::path home = dir / "home";
  fs::create_directories(home);
  ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
  const std::string script = "exec setpriv --reuid=65534 --regid=65534 --clear-groups env HOME='" +
                             home.string() + "' XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen '" +
                             root + "/usr/bin/varnoq'";
  const std::string shell = "/bin/sh", dash_c = "-c";
  char* argv[] = {const_cast<char*>(shell.c_str()), const_cast<char*>(dash_c.c_str()),
                  const_cast<char*>(script.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, shell.c_str(), nullptr, nullptr, argv, environ), 0);
  const fs::path sample = home / ".local/share/varnoq/txtData/schema.ini";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(sample) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(fs::exists(sample)) << "no program folder in the user's data folder";
  EXPECT_FALSE(fs::exists(fs::path(root) / "usr/lib/varnoq/NewJet.mdb"));
}

}  // namespace
}  // namespace varnoq::cli
