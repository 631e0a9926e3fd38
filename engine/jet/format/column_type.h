// The column type codes of a Jet 4 table definition and one table of what
// each is: the DAO type it holds; whether it is fixed-width (as wide as the
// DAO size of that type) or a bit of the null mask; how many bytes of its
// length a unit of the DAO size takes; whether its values live in long-value
// pages; whether it is text (sorted, and possibly compressed). The lookups
// below read only that table; a file format with other column facts (Jet 3
// counts Text in single bytes) is another table of the same rows. Where a
// stored column's value lies in the row is its own fixed-length flag's to
// say (table_def::IsFixed), not its type's: Access gives the flag to some
// Text columns, another writer leaves it off Numeric ones.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "engine/common/field_type.h"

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

struct ColumnTypeFacts {
  ColumnType type;
  FieldType field;  // the DAO type of its fields, both ways
  // Values of one width, which our writer puts in the fixed area (and flags
  // so). Their width is the DAO size of their field type.
  bool fixed = true;
  // Boolean: the value is the column's null-mask bit and takes no bytes.
  bool bit_value = false;
  // Bytes of the column length per unit of the field's DAO size, for the
  // types whose size a field chooses: 2 per UCS-2 character of Text, 1 per
  // byte of Binary; 0 for the others.
  uint16_t size_unit = 0;
  bool long_value = false;  // the row holds a 12-byte long-value header
  bool text = false;        // has a sort order and may be stored compressed
};

inline constexpr ColumnTypeFacts kJet4ColumnTypes[] = {
    {.type = ColumnType::kBoolean, .field = FieldType::kBoolean, .bit_value = true},
    {.type = ColumnType::kByte, .field = FieldType::kByte},
    {.type = ColumnType::kInteger, .field = FieldType::kInteger},
    {.type = ColumnType::kLong, .field = FieldType::kLong},
    {.type = ColumnType::kCurrency, .field = FieldType::kCurrency},
    {.type = ColumnType::kSingle, .field = FieldType::kSingle},
    {.type = ColumnType::kDouble, .field = FieldType::kDouble},
    {.type = ColumnType::kDateTime, .field = FieldType::kDateTime},
    {.type = ColumnType::kBinary, .field = FieldType::kBinary, .fixed = false, .size_unit = 1},
    {.type = ColumnType::kText,
     .field = FieldType::kText,
     .fixed = false,
     .size_unit = 2,
     .text = true},
    {.type = ColumnType::kOle, .field = FieldType::kLongBinary, .fixed = false, .long_value = true},
    {.type = ColumnType::kMemo,
     .field = FieldType::kMemo,
     .fixed = false,
     .long_value = true,
     .text = true},
    {.type = ColumnType::kGuid, .field = FieldType::kGuid},
    {.type = ColumnType::kNumeric, .field = FieldType::kDecimal},
};

namespace column_type_detail {
// Rows of kJet4ColumnTypes by column code, and by the DAO code of its field.
inline constexpr auto kRowOfColumnCode =
    RowsByCode<256>(kJet4ColumnTypes, [](const ColumnTypeFacts& facts) { return facts.type; });
inline constexpr auto kRowOfFieldCode =
    RowsByCode<32>(kJet4ColumnTypes, [](const ColumnTypeFacts& facts) { return facts.field; });
// Widths of fixed values by column code, looked up per value when rows are
// read; 0 for the rest.
inline constexpr auto kWidthOfColumnCode = [] {
  std::array<uint16_t, 256> widths{};
  for (const ColumnTypeFacts& facts : kJet4ColumnTypes)
    if (facts.fixed && !facts.bit_value)
      widths[static_cast<uint8_t>(facts.type)] =
          static_cast<uint16_t>(FactsOf(facts.field).default_size);
  return widths;
}();
// Every DAO type has a column to hold it.
static_assert([] {
  for (const FieldTypeFacts& facts : kFieldTypes)
    if (kRowOfFieldCode.at(static_cast<size_t>(facts.type)) < 0) return false;
  return true;
}());
}  // namespace column_type_detail

// The row of a column type; null for a code this engine does not read.
// Files hold others (Access's MSysAccessObjects has a 0x11 column); a
// definition keeps them as stored.
constexpr const ColumnTypeFacts* FindColumnType(ColumnType type) {
  const int8_t row = column_type_detail::kRowOfColumnCode[static_cast<uint8_t>(type)];
  return row < 0 ? nullptr : &kJet4ColumnTypes[static_cast<size_t>(row)];
}

// The codes this engine reads.
constexpr bool IsKnownColumnType(uint8_t code) {
  return FindColumnType(static_cast<ColumnType>(code)) != nullptr;
}

// Types whose values have one width, which our writer puts in the fixed
// area (and flags so). Unknown codes count as fixed here; only their flag
// says where they are.
constexpr bool IsFixedColumnType(ColumnType type) {
  const ColumnTypeFacts* facts = FindColumnType(type);
  return facts == nullptr || facts->fixed;
}

// OLE and Memo: the row holds a long-value header, the value is elsewhere.
constexpr bool IsLongValueColumnType(ColumnType type) {
  const ColumnTypeFacts* facts = FindColumnType(type);
  return facts != nullptr && facts->long_value;
}

// Text and Memo: the types that carry a sort order and may be compressed.
constexpr bool IsTextColumnType(ColumnType type) {
  const ColumnTypeFacts* facts = FindColumnType(type);
  return facts != nullptr && facts->text;
}

// Bytes of a value of a fixed-width type, wherever the row holds it; 0 for
// Boolean, variable-width and unknown types.
constexpr uint16_t FixedColumnLength(ColumnType type) {
  return column_type_detail::kWidthOfColumnCode[static_cast<uint8_t>(type)];
}

// The column type that holds fields of a DAO type. Requires:
// IsKnownFieldType(type), which every enumerator of FieldType meets.
constexpr const ColumnTypeFacts& ColumnFactsFor(FieldType type) {
  const int16_t code = static_cast<int16_t>(type);
  assert(code >= 0 && static_cast<size_t>(code) < column_type_detail::kRowOfFieldCode.size() &&
         column_type_detail::kRowOfFieldCode[static_cast<size_t>(code)] >= 0);
  return kJet4ColumnTypes[static_cast<size_t>(
      column_type_detail::kRowOfFieldCode[static_cast<size_t>(code)])];
}

// The DAO type of a column's fields; Text for a code this engine does not read.
constexpr FieldType FieldTypeOf(ColumnType type) {
  const ColumnTypeFacts* facts = FindColumnType(type);
  return facts != nullptr ? facts->field : FieldType::kText;
}

}  // namespace varnoq::jet::format
