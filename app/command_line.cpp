// The dialog's command line.
#include "app/command_line.h"

#include <string_view>

#include "engine/jet/tables/jet_database.h"

namespace varnoq::app {

// A good --format takes effect in the engine as soon as it is read, so it stays set even if a
// later argument is an error, and the last of several wins. main can therefore run this twice over
// the same arguments.
DialogArguments ApplyDialogArguments(std::span<const std::string> args, bool only_ours) {
  DialogArguments result;
  constexpr std::string_view kFormat = "--format=";
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      result.help = true;
    } else if (arg.starts_with(kFormat)) {
      const std::string_view name = std::string_view(arg).substr(kFormat.size());
      if (name == "jet3") {
        jet::SetNewFileVersion(jet::format::Version::kJet3);
      } else if (name == "jet4") {
        jet::SetNewFileVersion(jet::format::Version::kJet4);
      } else {
        // An empty name, from a bare "--format=", ends up here too.
        result.error = "--format takes jet3 or jet4, not '" + std::string(name) + "'";
        return result;
      }
    } else if (!only_ours) {
      result.error = "unknown argument '" + arg + "'";
      return result;
    }
  }
  return result;
}

}  // namespace varnoq::app
