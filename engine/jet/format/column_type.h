// The column type codes of a Jet 4 table definition, and which of them are
// fixed-width, how wide, and which live in long-value pages. Where a stored
// column's value lies in the row is its own fixed-length flag's to say
// (table_def::IsFixed), not its type's: Access gives the flag to some Text
// columns, another writer leaves it off Numeric ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnoq::jet::format {

enum class ColumnType : uint8_t {
  kBoolean = 0x01,   // no data bytes: the value is the column's null-mask bit
  kByte = 0x02,      // unsigned 8-bit
  kInteger = 0x03,   // signed 16-bit
  kLong = 0x04,      // signed 32-bit
  kCurrency = 0x05,  // signed 64-bit, amount * 10^4
  kSingle = 0x06,    // IEEE binary32
  kDouble = 0x07,    // IEEE binary64
  kDateTime = 0x08,  // IEEE binary64, days since 1899-12-30
  kBinary = 0x09,    // up to 255 bytes, in the row
  kText = 0x0A,      // UCS-2 or compressed, up to 255 characters, in the row
  kOle = 0x0B,       // long binary: 12-byte long-value header in the row
  kMemo = 0x0C,      // long text: 12-byte long-value header in the row
  kGuid = 0x0F,      // 16 bytes
  kNumeric = 0x10,   // 17 bytes: sign byte and a 128-bit magnitude
};

// The codes this engine reads. Files hold others (Access's MSysAccessObjects
// has a 0x11 column); a definition keeps them as stored.
inline constexpr bool IsKnownColumnType(uint8_t code) {
  return (code >= 0x01 && code <= 0x0C) || code == 0x0F || code == 0x10;
}

// Types whose values have one width, which our writer puts in the fixed
// area (and flags so). Unknown codes count as fixed here; only their flag
// says where they are.
inline constexpr bool IsFixedColumnType(ColumnType type) {
  switch (type) {
    case ColumnType::kBinary:
    case ColumnType::kText:
    case ColumnType::kOle:
    case ColumnType::kMemo:
      return false;
    default:
      return true;
  }
}

inline constexpr bool IsLongValueColumnType(ColumnType type) {
  return type == ColumnType::kOle || type == ColumnType::kMemo;
}

// Bytes of a value of a fixed-width type, wherever the row holds it; 0 for
// Boolean, variable-width and unknown types.
inline constexpr uint16_t FixedColumnLength(ColumnType type) {
  switch (type) {
    case ColumnType::kByte:
      return 1;
    case ColumnType::kInteger:
      return 2;
    case ColumnType::kLong:
      return 4;
    case ColumnType::kCurrency:
      return 8;
    case ColumnType::kSingle:
      return 4;
    case ColumnType::kDouble:
      return 8;
    case ColumnType::kDateTime:
      return 8;
    case ColumnType::kGuid:
      return 16;
    case ColumnType::kNumeric:
      return 17;
    default:
      return 0;
  }
}

}  // namespace varnoq::jet::format
