// The dialog's command line: nothing but the format of the files Import
// makes. `varnoq --format=jet3` makes NewJet.mdb and the temporary database
// as Jet 3 files; the dialog itself is the same.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace varnoq::app {

inline constexpr const char* kDialogUsage =
    "Usage: varnoq [--format=jet4|jet3]\n"
    "Open the dialog that lists a folder of text files and imports it into\n"
    "NewJet.mdb.\n"
    "\n"
    "      --format=FORMAT  the file Import makes: jet4 (the default), an Access\n"
    "                       2000-2003 file, which Access 2000 and later open; or\n"
    "                       jet3, an Access 95/97 file (text in code page 1252),\n"
    "                       which Access 95 to 2010 open, but not Access 2013 or later\n"
    "  -h, --help           show this help and exit\n";

// What the arguments after the program's name ask for.
struct DialogArguments {
  bool help = false;
  std::optional<std::string> error;  // a usage error, to print before the usage
};

// Reads `args` and sets the engine's format for new files from --format.
// With `only_ours`, arguments that are not ours are skipped (Qt's own, read
// before Qt takes them out); without, each one is an error.
DialogArguments ApplyDialogArguments(std::span<const std::string> args, bool only_ours = false);

}  // namespace varnoq::app
