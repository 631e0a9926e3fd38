// DAO's field types and what each one is, in one table: its code, its name,
// the kind of value it carries, the size a field of it gets and the most it
// may be given, and the range of a whole number. Whatever else depends on a
// type (its Jet column, how its size is shown, how the text driver reads it)
// looks up its row here, so a new type adds a row, not a case in each switch.
// The limits every layer shares (fields per table, characters of a Text) are
// named here once too.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "engine/common/row_index.h"

namespace varnoq {

// DAO's type codes, stored and compared as these numbers.
enum class FieldType : int16_t {
  kBoolean = 1,
  kByte = 2,
  kInteger = 3,  // 16-bit
  kLong = 4,
  kCurrency = 5,
  kSingle = 6,
  kDouble = 7,
  kDateTime = 8,
  kBinary = 9,
  kText = 10,
  kLongBinary = 11,  // OLE object
  kMemo = 12,
  kGuid = 15,
  kDecimal = 20,
};

// What a value carries as it passes between the layers.
enum class ValueKind : uint8_t {
  kNull,
  kBoolean,
  kInteger,   // Byte, Integer, Long
  kCurrency,  // integer scaled by 10^4
  kDouble,    // Single, Double
  kDateTime,  // days since 1899-12-30, time as the fraction
  kText,      // UTF-8
  kBinary,
  kDecimal,
  kGuid,
};

// The most fields a table has: one DAO builds, a text file's and a Jet
// file's alike.
inline constexpr size_t kMaxFields = 255;
// The most a Text field holds (UTF-16 units), past which text is Memo, and
// the most bytes a Binary field holds.
inline constexpr int32_t kMaxTextSize = 255;
inline constexpr int32_t kMaxBinarySize = 255;
// Decimal digits: those a field has unless given, and the most it may have.
inline constexpr uint8_t kDefaultDecimalPrecision = 18;
inline constexpr uint8_t kMaxDecimalPrecision = 28;

struct FieldTypeFacts {
  FieldType type;
  std::string_view name;  // DAO's name, as listings and messages show it
  ValueKind kind;         // what its values are carried as
  // DAO Size when none is given: the bytes of a fixed type's value, the most
  // for Text and Binary, 0 for Memo and LongBinary, which have no limit.
  int32_t default_size;
  // The most a Size may be where a field chooses it (Text and Binary); such
  // a type is shown with its size, "Text(50)". 0 where the type fixes it.
  int32_t max_size = 0;
  bool scaled = false;  // has a precision and scale, shown "Decimal(18,4)"
  // The values a whole-number type holds; 0 and 0 for the others.
  int64_t min = 0;
  int64_t max = 0;
};

inline constexpr FieldTypeFacts kFieldTypes[] = {
    {.type = FieldType::kBoolean,
     .name = "Boolean",
     .kind = ValueKind::kBoolean,
     .default_size = 1},
    {.type = FieldType::kByte,
     .name = "Byte",
     .kind = ValueKind::kInteger,
     .default_size = 1,
     .min = std::numeric_limits<uint8_t>::min(),
     .max = std::numeric_limits<uint8_t>::max()},
    {.type = FieldType::kInteger,
     .name = "Integer",
     .kind = ValueKind::kInteger,
     .default_size = 2,
     .min = std::numeric_limits<int16_t>::min(),
     .max = std::numeric_limits<int16_t>::max()},
    {.type = FieldType::kLong,
     .name = "Long",
     .kind = ValueKind::kInteger,
     .default_size = 4,
     .min = std::numeric_limits<int32_t>::min(),
     .max = std::numeric_limits<int32_t>::max()},
    {.type = FieldType::kCurrency,
     .name = "Currency",
     .kind = ValueKind::kCurrency,
     .default_size = 8},
    {.type = FieldType::kSingle, .name = "Single", .kind = ValueKind::kDouble, .default_size = 4},
    {.type = FieldType::kDouble, .name = "Double", .kind = ValueKind::kDouble, .default_size = 8},
    {.type = FieldType::kDateTime,
     .name = "Date/Time",
     .kind = ValueKind::kDateTime,
     .default_size = 8},
    {.type = FieldType::kBinary,
     .name = "Binary",
     .kind = ValueKind::kBinary,
     .default_size = kMaxBinarySize,
     .max_size = kMaxBinarySize},
    {.type = FieldType::kText,
     .name = "Text",
     .kind = ValueKind::kText,
     .default_size = kMaxTextSize,
     .max_size = kMaxTextSize},
    {.type = FieldType::kLongBinary,
     .name = "OLE Object",
     .kind = ValueKind::kBinary,
     .default_size = 0},
    {.type = FieldType::kMemo, .name = "Memo", .kind = ValueKind::kText, .default_size = 0},
    {.type = FieldType::kGuid, .name = "GUID", .kind = ValueKind::kGuid, .default_size = 16},
    {.type = FieldType::kDecimal,
     .name = "Decimal",
     .kind = ValueKind::kDecimal,
     .default_size = 17,
     .scaled = true},
};

namespace field_type_detail {
inline constexpr auto kRowOfCode =
    RowsByCode<32>(kFieldTypes, [](const FieldTypeFacts& facts) { return facts.type; });
}  // namespace field_type_detail

namespace field_type_detail {
// The index in kFieldTypes of a type code's row; -1 for a code no row has.
// The checks compare indexes, not addresses: GCC does not take a comparison
// of an array element's address with null as a constant expression under
// -fsanitize=undefined.
constexpr int RowIndex(int32_t code) {
  if (code < 0 || static_cast<size_t>(code) >= kRowOfCode.size()) return -1;
  return kRowOfCode[static_cast<size_t>(code)];
}
}  // namespace field_type_detail

// The row of a type code; null for a code no row has.
constexpr const FieldTypeFacts* FindFieldType(int32_t code) {
  const int row = field_type_detail::RowIndex(code);
  return row < 0 ? nullptr : &kFieldTypes[static_cast<size_t>(row)];
}

// True for the codes kFieldTypes has a row for.
constexpr bool IsKnownFieldType(int32_t code) { return field_type_detail::RowIndex(code) >= 0; }

// The row of a type. Requires: IsKnownFieldType(type), which every
// enumerator of FieldType meets.
constexpr const FieldTypeFacts& FactsOf(FieldType type) {
  const int row = field_type_detail::RowIndex(static_cast<int32_t>(type));
  assert(row >= 0);
  return kFieldTypes[static_cast<size_t>(row)];
}

// The DAO name of a type ("Long", "Text", ...); "Unknown" for other codes.
constexpr std::string_view FieldTypeName(FieldType type) {
  const FieldTypeFacts* facts = FindFieldType(static_cast<int32_t>(type));
  return facts != nullptr ? facts->name : "Unknown";
}

// The size a field of this type gets when none is given (its row's
// default_size); 0 for other codes.
constexpr int32_t DefaultFieldSize(FieldType type) {
  const FieldTypeFacts* facts = FindFieldType(static_cast<int32_t>(type));
  return facts != nullptr ? facts->default_size : 0;
}

// A type as listings and messages show it: its name, then "(size)" for a
// type whose size is chosen and "(precision,scale)" for one that is scaled.
std::string FieldTypeText(FieldType type, int32_t size, uint8_t precision, uint8_t scale);

}  // namespace varnoq
