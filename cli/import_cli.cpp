// The command line's steps, in order:
//   1. read the arguments (a usage error ends here with status 2);
//   2. refuse an existing OUTPUT unless --force;
//   3. open FOLDER as a text database;
//   4. make a private folder beside OUTPUT and create the new file in it;
//   5. copy: the structure table by table, or links in a temporary database
//      there and one SELECT * INTO per link, with progress on a terminal;
//   6. close, rename the new file over OUTPUT, and remove the private folder.
// A failure at any step removes the private folder with all in it.
#include "cli/import_cli.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/common/error.h"
#include "engine/dao/database.h"
#include "engine/jet/tables/jet_database.h"
#include "engine/sql/connect_string.h"
#include "import/copy_steps.h"

#ifndef VARNOQ_VERSION
#define VARNOQ_VERSION "unknown"
#endif

namespace varnoq::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "varnoq-import";

constexpr std::string_view kUsage =
    "Usage: varnoq-import [OPTION]... FOLDER OUTPUT.mdb\n"
    "       varnoq-import --list [--json] FOLDER\n"
    "Import every text table of FOLDER (its .txt, .csv, .tab and .asc files, read\n"
    "with the folder's schema.ini) into a new Jet database OUTPUT.mdb, rows and all.\n"
    "Each table is named by its file name without the extension (--list shows\n"
    "orders.csv as orders#csv; it becomes the table orders).\n"
    "\n"
    "      --structure-only  create the tables without their rows\n"
    "      --format=FORMAT   the file to make: jet4 (the default), an Access 2000-2003\n"
    "                        file, which Access 2000 and later open; or jet3, an\n"
    "                        Access 95/97 file (text in code page 1252), which\n"
    "                        Access 95 to 2010 open, but not Access 2013 or later\n"
    "  -f, --force           replace OUTPUT if it exists\n"
    "  -q, --quiet           show no progress\n"
    "      --list            print each table of FOLDER with its fields and types\n"
    "      --json            with --list, print JSON\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "OUTPUT is written only once the import has succeeded; a failed or\n"
    "interrupted import leaves an existing OUTPUT as it was.\n"
    "Exit status: 0 done, 1 the import failed, 2 a usage error.\n";

struct Options {
  bool structure_only = false;
  std::optional<jet::format::Version> format;
  bool force = false;
  bool quiet = false;
  bool list = false;
  bool json = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> operands;
};

// A usage error's message, or the options.
std::optional<std::string> Parse(std::span<const std::string> args, Options& options) {
  bool only_operands = false;
  for (const std::string& arg : args) {
    if (only_operands || arg.empty() || arg[0] != '-' || arg == "-") {
      options.operands.push_back(arg);
    } else if (arg == "--") {
      only_operands = true;
    } else if (arg == "--structure-only") {
      options.structure_only = true;
    } else if (arg.starts_with("--format=")) {
      const std::string_view name =
          std::string_view(arg).substr(std::string_view("--format=").size());
      if (name == "jet3")
        options.format = jet::format::Version::kJet3;
      else if (name == "jet4")
        options.format = jet::format::Version::kJet4;
      else
        return "--format takes jet3 or jet4, not '" + std::string(name) + "'";
    } else if (arg == "--force" || arg == "-f") {
      options.force = true;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      return "unknown option '" + arg + "'";
    }
  }
  if (options.help || options.version) return std::nullopt;
  if (options.list) {
    if (options.structure_only || options.force || options.format)
      return "--list takes no --structure-only, --force or --format";
    if (options.operands.size() != 1) return "--list takes one FOLDER";
    return std::nullopt;
  }
  if (options.json) return "--json goes with --list";
  if (options.operands.size() != 2) return "expected FOLDER and OUTPUT.mdb";
  if (options.operands[1].empty()) return "OUTPUT.mdb is an empty name";
  return std::nullopt;
}

// `text` with its control characters shown as escapes (\n, \t, \x1b), so a
// name that holds them cannot break a one-line message or drive a terminal.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    }
  }
  return out;
}

// One line for a failure: where it is when the error knows, then what, then
// the engine's number.
std::string ErrorLine(const Error& error) {
  std::string line = std::string(kProgram) + ": ";
  const ErrorPlace& place = error.Place();
  if (place.line != 0 && !place.file.empty()) {
    line += place.file + ":" + std::to_string(place.line) + ": ";
    if (!place.field.empty()) line += "field '" + place.field + "': ";
    line += error.Fault();
  } else if (!place.row_file.empty()) {
    line += place.row_file + ":" + std::to_string(place.row) + ": " + error.Fault();
  } else {
    line += error.Sentence();
  }
  return Printable(line) + " (error " + std::to_string(error.Number()) + ")";
}

// --- What a signal handler removes ------------------------------------------
// Plain arrays, written before a signal can need them and read by the
// handler with async-signal-safe calls only.
struct SignalCleanup {
  char files[2][PATH_MAX] = {};
  char folder[PATH_MAX] = {};
  volatile sig_atomic_t armed = 0;
  // Set once the new file is in place: the command has succeeded, and what
  // is left to do (syncing the folder, removing the work folder) a signal
  // does not undo.
  volatile sig_atomic_t succeeded = 0;
};
SignalCleanup g_cleanup;

void CopyPath(char (&to)[PATH_MAX], const std::string& path) {
  std::snprintf(to, sizeof to, "%s", path.c_str());
}

constexpr std::string_view kWorkPrefix = ".varnoq-import-";

// Removes the work folders in `parent` that an import ended without a word
// left there (kill -9, a crash, a power cut): the ones of this user whose
// process is gone. A folder's name holds its process id.
void RemoveStrandedWorkFolders(const fs::path& parent) {
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kWorkPrefix)) continue;
    const std::string_view rest = std::string_view(name).substr(kWorkPrefix.size());
    const size_t dash = rest.find('-');
    pid_t pid = 0;
    if (dash == std::string_view::npos ||
        std::from_chars(rest.data(), rest.data() + dash, pid).ptr != rest.data() + dash || pid <= 0)
      continue;
    struct stat info {};
    if (lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
      continue;
    if (kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

// A private folder beside OUTPUT for the new file and the temporary
// database, so the rename over OUTPUT stays within one file system.
class WorkFolder {
 public:
  explicit WorkFolder(const fs::path& output) {
    const fs::path parent = output.has_parent_path() ? output.parent_path() : fs::path(".");
    RemoveStrandedWorkFolders(parent);
    std::string pattern =
        (parent / (std::string(kWorkPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw CannotOpen(parent.string(),
                       std::string("cannot make a folder there: ") + std::strerror(errno));
    path_ = pattern;
    g_cleanup.armed = 0;
    g_cleanup.succeeded = 0;
    CopyPath(g_cleanup.files[0], File("output.mdb"));
    CopyPath(g_cleanup.files[1], File("links.mdb"));
    CopyPath(g_cleanup.folder, path_.string());
    g_cleanup.armed = 1;
  }
  ~WorkFolder() {
    g_cleanup.armed = 0;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  std::string File(std::string_view name) const { return (path_ / name).string(); }

  // Moves the new file to `output`; without `replace`, an `output` that has
  // appeared meanwhile is left alone and the move fails.
  void MoveOut(const std::string& file, const fs::path& output, bool replace) {
    const int moved =
        replace ? rename(file.c_str(), output.c_str())
                : renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE);
    if (moved != 0) {
      if (errno == EEXIST) throw DatabaseExists(output.string());
      throw CannotOpen(output.string(),
                       std::string("cannot move the new file there: ") + std::strerror(errno));
    }
    g_cleanup.armed = 0;
    g_cleanup.succeeded = 1;
    // The new name is on disk only once its folder is.
    const fs::path parent = output.has_parent_path() ? output.parent_path() : fs::path(".");
    const int dir = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }

 private:
  fs::path path_;
};

// The progress line on a terminal: the table, a bar by bytes of its file
// read, the rows, and the speed. Redrawn at most ten times a second.
class Progress {
 public:
  Progress(std::ostream& err, bool shown) : err_(err), shown_(shown) {}
  ~Progress() { Finish(); }

  void Begin(std::string_view table, size_t index, size_t count) {
    table_ = std::string(table);
    index_ = index;
    count_ = count;
    start_ = std::chrono::steady_clock::now();
    last_draw_ = {};
  }
  void Update(const sql::CopyProgress& progress) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_draw_ < std::chrono::milliseconds(100) &&
        progress.bytes_read < progress.bytes_total)
      return;
    last_draw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fraction = progress.bytes_total == 0
                                ? 1.0
                                : std::min(1.0, static_cast<double>(progress.bytes_read) /
                                                    static_cast<double>(progress.bytes_total));
    constexpr int kWidth = 24;
    const int filled = static_cast<int>(fraction * kWidth);
    char line[256];
    std::snprintf(line, sizeof line,
                  "\r[%zu/%zu] %-20.20s [%s%s] %3d%%  %7.1f MB/s  %llu rows\x1b[K", index_ + 1,
                  count_, table_.c_str(), std::string(filled, '#').c_str(),
                  std::string(kWidth - filled, '-').c_str(), static_cast<int>(fraction * 100),
                  seconds > 0 ? static_cast<double>(progress.bytes_read) / 1e6 / seconds : 0.0,
                  static_cast<unsigned long long>(progress.rows));
    err_ << line << std::flush;
    drawn_ = true;
  }
  void Finish() {
    if (drawn_) err_ << "\n" << std::flush;
    drawn_ = false;
  }

 private:
  std::ostream& err_;
  bool shown_;
  bool drawn_ = false;
  std::string table_;
  size_t index_ = 0;
  size_t count_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

// One warning line for a file read in code page 1252 although it began as
// UTF-8, so that text made wrong by one stray byte does not pass unseen.
void WarnOfEncoding(std::string_view note, const CliOutput& io) {
  if (!note.empty()) io.err << kProgram << ": warning: " << Printable(note) << "\n";
}

int List(const Options& options, const CliOutput& io) {
  dao::DatabasePtr text = dao::DBEngine::Instance().Workspaces(0).OpenDatabase(
      options.operands[0], false, false, sql::kTextConnect);
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();
  for (const dao::TableDefPtr& table : text->TableDefs()) {
    if (!options.json) {
      std::string line = table->Name() + ":";
      bool first = true;
      for (const dao::FieldPtr& field : table->Fields()) {
        const FieldDef& def = field->Def();
        line += (first ? " " : ", ") + field->Name() + " " +
                FieldTypeText(def.type, def.size, def.precision, def.scale);
        first = false;
      }
      io.out << line << "\n";
      WarnOfEncoding(table->EncodingNote(), io);
      continue;
    }
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (const dao::FieldPtr& field : table->Fields()) {
      const FieldDef& def = field->Def();
      nlohmann::ordered_json entry = {{"name", def.name},
                                      {"type", FieldTypeName(def.type)},
                                      {"typeCode", static_cast<int>(def.type)},
                                      {"size", def.size}};
      if (FactsOf(def.type).scaled) {
        entry["precision"] = def.precision;
        entry["scale"] = def.scale;
      }
      fields.push_back(std::move(entry));
    }
    tables.push_back({{"name", table->Name()}, {"fields", std::move(fields)}});
    WarnOfEncoding(table->EncodingNote(), io);
  }
  if (options.json) io.out << nlohmann::ordered_json{{"tables", std::move(tables)}}.dump(2) << "\n";
  return kExitOk;
}

void Fill(const Options& options, const CliOutput& io, dao::Workspace& workspace,
          dao::Database& text, const std::string& new_file, const WorkFolder& work);

int Import(const Options& options, const CliOutput& io) {
  g_cleanup.succeeded = 0;  // until this import's file is in place
  const std::string& folder = options.operands[0];
  const fs::path output = options.operands[1];
  std::error_code status_error;
  // Found before any input is read: the new file could never take its place.
  if (fs::is_directory(output, status_error)) {
    io.err << kProgram << ": '" << Printable(output.string())
           << "' is a folder; OUTPUT names the new file\n";
    return kExitFailed;
  }
  if (!options.force &&
      fs::symlink_status(output, status_error).type() != fs::file_type::not_found) {
    io.err << kProgram << ": '" << Printable(output.string())
           << "' exists; use --force to replace it\n";
    return kExitFailed;
  }
  dao::Workspace& workspace = dao::DBEngine::Instance().Workspaces(0);
  dao::DatabasePtr text = workspace.OpenDatabase(folder, false, false, sql::kTextConnect);
  // The import makes its files with the engine's default format.
  if (options.format) jet::SetNewFileVersion(*options.format);

  WorkFolder work(output);
  const std::string new_file = work.File("output.mdb");
  try {
    Fill(options, io, workspace, *text, new_file, work);
  } catch (const Error& e) {
    // The new file is OUTPUT to the user, whose limits it reached; the work
    // folder that holds it now is gone once the command ends.
    throw e.Renamed(new_file, output.string());
  }
  work.MoveOut(new_file, output, options.force);
  return kExitOk;
}

// Makes the new file `new_file` from `text`, as the options say.
void Fill(const Options& options, const CliOutput& io, dao::Workspace& workspace,
          dao::Database& text, const std::string& new_file, const WorkFolder& work) {
  const std::string& folder = options.operands[0];
  dao::DatabasePtr target = workspace.CreateDatabase(new_file, dao::dbLangGeneral);
  if (options.structure_only) {
    app::CheckCopyNames(text.TableDefs(), *target);
    for (const dao::TableDefPtr& table : text.TableDefs()) {
      app::CopyTableStructure(*table, *target);
      WarnOfEncoding(table->EncodingNote(), io);
    }
  } else {
    dao::DatabasePtr links = workspace.CreateDatabase(work.File("links.mdb"), dao::dbLangGeneral);
    app::CheckCopyNames(text.TableDefs(), *links);
    for (const dao::TableDefPtr& table : text.TableDefs())
      app::LinkTextTable(*links, *table, folder);
    std::vector<dao::TableDefPtr> copied;
    for (const dao::TableDefPtr& table : links->TableDefs())
      if (app::IsCopied(*table)) copied.push_back(table);
    Progress progress(io.err, io.err_is_terminal && !options.quiet);
    std::string note;  // the copy's source's, told with its progress
    links->SetProgress([&](const sql::CopyProgress& step) {
      note = step.encoding_note;
      progress.Update(step);
    });
    for (size_t table_idx = 0; table_idx < copied.size(); ++table_idx) {
      progress.Begin(copied[table_idx]->Name(), table_idx, copied.size());
      note.clear();
      links->Execute(app::CopyStatement(new_file, copied[table_idx]->Name()), dao::dbFailOnError);
      progress.Finish();
      WarnOfEncoding(note, io);
    }
    links->Close();
  }
  target->Close();
}

// What was printed reached its destination, or the command fails: output
// lost to a full disk or a closed descriptor is no success.
int Flushed(int code, const CliOutput& io) {
  errno = 0;
  io.out.flush();
  if (io.out) return code;
  const int error = errno;
  io.err << kProgram << ": cannot write the output"
         << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
  return kExitFailed;
}

}  // namespace

int RunImportCli(std::span<const std::string> args, const CliOutput& io) {
  Options options;
  try {
    if (const std::optional<std::string> usage = Parse(args, options)) {
      io.err << kProgram << ": " << Printable(*usage) << "\nTry '" << kProgram << " --help'.\n";
      return kExitUsage;
    }
    if (options.help) {
      io.out << kUsage;
      return Flushed(kExitOk, io);
    }
    if (options.version) {
      io.out << kProgram << " " << VARNOQ_VERSION << "\n";
      return Flushed(kExitOk, io);
    }
    return Flushed(options.list ? List(options, io) : Import(options, io), io);
  } catch (...) {
    io.err << ErrorLine(CurrentExceptionAsError()) << "\n";
    return kExitFailed;
  }
}

bool RemoveImportFilesForSignal() noexcept {
  if (g_cleanup.succeeded) return false;
  if (!g_cleanup.armed) return true;
  for (const char* file : g_cleanup.files) unlink(file);
  rmdir(g_cleanup.folder);
  return true;
}

void InstallImportSignalHandlers(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the caller ignores (nohup, a background job) stays ignored.
    struct sigaction inherited {};
    if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
      continue;
    sigaction(signal_number, &action, nullptr);
  }
  // Past the file size limit (ulimit -f) a write then fails, and the import
  // reports the limit, instead of the process ending without a word.
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace varnoq::cli
