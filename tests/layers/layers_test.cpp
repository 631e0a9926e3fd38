// The layer rules, checked on the source text: which folders a source file may
// include headers from, and which project libraries a CMake target may link.
// Every header is reachable through the root include path, so the compiler
// alone lets a layer include one above it; these tests refuse that, and refuse a
// link line that points the wrong way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoq::layers {
namespace {

namespace fs = std::filesystem;

// A layer is a set of folders and the layers it uses directly. It may also use
// itself and whatever those layers use in turn.
struct Layer {
  // Looked up by exact match from the uses lists, and quoted in the fault messages.
  std::string_view name;
  // Relative to the repository root, with forward slashes and no slash at the end, as IsUnder
  // expects.
  std::vector<std::string_view> folders;
  // Layer names, not folders. A name that matches no layer is passed over by MayUse and so grants
  // nothing.
  std::vector<std::string_view> uses;
};

// Only direct uses are listed: engine/sql names engine/jet/tables and engine/text, and reaches
// pages, format and common through them. engine/text and the jet layers do not reach each other.
// Layers are compared by address, so the pointers handed around must point into this vector, which
// is const and never moves its elements.
const std::vector<Layer> kLayers = {
    {"engine/common", {"engine/common"}, {}},
    {"engine/jet/format", {"engine/jet/format"}, {"engine/common"}},
    {"engine/jet/pages", {"engine/jet/pages"}, {"engine/jet/format"}},
    {"engine/jet/tables", {"engine/jet/tables"}, {"engine/jet/pages"}},
    {"engine/text", {"engine/text"}, {"engine/common"}},
    {"engine/sql", {"engine/sql"}, {"engine/jet/tables", "engine/text"}},
    {"engine/dao", {"engine/dao"}, {"engine/sql"}},
    {"form", {"app", "inspect", "import"}, {"engine/dao"}},
    {"cli", {"cli"}, {"form"}},
};

// The folders scanned, relative to the repository root. Every layer folder is
// under one of them; tests/ and bench/ may use any layer and are not scanned.
const std::vector<std::string_view> kScannedRoots = {"engine", "app", "inspect", "import", "cli"};

// Returns null for an unknown name, which callers have to check.
const Layer* FindLayer(std::string_view name) {
  for (const Layer& layer : kLayers)
    if (layer.name == name) return &layer;
  return nullptr;
}

// Asks for a slash right after the folder, so "engine/textual/a.h" is not under "engine/text", and
// a folder is not under itself. The length test comes first because it keeps the index in range.
bool IsUnder(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The layer of a path relative to the repository root, or null when no layer
// folder holds it. The deepest folder wins.
const Layer* LayerOf(std::string_view path) {
  const Layer* found = nullptr;
  size_t found_depth = 0;
  for (const Layer& layer : kLayers)
    for (std::string_view folder : layer.folders)
      if (IsUnder(path, folder) && folder.size() > found_depth) {
        // Folders that hold the same path are all prefixes of it, so the longer name is the deeper
        // folder.
        found = &layer;
        found_depth = folder.size();
      }
  return found;
}

// Whether user may use used: itself, or reachable through the edges.
bool MayUse(const Layer& user, const Layer& used) {
  // Walks the uses lists depth first. From engine/sql to engine/common it takes engine/sql, pushes
  // engine/jet/tables and engine/text, takes engine/text, pushes engine/common, and finds it.
  std::vector<const Layer*> pending = {&user};
  std::set<const Layer*> seen;
  while (!pending.empty()) {
    const Layer* layer = pending.back();
    pending.pop_back();
    // Tested before anything is expanded, which is what lets a layer use itself.
    if (layer == &used) return true;
    // engine/common can be reached along several paths, and this expands it once. It would also
    // end the walk if the table ever held a cycle.
    if (!seen.insert(layer).second) continue;
    for (std::string_view next : layer->uses)
      if (const Layer* next_layer = FindLayer(next)) pending.push_back(next_layer);
  }
  return false;
}

// Shared by the include and the link check. The test cases compare whole messages, so new wording
// here has to be carried into their expected strings.
std::string Refusal(const Layer& user, const Layer& used) {
  return "layer " + std::string(user.name) + " may not use layer " + std::string(used.name);
}

// A file of the tree: its path relative to the repository root and its text.
struct TextFile {
  // With forward slashes on every platform, since it is compared with the layer folders as text.
  std::string path;
  std::string text;
};

// The Qt dialog's files and the program's entry point are the only Qt code.
bool MayIncludeQt(std::string_view path) {
  if (path == "app/main.cpp") return true;
  // The search for a slash starts at index 4, just past "app/", so "app/qt_dialog.h" passes while
  // "app/qt_parts/dialog.h" does not.
  if (!path.starts_with("app/qt_") || path.find('/', 4) != std::string_view::npos) return false;
  return path.ends_with(".h") || path.ends_with(".cpp");
}

// Takes a path relative to the repository root; says whether it names a file.
using FileExists = std::function<bool(const std::string&)>;

// Why a file of layer may not include header, or "" when it may. quoted says
// which delimiters the directive used.
std::string IncludeFault(const std::string& path, const Layer& layer, bool quoted,
                         const std::string& header, const FileExists& exists) {
  // Handles the headers in angle brackets first: those starting with a capital Q count as Qt,
  // which covers both <QString> and <QtCore/QString>. The rest are let through unless they lie
  // under a scanned root, and then they are held to the same rules as quoted ones.
  if (!quoted) {
    if (header.starts_with('Q')) {
      return MayIncludeQt(path) ? "" : "only app/qt_* and app/main.cpp may use Qt";
    }
    // Angle brackets find project headers too, through the root include path.
    const bool names_project_folder =
        std::any_of(kScannedRoots.begin(), kScannedRoots.end(),
                    [&](std::string_view root) { return IsUnder(header, root); });
    if (!names_project_folder) return "";  // a standard or third-party header
  }
  const fs::path written(header);
  // Dots are resolved before the layer is looked up, so "engine/text/../dao/database.h" is judged
  // as a header of engine/dao.
  const std::string normal = written.lexically_normal().generic_string();
  // exists is asked last, so it never sees an absolute path or one that climbs out of the
  // repository. Paths count from the root, so a header named relative to the including file is
  // refused here as well.
  if (written.is_absolute() || normal.starts_with("..") || !exists(normal))
    return "no such file from the repository root";
  // The file exists, but may lie outside every layer, as headers under tests/ do.
  const Layer* used = LayerOf(normal);
  if (used == nullptr)
    return "layer " + std::string(layer.name) + " may not use files outside the layers";
  return MayUse(layer, *used) ? "" : Refusal(layer, *used);
}

struct Include {
  bool quoted = false;  // "header" rather than <header>
  std::string header;
};

// The header an #include line names, blanks allowed around '#' and after
// "include"; nullopt for any other line.
std::optional<Include> ParseInclude(std::string_view line) {
  // Captures line by reference: the parser works by cutting pieces off its front, so each test
  // below looks at what is still left.
  const auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  if (!line.starts_with('#')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with("include")) return std::nullopt;
  // Seven is the length of "include". A longer word such as "include_next" leaves "_next" here and
  // fails the delimiter test below.
  line.remove_prefix(7);
  skip_blanks();
  // An include that names a macro has no delimiter here and is not checked.
  if (line.empty() || (line.front() != '"' && line.front() != '<')) return std::nullopt;
  const bool quoted = line.front() == '"';
  line.remove_prefix(1);
  // Whatever follows the closing delimiter, such as a comment or a carriage return, is ignored.
  // Without a closing one the line does not count as an include.
  const size_t end = line.find_first_of("\">");
  if (end == std::string_view::npos) return std::nullopt;
  return Include{quoted, std::string(line.substr(0, end))};
}

// One line per forbidden include: "file:line includes header (why)"; and one
// per file that lies in no layer.
std::vector<std::string> CheckIncludes(const std::vector<TextFile>& files,
                                       const FileExists& exists) {
  // Works on text alone, without preprocessing, so an include inside an inactive #if branch or a
  // block comment is checked like any other.
  std::vector<std::string> faults;
  for (const TextFile& file : files) {
    const Layer* layer = LayerOf(file.path);
    // Without a layer there are no rules to apply, so the file is reported once and its includes
    // are not looked at.
    if (layer == nullptr) {
      faults.push_back(file.path + " is in no layer");
      continue;
    }
    std::istringstream lines(file.text);
    std::string line;
    // The count moves on in the loop header, so the continue statements below cannot throw it off.
    for (int line_number = 1; std::getline(lines, line); ++line_number) {
      const std::optional<Include> include = ParseInclude(line);
      if (!include) continue;
      const bool quoted = include->quoted;
      const std::string& header = include->header;
      const std::string fault = IncludeFault(file.path, *layer, quoted, header, exists);
      if (fault.empty()) continue;
      // Puts back the delimiters the directive used, so the message can be searched for in the
      // source.
      const std::string written = quoted ? '"' + header + '"' : '<' + header + '>';
      faults.push_back(file.path + ":" + std::to_string(line_number) + " includes " + written +
                       " (" + fault + ")");
    }
  }
  return faults;
}

struct CMakeArg {
  // Without its quotes, and with the backslashes of quoted text removed, so "varnoq_text" in
  // quotes equals the bare name.
  std::string text;
  // The line the argument starts on, which may be well below that of its command.
  int line = 0;
};
struct CMakeCommand {
  std::string name;  // lower case, as CMake matches command names
  // The line of the command's name.
  int line = 0;
  // Keywords such as PUBLIC are kept as plain arguments, and arguments in nested parentheses join
  // the same flat list.
  std::vector<CMakeArg> args;
};

// The commands of a CMakeLists.txt. Knows as much of the language as link lines
// need: line comments, quoted arguments, nested parentheses; bracket arguments
// and bracket comments are read as ordinary text.
std::vector<CMakeCommand> ParseCMake(std::string_view text) {
  // A single pass with one cursor, pos, and a line count beside it. The helpers below share both,
  // so the line stays right only if every newline is passed through step.
  std::vector<CMakeCommand> commands;
  size_t pos = 0;
  int line = 1;
  const auto at_end = [&] { return pos >= text.size(); };
  // Adds the comparison's result, 1 for a newline and 0 otherwise. Elsewhere pos is advanced
  // directly, where the character is known not to be a newline.
  const auto step = [&] { line += text[pos++] == '\n'; };
  const auto skip_comment = [&] {
    while (!at_end() && text[pos] != '\n') ++pos;
  };
  const auto is_name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  while (!at_end()) {
    if (text[pos] == '#') {
      skip_comment();
      continue;
    }
    // Between commands, anything that cannot begin a name is skipped one character at a time.
    if (!is_name_char(text[pos])) {
      step();
      continue;
    }
    CMakeCommand command;
    command.line = line;
    // The cast to unsigned char is required, because std::tolower is undefined for negative
    // values, which char may hold for bytes outside ASCII.
    for (; !at_end() && is_name_char(text[pos]); ++pos)
      command.name += static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
    while (!at_end() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    // A word with no parenthesis after it on the same line is no command, and scanning goes on
    // behind it.
    if (at_end() || text[pos] != '(') continue;
    ++pos;
    CMakeArg arg;
    bool in_arg = false;
    // Starts a new argument only when none is open, so a quoted piece in the middle of one is
    // joined to it: a"b"c becomes abc. An empty pair of quotes still opens an argument, and so
    // yields an empty one.
    const auto start_arg = [&] {
      if (!in_arg) arg = CMakeArg{.text = "", .line = line};
      in_arg = true;
    };
    // Does nothing when no argument is open, so runs of blanks and parentheses add no empty ones.
    const auto end_arg = [&] {
      if (in_arg) command.args.push_back(arg);
      in_arg = false;
    };
    // The opening parenthesis is already behind pos, so depth counts only the nested ones. If the
    // text ends before the closing one, the command is kept with the arguments finished by then.
    for (int depth = 0; !at_end();) {
      const char c = text[pos];
      if (c == '"') {
        start_arg();
        // Uses step because quoted text may run over several lines.
        for (++pos; !at_end() && text[pos] != '"'; step()) {
          // Drops the backslash and takes the next character as it is, so an escaped quote does
          // not end the argument. A backslash that ends the text has nothing after it and is kept.
          if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
          arg.text += text[pos];
        }
        if (!at_end()) ++pos;
      } else if (c == '#' && !in_arg) {
        skip_comment();
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        end_arg();
        step();
      } else if (c == '(' || c == ')') {
        end_arg();
        ++pos;
        if (c == '(') {
          ++depth;
        } else if (depth-- == 0) {
          break;
        }
      } else {
        start_arg();
        arg.text += c;
        ++pos;
      }
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

// Libraries are spelled with an underscore and the import program with a hyphen. The separator is
// required, so a name that merely begins with the same letters does not match.
bool IsProjectTarget(std::string_view name) {
  return name == "varnoq" || name.starts_with("varnoq_") || name.starts_with("varnoq-");
}

// Asks for both the prefix and the "::" of an imported target, as in Qt6::Widgets.
bool IsQtLibrary(std::string_view name) {
  return name.starts_with("Qt") && name.find("::") != std::string_view::npos;
}

// The dialog and the program are defined beside the form logic, which must
// stay free of Qt so it can be driven headless.
bool MayLinkQt(std::string_view target, std::string_view cmake_file) {
  // Compares the whole path, so a CMakeLists.txt in a folder below app/ does not qualify.
  return cmake_file == "app/CMakeLists.txt" && target != "varnoq_form";
}

// One line per forbidden link: "file:line target links library (why)". A
// target's layer is that of the folder whose CMakeLists.txt defines it.
std::vector<std::string> CheckLinks(const std::vector<TextFile>& cmake_files) {
  // Collects all definitions and link commands first and judges the links afterwards, because a
  // link may name a target that a later file defines.
  struct Target {
    const Layer* layer;
    std::string file;
  };
  std::vector<std::string> faults;
  std::map<std::string, Target, std::less<>> targets;
  // The pointers refer to elements of cmake_files, which the caller keeps alive and unchanged
  // during the call.
  std::vector<std::pair<const TextFile*, CMakeCommand>> links;
  for (const TextFile& file : cmake_files) {
    for (CMakeCommand& command : ParseCMake(file.text)) {
      // Commands such as endif() have no arguments, and the next line reads the first one.
      if (command.args.empty()) continue;
      const std::string& name = command.args[0].text;
      if (command.name == "target_link_libraries") {
        // Moving the command away also takes the string that name refers to, so name must not be
        // read after this on this branch.
        links.emplace_back(&file, std::move(command));
      } else if ((command.name == "add_library" || command.name == "add_executable") &&
                 IsProjectTarget(name)) {
        // A target in no layer is reported but not recorded, so the layer pointers in targets are
        // never null. A link that names such a target is then reported as unknown.
        if (const Layer* layer = LayerOf(file.path)) {
          targets[name] = {layer, file.path};
        } else {
          faults.push_back(file.path + ":" + std::to_string(command.line) + " defines " + name +
                           " (in no layer)");
        }
      }
    }
  }
  for (const auto& [file, command] : links) {
    const std::string& name = command.args[0].text;
    const auto owner = targets.find(name);
    if (owner == targets.end()) {
      // A link command for a target that is not one of the project's is passed over in silence.
      if (IsProjectTarget(name))
        faults.push_back(file->path + ":" + std::to_string(command.line) +
                         " target_link_libraries names " + name + " (no such project target)");
      continue;
    }
    // Argument 0 is the target itself. Keywords such as PRIVATE, and third-party libraries, match
    // neither test below and so raise no fault.
    for (size_t arg_idx = 1; arg_idx < command.args.size(); ++arg_idx) {
      const CMakeArg& arg = command.args[arg_idx];
      std::string fault;
      if (IsProjectTarget(arg.text)) {
        const auto used = targets.find(arg.text);
        if (used == targets.end()) {
          fault = "no such project target";
        } else if (!MayUse(*owner->second.layer, *used->second.layer)) {
          fault = Refusal(*owner->second.layer, *used->second.layer);
        }
      } else if (IsQtLibrary(arg.text) && !MayLinkQt(name, owner->second.file)) {
        fault = "only app/ targets other than varnoq_form may link Qt";
      }
      // Reports the line of the argument, so a link command over several lines points at the
      // library at fault.
      if (!fault.empty())
        faults.push_back(file->path + ":" + std::to_string(arg.line) + " " + name + " links " +
                         arg.text + " (" + fault + ")");
    }
  }
  return faults;
}

// Starts each line with a newline and an indent, so the list stands below gtest's own message.
std::string Joined(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += "\n  " + line;
  return joined;
}

// Include checks over one file whose third line is the directive. Only the
// headers in kHeaders exist.
struct IncludeCase {
  // Also becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  // Decides the layer. It need not exist, because only its path is used.
  const char* file;
  const char* directive;
  const char* expected;  // "" when the include is allowed
};
// Stands for the disk in these cases. tests/support/temp_dir.h is listed so that its case gets as
// far as the layer lookup and is not refused as a missing file.
const std::set<std::string> kHeaders = {
    "app/frm_varnoq.h",      "cli/import_cli.h",         "engine/common/error.h",
    "engine/dao/database.h", "engine/jet/format/page.h", "engine/jet/pages/page_file.h",
    "engine/sql/parser.h",   "import/copy_steps.h",      "tests/support/temp_dir.h",
};
// The refused includes come first, then the allowed ones with an empty expectation. The misspelled
// databse.h is meant to be missing from kHeaders.
const IncludeCase kIncludeCases[] = {
    {"UpALayer", "engine/jet/format/row.cpp", "#include \"engine/jet/pages/page_file.h\"",
     "engine/jet/format/row.cpp:3 includes \"engine/jet/pages/page_file.h\" (layer "
     "engine/jet/format may not use layer engine/jet/pages)"},
    {"IntoASibling", "engine/text/tokenizer.cpp", "#include \"engine/jet/format/page.h\"",
     "engine/text/tokenizer.cpp:3 includes \"engine/jet/format/page.h\" (layer engine/text may not "
     "use layer engine/jet/format)"},
    {"EngineIntoForm", "engine/dao/database.cpp", "#include \"app/frm_varnoq.h\"",
     "engine/dao/database.cpp:3 includes \"app/frm_varnoq.h\" (layer engine/dao may not use layer "
     "form)"},
    {"SpacedDirective", "engine/common/utf.cpp", "  #  include   \"engine/sql/parser.h\"",
     "engine/common/utf.cpp:3 includes \"engine/sql/parser.h\" (layer engine/common may not use "
     "layer engine/sql)"},
    {"ProjectHeaderInAngleBrackets", "engine/text/decoder.cpp", "#include <engine/dao/database.h>",
     "engine/text/decoder.cpp:3 includes <engine/dao/database.h> (layer engine/text may not use "
     "layer engine/dao)"},
    {"MissingHeader", "import/fill_structure_only.cpp", "#include \"engine/dao/databse.h\"",
     "import/fill_structure_only.cpp:3 includes \"engine/dao/databse.h\" (no such file from the "
     "repository root)"},
    {"HeaderBesideTheFile", "engine/jet/pages/page_file.cpp", "#include \"page_file.h\"",
     "engine/jet/pages/page_file.cpp:3 includes \"page_file.h\" (no such file from the repository "
     "root)"},
    {"TestSupport", "engine/dao/field.cpp", "#include \"tests/support/temp_dir.h\"",
     "engine/dao/field.cpp:3 includes \"tests/support/temp_dir.h\" (layer engine/dao may not use "
     "files outside the layers)"},
    {"QtInFormLogic", "app/frm_varnoq.cpp", "#include <QString>",
     "app/frm_varnoq.cpp:3 includes <QString> (only app/qt_* and app/main.cpp may use Qt)"},
    {"QtModuleInEngine", "engine/common/utf.cpp", "#include <QtCore/QString>",
     "engine/common/utf.cpp:3 includes <QtCore/QString> (only app/qt_* and app/main.cpp may use "
     "Qt)"},
    {"QtNamedFileOutsideApp", "import/qt_import.cpp", "#include <QFile>",
     "import/qt_import.cpp:3 includes <QFile> (only app/qt_* and app/main.cpp may use Qt)"},
    {"FormIntoTheCommandLine", "import/copy_steps.cpp", "#include \"cli/import_cli.h\"",
     "import/copy_steps.cpp:3 includes \"cli/import_cli.h\" (layer form may not use layer cli)"},
    {"FileInNoLayer", "engine/jet/jet.h", "#include <string>", "engine/jet/jet.h is in no layer"},
    {"TwoLayersDown", "engine/sql/executor.cpp", "#include \"engine/jet/format/page.h\"", ""},
    {"CommonFromForm", "import/make_new_jet_file.cpp", "#include \"engine/common/error.h\"", ""},
    {"WithinTheFormLayer", "inspect/display_info.cpp", "#include \"app/frm_varnoq.h\"", ""},
    {"CommandLineOverTheForm", "cli/import_cli.cpp", "#include \"import/copy_steps.h\"", ""},
    {"QtInTheDialog", "app/qt_varnoq_dialog.h", "#include <QDialog>", ""},
    {"QtInMain", "app/main.cpp", "#include <QApplication>", ""},
    {"StandardHeader", "engine/common/utf.cpp", "#include <string_view>", ""},
};

// gtest finds this overload through the argument's namespace and prints the case's name in place
// of its raw bytes.
void PrintTo(const IncludeCase& c, std::ostream* os) { *os << c.name; }

class IncludeCheck : public testing::TestWithParam<IncludeCase> {};
TEST_P(IncludeCheck, ReportsWhatTheLayerMayNotUse) {
  const IncludeCase& c = GetParam();
  const std::vector<TextFile> files = {
      {c.file, std::string("// A file.\n\n") + c.directive + "\n\nint x;\n"}};
  const std::vector<std::string> faults =
      CheckIncludes(files, [](const std::string& path) { return kHeaders.contains(path); });
  // Compares the whole list, so a second, unexpected fault fails the case too. The test on the
  // first character turns an empty expectation into an empty list.
  EXPECT_EQ(faults,
            *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{});
}
// Names each test after its case, so a failing one can be picked out with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, IncludeCheck, testing::ValuesIn(kIncludeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Link checks over a small tree of target definitions, with text appended to
// one of its CMakeLists.txt (a new file if the tree has none there).
struct LinkCase {
  const char* name;
  // Matched against the paths in kDefinitions, and decides which layer the appended text belongs
  // to.
  const char* file;
  // May hold several commands, and should end in a newline as the definitions do.
  const char* appended;
  const char* expected;  // "" when every link is allowed
};
const std::vector<TextFile> kDefinitions = {
    {"engine/common/CMakeLists.txt", "add_library(varnoq_common STATIC utf.cpp)\n"},
    {"engine/jet/tables/CMakeLists.txt", "add_library(varnoq_jet_tables STATIC catalog.cpp)\n"},
    {"engine/text/CMakeLists.txt", "add_library(varnoq_text STATIC tokenizer.cpp)\n"},
    {"engine/dao/CMakeLists.txt", "add_library(varnoq_dao STATIC database.cpp)\n"},
    {"app/CMakeLists.txt",
     "add_library(varnoq_form STATIC frm_varnoq.cpp)\n"
     "add_library(varnoq_qt_dialog STATIC qt_varnoq_dialog.cpp)\n"
     "add_executable(varnoq main.cpp)\n"},
    {"cli/CMakeLists.txt",
     "add_library(varnoq_cli STATIC import_cli.cpp)\n"
     "add_executable(varnoq-import varnoq_import_main.cpp)\n"},
};
const LinkCase kLinkCases[] = {
    {"UpALayer", "engine/common/CMakeLists.txt",
     "target_link_libraries(varnoq_common PUBLIC varnoq_dao)\n",
     "engine/common/CMakeLists.txt:2 varnoq_common links varnoq_dao (layer engine/common may not "
     "use layer engine/dao)"},
    {"IntoASiblingOnALaterLine", "engine/text/CMakeLists.txt",
     "target_link_libraries(varnoq_text\n  PUBLIC varnoq_common\n  PRIVATE varnoq_jet_tables)\n",
     "engine/text/CMakeLists.txt:4 varnoq_text links varnoq_jet_tables (layer engine/text may not "
     "use layer engine/jet/tables)"},
    {"QuotedInUpperCaseCommand", "engine/jet/tables/CMakeLists.txt",
     "TARGET_LINK_LIBRARIES(varnoq_jet_tables PRIVATE \"varnoq_text\")\n",
     "engine/jet/tables/CMakeLists.txt:2 varnoq_jet_tables links varnoq_text (layer "
     "engine/jet/tables may not use layer engine/text)"},
    {"InsideACondition", "engine/dao/CMakeLists.txt",
     "if(VARNOQ_BUILD_APP AND (UNIX))\n  target_link_libraries(varnoq_dao PRIVATE varnoq_form)\n"
     "endif()\n",
     "engine/dao/CMakeLists.txt:3 varnoq_dao links varnoq_form (layer engine/dao may not use layer "
     "form)"},
    {"DialogOverTheCommandLine", "app/CMakeLists.txt",
     "target_link_libraries(varnoq_qt_dialog PRIVATE varnoq_cli)\n",
     "app/CMakeLists.txt:4 varnoq_qt_dialog links varnoq_cli (layer form may not use layer cli)"},
    {"HyphenatedProgramName", "cli/CMakeLists.txt",
     "target_link_libraries(varnoq-import PRIVATE varnoq_text_sniffer)\n",
     "cli/CMakeLists.txt:3 varnoq-import links varnoq_text_sniffer (no such project target)"},
    {"UnknownProjectLibrary", "engine/dao/CMakeLists.txt",
     "target_link_libraries(varnoq_dao PUBLIC varnoq_sqll)\n",
     "engine/dao/CMakeLists.txt:2 varnoq_dao links varnoq_sqll (no such project target)"},
    {"UnknownProjectTarget", "engine/dao/CMakeLists.txt",
     "target_link_libraries(varnoq_daoo PUBLIC varnoq_sql)\n",
     "engine/dao/CMakeLists.txt:2 target_link_libraries names varnoq_daoo (no such project "
     "target)"},
    {"QtInFormLogic", "app/CMakeLists.txt",
     "target_link_libraries(varnoq_form PUBLIC Qt6::Widgets)\n",
     "app/CMakeLists.txt:4 varnoq_form links Qt6::Widgets (only app/ targets other than "
     "varnoq_form "
     "may link Qt)"},
    {"QtInEngine", "engine/dao/CMakeLists.txt",
     "target_link_libraries(varnoq_dao PRIVATE Qt6::Core)\n",
     "engine/dao/CMakeLists.txt:2 varnoq_dao links Qt6::Core (only app/ targets other than "
     "varnoq_form may link Qt)"},
    {"LibraryInNoLayer", "engine/CMakeLists.txt", "add_library(varnoq_misc STATIC misc.cpp)\n",
     "engine/CMakeLists.txt:1 defines varnoq_misc (in no layer)"},
    {"SkippingLayers", "app/CMakeLists.txt",
     "target_link_libraries(varnoq_form PUBLIC varnoq_dao varnoq_common)\n", ""},
    {"CommentedOut", "engine/common/CMakeLists.txt",
     "# target_link_libraries(varnoq_common PUBLIC varnoq_dao)\n", ""},
    {"CommentBetweenArguments", "engine/text/CMakeLists.txt",
     "target_link_libraries(varnoq_text PUBLIC  # not varnoq_dao\n  varnoq_common)\n", ""},
    {"ThirdPartyLibrary", "engine/text/CMakeLists.txt",
     "target_link_libraries(varnoq_text PRIVATE PkgConfig::INIH)\n", ""},
    {"CommandLineOverTheForm", "cli/CMakeLists.txt",
     "target_link_libraries(varnoq_cli PUBLIC varnoq_form)\n"
     "target_link_libraries(varnoq-import PRIVATE varnoq_cli)\n",
     ""},
    {"QtInTheDialogAndProgram", "app/CMakeLists.txt",
     "target_link_libraries(varnoq_qt_dialog PUBLIC varnoq_form Qt6::Widgets)\n"
     "target_link_libraries(varnoq PRIVATE varnoq_qt_dialog Qt6::Core)\n",
     ""},
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkCheck : public testing::TestWithParam<LinkCase> {};
TEST_P(LinkCheck, ReportsWhatTheLayerMayNotUse) {
  const LinkCase& c = GetParam();
  // A copy, so what one case appends is not seen by the next.
  std::vector<TextFile> files = kDefinitions;
  auto file =
      std::find_if(files.begin(), files.end(), [&](const TextFile& f) { return f.path == c.file; });
  if (file == files.end()) file = files.insert(files.end(), {c.file, ""});
  file->text += c.appended;
  EXPECT_EQ(CheckLinks(files),
            *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{});
}
INSTANTIATE_TEST_SUITE_P(Cases, LinkCheck, testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Comes from the build as a macro, so the tests find the sources whatever directory they are run
// from.
const fs::path kSourceDir = VARNOQ_SOURCE_DIR;

// Every file under the scanned roots that wanted accepts, sorted by path.
std::vector<TextFile> ReadTree(const std::function<bool(const fs::path&)>& wanted) {
  std::vector<TextFile> files;
  for (std::string_view root : kScannedRoots) {
    // Throws when a root does not exist, so a renamed folder fails the test and is not passed
    // over.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kSourceDir / root)) {
      if (!entry.is_regular_file() || !wanted(entry.path())) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      // Made relative and given forward slashes, the form that LayerOf compares with the layer
      // folders.
      files.push_back({entry.path().lexically_relative(kSourceDir).generic_string(), text.str()});
    }
  }
  // Directories are listed in no fixed order, and sorting makes the faults come out the same way
  // on each run.
  std::sort(files.begin(), files.end(),
            [](const TextFile& a, const TextFile& b) { return a.path < b.path; });
  return files;
}

TEST(SourceTree, IncludesOnlyWhatEachLayerMayUse) {
  const std::vector<TextFile> files = ReadTree(
      [](const fs::path& path) { return path.extension() == ".h" || path.extension() == ".cpp"; });
  // An empty scan would pass; each layer must have been seen.
  for (const Layer& layer : kLayers) {
    // Compares addresses, which works because LayerOf returns pointers into kLayers.
    EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                            [&](const TextFile& file) { return LayerOf(file.path) == &layer; }))
        << "no source file found in layer " << layer.name << " under " << kSourceDir;
  }
  // Here existence is checked on disk, where the cases above use a fixed set.
  const std::vector<std::string> faults = CheckIncludes(
      files, [](const std::string& path) { return fs::is_regular_file(kSourceDir / path); });
  EXPECT_TRUE(faults.empty()) << Joined(faults);
}

TEST(SourceTree, LinksOnlyWhatEachLayerMayUse) {
  const std::vector<TextFile> files =
      ReadTree([](const fs::path& path) { return path.filename() == "CMakeLists.txt"; });
  // Each layer defines a library; one the parser missed would go unchecked.
  for (const Layer& layer : kLayers) {
    // Only add_library counts, so a layer that defined nothing but a program would fail. For the
    // form layer, a library in any one of its three folders is enough.
    const bool defines_target = std::any_of(files.begin(), files.end(), [&](const TextFile& file) {
      if (LayerOf(file.path) != &layer) return false;
      const std::vector<CMakeCommand> commands = ParseCMake(file.text);
      return std::any_of(commands.begin(), commands.end(), [](const CMakeCommand& command) {
        // Checks that there are arguments before reading the first, since a command may have none.
        return command.name == "add_library" && !command.args.empty() &&
               IsProjectTarget(command.args[0].text);
      });
    });
    EXPECT_TRUE(defines_target) << "no project library found in layer " << layer.name;
  }
  // All files go in together, because a link can only be judged when the definitions of both its
  // ends are known.
  const std::vector<std::string> faults = CheckLinks(files);
  EXPECT_TRUE(faults.empty()) << Joined(faults);
}

}  // namespace
}  // namespace varnoq::layers
