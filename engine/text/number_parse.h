// Parsers for the numbers and truth values of text fields, written without the
// C locale so a file reads the same on every machine. The guessing forms are
// strict (they decide a column's type, so "007" or a 16-digit number must not
// pass as a number); the declared forms read what schema.ini says a column
// holds. Each returns nullopt when the text is not of its form: that is a
// normal answer, not an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/value.h"

namespace varnoq::text {

struct NumberFormat {
  std::string decimal_symbol = ".";   // one character, UTF-8
  std::string currency_symbol = "$";  // any text
  // The digit-group separator of Currency values: ',' unless that is the
  // decimal symbol, then '.'.
  char ThousandSymbol() const { return decimal_symbol == "," ? '.' : ','; }
};

// An optional sign and digits with no leading zero (0 itself is fine), in the
// range of int64.
std::optional<int64_t> ParseGuessInteger(std::string_view text);
// An optional sign, digits with an optional decimal symbol, an optional
// exponent; no leading zero before the digits, at most 15 significant digits,
// finite.
std::optional<double> ParseGuessDouble(std::string_view text, const NumberFormat& format);
// True if ParseGuessDouble would return a value; converts only when an
// exponent could take the number out of range.
bool IsGuessDouble(std::string_view text, const NumberFormat& format);
// A number with the currency symbol before or after it (blanks between are
// allowed), a sign before the symbol, before the number or after it,
// optional digit groups, at most 4 decimals, and no leading zero; scaled by
// kCurrencyScale. `require_symbol` false also accepts a plain number, and
// leading zeros.
std::optional<int64_t> ParseCurrency(std::string_view text, const NumberFormat& format,
                                     bool require_symbol);

// An optional sign and digits, leading zeros allowed.
std::optional<int64_t> ParseDeclaredInteger(std::string_view text);
// Any number of the form ParseGuessDouble takes, with no limit on digits and
// leading zeros allowed.
std::optional<double> ParseDeclaredDouble(std::string_view text, const NumberFormat& format);
// A number with at most `scale` decimals (trailing zeros beyond it are fine)
// and at most `precision` digits in all.
std::optional<Decimal> ParseDecimal(std::string_view text, const NumberFormat& format,
                                    uint8_t precision, uint8_t scale);
// True/False, Yes/No, On/Off (any case), 1, 0 and -1.
std::optional<bool> ParseBoolean(std::string_view text);

}  // namespace varnoq::text
