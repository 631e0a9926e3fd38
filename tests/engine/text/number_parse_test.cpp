/*
 * Checks the parsers that turn column text into integers, doubles, currency amounts, decimals and
 * booleans. Guess forms are strict, since they decide what an undeclared column holds, while
 * declared forms take more. Tables pin the edge cases, and two randomised tests compare results
 * with an independent calculation: 128-bit arithmetic for amounts and std::from_chars for doubles.
 */
#include "engine/text/number_parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace varnoq::text {
namespace {

// Both parsers see every text, because the accepted sets overlap without one containing the other.
// Fifteen digits pass as either type; sixteen pass only as an integer, since a double cannot keep
// every number of that length exactly.
TEST(NumberParse, GuessFormsAreStrict) {
  const NumberFormat dot;
  struct Case {
    const char* text;
    std::optional<int64_t> integer;
    std::optional<double> real;
  };
  const Case kCases[] = {
      {"0", 0, 0.0},
      {"-17", -17, -17.0},
      {"+5", 5, 5.0},
      {"007", std::nullopt, std::nullopt},  // leading zero keeps codes as text
      {"0.5", std::nullopt, 0.5},
      {".5", std::nullopt, 0.5},
      {"5.", std::nullopt, 5.0},
      {"00.5", std::nullopt, std::nullopt},
      {"1.5e3", std::nullopt, 1500.0},
      {"2E-2", std::nullopt, 0.02},
      {"123456789012345", 123456789012345, 123456789012345.0},  // 15 digits
      {"1234567890123456", 1234567890123456, std::nullopt},     // 16 digits
      {"-999999999999999999", -999999999999999999, std::nullopt},
      {"9223372036854775807", INT64_MAX, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"12a", std::nullopt, std::nullopt},
      {"0.000001234567890123456", std::nullopt, std::nullopt},
      {"1e400", std::nullopt, std::nullopt},
      {"1,5", std::nullopt, std::nullopt},
      {"1 000", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"e5", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"0x1F", std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseGuessInteger(c.text), c.integer);
    EXPECT_EQ(ParseGuessDouble(c.text, dot), c.real);
  }
  NumberFormat comma;
  comma.decimal_symbol = ",";
  // The decimal symbol replaces the dot rather than joining it, so "3.25" is no number here.
  EXPECT_EQ(ParseGuessDouble("3,25", comma), 3.25);
  EXPECT_EQ(ParseGuessDouble("3.25", comma), std::nullopt);
}

TEST(NumberParse, CurrencyNeedsTheSymbolAndAtMostFourDecimals) {
  NumberFormat dollars;
  NumberFormat marks;
  marks.currency_symbol = "DM";
  marks.decimal_symbol = ",";
  struct Case {
    const char* text;
    const NumberFormat* format;
    // The amount times 10,000, so $12.50 is 125000. INT64_MAX is therefore
    // $922,337,203,685,477.5807.
    std::optional<int64_t> scaled;
  };
  const Case kCases[] = {
      {"$12.50", &dollars, 125000},
      {"12.50$", &dollars, 125000},
      {"-$3", &dollars, -30000},
      {"$-3", &dollars, -30000},
      {"$ 3-", &dollars, -30000},
      {"($1,234.5678)", &dollars, -12345678},
      {"$1,234,567", &dollars, 12345670000},
      {"$0.99", &dollars, 9900},
      {"$99,999,999,999,999.9999", &dollars, 999999999999999999},
      {"$922,337,203,685,477.5807", &dollars, INT64_MAX},
      {"$922,337,203,685,477.5808", &dollars, std::nullopt},
      {"$1.23450", &dollars, 12345},  // a trailing zero past four decimals is not lost
      {"$1.23456", &dollars, std::nullopt},
      {"$12,34", &dollars, std::nullopt},  // not a group of three
      {"$007", &dollars, std::nullopt},
      {"12.50", &dollars, std::nullopt},  // no symbol
      {"S", &dollars, std::nullopt},      // a letter is never money
      {"$", &dollars, std::nullopt},
      {"1.234,5 DM", &marks, 12345000},
      {"$922337203685477.5807", &dollars, INT64_MAX},
      {"$922337203685477.5808", &dollars, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseCurrency(c.text, *c.format, true), c.scaled);
  }
  // With false as the last argument the symbol may be missing and leading zeros are allowed, which
  // "$007" above is refused for.
  EXPECT_EQ(ParseCurrency("007.5", dollars, false), 75000);
  // The negative range reaches one step further than the positive one, so a parser that builds the
  // positive value in 64 bits before negating would lose this amount.
  EXPECT_EQ(ParseCurrency("-$922,337,203,685,477.5808", dollars, true), INT64_MIN);
  EXPECT_EQ(ParseCurrency("-$922,337,203,685,477.5809", dollars, true), std::nullopt);
  // Leading zeros do not overflow; past 40 digits in all is no amount.
  EXPECT_EQ(ParseCurrency(std::string(30, '0') + "12.5", dollars, false), 125000);
  EXPECT_EQ(ParseCurrency(std::string(39, '0') + "1", dollars, false), 10000);
  EXPECT_EQ(ParseCurrency(std::string(40, '0') + "1", dollars, false), std::nullopt);
  // Only 38 digits, so the length limit does not apply; the final 1 lies past four decimals and
  // would be lost.
  EXPECT_EQ(ParseCurrency("1." + std::string(36, '0') + "1", dollars, false), std::nullopt);
}

// Amounts of every length, grouped or not, signed or not, with up to six
// decimals, against their value worked out in 128 bits.
TEST(NumberParse, AmountsOfEveryLengthAreExact) {
  const NumberFormat dollars;
  // A fixed seed repeats the same texts on every run. Taking remainders of the raw numbers keeps
  // them the same across standard libraries, which the library's distributions would not.
  std::mt19937 random(20261223);
  for (int round = 0; round < 100000; ++round) {
    std::string whole;
    // Up to 20 digits, so many amounts lie beyond 64 bits and must be refused, not wrapped.
    const int whole_count = 1 + static_cast<int>(random() % 20);
    for (int i = 0; i < whole_count; ++i) whole += static_cast<char>('0' + random() % 10);
    if (whole.size() > 1 && whole[0] == '0') whole[0] = '1';  // a leading zero is no amount
    std::string decimals;
    const int decimal_count = static_cast<int>(random() % 7);
    for (int i = 0; i < decimal_count; ++i) decimals += static_cast<char>('0' + random() % 10);
    // Digits past the fourth decimal are nearly always nonzero in part and so refused; zeroing
    // them half the time also covers long texts that are accepted.
    if (random() % 2 == 0 && decimal_count > 4) decimals.replace(4, std::string::npos, "00");
    std::string digits = whole;
    // Commas go in from the left, after the first one to three digits. The step is 4 because each
    // inserted comma shifts the rest: 1234567 takes them at 1 and 5, giving 1,234,567.
    if (random() % 2 == 0)
      for (size_t at = whole.size() % 3 == 0 ? 3 : whole.size() % 3; at < digits.size(); at += 4)
        digits.insert(at, ",");
    const bool negative = random() % 2 == 0;
    const std::string text =
        (negative ? "-$" : "$") + digits + (decimal_count != 0 ? "." + decimals : "");

    __int128 value = 0;
    for (const char c : whole) value = value * 10 + (c - '0');
    // Missing decimals count as zeros: 12.5 goes from 12 to 125000. At most 24 digits result, well
    // within 128 bits.
    for (int i = 0; i < 4; ++i) value = value * 10 + (i < decimal_count ? decimals[i] - '0' : 0);
    // Negated before the range check, so INT64_MIN counts as a valid amount.
    if (negative) value = -value;
    std::optional<int64_t> expected;
    // The search starts after the fourth decimal, or at the end when there are fewer, where it
    // finds nothing and the amount stands.
    if (decimals.find_first_not_of('0', std::min<size_t>(4, decimals.size())) ==
            std::string::npos &&
        value >= INT64_MIN && value <= INT64_MAX)
      expected = static_cast<int64_t>(value);
    ASSERT_EQ(ParseCurrency(text, dollars, true), expected) << text;
  }
}

// Short numbers are converted without from_chars; the result must be the
// same double, bit for bit, whatever the digits, the point and the exponent.
TEST(NumberParse, DoublesAreWhatFromCharsReads) {
  const NumberFormat dot;
  std::mt19937 random(20261222);
  const auto digits = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  for (int round = 0; round < 200000; ++round) {
    // No leading plus is generated, because from_chars does not accept one while the parsers here
    // may.
    std::string text = random() % 2 ? "-" : "";
    // Either digit run may be empty, so texts such as "-", "." and the empty string occur too, and
    // both sides must refuse them.
    text += digits(static_cast<int>(random() % 18));
    if (random() % 4 != 0) text += "." + digits(static_cast<int>(random() % 18));
    if (random() % 3 == 0) {
      text += "e";
      if (random() % 2) text += random() % 2 ? "-" : "+";
      // Exponents reach three digits, which takes some values out of a double's range.
      text += digits(1 + static_cast<int>(random() % 3));
    }
    double expected = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), expected);
    // from_chars may stop early and still report success, so the whole text must have been used.
    const bool read = result.ec == std::errc() && result.ptr == text.data() + text.size() &&
                      std::isfinite(expected);
    const std::optional<double> got = ParseDeclaredDouble(text, dot);
    ASSERT_EQ(got.has_value(), read) << text;
    if (read) {
      // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
      ASSERT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(expected)) << text;
    }
    // A guessed number is a declared one with fewer forms.
    const std::optional<double> guessed = ParseGuessDouble(text, dot);
    // The yes-or-no check must agree with the parser on every text, refusals included.
    ASSERT_EQ(IsGuessDouble(text, dot), guessed.has_value()) << text;
    if (guessed) {
      ASSERT_TRUE(read) << text;
      ASSERT_EQ(std::bit_cast<uint64_t>(*guessed), std::bit_cast<uint64_t>(expected)) << text;
    }
  }
}

TEST(NumberParse, DeclaredFormsAcceptWhatTheUserSaidTheColumnHolds) {
  const NumberFormat dot;
  EXPECT_EQ(ParseDeclaredInteger("007"), 7);
  EXPECT_EQ(ParseDeclaredInteger("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseDeclaredInteger("9223372036854775808"), std::nullopt);
  EXPECT_EQ(ParseDeclaredInteger("1.0"), std::nullopt);
  // Nineteen digits are refused as a guess but accepted here, rounded to the nearest double.
  EXPECT_EQ(ParseDeclaredDouble("1234567890123456789", dot), 1234567890123456789.0);

  // The last two arguments are precision and scale. At scale 3, -12.50 is stored as magnitude
  // 12500 with the sign kept apart, in 32-bit words with the lowest first.
  const std::optional<Decimal> d = ParseDecimal("-12.50", dot, 10, 3);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->negative);
  EXPECT_EQ(d->scale, 3);
  EXPECT_EQ(d->magnitude, (std::array<uint32_t, 3>{12500, 0, 0}));
  const std::optional<Decimal> big = ParseDecimal("79228162514264337593543950335", dot, 28, 0);
  EXPECT_FALSE(big);  // 29 digits
  const std::optional<Decimal> wide = ParseDecimal("7922816251426433759354395033", dot, 28, 0);
  ASSERT_TRUE(wide);
  // The number is 2^96 / 10 rounded down, so it fills all three words and shows that carries reach
  // the top one.
  EXPECT_EQ(wide->magnitude[2], 0x19999999u);
  EXPECT_FALSE(ParseDecimal("1.2345", dot, 10, 3));    // a decimal would be lost
  EXPECT_FALSE(ParseDecimal("12345678", dot, 10, 3));  // 8 + 3 digits > 10
  // Zero has no sign, even when the text gives it one.
  EXPECT_FALSE(ParseDecimal("-0", dot, 5, 0)->negative);

  // Words match in either case, and both 1 and -1 mean true; another number such as 2 is no
  // boolean at all.
  for (const char* yes : {"True", "yes", "ON", "1", "-1"})
    EXPECT_EQ(ParseBoolean(yes), true) << yes;
  for (const char* no : {"false", "No", "off", "0"}) EXPECT_EQ(ParseBoolean(no), false) << no;
  EXPECT_EQ(ParseBoolean("2"), std::nullopt);
}

}  // namespace
}  // namespace varnoq::text
