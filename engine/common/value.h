// Field definitions and the typed values that rows carry between
// the text driver, Jet tables and the import. Values are views: text and bytes
// point into the buffer of whoever produced the row and live until its next
// Next() call, so rows stream without building a string per field.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/common/field_type.h"

namespace varnoq {

struct FieldDef {
  std::string name;  // UTF-8
  FieldType type = FieldType::kText;
  int32_t size = 0;       // DAO Size: bytes, or characters for Text
  uint8_t precision = 0;  // Decimal only
  uint8_t scale = 0;      // Decimal only
  friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

// Jet's exact numeric: a 96-bit magnitude scaled by 10^-scale.
struct Decimal {
  bool negative = false;
  uint8_t precision = kDefaultDecimalPrecision;
  uint8_t scale = 0;
  std::array<uint32_t, 3> magnitude{};  // little-endian 32-bit words
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

using Guid = std::array<uint8_t, 16>;  // as stored: Data1-3 little endian, then 8 bytes

inline constexpr int64_t kCurrencyScale = 10000;

// One field of the current row. Only the member that `kind` names is set.
struct Value {
  ValueKind kind = ValueKind::kNull;
  bool boolean = false;
  int64_t integer = 0;             // kInteger, and kCurrency scaled by kCurrencyScale
  double real = 0;                 // kDouble, kDateTime
  std::string_view text;           // kText, valid until the producer's next Next()
  std::span<const uint8_t> bytes;  // kBinary, likewise
  Decimal decimal;
  Guid guid{};

  bool IsNull() const { return kind == ValueKind::kNull; }

  // Values of each kind; views keep pointing at what the caller passed.
  static Value Boolean(bool b) {
    Value v;
    v.kind = ValueKind::kBoolean;
    v.boolean = b;
    return v;
  }
  static Value Integer(int64_t i, ValueKind kind = ValueKind::kInteger) {
    Value v;
    v.kind = kind;  // kInteger, or kCurrency for a scaled amount
    v.integer = i;
    return v;
  }
  static Value Currency(int64_t scaled) { return Integer(scaled, ValueKind::kCurrency); }
  static Value Real(double d, ValueKind kind = ValueKind::kDouble) {
    Value v;
    v.kind = kind;  // kDouble, or kDateTime for days since 1899-12-30
    v.real = d;
    return v;
  }
  static Value DateTime(double days) { return Real(days, ValueKind::kDateTime); }
  static Value Text(std::string_view s) {
    Value v;
    v.kind = ValueKind::kText;
    v.text = s;
    return v;
  }
  static Value Binary(std::span<const uint8_t> b) {
    Value v;
    v.kind = ValueKind::kBinary;
    v.bytes = b;
    return v;
  }
  static Value OfGuid(const Guid& g) {
    Value v;
    v.kind = ValueKind::kGuid;
    v.guid = g;
    return v;
  }
  static Value OfDecimal(const Decimal& d) {
    Value v;
    v.kind = ValueKind::kDecimal;
    v.decimal = d;
    return v;
  }
};

// A forward-only stream of rows. Text drivers and Jet tables both implement it;
// the import copies from one into an appender without knowing which it has.
class RowCursor {
 public:
  virtual ~RowCursor() = default;
  // Advances to the next row; false once every row has been read. Throws Error
  // for input that cannot be read, naming file and line.
  virtual bool Next() = 0;
  virtual size_t FieldCount() const = 0;
  // Requires: the last Next() returned true and field_idx < FieldCount().
  // The value and the views in it live until the next Next().
  virtual const Value& Get(size_t field_idx) const = 0;
  // The whole current row: FieldCount() values in column order, living as
  // long as Get's. Requires: the last Next() returned true.
  virtual std::span<const Value> Row() const = 0;
  // Where the current row came from: the file (or table) and its line (or
  // row number, from 1), for messages.
  virtual std::string_view SourceName() const = 0;
  virtual uint64_t SourceLine() const = 0;
  // How far reading has come, for progress: bytes of the source file read so
  // far, and its size; both 0 for a source that is not a file.
  virtual uint64_t SourceBytesRead() const { return 0; }
  virtual uint64_t SourceBytes() const { return 0; }
};

}  // namespace varnoq
