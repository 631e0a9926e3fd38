// What one column of a text table holds, as its file's pass learned it, and
// how its text becomes values.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/common/value.h"

namespace varnoq::text {

struct ColumnType {
  FieldType type = FieldType::kText;
  int32_t size = kMaxTextSize;  // DAO Size: characters for Text, bytes otherwise
  bool declared = false;     // a schema.ini Coln entry: its values are read in the declared forms
  uint8_t date_pattern = 0;  // DateTime: index into TableFormat::DatePatterns()
  uint8_t precision = kDefaultDecimalPrecision;  // Decimal only
  uint8_t scale = 0;         // Decimal only
  friend bool operator==(const ColumnType&, const ColumnType&) = default;
};

}  // namespace varnoq::text
