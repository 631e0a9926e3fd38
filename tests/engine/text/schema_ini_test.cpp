/*
 * Checks how the text of a schema.ini becomes the settings for a data file, and which texts are
 * refused. SchemaIni::Parse takes the whole text and the name to put in messages; FormatFor then
 * returns the TableFormat for one file name, matched without regard to case, or the defaults when
 * no section fits. The accepting tests parse a small text and compare the settings that come back.
 * The refusals sit in the table kBadEntries, whose entries run one by one through the same
 * parameterized test. The texts are passed as strings, so the tests need no files.
 */
#include "engine/text/schema_ini.h"

#include <gtest/gtest.h>

#include <ostream>

#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/common/utf.h"

namespace varnoq::text {
namespace {

TEST(SchemaIni, ReadsEveryKey) {
  // Both spellings, TextDelimeter here and TextDelimiter under [semi.csv], set the quote.
  const SchemaIni schema = SchemaIni::Parse(
      "; a comment\r\n"
      "[Orders.TXT]\r\n"
      "Format = TabDelimited\r\n"
      "ColNameHeader=False\r\n"
      "MaxScanRows=10\r\n"
      "CharacterSet=OEM\r\n"
      "DateTimeFormat=dd.mm.yyyy\r\n"
      "DecimalSymbol=,\r\n"
      "CurrencySymbol=DM\r\n"
      "TextDelimeter='\r\n"
      "NumberDigits=2\r\n"  // ignored
      "Col1=ID Long\r\n"
      "col2=\"First Name\" Char Width 20 ; inline comment\r\n"
      "Col3=Amount Decimal Precision 10 Scale 2\r\n"
      "Col4=Flag Bit\r\n"
      "\r\n"
      "[fixed.asc]\n"
      "Format=FixedLength\n"
      "Col1=Code Text Width 3\n"
      "Col2=Qty Integer Width 5\n"
      "[semi.csv]\n"
      "Format=Delimited(;)\n"
      "TextDelimiter=none\n"
      "CharacterSet=1200\n",
      "schema.ini");
  const TableFormat orders = schema.FormatFor("orders.txt");
  EXPECT_EQ(orders.section, "Orders.TXT");
  EXPECT_EQ(orders.layout, Layout::kDelimited);
  EXPECT_EQ(orders.delimiter, "\t");
  EXPECT_FALSE(orders.header);
  EXPECT_EQ(orders.max_scan_rows, 10u);
  EXPECT_EQ(orders.code_page, kCodePage437);
  ASSERT_TRUE(orders.date_format);
  // Serial day numbers count from 1899-12-30, which makes 2024-01-31 day 45322.
  EXPECT_EQ(orders.date_format->Parse("31.01.2024"), 45322.0);
  // A decimal comma is accepted here because the delimiter is a tab; in a comma-delimited file it
  // is refused, as the CommaDecimalInCsv case shows.
  EXPECT_EQ(orders.numbers.decimal_symbol, ",");
  EXPECT_EQ(orders.numbers.currency_symbol, "DM");
  EXPECT_EQ(orders.quote, "'");
  ASSERT_EQ(orders.columns.size(), 4u);
  EXPECT_EQ(orders.columns[0].name, "ID");
  EXPECT_EQ(orders.columns[0].type, FieldType::kLong);
  EXPECT_EQ(orders.columns[1].name, "First Name");
  EXPECT_EQ(orders.columns[1].type, FieldType::kText);
  EXPECT_EQ(orders.columns[1].width, 20);
  EXPECT_EQ(orders.columns[2].type, FieldType::kDecimal);
  EXPECT_EQ(orders.columns[2].precision, 10);
  EXPECT_EQ(orders.columns[2].scale, 2);
  EXPECT_EQ(orders.columns[3].type, FieldType::kBoolean);

  const TableFormat fixed = schema.FormatFor("FIXED.ASC");
  EXPECT_EQ(fixed.layout, Layout::kFixedLength);
  ASSERT_EQ(fixed.columns.size(), 2u);
  EXPECT_EQ(fixed.columns[1].type, FieldType::kInteger);
  EXPECT_EQ(fixed.columns[1].width, 5);

  const TableFormat semi = schema.FormatFor("semi.csv");
  EXPECT_EQ(semi.delimiter, ";");
  EXPECT_FALSE(semi.quote);
  EXPECT_EQ(semi.code_page, kCodePageUtf16Le);

  const TableFormat other = schema.FormatFor("other.csv");  // no section: the defaults
  EXPECT_EQ(other.delimiter, ",");
  EXPECT_TRUE(other.header);
  EXPECT_EQ(other.max_scan_rows, 0u);
  EXPECT_FALSE(other.code_page);
  EXPECT_EQ(other.quote, "\"");
}

// Several words may share one type, as Short and Integer do. The lower-case decimal shows that
// case does not matter and that Precision and Scale may be left out.
TEST(SchemaIni, TypeNames) {
  const std::pair<const char*, FieldType> kTypes[] = {
      {"Bit", FieldType::kBoolean},   {"Byte", FieldType::kByte},
      {"Short", FieldType::kInteger}, {"Integer", FieldType::kInteger},
      {"Long", FieldType::kLong},     {"Currency", FieldType::kCurrency},
      {"Single", FieldType::kSingle}, {"Double", FieldType::kDouble},
      {"Float", FieldType::kDouble},  {"DateTime", FieldType::kDateTime},
      {"Date", FieldType::kDateTime}, {"Text", FieldType::kText},
      {"Char", FieldType::kText},     {"Memo", FieldType::kMemo},
      {"LongChar", FieldType::kMemo}, {"decimal", FieldType::kDecimal},
  };
  for (const auto& [word, type] : kTypes) {
    SCOPED_TRACE(word);
    const SchemaIni schema =
        SchemaIni::Parse(std::string("[t.csv]\nCol1=x ") + word + "\n", "schema.ini");
    EXPECT_EQ(schema.FormatFor("t.csv").columns.at(0).type, type);
  }
}

TEST(SchemaIni, ReadsLinesEndingInCrAlone) {
  const SchemaIni schema =
      SchemaIni::Parse("[t.txt]\rFormat=TabDelimited\rColNameHeader=False\r", "schema.ini");
  const TableFormat format = schema.FormatFor("t.txt");
  EXPECT_EQ(format.delimiter, "\t");
  EXPECT_FALSE(format.header);
  try {
    // The bad entry stands on the second line, so the message proves that a CR alone also advances
    // the line count.
    SchemaIni::Parse("[t.txt]\rFormat=Commas\r", "schema.ini");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("schema.ini [t.txt] line 2"), std::string::npos)
        << e.what();
  }
}

TEST(SchemaIni, CommentsMayBeIndentedOrLong) {
  // The long comment runs to 272 characters and ends in what looks like an entry. Were its tail
  // read as a line of its own, Format would appear twice, which the KeyTwice case refuses.
  const SchemaIni schema = SchemaIni::Parse("[t.txt]\n  ; indented\n; " + std::string(250, 'x') +
                                                " Format=CSVDelimited\nFormat=TabDelimited\n",
                                            "schema.ini");
  EXPECT_EQ(schema.FormatFor("t.txt").delimiter, "\t");
}

// A file name may hold ']'; a comment after the section may too.
TEST(SchemaIni, SectionNamesMayHoldBrackets) {
  // The name ends neither at the first bracket nor at the last: [fi]le.csv] gives fi]le.csv, while
  // [b.csv] ; see [notes] gives b.csv. Looking up fi finds no section and so returns the default
  // comma.
  const SchemaIni schema = SchemaIni::Parse(
      "[fi]le.csv]\nFormat=TabDelimited\n[b.csv] ; see [notes]\nColNameHeader=False\n",
      "schema.ini");
  EXPECT_EQ(schema.FormatFor("fi]le.csv").delimiter, "\t");
  EXPECT_EQ(schema.FormatFor("fi").delimiter, ",");
  EXPECT_FALSE(schema.FormatFor("b.csv").header);
}

TEST(SchemaIni, ReadsA1252OrUtf16File) {
  // The byte E9 followed by a full stop is not valid UTF-8, so the text is taken as code page
  // 1252, where E9 is é. Names come out as UTF-8, here C3 A9.
  const SchemaIni schema = SchemaIni::Parse("[caf\xE9.csv]\nCol1=\xE9t\xE9 Text\n", "schema.ini");
  EXPECT_EQ(schema.FormatFor("caf\xC3\xA9.csv").columns.at(0).name, "\xC3\xA9t\xC3\xA9");

  const std::string text = "[caf\xC3\xA9.csv]\r\nCol1=\xC3\xA9t\xC3\xA9 Text\r\n";
  std::string le = "\xFF\xFE";
  std::string be = "\xFE\xFF";
  // Splits each UTF-16 unit into two bytes, low byte first after FF FE and high byte first after
  // FE FF: é, U+00E9, becomes E9 00 in one and 00 E9 in the other.
  for (const char16_t unit : Utf8ToUtf16(text)) {
    le += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    be += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
  }
  for (const std::string& bytes : {le, be}) {
    EXPECT_EQ(SchemaIni::Parse(bytes, "schema.ini").FormatFor("caf\xC3\xA9.csv").columns.at(0).name,
              "\xC3\xA9t\xC3\xA9");
  }
}

// One text that Parse must refuse. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits or underscores.
struct BadEntry {
  const char* name;
  std::string text;
  const char* where;  // what the message must name
};

const BadEntry kBadEntries[] = {
    {"IndentedLine", "[a.csv]\nCol1=x Text\n  Width 5\n", "schema.ini [a.csv] line 3"},
    {"UnknownFormat", "[a.csv]\nFormat=Commas\n", "schema.ini [a.csv] line 2"},
    {"EmptyDelimiter", "[a.csv]\nFormat=Delimited()\n", "line 2"},
    {"QuoteAsDelimiter", "[a.csv]\nFormat=Delimited(\")\n", "line 2"},
    {"BadHeaderFlag", "[a.csv]\nColNameHeader=maybe\n", "line 2"},
    {"BadScanRows", "[a.csv]\nMaxScanRows=-1\n", "line 2"},
    {"BadCharacterSet", "[a.csv]\nCharacterSet=Klingon\n", "line 2"},
    {"UnknownCodePage", "[a.csv]\nCharacterSet=99999\n", "line 2"},
    {"BadDateFormat", "[a.csv]\nDateTimeFormat=qq\n", "line 2"},
    {"LongDecimalSymbol", "[a.csv]\nDecimalSymbol=..\n", "line 2"},
    {"DecimalSymbolIsDelimiter", "[a.csv]\nFormat=Delimited(;)\nDecimalSymbol=;\n", "line 3"},
    {"CommaDecimalInCsv", "[a.csv]\nDecimalSymbol=,\n", "line 2"},
    {"TwoCharacterQuote", "[a.csv]\nTextDelimiter=''\n", "line 2"},
    {"QuoteIsDelimiter", "[a.csv]\nTextDelimiter=,\n", "line 2"},
    {"UnknownType", "[a.csv]\nCol1=x Lng\n", "schema.ini [a.csv] line 2"},
    {"WidthWithoutNumber", "[a.csv]\n\nCol1=x Text Width\n", "line 3"},
    {"WidthNotANumber", "[a.csv]\nCol1=x Text Width ten\n", "line 2"},
    {"TextWiderThan255", "[a.csv]\nCol1=x Text Width 300\n", "line 2"},
    {"ColumnWithoutType", "[a.csv]\nCol1=x\n", "line 2"},
    {"UnclosedColumnName", "[a.csv]\nCol1=\"x Text\n", "line 2"},
    {"MissingColumn", "[a.csv]\nCol1=a Text\nCol3=c Text\n", "line 3"},
    {"ColumnTwice", "[a.csv]\nCol1=a Text\nCOL1=b Text\n", "line 3"},
    {"KeyTwice", "[a.csv]\nFormat=CSVDelimited\nformat=TabDelimited\n", "line 3"},
    {"FixedWithoutColumns", "[a.csv]\nFormat=FixedLength\n", "line 2"},
    {"FixedWithoutWidth", "[a.csv]\nFormat=FixedLength\nCol1=a Text\n", "line 3"},
    {"TrueFixedLength", "[a.csv]\nFixedFormat=TrueFixedLength\n", "line 2"},
    {"NoEquals", "[a.csv]\nFormat\n", "line 2"},
    {"EntryBeforeSection", "Format=TabDelimited\n[a.csv]\n", "line 1"},
    {"UnclosedSection", "[a.csv\nFormat=TabDelimited\n", "line 1"},
    {"SectionTwice", "[a.csv]\nFormat=TabDelimited\n[A.CSV]\n", "line 3"},
    {"ScaleOverPrecision", "[a.csv]\nCol1=a Decimal Precision 4 Scale 5\n", "line 2"},
    {"LongLine", "[a.csv]\nCol1=" + std::string(200, 'x') + " Text\n", "line 2"},
};

// GoogleTest finds this through the argument's namespace; without it a failure would show the
// struct's raw bytes.
void PrintTo(const BadEntry& c, std::ostream* out) { *out << c.name; }

class RejectSchemaIni : public testing::TestWithParam<BadEntry> {};

TEST_P(RejectSchemaIni, NamingSectionAndLine) {
  try {
    SchemaIni::Parse(GetParam().text, "schema.ini");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrTextFormat);
    // The message only has to contain the expected place, so the rest of its wording may change.
    EXPECT_NE(std::string(e.what()).find(GetParam().where), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RejectSchemaIni, testing::ValuesIn(kBadEntries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnoq::text
