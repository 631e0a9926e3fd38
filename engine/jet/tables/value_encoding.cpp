// Conversions of values into stored column bytes, and fixed values back.
#include "engine/jet/tables/value_encoding.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/common/civil_date.h"
#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/common/utf.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/long_value.h"
#include "engine/jet/format/numeric_value.h"
#include "engine/jet/format/text_value.h"
#include "engine/jet/tables/table_schema.h"

namespace varnoq::jet::tables {
namespace {

using format::ColumnType;
using uint128 = unsigned __int128;

// Supplies the word for the value's kind in Misfit's message. The return after the switch covers a
// kind outside the enumeration.
std::string_view KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kNull:
      return "Null";
    case ValueKind::kBoolean:
      return "Boolean";
    case ValueKind::kInteger:
      return "integer";
    case ValueKind::kCurrency:
      return "Currency";
    case ValueKind::kDouble:
      return "number";
    case ValueKind::kDateTime:
      return "date";
    case ValueKind::kText:
      return "text";
    case ValueKind::kBinary:
      return "binary";
    case ValueKind::kDecimal:
      return "Decimal";
    case ValueKind::kGuid:
      return "GUID";
  }
  return "value";
}

std::string TypeName(ColumnType type) {
  return std::string(FieldTypeName(format::FieldTypeOf(type)));
}

// std::to_chars without a precision writes the shortest text that reads back as the same double,
// so 0.1 gives "0.1". That text is far shorter than 64 characters, which is why the error code is
// not looked at.
std::string DoubleText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Builds the digits from the lowest up, as the standard library has no std::to_string for 128
// bits. Zero needs its own case because the loop would give an empty string.
std::string MagnitudeText(uint128 magnitude) {
  if (magnitude == 0) return "0";
  std::string digits;
  while (magnitude != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  return digits;
}

// Word 0 is the lowest of three 32-bit words. The upper two are widened before the shift, since
// shifting a 32-bit value by 32 or more is undefined.
uint128 MagnitudeOf(const Decimal& value) {
  return (uint128{value.magnitude[2]} << 64) | (uint128{value.magnitude[1]} << 32) |
         value.magnitude[0];
}

// Inverse of MagnitudeOf. Bits from 96 up are dropped without notice, so callers must pass a
// magnitude below 2^96.
void SetMagnitude(Decimal& value, uint128 magnitude) {
  value.magnitude[0] = static_cast<uint32_t>(magnitude);
  value.magnitude[1] = static_cast<uint32_t>(magnitude >> 32);
  value.magnitude[2] = static_cast<uint32_t>(magnitude >> 64);
}

std::string DecimalText(const Decimal& value) {
  std::string digits = MagnitudeText(MagnitudeOf(value));
  if (value.scale > 0) {
    // Pads so that at least one digit stands before the point. Magnitude 5 at scale 2 becomes
    // "005", then "0.05".
    if (digits.size() <= value.scale) digits.insert(0, value.scale + 1 - digits.size(), '0');
    digits.insert(digits.end() - value.scale, '.');
  }
  // A zero never shows a minus sign, even if its negative flag is set.
  if (value.negative && MagnitudeOf(value) != 0) digits.insert(0, 1, '-');
  return digits;
}

// Takes the amount times 10000, writes it with four decimals and then strips what is not needed:
// 12500 gives "1.2500" and then "1.25".
std::string CurrencyText(int64_t scaled) {
  Decimal value{.negative = scaled < 0, .precision = 19, .scale = 4};
  // Negating as unsigned also works for INT64_MIN, whose magnitude does not fit int64_t.
  const uint64_t magnitude =
      scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  SetMagnitude(value, magnitude);
  std::string text = DecimalText(value);
  while (text.back() == '0') text.pop_back();
  // Four decimals are always present, so the zero stripping stops at the point at the latest and
  // cannot eat into whole digits: 200000 goes from "20.0000" to "20." to "20".
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string GuidText(const Guid& guid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Data1-3 are stored little endian; the text shows them big endian.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string text = "{";
  for (int byte_idx = 0; byte_idx < 16; ++byte_idx) {
    if (byte_idx == 4 || byte_idx == 6 || byte_idx == 8 || byte_idx == 10) text += '-';
    // Stored bytes 33 22 11 00 come out as "00112233". The last eight bytes are shown in stored
    // order.
    const uint8_t byte = guid[kOrder[byte_idx]];
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text + "}";
}

// Parses "{00112233-4455-6677-8899-AABBCCDDEEFF}", braces optional.
bool ParseGuid(std::string_view text, Guid& guid) {
  // Braces are removed only as a pair around text of the right length; a single brace fails the
  // length test below. That test also bounds the loop: 32 digits and 4 dashes are exactly 36
  // characters, so `pos` never runs past the end.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  // The same table as in GuidText. It only swaps positions, so it is its own inverse and serves
  // both directions; the two must stay equal for text to survive a round trip.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  size_t pos = 0;
  for (int byte_idx = 0; byte_idx < 16; ++byte_idx) {
    if (byte_idx == 4 || byte_idx == 6 || byte_idx == 8 || byte_idx == 10) {
      if (text[pos] != '-') return false;
      ++pos;
    }
    uint8_t byte = 0;
    const auto result = std::from_chars(text.data() + pos, text.data() + pos + 2, byte, 16);
    // Both characters must be used up. For "1-" the parser stops after one digit without an error,
    // and only the pointer comparison catches it. By then `guid` may be partly filled, so callers
    // must not use it after false.
    if (result.ec != std::errc() || result.ptr != text.data() + pos + 2) return false;
    guid[kOrder[byte_idx]] = byte;
    pos += 2;
  }
  return true;
}

// Converts one value for one column. The To... methods convert and check without writing, the
// Put... methods append to `out_`. Some of those append before they have checked everything, so a
// throw can leave bytes behind, which EncodeValue removes. It holds only references, so column,
// value and output must outlive it.
class Encoder {
 public:
  Encoder(const ColumnTarget& column, const Value& value, std::vector<uint8_t>& out)
      : column_(column), value_(value), out_(out) {}

  Encoded Run() {
    // Null is settled before the column type is looked at, so no conversion below has to deal with
    // it, and no bytes are appended.
    if (value_.IsNull()) return Encoded::kNull;
    switch (column_.type) {
      case ColumnType::kBoolean:
        // A Boolean lives entirely in the return code; nothing is appended to the output.
        return ToBoolean() ? Encoded::kTrue : Encoded::kFalse;
      case ColumnType::kByte:
      case ColumnType::kInteger:
      case ColumnType::kLong: {
        const FieldTypeFacts& facts = FactsOf(format::FieldTypeOf(column_.type));
        // The signed result is passed on as its two's complement bits. The range check in
        // ToInteger is what makes it right for PutInteger to keep only the low bytes.
        PutInteger(ToInteger(facts.min, facts.max), format::FixedColumnLength(column_.type));
        break;
      }
      case ColumnType::kCurrency:
        PutInteger(static_cast<uint64_t>(ToCurrency()), 8);
        break;
      case ColumnType::kSingle:
        PutSingle();
        break;
      case ColumnType::kDouble:
        PutDouble(ToDouble());
        break;
      case ColumnType::kDateTime:
        PutDouble(ToDate());
        break;
      case ColumnType::kGuid:
        PutGuid();
        break;
      case ColumnType::kNumeric:
        PutNumeric();
        break;
      case ColumnType::kText:
        PutText(/*is_memo=*/false);
        break;
      case ColumnType::kMemo:
        PutText(/*is_memo=*/true);
        break;
      case ColumnType::kBinary:
      case ColumnType::kOle:
        PutBinary();
        break;
    }
    return Encoded::kBytes;
  }

 private:
  // Text of the value for error messages, and through AsText also the text stored when a number,
  // Boolean or GUID goes into a text column. Changing a format here changes stored data too.
  std::string Shown() const {
    switch (value_.kind) {
      case ValueKind::kBoolean:
        return value_.boolean ? "True" : "False";
      case ValueKind::kInteger:
        return std::to_string(value_.integer);
      case ValueKind::kCurrency:
        return CurrencyText(value_.integer);
      case ValueKind::kDouble:
      case ValueKind::kDateTime:
        return DoubleText(value_.real);
      case ValueKind::kText:
        // Only a prefix, to keep messages short. AsText therefore returns a text value itself and
        // does not take it from here.
        return std::string(Utf16Prefix(value_.text, 40));
      case ValueKind::kBinary:
        return std::to_string(value_.bytes.size()) + " bytes";
      case ValueKind::kDecimal:
        return DecimalText(value_.decimal);
      case ValueKind::kGuid:
        return GuidText(value_.guid);
      case ValueKind::kNull:
        return "Null";
    }
    return "";
  }

  // For a value whose kind or content does not convert at all; TooSmall is for one that converts
  // but does not fit. Being noreturn, it can end the default cases of functions that must return a
  // value.
  [[noreturn]] void Misfit() const {
    throw ValueMisfit(column_.table, column_.field, Shown(), TypeName(column_.type),
                      "a " + std::string(KindName(value_.kind)) + " value cannot be stored there");
  }
  [[noreturn]] void TooSmall(const std::string& detail) const {
    throw FieldTooSmall(column_.table, column_.field, detail);
  }
  [[noreturn]] void OutOfRange() const {
    TooSmall(Shown() + " is outside what a " + TypeName(column_.type) + " field holds");
  }

  // Anything but zero is true. Currency is tested in its scaled form, so 0.0001, held as 1, counts
  // as true. Dates, text, binary values and GUIDs are refused.
  bool ToBoolean() const {
    switch (value_.kind) {
      case ValueKind::kBoolean:
        return value_.boolean;
      case ValueKind::kInteger:
      case ValueKind::kCurrency:
        return value_.integer != 0;
      case ValueKind::kDouble:
        return value_.real != 0;
      case ValueKind::kDecimal:
        return MagnitudeOf(value_.decimal) != 0;
      default:
        Misfit();
    }
  }

  // Refuses NaN and infinity. It has to run before range tests and casts: a test such as `days <
  // kMinDate || days > kMaxDate` is false for NaN, and casting NaN to an integer is undefined.
  double CheckedReal(double real) const {
    if (!std::isfinite(real)) Misfit();
    return real;
  }

  // Whole numbers round half to even, as Jet converts them.
  int64_t ToInteger(int64_t min, int64_t max) const {
    int64_t result = 0;
    switch (value_.kind) {
      case ValueKind::kBoolean:
        result = value_.boolean ? -1 : 0;
        break;
      case ValueKind::kInteger:
        result = value_.integer;
        break;
      case ValueKind::kCurrency: {
        // Half to even in integers: a double would lose digits of large amounts.
        int64_t whole = value_.integer / kCurrencyScale;
        // The remainder has the sign of the amount, so its absolute value is taken before it is
        // compared with one half.
        const int64_t rest = value_.integer % kCurrencyScale;
        const int64_t twice = 2 * (rest < 0 ? -rest : rest);
        // An exact half moves only an odd whole part. 2.5 is held as 25000: whole 2, rest 5000,
        // twice 10000, and 2 is even, so it stays 2. For 3.5 the whole part 3 is odd and becomes
        // 4; -3.5 becomes -4.
        if (twice > kCurrencyScale || (twice == kCurrencyScale && whole % 2 != 0))
          whole += rest < 0 ? -1 : 1;
        result = whole;
        break;
      }
      case ValueKind::kDouble: {
        // Rounds by the current floating-point mode, which by default takes halves to the even
        // neighbour: 2.5 gives 2 and 3.5 gives 4.
        const double whole = std::nearbyint(CheckedReal(value_.real));
        // The test is made on the double, before the cast, because casting a double outside the
        // range of int64_t is undefined.
        if (!(whole >= static_cast<double>(min) && whole <= static_cast<double>(max))) OutOfRange();
        result = static_cast<int64_t>(whole);
        break;
      }
      case ValueKind::kDecimal: {
        const Decimal whole = Rescaled(value_.decimal, 0, 28);
        const uint128 magnitude = MagnitudeOf(whole);
        // Must come before the cast, which would cut a larger magnitude down to 64 bits. The
        // narrower limits of the field are tested after the switch.
        if (magnitude > static_cast<uint128>(INT64_MAX)) OutOfRange();
        result =
            whole.negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        break;
      }
      default:
        Misfit();
    }
    // The only range test for Boolean, integer and Currency sources, and the one that applies the
    // field's limits to a Decimal.
    if (result < min || result > max) OutOfRange();
    return result;
  }

  // Returns the amount times 10000, the form Currency has in a Value and in the file. Dates, text,
  // binary values and GUIDs are refused.
  int64_t ToCurrency() const {
    switch (value_.kind) {
      case ValueKind::kCurrency:
        return value_.integer;
      case ValueKind::kBoolean:
        return value_.boolean ? -kCurrencyScale : 0;
      case ValueKind::kInteger:
        // Compares with the divided limits before multiplying, since overflow of a signed integer
        // is undefined and could not be detected afterwards.
        if (value_.integer > INT64_MAX / kCurrencyScale ||
            value_.integer < INT64_MIN / kCurrencyScale)
          OutOfRange();
        return value_.integer * kCurrencyScale;
      case ValueKind::kDouble: {
        const double scaled = std::nearbyint(CheckedReal(value_.real) * kCurrencyScale);
        // 2^63 is exact as a double; anything at or past it does not fit.
        if (!(scaled > -9223372036854775808.0 && scaled < 9223372036854775808.0)) OutOfRange();
        return static_cast<int64_t>(scaled);
      }
      case ValueKind::kDecimal: {
        // Four digits after the point make the magnitude the scaled amount itself: 1.23456 becomes
        // 1.2346, whose magnitude is 12346.
        const Decimal scaled = Rescaled(value_.decimal, 4, 28);
        const uint128 magnitude = MagnitudeOf(scaled);
        if (magnitude > static_cast<uint128>(INT64_MAX)) OutOfRange();
        return scaled.negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
      }
      default:
        Misfit();
    }
  }

  // Used for both Double and Single columns. It also takes dates as their day number, but not
  // text, binary values or GUIDs.
  double ToDouble() const {
    switch (value_.kind) {
      case ValueKind::kDouble:
      case ValueKind::kDateTime:
        return CheckedReal(value_.real);
      case ValueKind::kInteger:
        return static_cast<double>(value_.integer);
      case ValueKind::kCurrency:
        return static_cast<double>(value_.integer) / kCurrencyScale;
      case ValueKind::kBoolean:
        return value_.boolean ? -1.0 : 0.0;
      case ValueKind::kDecimal: {
        // A 96-bit magnitude can have more digits than a double holds, so the division runs in
        // long double and is narrowed only at the end.
        const long double magnitude = static_cast<long double>(MagnitudeOf(value_.decimal)) /
                                      std::pow(10.0L, value_.decimal.scale);
        return static_cast<double>(value_.decimal.negative ? -magnitude : magnitude);
      }
      default:
        Misfit();
    }
  }

  // A date is a number of days held in a double, so plain integers and doubles are accepted as
  // such. Booleans, Currency, Decimals and text are refused, and the result must lie between
  // kMinDate and kMaxDate.
  double ToDate() const {
    double days = 0;
    switch (value_.kind) {
      case ValueKind::kDateTime:
      case ValueKind::kDouble:
        days = CheckedReal(value_.real);
        break;
      case ValueKind::kInteger:
        days = static_cast<double>(value_.integer);
        break;
      default:
        Misfit();
    }
    if (days < kMinDate || days > kMaxDate) OutOfRange();
    return days;
  }

  // `value` at `scale` digits after the point, rounding half away from zero;
  // 3163 if it then needs more than `precision` digits.
  Decimal Rescaled(const Decimal& value, uint8_t scale, uint8_t precision) const {
    uint128 magnitude = MagnitudeOf(value);
    uint128 limit = 1;
    for (int digit = 0; digit < precision; ++digit) limit *= 10;
    for (int shift = value.scale; shift < scale; ++shift) {
      magnitude *= 10;
      // Past the limit the value can no longer fit, and the test below will throw. Stopping here
      // also keeps further multiplications from overflowing 128 bits.
      if (magnitude >= limit) break;
    }
    for (int shift = scale; shift < value.scale; ++shift) {
      // Only the last digit dropped decides the rounding; the ones before it are cut off. 1.2349
      // at scale 2 goes from 12349 to 1234 to 123. Rounding at every step would give 1235 and then
      // 124.
      const bool round_up = shift + 1 == value.scale && magnitude % 10 >= 5;
      magnitude = magnitude / 10 + (round_up ? 1 : 0);
    }
    // Tested after rounding, because a carry can add a digit: 99.95 at scale 1 and precision 3
    // becomes 1000, which has four digits and is refused.
    if (magnitude >= limit)
      TooSmall(Shown() + " needs more than the " + std::to_string(precision) +
               " digits of the field");
    // The sign is dropped when rounding leaves zero, so -0.004 at scale 2 is stored as a plain 0.
    Decimal result{
        .negative = value.negative && magnitude != 0, .precision = precision, .scale = scale};
    SetMagnitude(result, magnitude);
    return result;
  }

  // Each kind first becomes an exact Decimal at a scale that suits it, then Rescaled brings it to
  // the column's scale and checks the digits. The precision of `source` is left alone, since
  // Rescaled reads only its magnitude, scale and sign.
  Decimal ToDecimal() const {
    Decimal source;
    switch (value_.kind) {
      case ValueKind::kDecimal:
        source = value_.decimal;
        break;
      case ValueKind::kBoolean:
      case ValueKind::kInteger: {
        // Taken as signed 64 bits first; the magnitude below is negated as unsigned so that
        // INT64_MIN works as well.
        const int64_t integer =
            value_.kind == ValueKind::kBoolean ? (value_.boolean ? -1 : 0) : value_.integer;
        source.negative = integer < 0;
        source.scale = 0;
        SetMagnitude(source, integer < 0 ? 0 - static_cast<uint64_t>(integer)
                                         : static_cast<uint64_t>(integer));
        break;
      }
      case ValueKind::kCurrency:
        source.negative = value_.integer < 0;
        source.scale = 4;
        SetMagnitude(source, value_.integer < 0 ? 0 - static_cast<uint64_t>(value_.integer)
                                                : static_cast<uint64_t>(value_.integer));
        break;
      case ValueKind::kDouble: {
        // The decimal text of the double at the column's scale, read back digit by digit.
        char buffer[400];
        // The rounding to the column's scale happens here, so Rescaled has no digits left to
        // shift. At scale 2, 1.5 gives "1.50" and then magnitude 150. A text longer than the
        // buffer is reported as out of range.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, CheckedReal(value_.real),
                                          std::chars_format::fixed, column_.scale);
        if (result.ec != std::errc()) OutOfRange();
        uint128 magnitude = 0;
        int digits = 0;
        for (const char* c = buffer; c != result.ptr; ++c) {
          if (*c < '0' || *c > '9') continue;
          // Leading zeros do not count as digits: "0.05" has one digit and magnitude 5.
          if (digits > 0 || *c != '0') ++digits;
          // Tested before the digit is added, so the magnitude never has more digits than the
          // column's precision and a huge double cannot overflow it.
          if (digits > column_.precision) OutOfRange();
          magnitude = magnitude * 10 + static_cast<unsigned>(*c - '0');
        }
        // A value that rounds to zero may still print a minus sign; Rescaled clears it.
        source.negative = buffer[0] == '-';
        source.scale = column_.scale;
        SetMagnitude(source, magnitude);
        break;
      }
      default:
        Misfit();
    }
    return Rescaled(source, column_.scale, column_.precision);
  }

  // Dates and binary values are refused, although Shown has a text for them: that text is meant
  // for messages only.
  std::string AsText() const {
    switch (value_.kind) {
      case ValueKind::kText:
        return std::string(value_.text);
      case ValueKind::kBoolean:
      case ValueKind::kInteger:
      case ValueKind::kCurrency:
      case ValueKind::kDouble:
      case ValueKind::kDecimal:
      case ValueKind::kGuid:
        return Shown();
      default:
        Misfit();
    }
  }

  // Appends the low `width` bytes, lowest first, whatever the byte order of the machine. -2 at
  // width 2 gives FE FF. Higher bits are dropped, so the caller must have checked the range.
  void PutInteger(uint64_t bits, size_t width) {
    const size_t at = out_.size();
    out_.resize(at + width);
    for (size_t byte_idx = 0; byte_idx < width; ++byte_idx)
      out_[at + byte_idx] = static_cast<uint8_t>(bits >> (8 * byte_idx));
  }

  void PutSingle() {
    const double real = ToDouble();
    // The range is tested as a double, because casting a double beyond the largest float is
    // undefined. Digits a float cannot hold are rounded away without an error.
    if (std::fabs(real) > std::numeric_limits<float>::max()) OutOfRange();
    PutInteger(std::bit_cast<uint32_t>(static_cast<float>(real)), 4);
  }

  void PutDouble(double real) { PutInteger(std::bit_cast<uint64_t>(real), 8); }

  void PutGuid() {
    Guid guid{};
    if (value_.kind == ValueKind::kGuid) {
      // A GUID, or a binary value of exactly the same size, is copied in stored order. Only text
      // goes through ParseGuid, which does the reordering.
      guid = value_.guid;
    } else if (value_.kind == ValueKind::kBinary && value_.bytes.size() == guid.size()) {
      std::memcpy(guid.data(), value_.bytes.data(), guid.size());
    } else if (value_.kind != ValueKind::kText || !ParseGuid(value_.text, guid)) {
      Misfit();
    }
    out_.insert(out_.end(), guid.begin(), guid.end());
  }

  void PutNumeric() {
    const size_t at = out_.size();
    out_.resize(at + format::numeric_value::kSize);
    // ToDecimal can throw after the output has already grown; EncodeValue then cuts the added
    // bytes off again.
    format::numeric_value::EncodeNumeric(ToDecimal(), std::span<uint8_t>(out_).subspan(at));
  }

  // Encodes first and measures afterwards, since the length in bytes or characters is known only
  // once the text is encoded. A text that is too long has therefore been appended by the time this
  // throws.
  void PutText(bool is_memo) {
    std::string converted;
    std::string_view text = value_.text;
    if (value_.kind != ValueKind::kText) {
      converted = AsText();
      // `text` is only a view, so `converted` is declared outside this block to outlive it.
      text = converted;
    }
    // Bytes 0x01-0x7F are valid UTF-8, and in either format one byte each.
    const bool ascii = AsciiPrefix(text, /*stop_at_nul=*/true) == text.size();
    // Text that is all ASCII needs no further check. Text holding a NUL is not counted as ASCII
    // here and takes the general path.
    if (!ascii && !IsValidUtf8(text)) Misfit();
    // `out_` may already hold bytes from before this call, so the memo's length is measured from
    // here.
    const size_t at = out_.size();
    const size_t max_compressed = is_memo ? format::text_value::kMaxCompressedMemoBytes : SIZE_MAX;
    size_t units = 0;
    // The code page decides first: a cp1252 column never reaches the two encoders that can
    // compress.
    if (column_.cp1252)
      units = PutCp1252(text);
    else if (ascii)
      units = format::text_value::EncodeAsciiText(text, column_.compress, max_compressed, out_);
    else
      units = format::text_value::EncodeText(text, column_.compress, max_compressed, out_);
    // A memo is limited by the bytes it takes once encoded, a text field by characters. The
    // field's limit is half of column_.length in either code page, so a length of 100 allows 50
    // characters even where each takes one byte.
    if (is_memo) {
      if (out_.size() - at > format::long_value::kMaxLength)
        TooSmall("a text of " + std::to_string(units) + " characters is past the " +
                 std::to_string(format::long_value::kMaxLength) + " bytes a long value holds");
    } else if (units > column_.length / 2u) {
      TooSmall("a text of " + std::to_string(units) + " characters, the field holds " +
               std::to_string(column_.length / 2));
    }
  }

  // Appends the code page 1252 bytes of valid UTF-8 and returns their count,
  // one per character.
  size_t PutCp1252(std::string_view text) {
    const size_t ascii = AsciiPrefix(text);
    if (ascii == text.size()) {
      out_.insert(out_.end(), text.begin(), text.end());
      return text.size();
    }
    std::string bytes;
    // Converts into a separate string, so nothing is appended if a character has no place in the
    // code page. A return value short of the text's size means the conversion stopped at such a
    // character, which the message then names.
    if (AppendUtf8AsCp1252(text, bytes) != text.size())
      throw ValueMisfit(column_.table, column_.field, Shown(), TypeName(column_.type),
                        "it holds " + CodePointName(FirstOutsideCp1252(text).value_or(0)) +
                            ", a character a Jet 3 file cannot store: its text is code page 1252");
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }

  // Takes binary values and GUIDs only; text is not turned into bytes. The size is checked after
  // the append, so here too EncodeValue does the cleaning up.
  void PutBinary() {
    if (value_.kind == ValueKind::kGuid) {
      out_.insert(out_.end(), value_.guid.begin(), value_.guid.end());
    } else if (value_.kind == ValueKind::kBinary) {
      out_.insert(out_.end(), value_.bytes.begin(), value_.bytes.end());
    } else {
      Misfit();
    }
    const size_t size = value_.kind == ValueKind::kGuid ? value_.guid.size() : value_.bytes.size();
    // A Binary column has its own declared length, while an OLE column is bound only by what a
    // long value can hold.
    if (column_.type == ColumnType::kBinary && size > column_.length)
      TooSmall(std::to_string(size) + " bytes, the field holds " + std::to_string(column_.length));
    if (column_.type == ColumnType::kOle && size > format::long_value::kMaxLength)
      TooSmall(std::to_string(size) + " bytes is past the " +
               std::to_string(format::long_value::kMaxLength) + " bytes a long value holds");
  }

  const ColumnTarget& column_;
  const Value& value_;
  std::vector<uint8_t>& out_;
};

}  // namespace

// Appends the column bytes of one value to `out` and says through the result whether there are
// any. If it throws, `out` has the size it had before, so a caller can collect many values in one
// buffer.
Encoded EncodeValue(const ColumnTarget& column, const Value& value, std::vector<uint8_t>& out) {
  // When OwnKindBits supplies the bits, no Encoder is needed. All eight bytes are laid out lowest
  // first and only the column's length is kept, so this path suits fixed types of up to 8 bytes.
  if (uint64_t bits = 0; OwnKindBits(column.type, value, bits)) {
    uint8_t bytes[8];
    format::StoreLE64(bytes, 0, bits);
    out.insert(out.end(), bytes, bytes + format::FixedColumnLength(column.type));
    return Encoded::kBytes;
  }
  const size_t size_before = out.size();
  try {
    return Encoder(column, value, out).Run();
  } catch (...) {
    // The Put... methods rely on this: they may throw after a resize or an append, and the partial
    // bytes must not end up in front of the next value.
    out.resize(size_before);
    throw;
  }
}

// Reads back what EncodeValue stored for a fixed column. `bytes` must hold at least the type's
// length, as it is not checked here. Precision, scale and page number matter for Numeric only. For
// a type without fixed bytes `out` is left untouched.
void DecodeFixedValue(ColumnType type, std::span<const uint8_t> bytes, uint8_t precision,
                      uint8_t scale, uint32_t page_number, Value& out) {
  using format::LoadLE16;
  using format::LoadLE32;
  using format::LoadLE64;
  // Boolean, variable and unknown types have no fixed bytes to read.
  if (format::FixedColumnLength(type) == 0) return;
  // The kind tells readers which member of `out` is valid, so each case below has to fill the
  // member that belongs to it. Other members keep their old contents.
  out.kind = FactsOf(format::FieldTypeOf(type)).kind;
  switch (type) {
    case ColumnType::kByte:
      out.integer = bytes[0];
      break;
    case ColumnType::kInteger:
      // The cast to the signed type of the same width restores the sign: bytes FE FF load as 65534
      // and become -2. Long and Currency need the same step, while a Byte is unsigned and does
      // without.
      out.integer = static_cast<int16_t>(LoadLE16(bytes, 0));
      break;
    case ColumnType::kLong:
      out.integer = static_cast<int32_t>(LoadLE32(bytes, 0));
      break;
    case ColumnType::kCurrency:
      out.integer = static_cast<int64_t>(LoadLE64(bytes, 0));
      break;
    case ColumnType::kSingle:
      out.real = format::LoadFloat(bytes, 0);
      break;
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
      out.real = format::LoadDouble(bytes, 0);
      break;
    case ColumnType::kGuid:
      // Copied in stored order; only GuidText and ParseGuid rearrange the bytes.
      std::memcpy(out.guid.data(), bytes.data(), out.guid.size());
      break;
    case ColumnType::kNumeric:
      out.decimal = format::numeric_value::DecodeNumeric(bytes, precision, scale, page_number);
      break;
    default:
      break;
  }
}

}  // namespace varnoq::jet::tables
