// Number parsing by hand: the syntax is checked here, and only the final
// conversion of a double goes through std::from_chars, which ignores the
// locale.
#include "engine/text/number_parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/common/strings.h"

namespace varnoq::text {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWith(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}
bool EndsWith(std::string_view text, std::string_view suffix) {
  return !suffix.empty() && text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}
bool EqualsAsciiNoCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// The parts of "[sign] digits [point digits] [e [sign] digits]".
struct NumberParts {
  bool negative = false;
  std::string_view int_digits;
  std::string_view frac_digits;
  bool has_point = false;
  std::string_view exponent;  // with its sign; empty if none
};

std::optional<NumberParts> ScanNumber(std::string_view text, std::string_view decimal_symbol,
                                      bool allow_exponent) {
  NumberParts parts;
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    parts.negative = text[pos] == '-';
    ++pos;
  }
  const size_t int_begin = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  parts.int_digits = text.substr(int_begin, pos - int_begin);
  if (!decimal_symbol.empty() && text.substr(pos, decimal_symbol.size()) == decimal_symbol) {
    parts.has_point = true;
    pos += decimal_symbol.size();
    const size_t frac_begin = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    parts.frac_digits = text.substr(frac_begin, pos - frac_begin);
  }
  if (parts.int_digits.empty() && parts.frac_digits.empty()) return std::nullopt;
  if (allow_exponent && pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    const size_t exp_begin = pos + 1;
    size_t exp_pos = exp_begin;
    if (exp_pos < text.size() && (text[exp_pos] == '+' || text[exp_pos] == '-')) ++exp_pos;
    const size_t digits_begin = exp_pos;
    while (exp_pos < text.size() && IsDigit(text[exp_pos])) ++exp_pos;
    if (exp_pos == digits_begin) return std::nullopt;
    parts.exponent = text.substr(exp_begin, exp_pos - exp_begin);
    pos = exp_pos;
  }
  if (pos != text.size()) return std::nullopt;
  return parts;
}

bool HasLeadingZero(std::string_view int_digits) {
  return int_digits.size() > 1 && int_digits.front() == '0';
}

size_t SignificantDigits(const NumberParts& parts) {
  size_t leading = 0;
  for (const char c : parts.int_digits) {
    if (c != '0') break;
    ++leading;
  }
  if (leading == parts.int_digits.size()) {
    for (const char c : parts.frac_digits) {
      if (c != '0') break;
      ++leading;
    }
  }
  return parts.int_digits.size() + parts.frac_digits.size() - leading;
}

// 10^0 to 10^22: every one is a double exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common number exactly as from_chars reads it, without rebuilding its
// text: digits that make an integer below 2^53 and a power of ten of at most
// 22 are both doubles exactly, and one IEEE multiplication or division of
// them is the correctly rounded result, which is what from_chars returns.
std::optional<double> ExactDouble(const NumberParts& parts) {
  if (parts.int_digits.size() + parts.frac_digits.size() > 15) return std::nullopt;
  int exponent = 0;
  if (!parts.exponent.empty()) {
    const bool minus = parts.exponent.front() == '-';
    std::string_view digits = parts.exponent;
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    if (digits.size() > 2) return std::nullopt;
    for (const char c : digits) exponent = exponent * 10 + (c - '0');
    if (minus) exponent = -exponent;
  }
  uint64_t mantissa = 0;
  for (const char c : parts.int_digits) mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
  for (const char c : parts.frac_digits) mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
  exponent -= static_cast<int>(parts.frac_digits.size());
  if (exponent < -22 || exponent > 22) return std::nullopt;
  // Fifteen digits are below 2^53.
  double value = static_cast<double>(mantissa);
  value = exponent < 0 ? value / kExactPowersOfTen[-exponent] : value * kExactPowersOfTen[exponent];
  return parts.negative ? -value : value;
}

// Converts the parts with from_chars; nullopt if the result is not finite.
std::optional<double> ToDouble(const NumberParts& parts) {
  if (const std::optional<double> exact = ExactDouble(parts)) return exact;
  // Rebuilt as "-ddd.ddde+dd"; a short number stays on the stack.
  const size_t size = 1 + std::max<size_t>(parts.int_digits.size(), 1) + 1 +
                      parts.frac_digits.size() + 1 + parts.exponent.size();
  char stack_buffer[96];
  std::string heap_buffer;
  char* const begin =
      size <= sizeof(stack_buffer) ? stack_buffer : (heap_buffer.resize(size), heap_buffer.data());
  char* out = begin;
  const auto put = [&](std::string_view piece) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  };
  if (parts.negative) *out++ = '-';
  put(parts.int_digits.empty() ? std::string_view("0") : parts.int_digits);
  if (!parts.frac_digits.empty()) {
    *out++ = '.';
    put(parts.frac_digits);
  }
  if (!parts.exponent.empty()) {
    *out++ = 'e';
    put(parts.exponent);
  }
  double value = 0;
  const auto result = std::from_chars(begin, out, value);
  if (result.ec != std::errc() || result.ptr != out) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// A magnitude with its sign, if it is in the range of int64.
std::optional<int64_t> SignedInt64(uint64_t magnitude, bool negative) {
  if (negative) {
    if (magnitude > uint64_t{1} << 63) return std::nullopt;
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::optional<int64_t> DigitsToInt64(std::string_view digits, bool negative) {
  if (digits.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  if (digits.size() <= 18) {  // cannot overflow
    for (const char c : digits) magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  }
  for (const char c : digits) {
    if (__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude) ||
        __builtin_add_overflow(magnitude, static_cast<uint64_t>(c - '0'), &magnitude)) {
      return std::nullopt;
    }
  }
  return SignedInt64(magnitude, negative);
}

}  // namespace

std::optional<int64_t> ParseGuessInteger(std::string_view text) {
  // Up to 18 digits, the common case, cannot overflow: read in one loop.
  const size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  const size_t count = text.size() - sign;
  if (count >= 1 && count <= 18) {
    if (count > 1 && text[sign] == '0') return std::nullopt;  // a leading zero: a code
    uint64_t magnitude = 0;
    for (size_t idx = sign; idx < text.size(); ++idx) {
      const unsigned digit = static_cast<unsigned char>(text[idx]) - unsigned{'0'};
      if (digit > 9) return std::nullopt;
      magnitude = magnitude * 10 + digit;
    }
    const auto value = static_cast<int64_t>(magnitude);
    return sign == 1 && text[0] == '-' ? -value : value;
  }
  const std::optional<NumberParts> parts = ScanNumber(text, {}, false);
  if (!parts || parts->has_point || HasLeadingZero(parts->int_digits)) return std::nullopt;
  return DigitsToInt64(parts->int_digits, parts->negative);
}

std::optional<int64_t> ParseDeclaredInteger(std::string_view text) {
  const std::optional<NumberParts> parts = ScanNumber(text, {}, false);
  if (!parts || parts->has_point) return std::nullopt;
  return DigitsToInt64(parts->int_digits, parts->negative);
}

namespace {

enum class Quick : uint8_t { kNumber, kNotANumber, kAskTheFullReading };

// The common number, read in one pass: [sign] digits [point digits] of
// fifteen digits at most, whose value ExactDouble() would give. Anything else
// (an exponent, more digits, a longer decimal symbol) is left to the full
// reading. `guess`: a leading zero makes it no number.
Quick QuickDouble(std::string_view text, const NumberFormat& format, bool guess, double* value) {
  // A sign, fifteen digits and the point at most.
  if (format.decimal_symbol.size() != 1 || text.size() > 17) return Quick::kAskTheFullReading;
  const char point = format.decimal_symbol[0];
  const size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  size_t point_at = text.size();
  uint64_t mantissa = 0;  // at most 17 digits: no overflow
  for (size_t pos = sign; pos < text.size(); ++pos) {
    const unsigned digit = static_cast<unsigned char>(text[pos]) - unsigned{'0'};
    if (digit <= 9) {
      mantissa = mantissa * 10 + digit;
    } else if (text[pos] == point && point_at == text.size()) {
      point_at = pos;
    } else {
      return Quick::kAskTheFullReading;  // an exponent, or no number
    }
  }
  const size_t int_count = point_at - sign;
  const size_t digit_count = text.size() - sign - (point_at == text.size() ? 0 : 1);
  if (digit_count > 15) return Quick::kAskTheFullReading;
  if (digit_count == 0) return Quick::kNotANumber;
  if (guess && int_count > 1 && text[sign] == '0') return Quick::kNotANumber;
  if (value != nullptr) {
    *value = static_cast<double>(mantissa) / kExactPowersOfTen[digit_count - int_count];
    if (sign == 1 && text[0] == '-') *value = -*value;
  }
  return Quick::kNumber;
}

}  // namespace

std::optional<double> ParseGuessDouble(std::string_view text, const NumberFormat& format) {
  double value = 0;
  switch (QuickDouble(text, format, /*guess=*/true, &value)) {
    case Quick::kNumber:
      return value;
    case Quick::kNotANumber:
      return std::nullopt;
    case Quick::kAskTheFullReading:
      break;
  }
  const std::optional<NumberParts> parts = ScanNumber(text, format.decimal_symbol, true);
  if (!parts || HasLeadingZero(parts->int_digits) || SignificantDigits(*parts) > 15) {
    return std::nullopt;
  }
  return ToDouble(*parts);
}

bool IsGuessDouble(std::string_view text, const NumberFormat& format) {
  const Quick quick = QuickDouble(text, format, /*guess=*/true, nullptr);
  if (quick != Quick::kAskTheFullReading) return quick == Quick::kNumber;
  const std::optional<NumberParts> parts = ScanNumber(text, format.decimal_symbol, true);
  if (!parts || HasLeadingZero(parts->int_digits) || SignificantDigits(*parts) > 15) return false;
  // Fifteen digits without an exponent are always finite.
  return parts->exponent.empty() || ToDouble(*parts).has_value();
}

std::optional<double> ParseDeclaredDouble(std::string_view text, const NumberFormat& format) {
  double value = 0;
  const Quick quick = QuickDouble(text, format, /*guess=*/false, &value);
  if (quick == Quick::kNumber) return value;
  if (quick == Quick::kNotANumber) return std::nullopt;
  const std::optional<NumberParts> parts = ScanNumber(text, format.decimal_symbol, true);
  if (!parts) return std::nullopt;
  return ToDouble(*parts);
}

namespace {

// An amount's digits, its sign and symbol taken off: digits, optionally in
// groups of three after the first group, and at most four decimals (zeros
// past them are fine), of at most 40 digits in all. Read in one pass into
// the amount in ten-thousandths. Once the ten-thousandths read so far pass
// 10^18, the next digit takes them past 10^19, beyond any int64: the reading
// goes on only to check the form, and the value is refused.
std::optional<int64_t> ReadAmount(std::string_view s, const NumberFormat& format,
                                  bool require_symbol, bool negative) {
  constexpr size_t kMaxDigits = 40;
  constexpr uint64_t kTooLarge = 1'000'000'000'000'000'000;
  const char group = format.ThousandSymbol();
  uint64_t magnitude = 0;
  bool too_large = false;
  const auto push = [&](unsigned digit) {
    too_large = too_large || magnitude >= kTooLarge;
    magnitude = magnitude * 10 + digit;
  };
  const char* p = s.data();
  const char* const end = p + s.size();
  size_t whole = 0;
  size_t run = 0;
  bool grouped = false;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit <= 9) {
      push(digit);
      ++whole;
      ++run;
    } else if (*p == group && run > 0 && (grouped ? run == 3 : run <= 3)) {
      grouped = true;
      run = 0;
    } else {
      break;
    }
  }
  if (grouped && run != 3) return std::nullopt;
  // A leading zero: the first character is a digit whenever there are any.
  if (require_symbol && whole > 1 && s[0] == '0') return std::nullopt;
  const std::string& point = format.decimal_symbol;
  size_t decimals = 0;
  size_t digits = whole;
  if (!point.empty() && static_cast<size_t>(end - p) >= point.size() && *p == point[0] &&
      (point.size() == 1 || std::string_view(p, point.size()) == point)) {
    for (p += point.size(); p != end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (digit > 9) break;
      if (decimals < 4) {
        push(digit);
        ++decimals;
      } else if (digit != 0) {
        return std::nullopt;  // a fifth decimal that is not a trailing zero
      }
      ++digits;
    }
  }
  if (p != end || digits == 0 || digits > kMaxDigits) return std::nullopt;
  for (; decimals < 4; ++decimals) push(0);
  if (too_large) return std::nullopt;
  return SignedInt64(magnitude, negative);
}

}  // namespace

std::optional<int64_t> ParseCurrency(std::string_view text, const NumberFormat& format,
                                     bool require_symbol) {
  // The common form, the symbol right before the digits and a digit last,
  // has no sign, brackets or blanks to take off.
  const std::string& symbol = format.currency_symbol;
  if (!symbol.empty() && symbol[0] != '(' && symbol[0] != '-' && symbol[0] != '+' &&
      text.size() > symbol.size() && text[0] == symbol[0] && IsDigit(text[symbol.size()]) &&
      IsDigit(text.back()) && text.compare(0, symbol.size(), symbol) == 0) {
    return ReadAmount(text.substr(symbol.size()), format, require_symbol, false);
  }
  bool negative = false;
  bool signed_already = false;
  const auto take_sign = [&](std::string_view& s, bool at_end) {
    if (signed_already || s.empty()) return;
    const char c = at_end ? s.back() : s.front();
    if (c != '-' && c != '+') return;
    negative = c == '-';
    signed_already = true;
    if (at_end) {
      s.remove_suffix(1);
    } else {
      s.remove_prefix(1);
    }
  };
  std::string_view s = text;
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
    negative = signed_already = true;
    s = s.substr(1, s.size() - 2);
  }
  take_sign(s, false);
  bool has_symbol = false;
  if (StartsWith(s, format.currency_symbol)) {
    has_symbol = true;
    s = TrimBlanks(s.substr(format.currency_symbol.size()));
    take_sign(s, false);
  }
  take_sign(s, true);
  if (!has_symbol && EndsWith(s, format.currency_symbol)) {
    has_symbol = true;
    s = TrimBlanks(s.substr(0, s.size() - format.currency_symbol.size()));
    take_sign(s, true);
  }
  if (require_symbol && !has_symbol) return std::nullopt;

  return ReadAmount(s, format, require_symbol, negative);
}

std::optional<Decimal> ParseDecimal(std::string_view text, const NumberFormat& format,
                                    uint8_t precision, uint8_t scale) {
  const std::optional<NumberParts> parts = ScanNumber(text, format.decimal_symbol, false);
  if (!parts) return std::nullopt;
  std::string_view int_digits = parts->int_digits;
  while (!int_digits.empty() && int_digits.front() == '0') int_digits.remove_prefix(1);
  std::string_view frac_digits = parts->frac_digits;
  while (frac_digits.size() > scale && frac_digits.back() == '0') frac_digits.remove_suffix(1);
  if (frac_digits.size() > scale || int_digits.size() + scale > precision) return std::nullopt;

  unsigned __int128 magnitude = 0;
  const auto push = [&](char c) { magnitude = magnitude * 10 + static_cast<unsigned>(c - '0'); };
  for (const char c : int_digits) push(c);
  for (size_t idx = 0; idx < scale; ++idx) push(idx < frac_digits.size() ? frac_digits[idx] : '0');
  if (magnitude >> 96 != 0) return std::nullopt;

  Decimal value;
  value.negative = parts->negative && magnitude != 0;
  value.precision = precision;
  value.scale = scale;
  value.magnitude = {static_cast<uint32_t>(magnitude), static_cast<uint32_t>(magnitude >> 32),
                     static_cast<uint32_t>(magnitude >> 64)};
  return value;
}

std::optional<bool> ParseBoolean(std::string_view text) {
  for (const std::string_view yes : {"true", "yes", "on", "1", "-1"}) {
    if (EqualsAsciiNoCase(text, yes)) return true;
  }
  for (const std::string_view no : {"false", "no", "off", "0"}) {
    if (EqualsAsciiNoCase(text, no)) return false;
  }
  return std::nullopt;
}

}  // namespace varnoq::text
