// Runs the external readers as child processes and parses what they print.
// Children get pipes for stdout and stderr, read together with poll() so a
// reader that fills one pipe while we wait on the other cannot stall; the
// deadline is enforced in the same loop.
#include "tests/oracle/oracle.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>

#include "tests/support/reference_file.h"

// Turns the stdout of mdbtools and node commands into strings, lists, schema maps, export tables
// or JSON. Control runs from a public function through RunReader, which turns a timeout or
// non-zero exit into ReaderFailed, down to RunCommand, which spawns the child and collects both
// streams. Schema, export and JSON output goes through RunAndParse, where a ParseError gains the
// command and its output and becomes ReaderFailed. ParseMdbSchema and ParseMdbExport enter the
// same parsers with text the caller already holds, so their errors carry no command. Calls share
// nothing but the process environment, which is copied afresh for each child.
extern char** environ;

namespace varnoq::oracle {
namespace {

// Passed for both -T and -D, so a date cell has the same shape whichever of the two mdb-export
// applies.
constexpr const char* kDateFormat = "%Y-%m-%d %H:%M:%S";
constexpr size_t kStdoutShown = 2000;  // bytes of stdout a failure message quotes

// A parser's complaint; the public functions turn it into ReaderFailed with
// the command that printed the text.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// For display only: the child gets its arguments as an array and no shell reads this text. An
// empty argument becomes '' so that it stays visible.
std::string ShellQuote(const std::string& arg) {
  const bool plain = !arg.empty() && arg.find_first_not_of(
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789-_./=:%+,") == std::string::npos;
  if (plain) return arg;
  std::string quoted = "'";
  // Inside single quotes a shell has no escape, so an embedded quote closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + ShellQuote(arg);
  return line;
}

// The parent's environment with the locale and mdbtools' charset pinned.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view var(*entry);
    // The old entries are dropped, not just followed by new ones, because a duplicated variable
    // leaves it to the child which one counts. LANGUAGE goes too since gettext ranks it above
    // LC_ALL for messages; LANG and the other LC_ variables may stay because LC_ALL overrides
    // them.
    if (var.starts_with("LC_ALL=") || var.starts_with("LANGUAGE=") || var.starts_with("MDBICONV="))
      continue;
    env.emplace_back(var);
  }
  env.emplace_back("LC_ALL=C.UTF-8");
  env.emplace_back("MDBICONV=UTF-8");
  return env;
}

// Owns a file descriptor; closes it once.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Swapping hands the old descriptor to `other`, whose destructor closes it. Copying is deleted
  // because two owners would close the same number twice.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() { Close(); }
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 makes a later Close or the destructor do nothing. Without it, the destructor
    // could close an unrelated descriptor that has since been given the same number.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// O_CLOEXEC keeps the pipe's own descriptors out of spawned programs, which see only the dup2
// copies made for them. A write end leaking into another child would hold back end of output here.
// A failure leaves as a plain std::runtime_error, not as ReaderFailed.
void MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
}

// The result is a view into the caller's text, so that text must outlive it.
std::string_view StripTrailingNewlines(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Splits at '\n' and drops it; a '\r' stays in the line. "a\n\nb\n" gives "a", "" and "b": the
// blank line counts, but the final newline does not start another one.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> NonEmptyLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string& line : Lines(text))
    if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Runs a reader that must succeed and hands its stdout to `parse`; a parse
// failure becomes ReaderFailed naming the command and quoting its output.
template <typename Parse>
auto RunAndParse(const std::vector<std::string>& argv, Parse parse) {
  // Outside the try block, so a ReaderFailed from the run itself passes through unchanged.
  const std::string out = RunReader(argv);
  try {
    // `out` dies when this function returns, so the parsed result must own its data and hold no
    // views into it.
    return parse(out);
  } catch (const ParseError& e) {
    // The exit code is 0 here because RunReader returns for no other. It hands back stdout alone,
    // so there is no stderr to quote.
    throw ReaderFailed(CommandLine(argv), 0, out, "", e.what());
  }
}

// A two-state scan: while `table` is null, everything but a CREATE TABLE line is skipped; once it
// is set, each line must be an opening bracket line, a column or the closing line, or parsing
// fails. Unknown output inside a table is therefore reported, not silently lost.
Schema ParseSchemaOrThrow(std::string_view text) {
  Schema schema;
  std::vector<SchemaColumn>* table = nullptr;  // the table whose columns follow
  constexpr std::string_view kCreate = "CREATE TABLE [";
  constexpr std::string_view kNameEnd = "]\t\t\t";
  constexpr std::string_view kNotNull = " NOT NULL";
  for (const std::string& line : Lines(text)) {
    if (table == nullptr) {
      if (!line.starts_with(kCreate)) continue;  // banner, comments, blank lines
      // The last bracket is taken, so a name that itself contains ']' stays whole.
      const size_t close = line.rfind(']');
      if (close == std::string::npos || close < kCreate.size())
        throw ParseError("mdb-schema: cannot read table line: " + line);
      const std::string name = line.substr(kCreate.size(), close - kCreate.size());
      auto [it, inserted] = schema.try_emplace(name);
      if (!inserted) throw ParseError("mdb-schema: table listed twice: " + name);
      // std::map nodes do not move on insertion, so this pointer stays good while the table's
      // columns are added.
      table = &it->second;
    } else if (line == " (") {
      continue;
    } else if (line == ");") {
      table = nullptr;
    } else if (line.starts_with("\t[") && line.find(kNameEnd) != std::string::npos) {
      const size_t name_end = line.find(kNameEnd);
      SchemaColumn column;
      // With "\t[Id]\t\t\tLong Integer NOT NULL, " the name starts at index 2 and the bracket is
      // at 4, giving "Id"; the type text starts four characters later, at 8.
      column.name = line.substr(2, name_end - 2);
      std::string_view type = std::string_view(line).substr(name_end + kNameEnd.size());
      while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
      // The order of stripping matters: trailing spaces hide the comma, and the comma hides NOT
      // NULL. Only one final comma goes, so commas within the type remain.
      if (type.ends_with(',')) type.remove_suffix(1);  // every column but the last
      if (type.ends_with(kNotNull)) {
        column.not_null = true;
        type.remove_suffix(kNotNull.size());
      }
      column.type = std::string(type);
      table->push_back(std::move(column));
    } else {
      throw ParseError("mdb-schema: unexpected line in a table: " + line);
    }
  }
  if (table != nullptr) throw ParseError("mdb-schema: output ends inside a table");
  return schema;
}

// Splits the header into names, then walks the data one character position at a time. Rows cannot
// be split by line first, because a quoted cell may contain line breaks and delimiters.
ExportTable ParseExportOrThrow(std::string_view text, char delimiter) {
  ExportTable table;
  const size_t header_end = text.find('\n');
  if (header_end == std::string_view::npos) throw ParseError("mdb-export: no header line");
  const std::string_view header = text.substr(0, header_end);
  for (size_t start = 0;;) {
    const size_t end = header.find(delimiter, start);
    // For the last name `end` is npos, and substr cuts the oversized length down to the rest of
    // the header.
    table.columns.emplace_back(header.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  // Every row ends with '\n', also the last; a one-column row holding Null is
  // an empty line and still a row.
  size_t pos = header_end + 1;
  // find_first_of reads this as a C string, so the '\0' only ends the set and is not itself a
  // stop.
  const char stops[] = {delimiter, '\n', '\0'};
  while (pos < text.size()) {
    const size_t row_number = table.rows.size() + 1;
    const std::string where = " (data row " + std::to_string(row_number) + ")";
    // The reference stays valid because no other row is added until this one is finished.
    std::vector<Cell>& row = table.rows.emplace_back();
    for (;;) {
      if (text[pos] == '"') {
        std::string value;
        for (++pos;; ++pos) {
          if (pos >= text.size()) throw ParseError("mdb-export: unterminated quote" + where);
          if (text[pos] != '"') {
            value += text[pos];
          } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
            // A doubled quote stands for one: "a""b" gives a"b. The extra step here skips the
            // second quote, and the loop's own step moves on to b.
            value += '"';
            ++pos;
          } else {
            ++pos;
            break;
          }
        }
        // A quoted empty cell lands here and is kept as an empty string, not as nullopt.
        row.emplace_back(std::move(value));
      } else {
        size_t end = text.find_first_of(stops, pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(pos, end - pos);
        // An unquoted empty cell becomes nullopt. In a two-column table the row "1\t\n" gives "1"
        // and nullopt, since after the tab the next stop is found at once.
        row.emplace_back(raw.empty() ? Cell() : Cell(std::string(raw)));
        pos = end;
      }
      if (pos >= text.size()) throw ParseError("mdb-export: output ends inside a row" + where);
      const char separator = text[pos++];
      if (separator == '\n') break;
      if (separator != delimiter)
        throw ParseError("mdb-export: text after a closing quote" + where);
    }
    if (row.size() != table.columns.size())
      throw ParseError("mdb-export: " + std::to_string(row.size()) + " cells for " +
                       std::to_string(table.columns.size()) + " columns" + where);
  }
  return table;
}

// The command is left out when empty, as it is for text parsed without a run. Only the message
// shortens stdout; ReaderFailed::Stdout() returns all of it.
std::string FailureMessage(const std::string& command, int exit_code, const std::string& out,
                           const std::string& err, const std::string& reason) {
  std::string message = reason;
  if (!command.empty()) message += "\n  command: " + command;
  message += "\n  exit code: " + std::to_string(exit_code);
  if (!err.empty()) message += "\n  stderr: " + std::string(StripTrailingNewlines(err));
  if (!out.empty()) {
    message += "\n  stdout: " + out.substr(0, kStdoutShown);
    if (out.size() > kStdoutShown) message += "...";
  }
  return message;
}

}  // namespace

// The base class is initialised before the members, so FailureMessage reads the arguments before
// they are moved from.
ReaderFailed::ReaderFailed(std::string command, int exit_code, std::string out, std::string err,
                           std::string reason)
    : std::runtime_error(FailureMessage(command, exit_code, out, err, reason)),
      command_(std::move(command)),
      exit_code_(exit_code),
      out_(std::move(out)),
      err_(std::move(err)),
      reason_(std::move(reason)) {}

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  assert(!argv.empty());
  const std::string command = CommandLine(argv);
  Fd out_read, out_write, err_read, err_write;
  MakePipe(out_read, out_write);
  MakePipe(err_read, err_write);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these actions in the order they were added, before the program starts.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.Get(), STDERR_FILENO);

  std::vector<std::string> env = ChildEnvironment();
  std::vector<char*> env_ptrs;
  for (std::string& var : env) env_ptrs.push_back(var.data());
  env_ptrs.push_back(nullptr);
  // posix_spawnp takes pointers to non-const characters, hence the copy. Neither `args` nor `env`
  // may grow once pointers are taken, since reallocation would leave them dangling.
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs;
  for (std::string& arg : args) arg_ptrs.push_back(arg.data());
  arg_ptrs.push_back(nullptr);

  pid_t pid = -1;
  // glibc reports a failed exec (program not found) as posix_spawnp's result.
  const int spawn_error =
      posix_spawnp(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0)
    throw ReaderFailed(command, -1, "", "",
                       "cannot run '" + argv[0] + "': " + std::strerror(spawn_error) +
                           " (is it installed and on PATH?)");
  // The parent must drop its write ends: a pipe reports end of output only when no writer is left,
  // so otherwise the loop below would run until the deadline for every command.
  out_write.Close();
  err_write.Close();

  CommandResult result;
  // Fixed once, so interrupted or repeated polls do not extend it, and on the steady clock, so
  // changes to the system time do not move it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A slot whose fd is -1 is finished. poll() ignores negative descriptors, so one stream can end
  // while the other is still read.
  std::array<pollfd, 2> fds{pollfd{out_read.Get(), POLLIN, 0}, pollfd{err_read.Get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  std::array<char, 65536> buffer;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);  // our own child, by its id
      result.timed_out = true;
      // Goes on to waitpid below, which reaps the killed child; output read so far stays in
      // `result`.
      break;
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      throw ReaderFailed(command, -1, result.out, result.err,
                         std::string("poll failed: ") + std::strerror(errno));
    }
    for (size_t idx = 0; idx < fds.size(); ++idx) {
      // Any event counts, not just POLLIN: when the writer has closed an empty pipe, poll() may
      // report only POLLHUP, and the read is what finds the end. After a poll timeout no events
      // are set, and the loop returns to the deadline check.
      if (fds[idx].fd < 0 || fds[idx].revents == 0) continue;
      const ssize_t got = ::read(fds[idx].fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fds[idx].fd = -1;  // end of output; the Fd closes it
      } else {
        sinks[idx]->append(buffer.data(), static_cast<size_t>(got));
      }
    }
  }

  int status = 0;
  // A signal caught by the parent can interrupt the wait, so it is retried; `status` is filled in
  // only on success.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // The shell's convention: SIGKILL is 9, so a killed child gives 137.
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

std::string RunReader(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  CommandResult result = RunCommand(argv, timeout);
  // Checked before the exit code, because a killed child also has a non-zero one and would be
  // reported as an ordinary failure.
  if (result.timed_out)
    throw ReaderFailed(CommandLine(argv), result.exit_code, std::move(result.out),
                       std::move(result.err),
                       "timed out after " + std::to_string(timeout.count()) + " ms");
  if (result.exit_code != 0)
    throw ReaderFailed(CommandLine(argv), result.exit_code, std::move(result.out),
                       std::move(result.err),
                       argv[0] + " failed with exit code " + std::to_string(result.exit_code));
  // A member of a local is not moved implicitly on return; without std::move the whole output
  // would be copied.
  return std::move(result.out);
}

std::filesystem::path ReferenceFile(std::string_view name) {
  return test_support::ReferencePath(
      std::filesystem::path(VARNOQ_SOURCE_DIR) / ".." / "shared" / "reference", name);
}

std::string MdbToolsVersion(const std::filesystem::path& file) {
  // The temporary from RunReader lives until the end of this expression, long enough for the
  // stripped view to be copied into the result.
  return std::string(StripTrailingNewlines(RunReader({"mdb-ver", file.string()})));
}

std::vector<std::string> MdbToolsTables(const std::filesystem::path& file, bool system) {
  std::vector<std::string> argv{"mdb-tables", "-1"};
  if (system) argv.emplace_back("-S");
  argv.push_back(file.string());
  // With one name per line, names containing spaces stay whole.
  return NonEmptyLines(RunReader(argv));
}

std::vector<std::string> MdbToolsLinkedTables(const std::filesystem::path& file) {
  return NonEmptyLines(RunReader({"mdb-tables", "-1", "-t", "linkedtable", file.string()}));
}

Schema ParseMdbSchema(std::string_view text) {
  try {
    return ParseSchemaOrThrow(text);
  } catch (const ParseError& e) {
    // The parser's message becomes Reason() unchanged; there was no run, so the command and output
    // are empty and the exit code is 0.
    throw ReaderFailed("", 0, "", "", e.what());
  }
}

Schema MdbToolsSchema(const std::filesystem::path& file, std::optional<std::string> table) {
  // --not-null is what fills SchemaColumn::not_null. The parser keeps whatever stands between the
  // name and a final NOT NULL as the type, so an option that let further clauses through would
  // change SchemaColumn::type.
  std::vector<std::string> argv{"mdb-schema",          "--no-drop-table", "--not-null",
                                "--no-default-values", "--no-indexes",    "--no-relations",
                                "--no-comments"};
  if (table) {
    argv.emplace_back("-T");
    argv.push_back(*table);
  }
  argv.push_back(file.string());
  // The access dialect writes the bracketed names that ParseSchemaOrThrow looks for.
  argv.emplace_back("access");
  return RunAndParse(argv, [](std::string_view out) { return ParseSchemaOrThrow(out); });
}

ExportTable ParseMdbExport(std::string_view text, char delimiter) {
  try {
    return ParseExportOrThrow(text, delimiter);
  } catch (const ParseError& e) {
    throw ReaderFailed("", 0, "", "", e.what());
  }
}

ExportTable MdbToolsExport(const std::filesystem::path& file, const std::string& table,
                           BinaryExport binary) {
  // Tab as delimiter: Jet names cannot hold control characters, so the
  // unquoted header splits safely even when a column name has a comma.
  const std::vector<std::string> argv{"mdb-export",
                                      "-T",
                                      kDateFormat,
                                      "-D",
                                      kDateFormat,
                                      "-b",
                                      binary == BinaryExport::kHex ? "hex" : "raw",
                                      "-d",
                                      "\\t",
                                      file.string(),
                                      table};
  // mdb-export is given a backslash and a t, which it reads as a tab; the parser needs the real
  // tab character. The two must be changed together.
  return RunAndParse(argv, [](std::string_view out) { return ParseExportOrThrow(out, '\t'); });
}

nlohmann::json MdbReaderDump(const std::filesystem::path& file,
                             const std::vector<std::string>& tables) {
  const std::filesystem::path script =
      std::filesystem::path(VARNOQ_SOURCE_DIR) / "tests" / "node" / "mdb_dump.mjs";
  std::vector<std::string> argv{"node", script.string(), file.string()};
  argv.insert(argv.end(), tables.begin(), tables.end());
  // The whole of stdout must be one JSON document, so a stray line printed by the script is an
  // error. The JSON exception is rethrown as ParseError because RunAndParse catches no other type,
  // and the command and output would otherwise be missing.
  return RunAndParse(argv, [](std::string_view out) {
    try {
      return nlohmann::json::parse(out);
    } catch (const nlohmann::json::exception& e) {
      throw ParseError(std::string("mdb_dump.mjs printed invalid JSON: ") + e.what());
    }
  });
}

}  // namespace varnoq::oracle
