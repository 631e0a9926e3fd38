// Values to the bytes a column stores, and back. Writing accepts the
// conversions an import needs (an integer into a Double, a number into Text,
// text into a GUID, ...) and refuses the rest with an error naming table and
// field; a value that does not fit (a long text, 300 in a Byte) is 3163.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/civil_date.h"
#include "engine/common/field_type.h"
#include "engine/common/value.h"
#include "engine/jet/format/column_type.h"

namespace varnoq::jet::tables {

// What a column needs to know to store a value.
struct ColumnTarget {
  std::string_view table;
  std::string_view field;
  format::ColumnType type = format::ColumnType::kText;
  uint16_t length = 0;    // bytes the column holds (Text: 2 per character)
  bool compress = false;  // Text and Memo may use the compressed form
  bool cp1252 = false;    // Text and Memo are code page 1252 bytes (Jet 3)
  uint8_t precision = 0;  // Numeric
  uint8_t scale = 0;
};

enum class Encoded : uint8_t { kNull, kFalse, kTrue, kBytes };

// Appends the stored bytes of `value` to `out` and says what it wrote: kNull
// (nothing), kFalse/kTrue (Boolean columns, nothing), or kBytes. For Memo and
// OLE columns the bytes are the value itself, without the long-value header.
// Throws Error 3163 when the value does not fit, 3421 when it cannot convert
// (also for a text with a character code page 1252 lacks, into a cp1252
// column).
Encoded EncodeValue(const ColumnTarget& column, const Value& value, std::vector<uint8_t>& out);

// The earliest and latest moments Jet accepts: 100-01-01 23:59:59 (before
// 1899-12-30 a time is subtracted from its negative day) and 9999-12-31
// 23:59:59, worked out as a date's value is.
inline constexpr double kLastSecond = 86399.0 / 86400.0;
inline constexpr double kMinDate = static_cast<double>(JetDayNumber(100, 1, 1)) - kLastSecond;
inline constexpr double kMaxDate = static_cast<double>(JetDayNumber(9999, 12, 31)) + kLastSecond;

// The pairs an import gives nearly always: a value of a Long, Currency,
// Double or DateTime column's own kind that fits it. Sets `bits` to what
// EncodeValue stores, little endian in the column's FixedColumnLength bytes;
// false for anything else, which EncodeValue then takes.
inline bool OwnKindBits(format::ColumnType type, const Value& value, uint64_t& bits) {
  using format::ColumnType;
  switch (type) {
    case ColumnType::kLong: {
      const FieldTypeFacts& facts = FactsOf(FieldType::kLong);
      if (value.kind != ValueKind::kInteger || value.integer < facts.min ||
          value.integer > facts.max)
        return false;
      bits = static_cast<uint32_t>(value.integer);
      return true;
    }
    case ColumnType::kCurrency:
      if (value.kind != ValueKind::kCurrency) return false;
      bits = static_cast<uint64_t>(value.integer);
      return true;
    case ColumnType::kDouble:
      if (value.kind != ValueKind::kDouble || !std::isfinite(value.real)) return false;
      bits = std::bit_cast<uint64_t>(value.real);
      return true;
    case ColumnType::kDateTime:
      // Also false for NaN.
      if (value.kind != ValueKind::kDateTime || !(value.real >= kMinDate && value.real <= kMaxDate))
        return false;
      bits = std::bit_cast<uint64_t>(value.real);
      return true;
    default:
      return false;
  }
}

// The value of a fixed column's bytes (Boolean and variable types are the
// caller's). Requires: bytes.size() == FixedColumnLength(type).
void DecodeFixedValue(format::ColumnType type, std::span<const uint8_t> bytes, uint8_t precision,
                      uint8_t scale, uint32_t page_number, Value& out);

}  // namespace varnoq::jet::tables
