// How one text file is laid out and what its columns hold: the defaults of a
// folder, overridden by the file's section of schema.ini.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/value.h"
#include "engine/text/date_parse.h"
#include "engine/text/number_parse.h"

namespace varnoq::text {

enum class Layout : uint8_t { kDelimited, kFixedLength };

// A Coln entry: a column whose name and type schema.ini declares.
struct ColumnSpec {
  std::string name;  // UTF-8, as written (the field name rules apply later)
  FieldType type = FieldType::kText;
  std::optional<int32_t> width;  // characters; the column's width in a fixed-length file
  uint8_t precision = 18;        // Decimal only
  uint8_t scale = 0;             // Decimal only
  int line = 0;                  // its line in schema.ini
};

struct TableFormat {
  std::string section;  // the schema.ini section it came from; empty for the defaults
  Layout layout = Layout::kDelimited;
  std::string delimiter = ",";              // one character, UTF-8 (delimited only)
  std::optional<std::string> quote = "\"";  // nullopt: TextDelimiter=none
  bool header = true;                       // ColNameHeader
  uint32_t max_scan_rows = 0;               // rows the guesser reads; 0 for all of them
  std::optional<uint32_t> code_page;        // CharacterSet
  std::optional<DatePattern> date_format;   // DateTimeFormat
  NumberFormat numbers;                     // DecimalSymbol, CurrencySymbol
  std::vector<ColumnSpec> columns;          // Col1..Coln in order

  // The date patterns the guesser tries, in order: ISO first, then the
  // file's DateTimeFormat or else m/d/yyyy.
  std::shared_ptr<const std::vector<DatePattern>> DatePatterns() const;
};

}  // namespace varnoq::text
