// The dialog's command line: --format sets the format Import makes, anything
// else is a usage error that changes nothing.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/jet/tables/jet_database.h"

namespace varnoq::app {
namespace {

using jet::format::Version;

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> args;
  Version version;  // the format for new files afterwards, from kJet4
  bool help;
  std::string error;
};

TEST(DialogArguments, FormatSetsTheVersionOfNewFilesAndOthersAreRefused) {
  const ArgumentsCase cases[] = {
      {"None", {}, Version::kJet4, false, ""},
      {"Jet3", {"--format=jet3"}, Version::kJet3, false, ""},
      {"Jet4", {"--format=jet4"}, Version::kJet4, false, ""},
      {"LastWins", {"--format=jet3", "--format=jet4"}, Version::kJet4, false, ""},
      {"Help", {"-h"}, Version::kJet4, true, ""},
      {"UnknownFormat",
       {"--format=jet5"},
       Version::kJet4,
       false,
       "--format takes jet3 or jet4, not 'jet5'"},
      {"NoValue", {"--format"}, Version::kJet4, false, "unknown argument '--format'"},
      {"Operand", {"folder"}, Version::kJet4, false, "unknown argument 'folder'"},
  };
  for (const ArgumentsCase& c : cases) {
    SCOPED_TRACE(c.name);
    jet::SetNewFileVersion(Version::kJet4);
    const DialogArguments parsed = ApplyDialogArguments(c.args);
    EXPECT_EQ(jet::NewFileVersion(), c.version);
    EXPECT_EQ(parsed.help, c.help);
    EXPECT_EQ(parsed.error.value_or(""), c.error);
  }
  jet::SetNewFileVersion(Version::kJet4);
}

// Before Qt takes its own arguments out, those are passed over.
TEST(DialogArguments, OnlyOursPassesOverOtherArguments) {
  const std::vector<std::string> args = {"-platform", "offscreen", "--format=jet3"};
  const DialogArguments parsed = ApplyDialogArguments(args, /*only_ours=*/true);
  EXPECT_FALSE(parsed.error);
  EXPECT_EQ(jet::NewFileVersion(), Version::kJet3);
  EXPECT_EQ(ApplyDialogArguments(args).error.value_or(""), "unknown argument '-platform'");
  jet::SetNewFileVersion(Version::kJet4);
}

}  // namespace
}  // namespace varnoq::app
