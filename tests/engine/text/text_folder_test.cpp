/*
 * Checks that a folder of text files reads as a set of typed tables, from the list of names to the
 * rows. A test writes its files, opens the folder with TextFolder::Open, finds a table under its
 * file name with dots turned into '#', then asks for Fields and reads rows through the cursor from
 * OpenRows. Helpers turn values and fields into strings and small structs that compare easily.
 * Errors surface at different steps: a bad folder or schema.ini at Open, unreadable content at
 * Fields, a changed file at OpenRows, and a misfit value while rows are read.
 */
#include "engine/text/text_folder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/text/date_parse.h"
#include "engine/text/text_table.h"
#include "tests/support/temp_dir.h"

namespace varnoq::text {
namespace {

using varnoq::test_support::TempDir;

using Rows = std::vector<std::vector<std::string>>;

// A value as the tests write it: "null", "L5" (integer), "D1.5", "C125000"
// (currency, scaled), "T45351.5" (date/time), "Btrue", or "'text'".
std::string Show(const Value& value) {
  std::ostringstream out;
  // The default of six digits would print 45351.75 as 45351.8 and blur the time of day.
  out.precision(12);
  switch (value.kind) {
    case ValueKind::kNull:
      return "null";
    case ValueKind::kBoolean:
      return value.boolean ? "Btrue" : "Bfalse";
    case ValueKind::kInteger:
      out << "L" << value.integer;
      break;
    case ValueKind::kCurrency:
      // The integer counts ten-thousandths, so 12.5 is shown as C125000 and $0.0001 as C1.
      out << "C" << value.integer;
      break;
    case ValueKind::kDouble:
      out << "D" << value.real;
      break;
    case ValueKind::kDateTime:
      out << "T" << value.real;
      break;
    case ValueKind::kText:
      out << "'" << value.text << "'";
      break;
    case ValueKind::kDecimal:
      // A decimal shows as its unscaled digits and its scale: 1.5 at scale 2 is M150e-2. The first
      // element of magnitude alone is printed, so a value under test must fit in it.
      out << "M" << (value.decimal.negative ? "-" : "") << value.decimal.magnitude[0] << "e-"
          << int{value.decimal.scale};
      break;
    default:
      out << "?";
      break;
  }
  return out.str();
}

// Opens a new cursor on each call and reads it to the end. Show copies the values into strings, so
// the rows stay valid after the cursor has moved on. Line numbers are appended to lines, one per
// row and in the same order.
Rows ReadRows(TextTable& table, std::vector<uint64_t>* lines = nullptr) {
  std::unique_ptr<RowCursor> cursor = table.OpenRows();
  Rows rows;
  while (cursor->Next()) {
    std::vector<std::string> row;
    for (size_t field_idx = 0; field_idx < cursor->FieldCount(); ++field_idx) {
      row.push_back(Show(cursor->Get(field_idx)));
    }
    rows.push_back(row);
    if (lines != nullptr) lines->push_back(cursor->SourceLine());
  }
  return rows;
}

// Keeps the order that Tables gives, so comparing with a list also checks the sorting.
std::vector<std::string> TableNames(const TextFolder& folder) {
  std::vector<std::string> names;
  for (const auto& table : folder.Tables()) names.push_back(table->Name());
  return names;
}

// The part of a field definition that the tests compare. Precision and scale are left out, so they
// need a check of their own, as in DeclaredDecimalKeepsPrecisionAndScale. The stream operator lets
// GoogleTest print a mismatch in readable form.
struct FieldSummary {
  std::string name;
  FieldType type;
  int32_t size;
  friend bool operator==(const FieldSummary&, const FieldSummary&) = default;
  friend std::ostream& operator<<(std::ostream& out, const FieldSummary& f) {
    return out << f.name << ":" << static_cast<int>(f.type) << ":" << f.size;
  }
};

std::vector<FieldSummary> Summary(TextTable& table) {
  std::vector<FieldSummary> fields;
  for (const FieldDef& field : table.Fields())
    fields.push_back({field.name, field.type, field.size});
  return fields;
}

// Runs `action`, which must throw an Error with `number` whose text holds
// every one of `parts`.
template <typename Action>
void ExpectError(Action action, int32_t number, std::vector<std::string> parts) {
  try {
    action();
    // ADD_FAILURE does not leave the function, so checks after this call still run. An exception
    // that is not an Error is not caught here and fails the test by itself.
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), number) << e.what();
    for (const std::string& part : parts) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  }
}

// --- Listing ----------------------------------------------------------------

TEST(TextFolder, ListsMatchingFilesAsSortedTables) {
  // The last extension decides, in either case: data.csv.bak is left out and sales.2023.csv is
  // kept. Dots become '#', and the order ignores case, so Alpha comes before beta and Zeta comes
  // last. The directory folder.csv made below is no table in spite of its name.
  TempDir dir;
  for (const char* name :
       {"orders.csv", "Zeta.TXT", "beta.tab", "Alpha.Asc", "sales.2023.csv", ".hidden.csv",
        "my orders.csv", "notes.md", "data.csv.bak", "noext", "schema.ini", "x.json"}) {
    dir.Write(name, "");
  }
  std::filesystem::create_directory(dir.Path() / "folder.csv");
  dir.Write("caf\xE9.csv", "");  // not UTF-8: read as 1252
  const auto folder = TextFolder::Open(dir.Str());
  EXPECT_EQ(TableNames(*folder), (std::vector<std::string>{
                                     "#hidden#csv", "Alpha#Asc", "beta#tab", "caf\xC3\xA9#csv",
                                     "my orders#csv", "orders#csv", "sales#2023#csv", "Zeta#TXT"}));
  EXPECT_EQ(folder->Folder(), dir.Str());
  // The real path is kept, never rebuilt from the name.
  const auto sales = folder->Find("SALES#2023#CSV");
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->Path(), dir.Path() / "sales.2023.csv");
  // The lookup folds case beyond ASCII: É finds é. The path still holds the single byte E9 that is
  // on disk, because the UTF-8 form of the name would not match the file.
  EXPECT_EQ(folder->Find("caf\xC3\x89#CSV")->Path(), dir.Path() / "caf\xE9.csv");
  EXPECT_EQ(folder->Find("notes#md"), nullptr);
}

TEST(TextFolder, EmptyFolderHasNoTables) {
  TempDir dir;
  EXPECT_TRUE(TextFolder::Open(dir.Str())->Tables().empty());
}

TEST(TextFolder, RefusesNamesThatCollide) {
  {
    TempDir dir;
    // These two names need a file system that tells case apart; elsewhere the second write would
    // replace the first file.
    dir.Write("Data.csv", "a\n1\n");
    dir.Write("data.CSV", "a\n1\n");
    ExpectError([&] { TextFolder::Open(dir.Str()); }, kErrTextFormat, {"'Data.csv'", "'data.CSV'"});
  }
  {
    TempDir dir;
    // Both names turn into a#b#csv, since a dot is replaced and a '#' is kept. The message must
    // give both files and the name they share.
    dir.Write("a.b.csv", "");
    dir.Write("a#b.csv", "");
    ExpectError([&] { TextFolder::Open(dir.Str()); }, kErrTextFormat,
                {"'a.b.csv'", "'a#b.csv'", "a#b#csv"});
  }
  // Names a database's index of names cannot tell apart: full-width
  // letters, and a character that carries no weight (U+FEFF).
  for (const char* other : {"\uFF24\uFF41\uFF54\uFF41.csv", "Da\uFEFFta.csv"}) {
    SCOPED_TRACE(other);
    TempDir dir;
    dir.Write("data.csv", "a\n1\n");
    dir.Write(other, "a\n1\n");
    ExpectError([&] { TextFolder::Open(dir.Str()); }, kErrTextFormat,
                {"'data.csv'", "'" + std::string(other) + "'"});
  }
  // Different keys are different tables, whatever the characters.
  TempDir dir;
  dir.Write("data.csv", "a\n1\n");
  dir.Write("dáta.csv", "a\n1\n");
  dir.Write("d-ata.csv", "a\n1\n");
  EXPECT_EQ(TextFolder::Open(dir.Str())->Tables().size(), 3u);
}

TEST(TextFolder, RefusesWhatIsNotAFolder) {
  TempDir dir;
  const auto file = dir.Write("file.csv", "a\n");
  // A missing path, a regular file and an empty path all give the same error, which quotes the
  // path as it was passed.
  for (const std::string& path :
       {(dir.Path() / "missing").string(), file.string(), std::string()}) {
    SCOPED_TRACE(path);
    ExpectError([&] { TextFolder::Open(path); }, kErrNotAFolder, {Quoted(path)});
  }
}

// --- Fields ------------------------------------------------------------------

struct FieldsCase {
  const char* name;
  std::string content;
  // In field order. The size is the declared width or 255 for Text, and 0 for Memo.
  std::vector<FieldSummary> expected;
  std::string schema = "";  // schema.ini text, for t.csv
};

// A single value can change a whole column: 12345678901 is over the Long limit of 2147483647 and
// makes big a Double, and 01234 makes zip Text. Header cleaning trims blanks, turns '.' into '#'
// and brackets into '_', names an empty header by its position, and adds _2 to Name, which differs
// from name in case alone. The row 3,4,5,x is wider than its header and adds F3 and F4.
// ScanLimitedGuess makes a Long from two rows though three follows; reading that row is an error,
// as kMisfitCases shows.
const FieldsCase kFieldsCases[] = {
    {"EmptyFileHasNoFields", "", {}},
    {"OnlyBlankLinesHaveNoFields", "\r\n\r\n", {}},
    {"HeaderOnlyIsText",
     "id,name\r\n",
     {{"id", FieldType::kText, 255}, {"name", FieldType::kText, 255}}},
    {"TypesFromEveryRow",
     "id,price,amount,when,us_date,note,zip,big\n"
     "1,1.5,$3.00,2024-01-02,1/2/2024,hi,01234,12345678901\n"
     "2,2,$4,2024-01-03 10:00,12/31/2023 6:30,there,02134,1\n",
     {{"id", FieldType::kLong, 4},
      {"price", FieldType::kDouble, 8},
      {"amount", FieldType::kCurrency, 8},
      {"when", FieldType::kDateTime, 8},
      {"us_date", FieldType::kDateTime, 8},
      {"note", FieldType::kText, 255},
      {"zip", FieldType::kText, 255},
      {"big", FieldType::kDouble, 8}}},
    {"LateTextValueMakesText",
     "n\n" +
         [] {
           std::string rows;
           // With 100 whole numbers before it, the closing n/a still makes the column Text,
           // because without MaxScanRows the guess looks at the whole file.
           for (int i = 0; i < 100; ++i) rows += std::to_string(i) + "\n";
           return rows;
         }() +
         "n/a\n",
     {{"n", FieldType::kText, 255}}},
    {"LongValueMakesMemo",
     "a,b\nx," + std::string(300, 'y') + "\n",
     {{"a", FieldType::kText, 255}, {"b", FieldType::kMemo, 0}}},
    {"HeaderNamesCleanedAndRenamed",
     "\xEF\xBB\xBF No. ,,name,Name,\"a,b\",[x]\n",
     {{"No#", FieldType::kText, 255},
      {"F2", FieldType::kText, 255},
      {"name", FieldType::kText, 255},
      {"Name_2", FieldType::kText, 255},
      {"a,b", FieldType::kText, 255},
      {"_x_", FieldType::kText, 255}}},
    {"RaggedRowAddsFields",
     "a,b\n1,2\n3,4,5,x\n",
     {{"a", FieldType::kLong, 4},
      {"b", FieldType::kLong, 4},
      {"F3", FieldType::kLong, 4},
      {"F4", FieldType::kText, 255}}},
    {"NoHeaderGivesPositionalNames",
     "1,x\n2,y\n",
     {{"F1", FieldType::kLong, 4}, {"F2", FieldType::kText, 255}},
     "[t.csv]\nColNameHeader=False\n"},
    {"ColumnsNameAndTypeSomeFields",
     "a,b,c\n1,2,3\n",
     {{"Key", FieldType::kText, 10}, {"Count", FieldType::kInteger, 2}, {"c", FieldType::kLong, 4}},
     "[T.CSV]\nCol1=Key Text Width 10\nCol2=Count Integer\n"},
    {"TabDelimited",
     "a\tb c\n1\t2.5\n",
     {{"a", FieldType::kLong, 4}, {"b c", FieldType::kDouble, 8}},
     "[t.csv]\nFormat=TabDelimited\n"},
    {"ScanLimitedGuess",
     "a\n1\n2\nthree\n",
     {{"a", FieldType::kLong, 4}},
     "[t.csv]\nMaxScanRows=2\n"},
    {"DeclaredDecimal",
     "d\n1.5\n",
     {{"d", FieldType::kDecimal, 17}},
     "[t.csv]\nCol1=d Decimal Precision 9 Scale 2\n"},
};

void PrintTo(const FieldsCase& c, std::ostream* out) { *out << c.name; }

class LearnFields : public testing::TestWithParam<FieldsCase> {};

TEST_P(LearnFields, FromOnePassOverTheFile) {
  const FieldsCase& c = GetParam();
  TempDir dir;
  dir.Write("t.csv", c.content);
  // Written before Open, because that is when schema.ini is read.
  if (!c.schema.empty()) dir.Write("schema.ini", c.schema);
  const auto folder = TextFolder::Open(dir.Str());
  const auto table = folder->Find("t#csv");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Summary(*table), c.expected);
  const auto file_table = std::dynamic_pointer_cast<TextFileTable>(table);
  EXPECT_EQ(file_table->Learned(), file_table->Learned());  // learned once, kept
}

INSTANTIATE_TEST_SUITE_P(Cases, LearnFields, testing::ValuesIn(kFieldsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextTable, DeclaredDecimalKeepsPrecisionAndScale) {
  TempDir dir;
  dir.Write("t.csv", "d\n1.5\n");
  dir.Write("schema.ini", "[t.csv]\nCol1=d Decimal Precision 9 Scale 2\n");
  const auto table = TextFolder::Open(dir.Str())->Find("t#csv");
  EXPECT_EQ(table->Fields().at(0).precision, 9);
  EXPECT_EQ(table->Fields().at(0).scale, 2);
  // The value is stored at the declared scale of 2, so 1.5 becomes 150 hundredths.
  EXPECT_EQ(ReadRows(*table), (Rows{{"M150e-2"}}));
}

// Columns of dates and times in the shapes real exports write: each is
// Date/Time when one pattern reads every value, with the values stored
// exactly; otherwise Text. The order of day and month is the column's.
TEST(TextTable, GuessesDatesAndTimesAsRealFilesWriteThem) {
  const auto at = [](int y, int mo, int d, int h = 0, int mi = 0, int sec = 0, int ms = 0) {
    return DateTimeValue(y, mo, d, h, mi, sec, ms);
  };
  const auto time = [&](int h, int mi, int sec = 0, int ms = 0) {
    // Day zero of the serial numbers is 1899-12-30, so a time without a date is stored as a
    // fraction of a day: 12:00 is 0.5 and 12:00 AM is 0.
    return at(1899, 12, 30, h, mi, sec, ms);
  };
  struct Case {
    const char* name;
    std::vector<std::string> values;
    std::vector<double> stored;  // empty: the column stays Text
  };
  // 20-12-2007 can only be day first, so 1-2-2008 beside it is 1 February. When both orders fit,
  // slashes mean month first and dots day first: 2/1/2008 is 1 February, but 2.1.2008 is 2
  // January. 20/12/2007 with 12/20/2007 leaves no order that reads both. Also kept from being
  // dates are 13:00 PM, two-digit years, time zones, days that do not exist such as 31/04, and
  // codes like 0012. Fractions are stored to the millisecond: .61349 gives 613 ms.
  const Case kCases[] = {
      {"TimesOfDay", {"10:59:00", "1:29", "23:59:59"}, {time(10, 59), time(1, 29), time(23, 59, 59)}},
      {"TimesWithFractions",
       {"01:29:07.613", "01:29:07.6", "01:29:07.61349"},
       {time(1, 29, 7, 613), time(1, 29, 7, 600), time(1, 29, 7, 613)}},
      {"TwelveHour",
       {"01:29:07.613 PM", "12:00 AM", "12:00pm", "12:30AM", "11:59 pm"},
       {time(13, 29, 7, 613), time(0, 0), time(12, 0), time(0, 30), time(23, 59)}},
      {"ThirteenPm", {"1:00 PM", "13:00 PM"}, {}},
      {"DayFirst", {"20-12-2007", "1-2-2008"}, {at(2007, 12, 20), at(2008, 2, 1)}},
      {"DayFirstSlashes", {"19/10/2011 10:00", "3/4/2011"}, {at(2011, 10, 19, 10), at(2011, 4, 3)}},
      {"MonthFirst", {"12/20/2007", "2/1/2008"}, {at(2007, 12, 20), at(2008, 2, 1)}},
      {"BothFitSlashesMonthFirst", {"2/1/2008", "3/4/2008"}, {at(2008, 2, 1), at(2008, 3, 4)}},
      {"BothFitDotsDayFirst", {"2.1.2008", "3.4.2008 8:15"}, {at(2008, 1, 2), at(2008, 4, 3, 8, 15)}},
      {"MixedOrders", {"20/12/2007", "12/20/2007"}, {}},
      {"MonthNames",
       {"25-Nov-2013", "25 November 2013", "1 jan 2014"},
       {}},  // two shapes in one column: no one pattern reads them all
      {"MonthNameDashes", {"25-Nov-2013", "1-JAN-2014 10:00 PM"}, {at(2013, 11, 25), at(2014, 1, 1, 22)}},
      {"MonthNameFirst",
       {"Nov 25, 2013", "November 25, 2013 1:29:07 PM"},
       {at(2013, 11, 25), at(2013, 11, 25, 13, 29, 7)}},
      {"IsoWithT",
       {"2013-11-25T01:29:07.613", "2013-11-25 01:29 PM"},
       {at(2013, 11, 25, 1, 29, 7, 613), at(2013, 11, 25, 13, 29)}},
      {"UsWithPm", {"11/25/2013 1:29 PM", "11/25/2013 12:05:01 AM"},
       {at(2013, 11, 25, 13, 29), at(2013, 11, 25, 0, 5, 1)}},
      {"TwoDigitYears", {"25-NOV-13"}, {}},
      {"Zone", {"2013-11-25T01:29:07Z"}, {}},
      {"Offset", {"2013-11-25T01:29:07+01:00"}, {}},
      {"NotADate", {"31/04/2013"}, {}},
      {"NotALeapYear", {"29.2.2013"}, {}},
      {"Codes", {"0012", "0100"}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string text = "c\n";
    // The quotes keep a value such as Nov 25, 2013 in one field; its comma would otherwise split
    // it.
    for (const std::string& value : c.values) text += "\"" + value + "\"\n";
    dir.Write("t.csv", text);
    const auto table = TextFolder::Open(dir.Str())->Find("t#csv");
    const FieldType type = table->Fields().at(0).type;
    if (c.stored.empty()) {
      // Date/Time alone is ruled out here; which other type the column gets is not checked.
      EXPECT_NE(type, FieldType::kDateTime);
      continue;
    }
    ASSERT_EQ(type, FieldType::kDateTime);
    std::vector<double> stored;
    for (auto rows = table->OpenRows(); rows->Next();) stored.push_back(rows->Get(0).real);
    // Compares doubles exactly, so the parser must arrive at the same value as DateTimeValue, with
    // no rounding difference.
    EXPECT_EQ(stored, c.stored);
  }
}

// A file that began as UTF-8 text and is read in code page 1252 because of
// a later byte says so, naming the line, whether the byte came in the first
// piece read or after UTF-8 text was already given out; a file of 1252 text
// alone, or of ASCII before the byte, says nothing.
TEST(TextTable, NotesAFileReadIn1252AfterUtf8Text) {
  TempDir dir;
  const auto mixed = dir.Write("mixed.csv", "name\ncaf\xC3\xA9\nmore\r\nthe end\xE9\n");
  const auto legacy = dir.Write("legacy.csv", "name\nabc\ncaf\xE9\n");
  // In pieces of 8 bytes the stray E9 of mixed.csv, at offset 24, arrives in the fourth, after é
  // has already been decoded as UTF-8. The tables are built directly because this constructor
  // takes the piece size.
  for (const size_t chunk : {size_t{8}, kDefaultChunkBytes}) {
    SCOPED_TRACE(chunk);
    TextFileTable table("mixed#csv", mixed, "mixed.csv", TableFormat{}, chunk);
    EXPECT_EQ(table.EncodingNote(), "mixed.csv: line 4 is not UTF-8; the file is read in code page 1252");
    EXPECT_EQ(ReadRows(table).back(), (std::vector<std::string>{"'the end\xC3\xA9'"}));
    TextFileTable plain("legacy#csv", legacy, "legacy.csv", TableFormat{}, chunk);
    EXPECT_EQ(plain.EncodingNote(), "");
  }
}

TEST(TextTable, MoreThan255FieldsIsAnError) {
  TempDir dir;
  std::string wide = "a";
  // One a and 255 more make 256 fields. They stand on the third line, below a header of one field,
  // so the limit applies to data rows and not to the header alone.
  for (int i = 0; i < 255; ++i) wide += ",a";
  dir.Write("wide.csv", "h\n1\n" + wide + "\n");
  const auto table = TextFolder::Open(dir.Str())->Find("wide#csv");
  ExpectError([&] { table->Fields(); }, kErrTooManyFields, {"wide.csv", "256"});
}

TEST(TextTable, BinaryAndUnreadableFilesAreErrors) {
  TempDir dir;
  // The length is given because the literal holds NUL bytes, at which a plain C string would end.
  dir.Write("image.csv", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  dir.Write("gone.csv", "a\n");
  const auto folder = TextFolder::Open(dir.Str());
  // Open and Find succeed for a file that cannot be read as text; the error waits until Fields
  // looks inside.
  ExpectError([&] { folder->Find("image#csv")->Fields(); }, kErrTextFormat, {"image.csv", "NUL"});
  std::filesystem::remove(dir.Path() / "gone.csv");
  ExpectError([&] { folder->Find("gone#csv")->Fields(); }, kErrFileNotFound, {"gone.csv"});
  // A link to nothing is a table that cannot be read, not one left out.
  std::filesystem::create_symlink("nowhere.csv", dir.Path() / "dangling.csv");
  const auto linked = TextFolder::Open(dir.Str())->Find("dangling#csv");
  ASSERT_NE(linked, nullptr);
  // The link exists while its target does not, so the error differs from that of a missing file
  // and names the target.
  ExpectError([&] { linked->Fields(); }, kErrCannotOpen, {"dangling.csv", "'nowhere.csv'"});
}

// --- Rows --------------------------------------------------------------------

TEST(TextTable, ReadsTypedValues) {
  TempDir dir;
  dir.Write("t.csv",
            "id,price,amount,when,note\r\n"
            "1,1.5,$3.25,2024-02-29 18:00,\" keep \"\r\n"
            "\r\n"
            "-2,,\"-$1,000\",2024-03-01,\r\n"
            "3,2e1,$0.0001,,\"\"\r\n"
            "4\r\n");
  const auto table = TextFolder::Open(dir.Str())->Find("t#csv");
  std::vector<uint64_t> lines;
  EXPECT_EQ(ReadRows(*table, &lines), (Rows{{"L1", "D1.5", "C32500", "T45351.75", "' keep '"},
                                            {"L-2", "null", "C-10000000", "T45352", "null"},
                                            {"L3", "D20", "C1", "null", "null"},
                                            {"L4", "null", "null", "null", "null"}}));
  EXPECT_EQ(lines, (std::vector<uint64_t>{2, 4, 5, 6}));
}

TEST(TextTable, TextViewsLiveUntilTheNextRow) {
  TempDir dir;
  dir.Write("t.csv", "a,b\nx,\"multi\nline\"\ny,z\n");
  const auto table = TextFolder::Open(dir.Str())->Find("t#csv");
  auto cursor = table->OpenRows();
  EXPECT_EQ(cursor->FieldCount(), 2u);
  ASSERT_TRUE(cursor->Next());
  EXPECT_EQ(cursor->SourceName(), "t.csv");
  // The text is compared before Next is called again, since the view lasts no longer than the row.
  EXPECT_EQ(cursor->Get(1).text, "multi\nline");
  ASSERT_TRUE(cursor->Next());
  EXPECT_EQ(cursor->SourceLine(), 4u);
  EXPECT_EQ(cursor->Get(0).text, "y");
  EXPECT_FALSE(cursor->Next());
  EXPECT_FALSE(cursor->Next());
}

TEST(TextTable, ReadsDeclaredTypes) {
  TempDir dir;
  // A declared Long reads 007 as 7, while a guessed column with a leading zero becomes Text. The
  // date column reads its own dd.mm.yyyy and also 2024-01-01. Inside the single quotes the
  // delimiter is plain text, and a doubled quote stands for one, so 'it''s' gives it's.
  dir.Write("t.txt",
            "flag|small|byte|code|cash|real|day|note\n"
            "Yes|-32768|255|007|12.5|1.25|31.12.2023|'a|b'\n"
            "off|32767|0|8|$1|3|2024-01-01|'it''s'\n");
  dir.Write("schema.ini",
            "[t.txt]\nFormat=Delimited(|)\nTextDelimiter='\nDateTimeFormat=dd.mm.yyyy\n"
            "Col1=flag Bit\nCol2=small Short\nCol3=byte Byte\nCol4=code Long\n"
            "Col5=cash Currency\nCol6=real Single\nCol7=day Date\nCol8=note Memo\n");
  const auto table = TextFolder::Open(dir.Str())->Find("t#txt");
  EXPECT_EQ(Summary(*table), (std::vector<FieldSummary>{{"flag", FieldType::kBoolean, 1},
                                                        {"small", FieldType::kInteger, 2},
                                                        {"byte", FieldType::kByte, 1},
                                                        {"code", FieldType::kLong, 4},
                                                        {"cash", FieldType::kCurrency, 8},
                                                        {"real", FieldType::kSingle, 4},
                                                        {"day", FieldType::kDateTime, 8},
                                                        {"note", FieldType::kMemo, 0}}));
  EXPECT_EQ(ReadRows(*table),
            (Rows{{"Btrue", "L-32768", "L255", "L7", "C125000", "D1.25", "T45291", "'a|b'"},
                  {"Bfalse", "L32767", "L0", "L8", "C10000", "D3", "T45292", "'it's'"}}));
}

struct MisfitCase {
  const char* name;
  std::string content;
  std::string schema;
  std::vector<std::string> message_parts;
};

const MisfitCase kMisfitCases[] = {
    {"IntegerOverflowHintsLong",
     "n\n1\n40000\n",
     "[t.csv]\nCol1=n Integer\n",
     {"t.csv line 3", "'40000'", "'n'", "Integer", "Integer is 16-bit, use Long"}},
    {"WordInLong", "n\n1\nabc\n", "[t.csv]\nCol1=n Long\n", {"t.csv line 3", "'abc'", "Long"}},
    {"TextWiderThanDeclared",
     "s\nabcdef\n",
     "[t.csv]\nCol1=s Text Width 5\n",
     {"line 2", "Text(5)"}},
    {"ByteRange", "b\n256\n", "[t.csv]\nCol1=b Byte\n", {"'256'", "Byte holds 0 to 255"}},
    {"NotABit", "b\nmaybe\n", "[t.csv]\nCol1=b Bit\n", {"'maybe'", "Boolean"}},
    {"DecimalScale",
     "d\n1.234\n",
     "[t.csv]\nCol1=d Decimal Precision 5 Scale 2\n",
     {"'1.234'", "Decimal(5,2)"}},
    {"LateTextAfterScanWindow",
     "a\n1\n2\nthree\n",
     "[t.csv]\nMaxScanRows=2\n",
     {"t.csv line 4", "'three'", "'a'", "Long", "MaxScanRows"}},
    {"LateLeadingZeroAfterScanWindow",
     "a\n1\n007\n",
     "[t.csv]\nMaxScanRows=1\n",
     {"line 3", "'007'"}},
    {"LateMemoAfterScanWindow",
     "a\nx\n" + std::string(256, 'y') + "\n",
     "[t.csv]\nMaxScanRows=1\n",
     {"line 3", "Text(255)"}},
};

void PrintTo(const MisfitCase& c, std::ostream* out) { *out << c.name; }

class RejectMisfits : public testing::TestWithParam<MisfitCase> {};

TEST_P(RejectMisfits, WhenRowsAreRead) {
  const MisfitCase& c = GetParam();
  TempDir dir;
  dir.Write("t.csv", c.content);
  dir.Write("schema.ini", c.schema);
  const auto table = TextFolder::Open(dir.Str())->Find("t#csv");
  // Learning the fields must succeed, so the error that follows comes from reading the rows.
  ASSERT_NO_THROW(table->Fields());
  ExpectError([&] { ReadRows(*table); }, kErrConversion, c.message_parts);
}

INSTANTIATE_TEST_SUITE_P(Cases, RejectMisfits, testing::ValuesIn(kMisfitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextTable, FixedLengthFile) {
  TempDir dir;
  // With widths 3, 4 and 8 the first data line splits into A1, 12 and Widget once the padding is
  // trimmed. The next line ends before its third field, and the last has only blanks in its
  // second; both give null. The header is divided by commas, not by widths.
  dir.Write("fixed.txt",
            "code,qty,name\r\n"
            "A1   12Widget  \r\n"
            "B2  -3 \r\n"
            "C3     Gadget\r\n");
  dir.Write("schema.ini",
            "[fixed.txt]\nFormat=FixedLength\nColNameHeader=True\n"
            "Col1=code Text Width 3\nCol2=qty Long Width 4\nCol3=name Text Width 8\n");
  const auto table = TextFolder::Open(dir.Str())->Find("fixed#txt");
  EXPECT_EQ(Summary(*table), (std::vector<FieldSummary>{{"code", FieldType::kText, 3},
                                                        {"qty", FieldType::kLong, 4},
                                                        {"name", FieldType::kText, 8}}));
  EXPECT_EQ(
      ReadRows(*table),
      (Rows{{"'A1'", "L12", "'Widget'"}, {"'B2'", "L-3", "null"}, {"'C3'", "null", "'Gadget'"}}));
}

struct CharsetCase {
  const char* name;
  std::string bytes;
  std::string schema;
  std::string expected_header;  // UTF-8
  std::string expected_value;
};

// Strings that hold NUL bytes are given a length. In UTF-16 the bytes AC 20 are U+20AC, the euro
// sign, which is E2 82 AC in UTF-8. In Cp1252Guessed, E4 before an m is not valid UTF-8, so 1252
// is used; there 80 is the euro sign, and 81, which has no character, is kept as U+0081.
// CharacterSet=OEM reads 9C as the pound sign.
const CharsetCase kCharsetCases[] = {
    {"Utf8Bom", "\xEF\xBB\xBFn\xC3\xA4me\n\xE2\x82\xAC\n", "", "n\xC3\xA4me", "\xE2\x82\xAC"},
    {"Utf16LeBom", std::string("\xFF\xFEn\0\n\0\xAC\x20\n\0", 10), "", "n", "\xE2\x82\xAC"},
    {"UnicodeDeclared", std::string("n\0\n\0\xE9\0", 6), "[t.csv]\nCharacterSet=Unicode\n", "n",
     "\xC3\xA9"},
    {"Cp1252Guessed", "n\xE4me\n\x80\x81\n", "", "n\xC3\xA4me", "\xE2\x82\xAC\xC2\x81"},
    {"OemDeclared", "n\x84me\n\x9C\n", "[t.csv]\nCharacterSet=OEM\n", "n\xC3\xA4me", "\xC2\xA3"},
    {"CodePageNumber", "\xCF\xE8\xF0\n\xE0\n", "[t.csv]\nCharacterSet=1251\n",
     "\xD0\x9F\xD0\xB8\xD1\x80", "\xD0\xB0"},
};

void PrintTo(const CharsetCase& c, std::ostream* out) { *out << c.name; }

class DecodeTables : public testing::TestWithParam<CharsetCase> {};

TEST_P(DecodeTables, ByBomCharacterSetOrBytes) {
  const CharsetCase& c = GetParam();
  TempDir dir;
  dir.Write("t.csv", c.bytes);
  if (!c.schema.empty()) dir.Write("schema.ini", c.schema);
  const auto table = TextFolder::Open(dir.Str())->Find("t#csv");
  ASSERT_EQ(table->Fields().size(), 1u);
  EXPECT_EQ(table->Fields()[0].name, c.expected_header);
  EXPECT_EQ(ReadRows(*table), (Rows{{"'" + c.expected_value + "'"}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeTables, testing::ValuesIn(kCharsetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextTable, StartsAgainIn1252WhenUtf8TextCameFirst) {
  TempDir dir;
  // The first pieces hold valid UTF-8 (C3 A9); the last byte proves it is 1252.
  const auto path = dir.Write("t.csv", "name\nc\xC3\xA9\nd\xE9\n");
  // Pieces of 4 bytes put C3 A9 in the second and E9 in the third, so text already decoded as é
  // has to be read over and comes out as Ã©.
  TextFileTable table("t#csv", path, "t.csv", TableFormat{}, /*chunk_bytes=*/4);
  ASSERT_EQ(table.Fields().size(), 1u);
  EXPECT_EQ(table.Learned()->encoding.code_page, kCodePage1252);
  EXPECT_EQ(ReadRows(table), (Rows{{"'c\xC3\x83\xC2\xA9'"}, {"'d\xC3\xA9'"}}));

  // The UTF-8 text stops inside a quoted value: that quote is closed in 1252.
  const auto quoted = dir.Write("q.csv", "name\n\"c\xC3\xA9\"\n\"d,e\xE9\"\n");
  TextFileTable quoted_table("q#csv", quoted, "q.csv", TableFormat{}, /*chunk_bytes=*/4);
  ASSERT_EQ(quoted_table.Fields().size(), 1u);
  // One field per row, comma included, shows that no open quote carried over into the second
  // reading.
  EXPECT_EQ(ReadRows(quoted_table), (Rows{{"'c\xC3\x83\xC2\xA9'"}, {"'d,e\xC3\xA9'"}}));
}

TEST(TextTable, LocaleSettingsFromSchemaIni) {
  TempDir dir;
  // The literal is split after the last AC because a hex escape takes in all hex digits that
  // follow: the 1 would become part of the escape instead of the amount.
  dir.Write("eu.csv",
            "price;cash;day\n1,5;3,50 \xE2\x82\xAC;31.01.2024\n-2;\xE2\x82\xAC"
            "1;01.02.2024\n");
  dir.Write("schema.ini",
            "[eu.csv]\nFormat=Delimited(;)\nDecimalSymbol=,\nCurrencySymbol=\xE2\x82\xAC\n"
            "DateTimeFormat=dd.mm.yyyy\n");
  const auto table = TextFolder::Open(dir.Str())->Find("eu#csv");
  EXPECT_EQ(Summary(*table), (std::vector<FieldSummary>{{"price", FieldType::kDouble, 8},
                                                        {"cash", FieldType::kCurrency, 8},
                                                        {"day", FieldType::kDateTime, 8}}));
  // The decimal comma makes 1,5 the number 1.5, and the currency sign may stand on either side:
  // 3,50 € is C35000 and €1 is C10000.
  EXPECT_EQ(ReadRows(*table), (Rows{{"D1.5", "C35000", "T45322"}, {"D-2", "C10000", "T45323"}}));
}

TEST(TextTable, NoticesAFileThatChangedAfterItsFieldsWereLearned) {
  TempDir dir;
  const auto path = dir.Write("t.csv", "a\n1\n");
  const auto table = TextFolder::Open(dir.Str())->Find("t#csv");
  ASSERT_EQ(table->Fields().size(), 1u);
  EXPECT_EQ(ReadRows(*table).size(), 1u);
  // The longer file gives the change away by its size. The table does not learn its fields again
  // but refuses to open the rows.
  dir.Write("t.csv", "a\n1\nlonger now\n");
  ExpectError([&] { table->OpenRows(); }, kErrTableChanged, {path.string()});
  // Same size, new time.
  dir.Write("t.csv", "a\n1\n");
  std::filesystem::last_write_time(path,
                                   std::filesystem::last_write_time(path) - std::chrono::hours(1));
  ExpectError([&] { table->OpenRows(); }, kErrTableChanged, {path.string()});
  // Another file renamed over it, of the same size and times, as rsync -a
  // leaves it: learned again, then replaced.
  const auto fresh = TextFolder::Open(dir.Str())->Find("t#csv");
  ASSERT_EQ(ReadRows(*fresh).size(), 1u);
  const auto copy = dir.Write("t.csv.new", "a\n2\n");
  // Size and modification time now match the learned file, so neither can reveal the swap; the
  // check has to rest on something else about the file.
  std::filesystem::last_write_time(copy, std::filesystem::last_write_time(path));
  std::filesystem::rename(copy, path);
  ExpectError([&] { fresh->OpenRows(); }, kErrTableChanged, {path.string()});
}

TEST(TextTable, UnclosedQuoteNamesFileAndLine) {
  TempDir dir;
  dir.Write("q.csv", "a,b\n1,\"never\n2,3\n");
  const auto table = TextFolder::Open(dir.Str())->Find("q#csv");
  ExpectError([&] { table->Fields(); }, kErrTextFormat, {"q.csv line 2", "never closed"});
}

TEST(TextFolder, MalformedSchemaIniFailsTheOpen) {
  TempDir dir;
  dir.Write("t.csv", "a\n");
  // The file is found in spite of the case of its name, while the message calls it schema.ini.
  dir.Write("Schema.INI", "[t.csv]\nColNameHeader=Perhaps\n");
  ExpectError([&] { TextFolder::Open(dir.Str()); }, kErrTextFormat, {"schema.ini [t.csv] line 2"});
}

// --- The sample folder shipped with the program --------------------------------

TEST(SampleFolder, EveryTableOpensAndReads) {
  const auto folder = TextFolder::Open(VARNOQ_TXT_DATA);
  EXPECT_EQ(TableNames(*folder),
            (std::vector<std::string>{"addresses#csv", "customers#csv", "orders#txt"}));
  for (const auto& table : folder->Tables()) {
    SCOPED_TRACE(table->Name());
    EXPECT_GE(table->Name().size(), 5u);  // the importer cuts the last four characters
    // Reading to the end also proves that the values fit their fields, since a misfit throws.
    EXPECT_FALSE(ReadRows(*table).empty());
  }
  EXPECT_EQ(Summary(*folder->Find("customers#csv")),
            (std::vector<FieldSummary>{{"CustomerID", FieldType::kLong, 4},
                                       {"Name", FieldType::kText, 255},
                                       {"City", FieldType::kText, 255},
                                       {"Discount", FieldType::kDouble, 8},
                                       {"CreditLimit", FieldType::kCurrency, 8},
                                       {"Joined", FieldType::kDateTime, 8},
                                       {"Notes", FieldType::kMemo, 0}}));
  EXPECT_EQ(Summary(*folder->Find("orders#txt")),
            (std::vector<FieldSummary>{{"OrderID", FieldType::kLong, 4},
                                       {"CustomerID", FieldType::kLong, 4},
                                       {"OrderDate", FieldType::kDateTime, 8},
                                       {"Quantity", FieldType::kInteger, 2},
                                       {"UnitPrice", FieldType::kCurrency, 8},
                                       {"Shipped", FieldType::kBoolean, 1},
                                       {"Comment", FieldType::kText, 100}}));
  const Rows addresses = ReadRows(*folder->Find("addresses#csv"));
  ASSERT_EQ(addresses.size(), 4u);
  // Row and field count from 0. Line breaks inside a quoted value are kept as CR LF, and the outer
  // quotes are those that Show adds.
  EXPECT_EQ(addresses[1][2], "'Gate 2, Dockside Lane\r\nSouthsea\r\nHampshire'");
}

}  // namespace
}  // namespace varnoq::text
