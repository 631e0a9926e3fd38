// A deterministic "wide" CSV for the import benchmarks: rows of ten columns
// mixing what real exports hold, the same bytes on every run and machine.
//   id       whole numbers 1..n                          Long
//   code     six digits with leading zeros ("000417")    Text
//   qty      decimals ("12.375")                         Double
//   price    money with a thousands separator, quoted    Currency
//   day      ISO dates                                   DateTime
//   stamp    ISO date and time                           DateTime
//   city     short text                                  Text
//   note     quoted text with commas, quotes, line breaks Text
//   ratio    small decimals                              Double
//   units    small whole numbers                         Long
// About 5% of the values other than id are empty.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace varnoq::bench {

inline void WriteWideCsv(const std::filesystem::path& file, int64_t rows) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  out << "id,code,qty,price,day,stamp,city,note,ratio,units\n";
  static const char* const kCities[] = {"Leeds", "York", "Portsmouth", "Aberdeen", "Truro",
                                        "Bath",  "Ely",  "St Ives",    "Kendal",   "Wells"};
  static const char* const kNotes[] = {
      "plain note",
      "\"call first, then deliver\"",
      "\"said \"\"urgent\"\" twice\"",
      "\"two\nlines\"",
      "\"a, b, and c\"",
  };
  uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  std::string line;
  char cell[64];
  for (int64_t row = 1; row <= rows; ++row) {
    line.clear();
    line += std::to_string(row);
    for (int column = 1; column < 10; ++column) {
      line += ',';
      const uint32_t r = next();
      if (r % 20 == 0) continue;  // an empty value
      switch (column) {
        case 1:
          std::snprintf(cell, sizeof cell, "%06u", r % 1000000);
          break;
        case 2:
          std::snprintf(cell, sizeof cell, "%u.%03u", r % 1000, r % 997);
          break;
        case 3:
          std::snprintf(cell, sizeof cell, "\"$%u,%03u.%02u\"", r % 90 + 1, r % 1000, r % 100);
          break;
        case 4:
          std::snprintf(cell, sizeof cell, "%04u-%02u-%02u", 2000 + r % 25, 1 + r % 12, 1 + r % 28);
          break;
        case 5:
          std::snprintf(cell, sizeof cell, "%04u-%02u-%02u %02u:%02u:%02u", 2000 + r % 25,
                        1 + r % 12, 1 + r % 28, r % 24, r % 60, (r >> 8) % 60);
          break;
        case 6:
          std::snprintf(cell, sizeof cell, "%s", kCities[r % 10]);
          break;
        case 7:
          std::snprintf(cell, sizeof cell, "%s", kNotes[r % 5]);
          break;
        case 8:
          std::snprintf(cell, sizeof cell, "0.%04u", r % 10000);
          break;
        case 9:
          std::snprintf(cell, sizeof cell, "%u", r % 500);
          break;
      }
      line += cell;
    }
    line += '\n';
    out << line;
  }
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace varnoq::bench
