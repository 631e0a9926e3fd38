// varnoq-import: the command line. Ctrl-C, SIGTERM and SIGHUP (unless
// ignored, as under nohup) remove what an import has written so far, then
// end the process as the signal would; once OUTPUT is replaced, the import
// has succeeded and they are let pass.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/import_cli.h"

namespace {

void OnSignal(int signal_number) {
  if (!varnoq::cli::RemoveImportFilesForSignal()) return;
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

int main(int argc, char** argv) {
  varnoq::cli::InstallImportSignalHandlers(OnSignal);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return varnoq::cli::RunImportCli(args, {std::cout, std::cerr, isatty(STDERR_FILENO) == 1});
}
