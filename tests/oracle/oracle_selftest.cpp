// Checks the oracle harness against a database the Jet engine itself made
// (system tables only), and the two readers against each other on it, so a
// test that later blames our writer is not blaming the harness.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <functional>

#include "tests/oracle/oracle.h"
#include "tests/support/reference_file.h"
#include "tests/support/temp_dir.h"

namespace varnoq::oracle {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

using Json = nlohmann::json;

// Runs two independent readers, the mdbtools programs and mdb-reader, on one database and checks
// what each returns and that they agree. Most tests fetch the path here, skip if nothing is there,
// run a reader and compare its parsed tables, columns and rows with fixed expectations. The rest
// need no reference file: they feed hand-written text to the export and schema parsers, give
// readers junk or absent files, and run small shell commands to check timeouts, exit codes and
// stream capture. Throughout, a reader that fails is expected to raise ReaderFailed and not to
// return an empty result.
const std::filesystem::path& EmptyDatabase() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid in
  // every test.
  static const std::filesystem::path path = ReferenceFile("jet4-engine-empty.mdb");
  return path;
}

// True if `text` has the shape of `pattern`, where '9' stands for any digit.
bool HasShape(std::string_view text, std::string_view pattern) {
  // Equal lengths make each index valid in both strings, and stop a longer text from passing on
  // its prefix.
  if (text.size() != pattern.size()) return false;
  for (size_t idx = 0; idx < text.size(); ++idx) {
    // The cast matters because std::isdigit is undefined for a negative char. A '9' in the pattern
    // accepts 0 to 9, so a pattern cannot demand a literal nine; other characters must match
    // exactly.
    const bool ok = pattern[idx] == '9' ? std::isdigit(static_cast<unsigned char>(text[idx])) != 0
                                        : text[idx] == pattern[idx];
    if (!ok) return false;
  }
  return true;
}

// Whole bytes only: "0AFF" passes, while "0AF" (odd length), "0aff" (lowercase) and an empty text
// do not.
bool IsUpperHex(std::string_view text) {
  return !text.empty() && text.size() % 2 == 0 &&
         text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

size_t ColumnIndex(const ExportTable& table, std::string_view name) {
  for (size_t idx = 0; idx < table.columns.size(); ++idx)
    if (table.columns[idx] == name) return idx;
  // ADD_FAILURE does not leave the function, so the caller goes on with column 0. The test is
  // already marked failed, and later mismatches in it may only follow from this one.
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// Keeps the order of the dump, so a comparison with another reader's header checks order as well
// as names. An entry without a "name" makes at() throw.
std::vector<std::string> ColumnNames(const Json& columns) {
  std::vector<std::string> names;
  for (const Json& column : columns) names.push_back(column.at("name").get<std::string>());
  return names;
}

TEST(OracleMdbTools, ListsOnlySystemTablesOfEmptyDatabase) {
  // Has to come before any reader runs: the macro returns from the test body when the file is
  // absent, where a reader would report a failure instead.
  VARNOQ_SKIP_IF_MISSING(EmptyDatabase());
  EXPECT_EQ(MdbToolsVersion(EmptyDatabase()), "JET4");
  EXPECT_THAT(MdbToolsTables(EmptyDatabase(), /*system=*/false), IsEmpty());
  EXPECT_THAT(MdbToolsTables(EmptyDatabase(), /*system=*/true),
              UnorderedElementsAre("MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"));
  EXPECT_THAT(MdbToolsLinkedTables(EmptyDatabase()), IsEmpty());
  // With no table named, the schema covers user tables only, so it is empty here although four
  // system tables exist; the next test has to ask for those by name.
  EXPECT_THAT(MdbToolsSchema(EmptyDatabase()), IsEmpty());
}

TEST(OracleMdbTools, SchemaOfSystemTables) {
  VARNOQ_SKIP_IF_MISSING(EmptyDatabase());
  const Schema objects = MdbToolsSchema(EmptyDatabase(), "MSysObjects");
  // An ASSERT, so that the test stops here if the table is absent and at() below is not reached.
  ASSERT_THAT(objects, SizeIs(1));
  const std::vector<SchemaColumn>& columns = objects.at("MSysObjects");
  ASSERT_THAT(columns, SizeIs(17));
  // Seven of the 17 columns, one or more for each type of interest. They are looked up by name, so
  // their position is not checked here.
  const SchemaColumn expected[] = {
      {"Id", "Long Integer", false},  {"Name", "Text (255)", false},
      {"Type", "Integer", false},     {"DateCreate", "DateTime", false},
      {"Owner", "Binary", false},     {"Database", "Memo/Hyperlink (255)", false},
      {"LvProp", "OLE (255)", false},
  };
  for (const SchemaColumn& want : expected) {
    SCOPED_TRACE(want.name);
    auto found = std::find_if(columns.begin(), columns.end(),
                              [&](const SchemaColumn& c) { return c.name == want.name; });
    // Must stop the test when the column is absent, because the next line dereferences the
    // iterator.
    ASSERT_NE(found, columns.end());
    EXPECT_EQ(*found, want);
  }
  EXPECT_EQ(columns.back().name, "LvExtra");  // the last line has no comma to strip

  // The whole column list in order this time. FInheritable is the one expected column whose last
  // field is true, so both values of that flag are covered.
  const Schema aces = MdbToolsSchema(EmptyDatabase(), "MSysACEs");
  EXPECT_THAT(aces.at("MSysACEs"),
              ElementsAreArray(std::vector<SchemaColumn>{{"ObjectId", "Long Integer", false},
                                                         {"SID", "Binary", false},
                                                         {"ACM", "Long Integer", false},
                                                         {"FInheritable", "Boolean", true}}));
}

TEST(OracleMdbTools, ExportsCatalogRows) {
  VARNOQ_SKIP_IF_MISSING(EmptyDatabase());
  const ExportTable objects = MdbToolsExport(EmptyDatabase(), "MSysObjects");
  const Schema schema = MdbToolsSchema(EmptyDatabase(), "MSysObjects");
  std::vector<std::string> schema_names;
  for (const SchemaColumn& c : schema.at("MSysObjects")) schema_names.push_back(c.name);
  // Schema and export come from separate runs and separate parsers; both must give the same names
  // in the same order.
  EXPECT_EQ(objects.columns, schema_names);
  ASSERT_THAT(objects.rows, SizeIs(8));

  using CatalogRow = std::array<std::string, 4>;  // Id, ParentId, Name, Type
  // Null cells become "(null)" so that a row fits in plain strings; an unexpected null then shows
  // up as a readable mismatch.
  std::vector<CatalogRow> catalog;
  // Positions are taken from the header once, so the checks do not depend on the column order of
  // the export.
  const size_t id = ColumnIndex(objects, "Id"), parent = ColumnIndex(objects, "ParentId"),
               name = ColumnIndex(objects, "Name"), type = ColumnIndex(objects, "Type");
  for (const std::vector<Cell>& row : objects.rows) {
    SCOPED_TRACE(row[name].value_or("(null)"));
    catalog.push_back({row[id].value_or("(null)"), row[parent].value_or("(null)"),
                       row[name].value_or("(null)"), row[type].value_or("(null)")});
    EXPECT_EQ(row[ColumnIndex(objects, "Flags")], "-2147483648");
    EXPECT_TRUE(HasShape(*row[ColumnIndex(objects, "DateCreate")], "9999-99-99 99:99:99"));
    // The export above was asked for without a BinaryExport argument, so this also pins upper-case
    // hex as the default form of binary cells.
    EXPECT_TRUE(IsUpperHex(*row[ColumnIndex(objects, "Owner")]));
    for (const char* unset : {"Database", "Connect", "ForeignName", "LvProp"})
      EXPECT_EQ(row[ColumnIndex(objects, unset)], std::nullopt) << unset;
  }
  // The ids form a tree: 251658241 is the Id of "Tables" and the ParentId of the four MSys tables,
  // while MSysDb hangs under 251658242, "Databases". Row order is left free.
  EXPECT_THAT(catalog, UnorderedElementsAreArray(std::vector<CatalogRow>{
                           {"251658241", "251658240", "Tables", "3"},
                           {"251658242", "251658240", "Databases", "3"},
                           {"251658243", "251658240", "Relationships", "3"},
                           {"268435456", "251658242", "MSysDb", "2"},
                           {"2", "251658241", "MSysObjects", "1"},
                           {"3", "251658241", "MSysACEs", "1"},
                           {"4", "251658241", "MSysQueries", "1"},
                           {"5", "251658241", "MSysRelationships", "1"},
                       }));
}

TEST(OracleMdbTools, ExportsOtherSystemTables) {
  VARNOQ_SKIP_IF_MISSING(EmptyDatabase());
  const ExportTable aces = MdbToolsExport(EmptyDatabase(), "MSysACEs");
  EXPECT_THAT(aces.columns, ElementsAreArray({"ObjectId", "SID", "ACM", "FInheritable"}));
  ASSERT_THAT(aces.rows, SizeIs(16));
  // Column 3 is FInheritable, as the header check above shows. Booleans must come out as 0 or 1; a
  // null cell equals neither and fails, printed as "(null)".
  for (const std::vector<Cell>& row : aces.rows)
    EXPECT_TRUE(row[3] == "0" || row[3] == "1") << row[3].value_or("(null)");

  // A table without rows still has to yield its eight column names, so an empty result can be told
  // from a failed export.
  const ExportTable queries = MdbToolsExport(EmptyDatabase(), "MSysQueries");
  EXPECT_THAT(queries.columns, SizeIs(8));
  EXPECT_THAT(queries.rows, IsEmpty());
}

TEST(OracleMdbTools, RawBinaryExportGivesTheBytes) {
  VARNOQ_SKIP_IF_MISSING(EmptyDatabase());
  const ExportTable hex = MdbToolsExport(EmptyDatabase(), "MSysObjects", BinaryExport::kHex);
  const ExportTable raw = MdbToolsExport(EmptyDatabase(), "MSysObjects", BinaryExport::kRaw);
  // The loop uses one row index for both exports, so a difference in row count must stop the test
  // first.
  ASSERT_EQ(hex.rows.size(), raw.rows.size());
  const size_t owner = ColumnIndex(hex, "Owner");
  for (size_t row_idx = 0; row_idx < hex.rows.size(); ++row_idx) {
    std::string as_hex;
    // The byte has to be unsigned: a negative char would be widened with its sign and print more
    // than two digits. A byte of 10 gives "0A", and the third place in digits holds the
    // terminator.
    for (unsigned char byte : *raw.rows[row_idx][owner]) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02X", byte);
      as_hex += digits;
    }
    EXPECT_EQ(as_hex, *hex.rows[row_idx][owner]) << "row " << row_idx;
  }
}

TEST(OracleMdbTools, MissingTableFailsWithReason) {
  VARNOQ_SKIP_IF_MISSING(EmptyDatabase());
  // The non-ASCII name also checks the pinned UTF-8 locale: under the C locale
  // mdbtools rejects the argument before it looks for the table.
  for (const std::string table : {"NoSuchTable", "Tëst"}) {
    SCOPED_TRACE(table);
    try {
      MdbToolsExport(EmptyDatabase(), table);
      // Reached only if the export returned normally; without it, a reader that accepts an unknown
      // table would pass unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const ReaderFailed& e) {
      EXPECT_NE(e.ExitCode(), 0);
      EXPECT_THAT(e.Stderr(), HasSubstr("does not exist"));
      EXPECT_THAT(e.what(), HasSubstr("mdb-export"));
    }
  }
  EXPECT_THROW(MdbToolsSchema(EmptyDatabase(), "NoSuchTable"), ReaderFailed);
}

// Needs no reference file, since it makes its own input, and so has no skip.
TEST(OracleReaders, EveryReaderRejectsAFileThatIsNoDatabase) {
  const varnoq::test_support::TempDir dir;
  // Really written, 8192 bytes of 'x', whereas the path below is only put together and never
  // created. The folder goes away when dir is destroyed.
  const std::filesystem::path junk = dir.Write("junk.mdb", std::string(8192, 'x'));
  const std::filesystem::path missing = dir / "missing.mdb";

  // The lambdas bring functions with different parameters to one signature and drop their results,
  // since only the exception counts. Six readers on two files give twelve runs.
  const std::pair<const char*, std::function<void(const std::filesystem::path&)>> readers[] = {
      {"mdb-ver", [](const auto& f) { MdbToolsVersion(f); }},
      {"mdb-tables", [](const auto& f) { MdbToolsTables(f, true); }},
      {"mdb-tables linked", [](const auto& f) { MdbToolsLinkedTables(f); }},
      {"mdb-schema", [](const auto& f) { MdbToolsSchema(f); }},
      {"mdb-export", [](const auto& f) { MdbToolsExport(f, "MSysObjects"); }},
      {"mdb-reader", [](const auto& f) { MdbReaderDump(f); }},
  };
  for (const auto& [name, read] : readers) {
    for (const std::filesystem::path& file : {junk, missing}) {
      SCOPED_TRACE(std::string(name) + " on " + file.filename().string());
      try {
        read(file);
        ADD_FAILURE() << "no exception";
      } catch (const ReaderFailed& e) {
        // The reader ran and refused the file: one that cannot be started
        // reports -1, and must not pass for a refusal.
        EXPECT_GT(e.ExitCode(), 0) << e.what();
      }
    }
  }
}

TEST(OracleMdbReader, DumpsEmptyDatabase) {
  VARNOQ_SKIP_IF_MISSING(EmptyDatabase());
  // Without a table list the dump holds details of all four system tables; the end of this test
  // shows how a list narrows it.
  const Json dump = MdbReaderDump(EmptyDatabase());
  EXPECT_EQ(dump.at("format"), "Jet4");
  EXPECT_THAT(dump.at("tables"), IsEmpty());
  EXPECT_THAT(dump.at("systemTables").get<std::vector<std::string>>(),
              UnorderedElementsAre("MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"));
  EXPECT_THAT(dump.at("linkedTables"), IsEmpty());
  EXPECT_TRUE(dump.at("password").is_null());
  EXPECT_TRUE(HasShape(dump.at("creationDate").get<std::string>(), "9999-99-99T99:99:99.999Z"))
      << dump.at("creationDate");

  const Json& detail = dump.at("tablesDetail");
  EXPECT_THAT(detail, SizeIs(4));
  // The count the dump states and the rows it delivers are checked apart. Sixteen is also the
  // number of rows the mdbtools export must give for this table.
  EXPECT_EQ(detail.at("MSysACEs").at("rowCount"), 16);
  EXPECT_THAT(detail.at("MSysACEs").at("rows"), SizeIs(16));
  EXPECT_EQ(detail.at("MSysQueries").at("rowCount"), 0);
  // Ties the two readers together on column order, which the row-by-row comparison of dates in
  // AgreeOnSystemTableRows relies on.
  EXPECT_EQ(ColumnNames(detail.at("MSysObjects").at("columns")),
            MdbToolsExport(EmptyDatabase(), "MSysObjects").columns);

  const Json& objects = dump.at("msysObjects");
  ASSERT_THAT(objects, SizeIs(8));
  std::vector<std::string> names;
  for (const Json& row : objects) {
    names.push_back(row.at("Name").get<std::string>());
    // A JSON number here, where the mdbtools export gives the same value as text.
    EXPECT_EQ(row.at("Flags"), -2147483648LL);
    EXPECT_TRUE(row.at("Database").is_null());
    EXPECT_TRUE(row.at("Owner").is_string());  // hex
  }
  EXPECT_THAT(names,
              UnorderedElementsAre("Tables", "Databases", "Relationships", "MSysDb", "MSysObjects",
                                   "MSysACEs", "MSysQueries", "MSysRelationships"));

  // Naming tables limits the details to those tables, and an unknown name must be an error, not an
  // empty dump.
  const Json only = MdbReaderDump(EmptyDatabase(), {"MSysACEs"});
  EXPECT_THAT(only.at("tablesDetail"), SizeIs(1));
  EXPECT_THROW(MdbReaderDump(EmptyDatabase(), {"NoSuchTable"}), ReaderFailed);
}

// The same rows through both readers, in mdbtools' spelling: this pins how
// the dump encodes numbers, Buffers, Booleans and Dates.
TEST(OracleReaders, AgreeOnSystemTableRows) {
  VARNOQ_SKIP_IF_MISSING(EmptyDatabase());
  const Json dump = MdbReaderDump(EmptyDatabase(), {"MSysACEs", "MSysObjects"});
  // Turns a JSON value into the text mdbtools would print: null to an empty optional, true to "1",
  // 16 to "16". Strings pass unchanged. Any other kind, such as a fraction or an array, makes the
  // last get() throw, so a new encoding cannot slip through.
  auto as_mdbtools = [](const Json& value) -> Cell {
    if (value.is_null()) return std::nullopt;
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    return value.get<std::string>();
  };
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };

  std::vector<std::vector<Cell>> from_reader;
  for (const Json& row : dump.at("tablesDetail").at("MSysACEs").at("rows")) {
    // The reference is valid only until the next emplace_back, which may move the rows; it is used
    // within this pass alone.
    std::vector<Cell>& cells = from_reader.emplace_back();
    for (const Json& value : row) cells.push_back(as_mdbtools(value));
    cells[1] = upper(*cells[1]);  // SID: hex digits, lowercase from the dump
  }
  // Row order may differ between the readers, but each row must appear equally often in both.
  EXPECT_THAT(from_reader,
              UnorderedElementsAreArray(MdbToolsExport(EmptyDatabase(), "MSysACEs").rows));

  // mdb-reader keeps milliseconds; mdbtools prints whole seconds.
  const ExportTable objects = MdbToolsExport(EmptyDatabase(), "MSysObjects");
  const Json& reader_rows = dump.at("tablesDetail").at("MSysObjects").at("rows");
  ASSERT_EQ(reader_rows.size(), objects.rows.size());
  const size_t date_idx = ColumnIndex(objects, "DateCreate");
  // Unlike the rows above, these are paired by index, so both readers must list the objects in the
  // same order.
  for (size_t row_idx = 0; row_idx < objects.rows.size(); ++row_idx) {
    std::string iso = reader_rows[row_idx][date_idx].get<std::string>();
    // Position 10 is the 'T' between date and time. "2001-02-03T04:05:06.789Z" becomes "2001-02-03
    // 04:05:06" once the first 19 characters are taken, so milliseconds are cut off, not rounded.
    iso[10] = ' ';
    EXPECT_EQ(iso.substr(0, 19), objects.rows[row_idx][date_idx]) << "row " << row_idx;
  }
}

// One input text for ParseMdbExport with the header and cells it must give. An empty optional
// stands for a null cell, which differs from an empty string.
struct ExportCase {
  // Becomes part of the test name, so it must be unique in the table and made of letters and
  // digits only.
  const char* name;
  std::string text;
  std::vector<std::string> columns;
  std::vector<std::vector<Cell>> rows;
};

// GoogleTest finds this through the namespace of ExportCase, so it has to stay beside it. It keeps
// failure messages to the case name.
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

class ParsesMdbExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ParsesMdbExport, Cells) {
  const ExportTable table = ParseMdbExport(GetParam().text);
  EXPECT_EQ(table.columns, GetParam().columns);
  EXPECT_EQ(table.rows, GetParam().rows);
}

// An unquoted empty cell is null and a quoted one is an empty string. Inside quotes, tabs and line
// breaks are data and a doubled quote is one quote. With a single column, an empty line is a row
// holding one null: "A\n\n5\n\n" has three rows. Only tabs separate header names, so "A,B" is one
// column.
const ExportCase kExportCases[] = {
    {"HeaderOnly", "A\tB\n", {"A", "B"}, {}},
    {"NullAndQuotedEmpty", "A\tB\n\t\"\"\n", {"A", "B"}, {{std::nullopt, ""}}},
    {"QuotedLineBreaksAndQuotes",
     "A\tB\n1\t\"two\nlines \"\"q\"\"\tand\ttabs\"\n2\t\"x\"\n",
     {"A", "B"},
     {{"1", "two\nlines \"q\"\tand\ttabs"}, {"2", "x"}}},
    {"OneColumnNullRows", "A\n\n5\n\n", {"A"}, {{std::nullopt}, {"5"}, {std::nullopt}}},
    {"CommaInHeaderName", "A,B\tC\n1\t2\n", {"A,B", "C"}, {{"1", "2"}}},
    {"CarriageReturnKept", "A\n\"x\r\ny\"\n", {"A"}, {{"x\r\ny"}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, ParsesMdbExport, ::testing::ValuesIn(kExportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged output must raise ReaderFailed, never give a shorter table. "A\n1" fails because its
// last line has no line break, which is how output cut off halfway would look.
TEST(ParseMdbExport, RejectsMalformedOutput) {
  const std::pair<const char*, std::string> cases[] = {
      {"no header", ""},
      {"unterminated quote", "A\n\"abc\n"},
      {"too few cells", "A\tB\n1\n"},
      {"too many cells", "A\n1\t2\n"},
      {"text after quote", "A\n\"a\"b\n"},
      {"last row cut off", "A\n1"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ParseMdbExport(text), ReaderFailed);
  }
}

TEST(ParseMdbSchema, RejectsUnknownLineInTable) {
  // The stray line stands where a column or the closing line is expected. The second text is valid
  // as far as it goes but ends before ");", so a schema cut short is refused too.
  EXPECT_THROW(ParseMdbSchema("CREATE TABLE [T]\n (\n\t[A]\t\t\tLong Integer\nbogus\n);\n"),
               ReaderFailed);
  EXPECT_THROW(ParseMdbSchema("CREATE TABLE [T]\n (\n\t[A]\t\t\tLong Integer\n"), ReaderFailed);
}

TEST(OracleRunCommand, MissingProgramIsAFailure) {
  try {
    // A program that cannot be started makes RunCommand itself throw; there is no CommandResult to
    // inspect.
    RunCommand({"varnoq-no-such-reader", "x"});
    ADD_FAILURE() << "no exception";
  } catch (const ReaderFailed& e) {
    EXPECT_THAT(e.Reason(), HasSubstr("cannot run 'varnoq-no-such-reader'"));
  }
}

TEST(OracleRunCommand, KillsAReaderThatHangs) {
  // The limit of 200 milliseconds is far below the 30 seconds of sleep. RunCommand reports the
  // timeout in its result, while RunReader below turns the same event into an exception.
  const CommandResult result = RunCommand({"sleep", "30"}, std::chrono::milliseconds(200));
  EXPECT_TRUE(result.timed_out);
  EXPECT_NE(result.exit_code, 0);
  EXPECT_THROW(RunReader({"sleep", "30"}, std::chrono::milliseconds(200)), ReaderFailed);
}

TEST(OracleRunCommand, CollectsBothStreamsInFull) {
  // Each stream is far larger than a pipe buffer; reading one and then the
  // other would stall here.
  const CommandResult result = RunCommand({"sh", "-c",
                                           "head -c 3000000 /dev/zero | tr '\\0' e >&2; "
                                           "head -c 3000000 /dev/zero | tr '\\0' o; exit 3"});
  EXPECT_FALSE(result.timed_out);
  // For RunCommand a non-zero exit is plain data, returned with all the output; only RunReader
  // treats it as a failure.
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err, std::string(3000000, 'e'));
  EXPECT_EQ(result.out, std::string(3000000, 'o'));
  try {
    // The exception must carry the exit code and the error text unchanged, with its final line
    // break, and repeat that text in what() so a failing test shows the cause.
    RunReader({"sh", "-c", "echo why >&2; exit 3"});
    ADD_FAILURE() << "no exception";
  } catch (const ReaderFailed& e) {
    EXPECT_EQ(e.ExitCode(), 3);
    EXPECT_EQ(e.Stderr(), "why\n");
    EXPECT_THAT(e.what(), HasSubstr("why"));
  }
}

}  // namespace
}  // namespace varnoq::oracle
