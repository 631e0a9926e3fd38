// The fuzz targets: each takes one input and runs it through a part of the
// engine that reads outside input. Only the engine's own Error may come out;
// anything else escaping (another exception, a crash, a sanitizer report) is
// a finding. libFuzzer drives them in the fuzz build; the regression test
// runs each target's seed corpus and its saved findings in the normal suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace varnoq::fuzz {

struct Target {
  std::string_view name;  // also the folder of its seeds and findings
  void (*run)(std::span<const uint8_t> input);
};

// A folder holding t.csv and, when the input has a line "%%", a schema.ini:
// the text before that line is the schema.ini, the text after it the file.
// The first byte picks the size of the pieces the file is read in.
void TextFolderInput(std::span<const uint8_t> input);
// The same folder as TextFolderInput, imported as Structure & Data does it
// (a link, then SELECT * INTO a new Jet file); every table that copies reads
// back from the new file value for value as the text driver read it.
void ImportInput(std::span<const uint8_t> input);
// A schema.ini's text.
void SchemaIniInput(std::span<const uint8_t> input);
// A statement and a connect string (the input's two halves at its first NUL).
void StatementInput(std::span<const uint8_t> input);
// The bytes of a .mdb file, opened in memory: every table listed, every
// field and row read.
void JetFileInput(std::span<const uint8_t> input);

inline constexpr Target kTargets[] = {
    {"text_folder", &TextFolderInput},
    {"import", &ImportInput},
    {"schema_ini", &SchemaIniInput},
    {"statement", &StatementInput},
    {"jet_file", &JetFileInput},
};

}  // namespace varnoq::fuzz
