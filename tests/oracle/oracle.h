// The oracle harness: runs the two independent Jet readers, mdbtools (mdb-ver,
// mdb-tables, mdb-schema, mdb-export) and mdb-reader (through
// tests/node/mdb_dump.mjs on node), on a file and returns what they report,
// parsed, so a test can compare it with what it wrote.
//
// Every function runs its reader as a child process with a bounded time, in
// the C.UTF-8 locale with MDBICONV=UTF-8 (mdbtools converts arguments from the
// locale and text to MDBICONV; under the C locale a non-ASCII table name is
// refused). A reader that is missing, times out, exits non-zero or prints
// something these parsers cannot read throws ReaderFailed, whose message
// carries the command line, exit code and stderr, so an uncaught one shows in
// the test output why. A missing reader is a failure like any other.
//
// What the readers print, as observed with mdbtools 1.0.0 and mdb-reader 3.2.0:
//   * mdbtools prints an empty Text/Memo exactly like Null (an unquoted empty
//     cell), so MdbToolsExport gives nullopt for both. mdb-reader keeps ""
//     and null apart; check empty strings there.
//   * mdb-export cuts Text/Memo after 200 000 bytes of UTF-8, and copies a
//     Binary (not OLE) value through a C string, so it ends at the first 0x00
//     byte. Doubles are printed with 16 significant digits (%.16g), Singles
//     with 8, Currency with 4 decimals, DateTime to the second.
//   * With BinaryExport::kHex a Replication ID (GUID) comes out as the hex of
//     its "{XXXXXXXX-...}" text, not of its 16 bytes; kRaw gives the text.
//   * mdb-reader's DateTime is a UTC instant with milliseconds; mdbtools
//     shows the nearest whole second.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnoq::oracle {

// A reader could not be started, timed out, failed, or printed what could not
// be parsed. what() holds all of the members below in one readable message.
class ReaderFailed : public std::runtime_error {
 public:
  ReaderFailed(std::string command, int exit_code, std::string out, std::string err,
               std::string reason);
  const std::string& Command() const { return command_; }  // shell-quoted command line
  int ExitCode() const { return exit_code_; }              // as in CommandResult
  const std::string& Stdout() const { return out_; }
  const std::string& Stderr() const { return err_; }
  const std::string& Reason() const { return reason_; }  // one line: what went wrong

 private:
  std::string command_;
  int exit_code_;
  std::string out_;
  std::string err_;
  std::string reason_;
};

inline constexpr std::chrono::milliseconds kReaderTimeout{60'000};

struct CommandResult {
  int exit_code = 0;       // exit status; 128 + signal number if a signal ended it
  bool timed_out = false;  // killed after the timeout (exit_code is then 128 + SIGKILL)
  std::string out;         // everything printed on stdout
  std::string err;         // everything printed on stderr
};

// Runs argv[0] (looked up on PATH) with the other elements as its arguments,
// stdin from /dev/null, in the locale described at the top. Returns its exit
// code and output whatever the code; kills it once `timeout` has passed.
// Throws ReaderFailed only if it cannot be started (not installed).
// Requires: argv is not empty.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = kReaderTimeout);

// RunCommand, then throws ReaderFailed unless the command exited 0 in time.
// Returns its stdout.
std::string RunReader(const std::vector<std::string>& argv,
                      std::chrono::milliseconds timeout = kReaderTimeout);

// A file under the shared reference folder that sits beside the repository
// (shared/reference/), e.g. ReferenceFile("jet4-engine-empty.mdb"), or under
// the folder the environment names instead (tests/support/reference_file.h).
// It may be missing: a test that reads it starts with VARNOQ_SKIP_IF_MISSING.
std::filesystem::path ReferenceFile(std::string_view name);

// ---- mdbtools ----

// `mdb-ver FILE`, trailing newline removed: "JET4" for a Jet 4 file.
std::string MdbToolsVersion(const std::filesystem::path& file);

// `mdb-tables -1 FILE` (user tables) or `mdb-tables -1 -S FILE` (system
// tables too), in catalog order.
std::vector<std::string> MdbToolsTables(const std::filesystem::path& file, bool system);

// `mdb-tables -1 -t linkedtable FILE`: the linked tables, in catalog order.
std::vector<std::string> MdbToolsLinkedTables(const std::filesystem::path& file);

struct SchemaColumn {
  std::string name;
  std::string
      type;  // as mdb-schema prints it: "Long Integer", "Text (255)", "Memo/Hyperlink (255)"
  bool not_null = false;  // "NOT NULL" followed the type (always so for Boolean)
  friend bool operator==(const SchemaColumn&, const SchemaColumn&) = default;
};
// Table name -> its columns in definition order.
using Schema = std::map<std::string, std::vector<SchemaColumn>>;

// `mdb-schema FILE access` with no DROP, index, relation, comment or default
// clauses: every user table, or only `table` (which may be a system table).
// Without `table`, a file with no user tables gives an empty map; a `table`
// that does not exist throws ReaderFailed.
Schema MdbToolsSchema(const std::filesystem::path& file,
                      std::optional<std::string> table = std::nullopt);
// The parser behind MdbToolsSchema, for mdb-schema's access output. Throws
// ReaderFailed (command empty) for a line inside a table it cannot read.
Schema ParseMdbSchema(std::string_view text);

// A cell as mdb-export prints it, quotes removed; nullopt for Null (and for
// an empty Text or Memo, which mdbtools cannot tell from Null).
using Cell = std::optional<std::string>;

struct ExportTable {
  std::vector<std::string> columns;     // from the header line
  std::vector<std::vector<Cell>> rows;  // each has columns.size() cells
};

enum class BinaryExport {
  kHex,  // -b hex: Binary and OLE as uppercase hex digits, "06EA"
  kRaw,  // -b raw: the bytes themselves
};

// `mdb-export -T FMT -D FMT -b hex|raw -d TAB FILE TABLE` with FMT
// '%Y-%m-%d %H:%M:%S' (mdb-export uses -D for columns whose Format property
// is a short date). Numbers are as printed ("-2147483648", "1.5", "12.3400"),
// Booleans "0"/"1". Text keeps embedded quotes, tabs and line breaks. A
// table that does not exist throws ReaderFailed.
ExportTable MdbToolsExport(const std::filesystem::path& file, const std::string& table,
                           BinaryExport binary = BinaryExport::kHex);
// The parser behind MdbToolsExport, for tab-delimited output with a header:
// a quoted cell is a value (doubled quotes become one), an unquoted empty
// cell is nullopt. Throws ReaderFailed (command empty) on an unterminated
// quote or a row whose cell count differs from the header's.
ExportTable ParseMdbExport(std::string_view text, char delimiter = '\t');

// ---- mdb-reader ----

// `node tests/node/mdb_dump.mjs FILE [TABLES...]` parsed: the document that
// script's header describes (format, tables, systemTables, linkedTables,
// creationDate, password, tablesDetail{rowCount, columns, rows}, msysObjects).
// With `tables` empty, tablesDetail holds every user and system table.
// Throws ReaderFailed if mdb-reader throws (its message is in Stderr()).
nlohmann::json MdbReaderDump(const std::filesystem::path& file,
                             const std::vector<std::string>& tables = {});

}  // namespace varnoq::oracle
