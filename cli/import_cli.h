// varnoq-import, the command line beside the dialog: imports a folder of text
// files into a new Jet file through the same engine operations and copy
// steps as the dialog's Import (import/copy_steps.h), for scripts and cron.
//
//   varnoq-import [--structure-only] [--force] [--quiet] FOLDER OUTPUT.mdb
//   varnoq-import --list [--json] FOLDER
//
// The output is written to a private folder beside OUTPUT and renamed over
// it only once the import has succeeded; a failed import leaves nothing of
// its own behind and an existing OUTPUT untouched. Exit status: 0 success,
// 1 a failed import, 2 a usage error.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace varnoq::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct CliOutput {
  std::ostream& out;             // results: --list, --help, --version
  std::ostream& err;             // diagnostics and progress
  bool err_is_terminal = false;  // progress is shown only on a terminal
};

// Runs the command line `args` (without the program name). Never throws.
int RunImportCli(std::span<const std::string> args, const CliOutput& output);

// For a signal handler: deletes what an import in progress has written
// (its output and temporary files and their folder), using only
// async-signal-safe calls. Returns whether the caller should end the
// process: false once the new file has replaced OUTPUT, when the command
// has succeeded whatever comes.
bool RemoveImportFilesForSignal() noexcept;

// Makes `handler` handle SIGINT, SIGTERM and SIGHUP, except those the
// process inherited as ignored, and ignores SIGXFSZ: a write past the file
// size limit fails as a full disk does, naming the limit.
void InstallImportSignalHandlers(void (*handler)(int));

}  // namespace varnoq::cli
