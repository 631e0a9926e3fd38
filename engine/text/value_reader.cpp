// Value conversion for each field type.
#include "engine/text/value_reader.h"

#include <cfloat>
#include <cmath>

#include "engine/common/strings.h"
#include "engine/common/utf.h"

namespace varnoq::text {
namespace {

// The reasons a value is refused, out of the way of the values read: each
// builds a string, which would otherwise weigh on every call of Read.
[[gnu::cold, gnu::noinline]] bool Refuse(std::string& hint, std::string_view why) {
  // Returns false so that a caller can set the hint and refuse in one return statement.
  hint.assign(why);
  return false;
}

[[gnu::cold, gnu::noinline]] bool RefuseLonger(std::string& hint, int32_t size) {
  hint = "longer than " + std::to_string(size) + " characters";
  return false;
}

// A declared column's message names the first two patterns, so the list must hold at least two; a
// guessed column's names only the pattern it follows.
[[gnu::cold, gnu::noinline]] bool RefuseDate(std::string& hint, const ColumnType& column,
                                             const std::vector<DatePattern>& patterns) {
  hint = "not a date of the form " + (column.declared
                                          ? patterns[0].Format() + " or " + patterns[1].Format()
                                          : patterns[column.date_pattern].Format());
  return false;
}

// With precision 10 and scale 2 the hint reads "not a number of at most 10 digits and 2 decimals".
[[gnu::cold, gnu::noinline]] bool RefuseDecimal(std::string& hint, const ColumnType& column) {
  hint = "not a number of at most " + std::to_string(column.precision) + " digits and " +
         std::to_string(column.scale) + " decimals";
  return false;
}

// Shared by Byte, Integer and Long: the text is parsed as 64 bits first and then held to the
// type's own limits. So 300 in a Byte column parses, and is refused with the range hint rather
// than as not a number.
bool ReadInteger(std::string_view text, bool declared, const FieldTypeFacts& type, Value& value,
                 std::string& hint, std::string_view range_hint) {
  const std::optional<int64_t> number =
      declared ? ParseDeclaredInteger(text) : ParseGuessInteger(text);
  if (!number)
    return Refuse(hint,
                  declared ? "not a whole number" : "not a whole number without leading zeros");
  if (*number < type.min || *number > type.max) return Refuse(hint, range_hint);
  // Set only once both checks have passed, so a refused value stays the Null that Read made it.
  value.kind = ValueKind::kInteger;
  value.integer = *number;
  return true;
}

}  // namespace

std::string ColumnTypeName(const ColumnType& column) {
  return FieldTypeText(column.type, column.size, column.precision, column.scale);
}

// A guessed column's date_pattern is an index into this list, so the guesser must have used the
// same patterns in the same order.
ValueReader::ValueReader(const TableFormat& format)
    : numbers_(format.numbers), patterns_(format.DatePatterns()) {}

// The value starts as Null and each branch sets its kind only after its parse succeeds. An empty
// field can therefore return true at once, and a refused one leaves a Null behind. The hint is
// written only on refusal.
bool ValueReader::Read(const ColumnType& column, std::string_view text, Value& value,
                       std::string& hint) const {
  // A Null keeps no view into an earlier row's text.
  value.kind = ValueKind::kNull;
  value.text = {};
  const FieldTypeFacts& type = FactsOf(column.type);
  // Text and Memo are handled before trimming, so blanks that reach here are data: a field of two
  // blanks is a text of two blanks, not Null.
  if (type.kind == ValueKind::kText) {
    if (text.empty()) return true;
    // Text holds its size in characters; Memo has no size to keep to.
    if (type.max_size != 0 && text.size() > static_cast<size_t>(column.size) &&
        Utf16Length(text) > static_cast<size_t>(column.size))
      return RefuseLonger(hint, column.size);
    value.kind = ValueKind::kText;
    value.text = text;
    return true;
  }
  const std::string_view trimmed = TrimBlanks(text);
  if (trimmed.empty()) return true;
  switch (column.type) {
    case FieldType::kBoolean: {
      const std::optional<bool> truth = ParseBoolean(trimmed);
      if (!truth) return Refuse(hint, "not True, False, Yes, No, On, Off, 1, 0 or -1");
      value.kind = ValueKind::kBoolean;
      value.boolean = *truth;
      return true;
    }
    case FieldType::kByte:
      // Byte and Integer always use the declared form, as the guesser never yields either type.
      return ReadInteger(trimmed, true, type, value, hint, "Byte holds 0 to 255");
    case FieldType::kInteger:
      return ReadInteger(trimmed, true, type, value, hint, "Integer is 16-bit, use Long");
    case FieldType::kLong:
      // Long can be guessed or declared, so the column decides which form is parsed.
      return ReadInteger(trimmed, column.declared, type, value, hint, "out of the range of Long");
    case FieldType::kCurrency: {
      // The guesser keeps Currency only while each value carries the symbol, so a guessed column
      // demands it here too; a declared one also takes plain amounts.
      const std::optional<int64_t> scaled =
          ParseCurrency(trimmed, numbers_, /*require_symbol=*/!column.declared);
      if (!scaled)
        return Refuse(hint, column.declared
                                ? "not an amount with at most 4 decimals"
                                : "not an amount with the currency symbol and at most 4 decimals");
      value.kind = ValueKind::kCurrency;
      value.integer = *scaled;
      return true;
    }
    case FieldType::kSingle:
    case FieldType::kDouble: {
      const std::optional<double> number = column.declared ? ParseDeclaredDouble(trimmed, numbers_)
                                                           : ParseGuessDouble(trimmed, numbers_);
      if (!number)
        return Refuse(hint, column.declared
                                ? "not a number"
                                : "not a number of at most 15 digits without leading zeros");
      if (column.type == FieldType::kSingle) {
        // Tested while still a double, because converting a value beyond float's range is
        // undefined.
        if (std::fabs(*number) > FLT_MAX) return Refuse(hint, "out of the range of Single");
        // Rounded to float precision before it is stored, so 0.1 in a Single column becomes about
        // 0.10000000149.
        value.real = static_cast<float>(*number);
      } else {
        value.real = *number;
      }
      value.kind = ValueKind::kDouble;
      return true;
    }
    case FieldType::kDateTime: {
      // A guessed column follows its one pattern; a declared one takes any.
      std::optional<double> date;
      // The first pattern that parses wins, so for a text that fits several, the order of the list
      // decides the date.
      if (column.declared) {
        for (const DatePattern& pattern : *patterns_) {
          if ((date = pattern.Parse(trimmed))) break;
        }
      } else if (column.date_pattern < patterns_->size()) {
        date = (*patterns_)[column.date_pattern].Parse(trimmed);
      }
      if (!date) return RefuseDate(hint, column, *patterns_);
      value.kind = ValueKind::kDateTime;
      value.real = *date;
      return true;
    }
    case FieldType::kDecimal: {
      // Precision and scale come from the column, and there is no guessed form, since the guesser
      // never yields Decimal.
      const std::optional<Decimal> number =
          ParseDecimal(trimmed, numbers_, column.precision, column.scale);
      if (!number) return RefuseDecimal(hint, column);
      value.kind = ValueKind::kDecimal;
      value.decimal = *number;
      return true;
    }
    default:
      // Only text that is not blank gets this far; a blank field of such a type has already been
      // read as Null.
      return Refuse(hint, "this type cannot be read from a text file");
  }
}

}  // namespace varnoq::text
