// varnoq-import: the command line. Ctrl-C and SIGTERM remove what an import
// has written so far, then end the process as the signal would.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/import_cli.h"

namespace {

void OnSignal(int signal_number) {
  varnoq::app::RemoveImportFilesForSignal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal_number, &action, nullptr);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return varnoq::app::RunImportCli(args, {std::cout, std::cerr, isatty(STDERR_FILENO) == 1});
}
