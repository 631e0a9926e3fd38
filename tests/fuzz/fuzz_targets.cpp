// The fuzz targets. Every value a cursor returns is read through, so a view
// that outlived its row shows up under AddressSanitizer.
#include "tests/fuzz/fuzz_targets.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/common/threads.h"
#include "engine/common/value.h"
#include "engine/jet/tables/jet_database.h"
#include "engine/sql/connect_string.h"
#include "engine/sql/executor.h"
#include "engine/sql/linked_tables.h"
#include "engine/sql/parser.h"
#include "engine/text/schema_ini.h"
#include "engine/text/text_folder.h"
#include "engine/text/text_table.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/table_transcript.h"

namespace varnoq::fuzz {
namespace {

namespace fs = std::filesystem;

// Returns a view of the same bytes without copying them, so it may only be used while the input is
// alive.
std::string_view AsText(std::span<const uint8_t> input) {
  return {reinterpret_cast<const char*>(input.data()), input.size()};
}

// Touches every byte a value points at.
volatile uint8_t sink;
void Consume(const Value& value) {
  uint8_t sum = 0;
  for (const char c : value.text) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  for (const uint8_t b : value.bytes) sum = static_cast<uint8_t>(sum + b);
  // A write to a volatile has to be kept, so the compiler cannot drop the two loops above as work
  // whose result nobody uses.
  sink = sum;
}

// Takes each value and uses it before the next call to Next, so a view need only live as long as
// its row.
void ReadAll(RowCursor& cursor) {
  while (cursor.Next()) {
    for (size_t field_idx = 0; field_idx < cursor.FieldCount(); ++field_idx)
      Consume(cursor.Get(field_idx));
  }
}

// One folder per process, reused by every input.
const fs::path& WorkFolder() {
  // The initializer runs on the first call only, and later calls return the same path. If it
  // throws, the static stays uninitialized and the next call tries again.
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "varnoq-fuzz-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place with the name it chose, so it needs a
    // writable buffer, and pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(WorkFolder(), ignored);
    });
    return fs::path(pattern);
  }();
  return folder;
}

// Truncates, so a shorter input leaves no tail of a longer one. A failure throws
// std::runtime_error rather than the engine's Error, so it is not mistaken for a refused input.
void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// Writes the folder an input describes: t.csv and, when the input has a
// line "%%", schema.ini. Returns whether it wrote a schema.ini.
// Requires: a non-empty input (its first byte is not part of the files).
bool WriteInputFolder(std::span<const uint8_t> input) {
  std::string_view text = AsText(input.subspan(1));
  const fs::path& folder = WorkFolder();
  const fs::path schema = folder / "schema.ini";
  // The separator needs a newline on both sides, so "%%" as the very first line does not split.
  // For the text "A\n%%\nb" split is 1: schema.ini gets "A\n", keeping its line end, and t.csv
  // gets "b", four characters further on.
  const size_t split = text.find("\n%%\n");
  std::error_code ignored;
  if (split != std::string_view::npos) {
    WriteFile(schema, text.substr(0, split + 1));
    text.remove_prefix(split + 4);
  } else {
    // The folder is shared by all inputs, so a schema.ini left by an earlier one would otherwise
    // apply to this one.
    fs::remove(schema, ignored);
  }
  WriteFile(folder / "t.csv", text);
  return split != std::string_view::npos;
}

// Reads the same folder through TextFolder, then as a single table in pieces of the chosen size,
// and last compares a reading on one thread with one on three. The first two look only for crashes
// and foreign exceptions, while the last also checks the result.
void TextFolderInput(std::span<const uint8_t> input) {
  if (input.empty()) return;
  constexpr size_t kPieceSizes[] = {1, 2, 3, 7, 64, 4096, 256 * 1024};
  // The first byte wraps around the seven sizes: 9 leaves remainder 2 and so picks pieces of 3
  // bytes.
  const size_t piece = kPieceSizes[input[0] % std::size(kPieceSizes)];
  const bool has_schema = WriteInputFolder(input);
  const fs::path& folder = WorkFolder();
  const fs::path schema = folder / "schema.ini";
  const fs::path file = folder / "t.csv";
  try {
    const auto opened = text::TextFolder::Open(folder.string());
    for (const auto& table : opened->Tables()) {
      // Caught for each table, so one that is refused does not keep the others from being read.
      try {
        table->Fields();
        auto rows = table->OpenRows();
        ReadAll(*rows);
      } catch (const Error&) {
      }
    }
    // The same file in small pieces, so records and characters are cut at
    // every kind of place.
    const text::SchemaIni formats =
        has_schema ? text::SchemaIni::Read(schema, "schema.ini") : text::SchemaIni();
    text::TextFileTable table("t#csv", file, "t.csv", formats.FormatFor("t.csv"), piece);
    table.Fields();
    auto rows = table.OpenRows();
    ReadAll(*rows);
  } catch (const Error&) {
  }
  // Learned in parts on three threads, the file reads as in one pass.
  try {
    const text::SchemaIni formats =
        has_schema ? text::SchemaIni::Read(schema, "schema.ini") : text::SchemaIni();
    // The single-threaded transcript is the reference. The second table is a new object, so it
    // learns its fields again under the changed settings.
    SetEngineThreads(1);
    text::TextFileTable single("t#csv", file, "t.csv", formats.FormatFor("t.csv"));
    const std::vector<std::string> one_pass = test_support::TableTranscript(single, false);
    SetEngineThreads(3);
    // Fuzz inputs are short, so the smallest part is lowered along with raising the thread count.
    text::SetMinPartBytes(8);
    text::TextFileTable parted("t#csv", file, "t.csv", formats.FormatFor("t.csv"));
    const std::vector<std::string> in_parts = test_support::TableTranscript(parted, true);
    SetEngineThreads(0);
    text::SetMinPartBytes(0);
    if (in_parts != one_pass) {
      for (const auto* transcript : {&in_parts, &one_pass}) {
        std::fprintf(stderr, transcript == &in_parts ? "in parts:\n" : "\nin one pass:\n");
        for (const std::string& line : *transcript) std::fprintf(stderr, "%s\n", line.c_str());
      }
      // An abort passes by the handler for Error below, so a mismatch ends the run as a finding,
      // after both transcripts were printed.
      std::abort();
    }
  } catch (const Error&) {
  }
}

// Goes on from parsing to the format, date patterns and dialect for t.csv, so text that Parse
// accepts is also put through what is derived from it.
void SchemaIniInput(std::span<const uint8_t> input) {
  try {
    const text::SchemaIni schema = text::SchemaIni::Parse(AsText(input), "schema.ini");
    const text::TableFormat format = schema.FormatFor("t.csv");
    (void)format.DatePatterns();
    (void)text::DialectOf(format);
  } catch (const Error&) {
  }
}

// Imports the folder's t.csv into a new database, reads that back, and compares it with a direct
// reading of the text. An Error during the import ends the input quietly. Once the import
// succeeded, failing to read the text or finding other rows aborts.
void ImportInput(std::span<const uint8_t> input) {
  if (input.empty()) return;
  WriteInputFolder(input);
  const fs::path& folder = WorkFolder();
  const std::string links_path = (folder / "links.mdb").string();
  const std::string out_path = (folder / "out.mdb").string();
  std::error_code ignored;
  // Both databases are created anew for each input, so those of the input before have to go first.
  fs::remove(links_path, ignored);
  fs::remove(out_path, ignored);
  constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";
  // Half the inputs are imported by fields guessed from their first few
  // bytes, and half of each half on three threads in parts of a few dozen
  // bytes, the statement's thread reading some of them: what that copies
  // must be what learning the fields first reads.
  struct Guessing {
    // The remainder by 4 picks the mode: 0 changes nothing, 1 guesses on one thread, 2 uses three
    // threads without guessing, 3 does both. Row parts run from 24 to 80 bytes and guesses from 16
    // to 136. A first byte of 7 gives three threads, row parts of 24 + 1 * 8 = 32 bytes and a
    // guess from 16 + 8 * 3 = 40 bytes.
    explicit Guessing(uint8_t first) {
      if (first % 4 >= 2) {
        SetEngineThreads(3);
        text::SetMinPartBytes(8);
        text::SetRowPartBytes(size_t{24} + first / 4 % 8 * 8);
      } else if (first % 2 == 1) {
        SetEngineThreads(1);
      }
      if (first % 2 == 1) text::SetGuessBytes(1, size_t{16} + 8 * (first / 2 % 16));
    }
    // Runs on the Error path as well, so no setting carries over to the next input.
    ~Guessing() {
      SetEngineThreads(0);
      text::SetMinPartBytes(0);
      text::SetRowPartBytes(0);
      text::SetGuessBytes(0, 0);
    }
    // The destructor of a copy would reset the settings while the original still relies on them.
    Guessing(const Guessing&) = delete;
    Guessing& operator=(const Guessing&) = delete;
  };
  std::vector<std::vector<std::string>> copied;
  try {
    // Lives only as long as this try block, so the settings are reset before the text is read
    // again for the comparison.
    const Guessing guessing(input[0]);
    const auto links = jet::JetDatabase::Create(links_path, kGeneral);
    links->CreateLink("t", sql::kTextConnect, folder.string(), "t#csv");
    // The statement below names this database by its path, so it is made and closed beforehand.
    jet::JetDatabase::Create(out_path, kGeneral)->Close();
    sql::LinkedTables linked;
    sql::Execute("SELECT * INTO [" + out_path + "].[t] FROM [t]", *links, linked);
    links->Close();
    // Opened afresh after the copy, so the rows come from the file and not from the object that
    // wrote it.
    const auto out = jet::JetDatabase::Open(out_path);
    for (auto rows = out->OpenRows("t"); rows->Next();)
      copied.push_back(jet::testing::RenderRow(*rows));
    out->Close();
  } catch (const Error&) {
    return;  // refused: nothing was copied to compare
  }
  // What the text driver reads, the new file must hold.
  std::vector<std::vector<std::string>> read;
  try {
    const auto table = text::TextFolder::Open(folder.string())->Find("t#csv");
    for (auto rows = table->OpenRows(); rows->Next();)
      read.push_back(jet::testing::RenderRow(*rows));
  } catch (const Error& e) {
    // The import has just accepted this very text, so even an Error counts as a finding here.
    std::fprintf(stderr, "copied, but reading the text again failed: %s\n", e.what());
    std::abort();
  }
  if (copied != read) {
    std::fprintf(stderr, "the new file holds %zu rows, the text %zu; first difference:\n",
                 copied.size(), read.size());
    // Stops at the shorter list. If one list is merely a prefix of the other, no cell is printed
    // and the two row counts above are the only clue.
    for (size_t row = 0; row < std::min(copied.size(), read.size()); ++row) {
      if (copied[row] == read[row]) continue;
      // Rows may differ in width, so the wider one sets the limit and a missing cell prints as
      // "-".
      for (size_t cell = 0; cell < std::max(copied[row].size(), read[row].size()); ++cell)
        std::fprintf(stderr, "row %zu cell %zu: copied %s, read %s\n", row, cell,
                     cell < copied[row].size() ? copied[row][cell].c_str() : "-",
                     cell < read[row].size() ? read[row][cell].c_str() : "-");
      break;
    }
    std::abort();
  }
}

void StatementInput(std::span<const uint8_t> input) {
  const std::string_view text = AsText(input);
  // Without a NUL this is npos, and the substr below then takes the whole input as the statement.
  const size_t nul = text.find('\0');
  try {
    (void)sql::ParseStatement(text.substr(0, nul));
  } catch (const Error&) {
  }
  // Stands outside the try block, so whatever ParseConnect throws is a finding, Error included.
  if (nul != std::string_view::npos) (void)sql::ParseConnect(text.substr(nul + 1));
}

void JetFileInput(std::span<const uint8_t> input) {
  try {
    jet::OpenOptions options;
    // The name given to Open is only a label here: the bytes come from this in-memory copy of the
    // input.
    options.io = std::make_shared<jet::testing::MemoryFileIo>(
        std::vector<uint8_t>(input.begin(), input.end()));
    const auto db = jet::JetDatabase::Open("fuzz.mdb", options);
    for (const jet::TableInfo& table : db->Tables()) {
      // A link has its rows in another source, so only tables held in the file itself are read.
      if (table.is_link) continue;
      // A damaged table is given up alone, and the tables after it are still read.
      try {
        db->Fields(table.name);
        auto rows = db->OpenRows(table.name);
        ReadAll(*rows);
      } catch (const Error&) {
      }
    }
    db->Close();
  } catch (const Error&) {
  }
}

}  // namespace varnoq::fuzz
