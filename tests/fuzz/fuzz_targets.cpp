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
#include "engine/sql/parser.h"
#include "engine/text/schema_ini.h"
#include "engine/text/text_folder.h"
#include "engine/text/text_table.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/table_transcript.h"

namespace varnoq::fuzz {
namespace {

namespace fs = std::filesystem;

std::string_view AsText(std::span<const uint8_t> input) {
  return {reinterpret_cast<const char*>(input.data()), input.size()};
}

// Touches every byte a value points at.
volatile uint8_t sink;
void Consume(const Value& value) {
  uint8_t sum = 0;
  for (const char c : value.text) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  for (const uint8_t b : value.bytes) sum = static_cast<uint8_t>(sum + b);
  sink = sum;
}

void ReadAll(RowCursor& cursor) {
  while (cursor.Next()) {
    for (size_t field_idx = 0; field_idx < cursor.FieldCount(); ++field_idx)
      Consume(cursor.Get(field_idx));
  }
}

// One folder per process, reused by every input.
const fs::path& WorkFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "varnoq-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(WorkFolder(), ignored);
    });
    return fs::path(pattern);
  }();
  return folder;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void TextFolderInput(std::span<const uint8_t> input) {
  if (input.empty()) return;
  constexpr size_t kPieceSizes[] = {1, 2, 3, 7, 64, 4096, 256 * 1024};
  const size_t piece = kPieceSizes[input[0] % std::size(kPieceSizes)];
  std::string_view text = AsText(input.subspan(1));
  const fs::path& folder = WorkFolder();
  const fs::path schema = folder / "schema.ini";
  const size_t split = text.find("\n%%\n");
  std::error_code ignored;
  if (split != std::string_view::npos) {
    WriteFile(schema, text.substr(0, split + 1));
    text.remove_prefix(split + 4);
  } else {
    fs::remove(schema, ignored);
  }
  const fs::path file = folder / "t.csv";
  WriteFile(file, text);
  try {
    const auto opened = text::TextFolder::Open(folder.string());
    for (const auto& table : opened->Tables()) {
      try {
        table->Fields();
        auto rows = table->OpenRows();
        ReadAll(*rows);
      } catch (const Error&) {
      }
    }
    // The same file in small pieces, so records and characters are cut at
    // every kind of place.
    const text::SchemaIni formats = split == std::string_view::npos
                                        ? text::SchemaIni()
                                        : text::SchemaIni::Read(schema, "schema.ini");
    text::TextFileTable table("t#csv", file, "t.csv", formats.FormatFor("t.csv"), piece);
    table.Fields();
    auto rows = table.OpenRows();
    ReadAll(*rows);
  } catch (const Error&) {
  }
  // Learned in parts on three threads, the file reads as in one pass.
  try {
    const text::SchemaIni formats = split == std::string_view::npos
                                        ? text::SchemaIni()
                                        : text::SchemaIni::Read(schema, "schema.ini");
    SetEngineThreads(1);
    text::TextFileTable single("t#csv", file, "t.csv", formats.FormatFor("t.csv"));
    const std::vector<std::string> one_pass = test_support::TableTranscript(single, false);
    SetEngineThreads(3);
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
      std::abort();
    }
  } catch (const Error&) {
  }
}

void SchemaIniInput(std::span<const uint8_t> input) {
  try {
    const text::SchemaIni schema = text::SchemaIni::Parse(AsText(input), "schema.ini");
    const text::TableFormat format = schema.FormatFor("t.csv");
    (void)format.DatePatterns();
    (void)text::DialectOf(format);
  } catch (const Error&) {
  }
}

void StatementInput(std::span<const uint8_t> input) {
  const std::string_view text = AsText(input);
  const size_t nul = text.find('\0');
  try {
    (void)sql::ParseStatement(text.substr(0, nul));
  } catch (const Error&) {
  }
  if (nul != std::string_view::npos) (void)sql::ParseConnect(text.substr(nul + 1));
}

void JetFileInput(std::span<const uint8_t> input) {
  try {
    jet::OpenOptions options;
    options.io = std::make_shared<jet::testing::MemoryFileIo>(
        std::vector<uint8_t>(input.begin(), input.end()));
    const auto db = jet::JetDatabase::Open("fuzz.mdb", options);
    for (const jet::TableInfo& table : db->Tables()) {
      if (table.is_link) continue;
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
