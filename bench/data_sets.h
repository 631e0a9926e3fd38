// The data sets of the comparison bench, generated the same on every run and
// machine: "wide" (one file, bench/wide_csv.h), "many" (files of the same
// columns), "memo" (one long text column) and "listing" (many narrow files
// of many columns, for Show Info).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/wide_csv.h"

namespace varnoq::bench {

// `files` wide files of `rows` rows each: part000.csv, part001.csv, ...
inline void WriteManyCsv(const std::filesystem::path& folder, int files, int64_t rows) {
  for (int file = 0; file < files; ++file) {
    char name[32];
    std::snprintf(name, sizeof name, "part%03d.csv", file);
    WriteWideCsv(folder / name, rows);
  }
}

// id and a quoted text of 300 to 5,000 characters, with commas, doubled
// quotes and line breaks in it.
inline void WriteMemoCsv(const std::filesystem::path& file, int64_t rows) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  out << "id,body\n";
  static const char* const kWords[] = {"shipment", "arrived", "late,", "the", "\"\"fragile\"\"",
                                       "label",    "was",     "torn",  "and", "customer",
                                       "called\n", "twice",   "about", "it",  "refund"};
  uint64_t state = 0xD1B54A32D192ED03ull;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  std::string body;
  for (int64_t row = 1; row <= rows; ++row) {
    const size_t length = 300 + next() % 4701;
    body.clear();
    while (body.size() < length) {
      body += kWords[next() % 15];
      body += ' ';
    }
    body.resize(length);
    // A cut must not leave half of a doubled quote.
    size_t quotes = 0;
    for (const char c : body) quotes += c == '"';
    if (quotes % 2 != 0) body.back() = '.';
    out << row << ",\"" << body << "\"\n";
  }
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// `files` files of `columns` whole-number columns and `rows` rows.
inline void WriteListingCsv(const std::filesystem::path& folder, int files, int columns, int rows) {
  for (int file = 0; file < files; ++file) {
    char name[32];
    std::snprintf(name, sizeof name, "table%04d.csv", file);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    for (int column = 0; column < columns; ++column) out << (column ? "," : "") << "col" << column;
    out << '\n';
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column)
        out << (column ? "," : "") << (row * 31 + column * 7) % 1000;
      out << '\n';
    }
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
  }
}

}  // namespace varnoq::bench
