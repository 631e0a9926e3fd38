/*
 * Checks which column type is deduced from the text of a column's cells. Cells are fed to
 * TypeInference through Observe with a column index, and Result is read once all of them are in,
 * since a late cell can still change the answer. The table cases use one column with the default
 * TableFormat; the last test uses several columns with other number, currency and date settings.
 */
#include "engine/text/type_inference.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/text/table_format.h"

namespace varnoq::text {
namespace {

struct InferCase {
  const char* name;
  std::vector<std::string> cells;
  FieldType expected;
  int32_t size = 0;  // 0: DefaultFieldSize
};

// Several cases sit just past a limit: 2147483648 is one more than a 32-bit signed integer holds,
// and 256 characters are one more than text takes. A column of 300 blanks has no value to judge a
// type by, but its length still makes it a memo.
const InferCase kInferCases[] = {
    {"NoValuesIsText", {"", "  "}, FieldType::kText},
    {"WholeNumbers", {"1", "-20", "+300", "0"}, FieldType::kLong},
    {"BlanksAndEmptiesAreIgnored", {" 7 ", "", "8"}, FieldType::kLong},
    {"LeadingZeroStaysText", {"007", "12"}, FieldType::kText},
    {"BeyondLongIsDouble", {"2147483648", "1"}, FieldType::kDouble},
    {"LongAndDoubleGiveDouble", {"1", "2.5", "1e3"}, FieldType::kDouble},
    {"SixteenDigitsStayText", {"1234567890123456"}, FieldType::kText},
    {"LateMisfitMakesText", {"1", "2", "3", "x"}, FieldType::kText},
    {"CurrencyWithSymbolOnEveryValue", {"$1.50", "-$2", "$1,000.25"}, FieldType::kCurrency},
    {"CurrencyMixedWithPlainNumbersIsText", {"$1.50", "2"}, FieldType::kText},
    {"FiveDecimalsAreNotCurrency", {"$1.23456"}, FieldType::kText},
    {"SingleLettersAreText", {"F", "S", "B"}, FieldType::kText},
    {"IsoDates", {"2024-01-31", "2024-02-01 10:30"}, FieldType::kDateTime},
    {"UsDates", {"1/31/2024", "12/1/2023 8:00"}, FieldType::kDateTime},
    {"TwoPatternsInOneColumnAreText", {"2024-01-31", "1/31/2024"}, FieldType::kText},
    {"TwoDigitYearsAreText", {"1/31/24"}, FieldType::kText},
    {"TruthValuesAreText", {"True", "False"}, FieldType::kText},
    {"LongValueMakesMemo", {"short", std::string(256, 'x')}, FieldType::kMemo},
    {"TwoHundredFiftyFiveIsStillText", {std::string(255, 'x')}, FieldType::kText},
    // 128 two-byte characters are 256 bytes but 128 characters.
    {"CharactersNotBytesCount",
     {[] {
       std::string s;
       // 200 characters take 400 bytes but 200 UTF-16 units, so a byte count would wrongly give a
       // memo.
       for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
       return s;
     }()},
     FieldType::kText},
    // 128 characters outside the BMP are 256 UTF-16 units.
    {"Utf16UnitsCount",
     {[] {
       std::string s;
       // Each character needs a surrogate pair, so counting code points would see 128 and wrongly
       // keep this as text.
       for (int i = 0; i < 128; ++i) s += "\xF0\x9F\x98\x80";
       return s;
     }()},
     FieldType::kMemo},
    {"QuotedBlanksCountForMemo", {std::string(300, ' ')}, FieldType::kMemo},
};

void PrintTo(const InferCase& c, std::ostream* out) { *out << c.name; }

class InferColumnType : public testing::TestWithParam<InferCase> {};

TEST_P(InferColumnType, FromAllCells) {
  const TableFormat format;
  TypeInference inference(format.numbers, format.DatePatterns());
  for (const std::string& cell : GetParam().cells) inference.Observe(0, cell);
  const ColumnType result = inference.Result(0);
  EXPECT_EQ(result.type, GetParam().expected);
  EXPECT_EQ(result.size, DefaultFieldSize(GetParam().expected));
  // The type was worked out from cells, so it must not be marked as declared.
  EXPECT_FALSE(result.declared);
}

INSTANTIATE_TEST_SUITE_P(Cases, InferColumnType, testing::ValuesIn(kInferCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TypeInference, UsesTheFileNumberAndDateSettings) {
  TableFormat format;
  // With this setting "1,5" is one and a half, so the first column is a double.
  format.numbers.decimal_symbol = ",";
  format.numbers.currency_symbol = "\xE2\x82\xAC";  // €
  format.date_format = DatePattern::FromFormat("dd.mm.yyyy");
  TypeInference inference(format.numbers, format.DatePatterns());
  // The symbol may stand before or after the amount. The literal is split before "3" because a hex
  // escape takes in all hex digits that follow, and would read AC3 as one value.
  const char* const rows[][3] = {{"1,5", "12,00 \xE2\x82\xAC", "31.01.2024"},
                                 {"-2,25",
                                  "\xE2\x82\xAC"
                                  "3",
                                  "01.02.2024"}};
  for (const auto& row : rows) {
    // Rows arrive whole, so the columns are observed in turn and evidence from one must not leak
    // into another.
    for (size_t col = 0; col < 3; ++col) inference.Observe(col, row[col]);
  }
  EXPECT_EQ(inference.Result(0).type, FieldType::kDouble);
  EXPECT_EQ(inference.Result(1).type, FieldType::kCurrency);
  EXPECT_EQ(inference.Result(2).type, FieldType::kDateTime);
  EXPECT_EQ(inference.Result(2).date_pattern, 1);         // the file's pattern, after ISO
  EXPECT_EQ(inference.Result(7).type, FieldType::kText);  // never observed
}

}  // namespace
}  // namespace varnoq::text
