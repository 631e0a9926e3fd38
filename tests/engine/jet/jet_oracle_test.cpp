// Files this engine writes, read by the independent readers (mdbtools and
// mdb-reader through tests/oracle): after every step the file on disk is a
// whole database whose tables, columns and rows are what was written; and
// every type comes back value for value. Files other writers made read here
// as mdbtools reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/common/error.h"
#include "engine/jet/pages/file_io.h"
#include "engine/jet/tables/jet_database.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/engine/jet/other_writers_file.h"
#include "tests/oracle/oracle.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet {
namespace {

using namespace varnoq::jet::testing;
using Json = nlohmann::json;
using oracle::Cell;

constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";
// ExpectWhole puts the user tables after these and compares the lists as vectors, so the order
// here matters as much as the names.
const std::vector<std::string> kSystemTables = {"MSysObjects", "MSysACEs", "MSysQueries",
                                                "MSysRelationships"};

// "YYYY-MM-DD HH:MM:SS" of a Jet date with a time of day (days since
// 1899-12-30), worked out here rather than by the engine.
std::string DateText(double days, bool iso) {
  // Floor and the rounded rest split the value into a day and its seconds: 36526.5 gives day 36526
  // and 43200 seconds, which is 12:00:00. Rounding absorbs the error of a binary fraction.
  const int64_t whole = static_cast<int64_t>(std::floor(days));
  const int64_t seconds = std::llround((days - static_cast<double>(whole)) * 86400.0);
  // 25569 is the day number of 1970-01-01 in Jet's count, and 719468 the days from 0000-03-01 to
  // that date. Day 36526 becomes 730425.
  const int64_t z = whole - 25569 + 719468;  // days since 0000-03-01
  // The Gregorian calendar repeats after 400 years, or 146097 days. Integer division truncates
  // toward zero, so a negative z is shifted first to round down. For 730425 the era is 4, with
  // 146037 days left over.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The leap days are taken out before dividing by 365: one per 1460 days, less the century years,
  // plus the 400th. For 146037 that is (146037 - 100 + 3 - 0) / 365 = 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years start in March here, so a leap day falls at the end and five months in a row span 153
  // days. Day 306 of the year gives mp 10 and day 1, hence January 1.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year: 399 + 4 * 400 + 1 = 2000.
  const int64_t year = yoe + era * 400 + (month <= 2);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer,
                iso ? "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.000Z"
                    : "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return buffer;
}

// What one user table should hold, cell for cell, in both readers' terms.
struct ExpectedTable {
  std::string name;
  // In column order, which is also the order of the cells in both row lists below; ExpectWhole
  // indexes all three with the same number.
  std::vector<oracle::SchemaColumn> schema;
  // A cell without a value stands for what mdb-export shows for Null and for empty text alike.
  std::vector<std::vector<Cell>> export_rows;  // as mdb-export prints them
  std::vector<Json> reader_rows;               // as mdb-reader returns them
};

// Left empty, it describes a new database: the system tables alone and no links. Tables stand in
// creation order, since both readers' lists are compared in order.
struct ExpectedFile {
  std::vector<ExpectedTable> tables;
  std::vector<std::string> links;
};

// The whole-file check: both readers open the file and see exactly `expected`.
void ExpectWhole(const std::string& path, const ExpectedFile& expected,
                 format::Version version = format::Version::kJet4) {
  const bool jet3 = version == format::Version::kJet3;
  EXPECT_EQ(oracle::MdbToolsVersion(path), jet3 ? "JET3" : "JET4");
  std::vector<std::string> user_tables;
  for (const ExpectedTable& table : expected.tables) user_tables.push_back(table.name);
  // With system tables asked for, mdb-tables must list those first and the user tables after them.
  // Links belong to neither list and are compared apart.
  std::vector<std::string> all_tables = kSystemTables;
  all_tables.insert(all_tables.end(), user_tables.begin(), user_tables.end());
  EXPECT_EQ(oracle::MdbToolsTables(path, /*system=*/false), user_tables);
  EXPECT_EQ(oracle::MdbToolsTables(path, /*system=*/true), all_tables);
  EXPECT_EQ(oracle::MdbToolsLinkedTables(path), expected.links);

  const oracle::Schema schema = oracle::MdbToolsSchema(path);
  EXPECT_EQ(schema.size(), expected.tables.size());
  // One dump serves the whole file, while mdb-export is run again for each table below.
  const Json dump = oracle::MdbReaderDump(path);
  EXPECT_EQ(dump.at("format"), jet3 ? "Jet3" : "Jet4");
  EXPECT_EQ(dump.at("tables").get<std::vector<std::string>>(), user_tables);
  EXPECT_EQ(dump.at("linkedTables").get<std::vector<std::string>>(), expected.links);
  EXPECT_TRUE(dump.at("password").is_null());
  for (const ExpectedTable& table : expected.tables) {
    SCOPED_TRACE(table.name);
    // A failed ASSERT leaves this function but not the calling test, which goes on to its next
    // step. Here it also keeps the lookup on the next line from throwing for a table that is not
    // there.
    ASSERT_TRUE(schema.contains(table.name));
    EXPECT_EQ(schema.at(table.name), table.schema);
    const oracle::ExportTable exported = oracle::MdbToolsExport(path, table.name);
    // The row counts must agree before the loop, because it indexes the expected rows by the
    // number of an exported one.
    ASSERT_EQ(exported.rows.size(), table.export_rows.size());
    for (size_t row_idx = 0; row_idx < exported.rows.size(); ++row_idx)
      for (size_t cell_idx = 0; cell_idx < table.schema.size(); ++cell_idx)
        EXPECT_EQ(exported.rows[row_idx].at(cell_idx), table.export_rows[row_idx].at(cell_idx))
            << "mdb-export row " << row_idx << " column " << table.schema[cell_idx].name;
    const Json& detail = dump.at("tablesDetail").at(table.name);
    // The count the reader reports is checked apart from the rows it returns, so a count that does
    // not match the stored rows shows up even when the rows themselves are right.
    EXPECT_EQ(detail.at("rowCount"), table.reader_rows.size());
    ASSERT_EQ(detail.at("rows").size(), table.reader_rows.size());
    for (size_t row_idx = 0; row_idx < table.reader_rows.size(); ++row_idx)
      for (size_t cell_idx = 0; cell_idx < table.schema.size(); ++cell_idx)
        EXPECT_EQ(detail.at("rows").at(row_idx).at(cell_idx),
                  table.reader_rows[row_idx].at(cell_idx))
            << "mdb-reader row " << row_idx << " column " << table.schema[cell_idx].name;
  }
}

// --- The whole-file rule, step by step ------------------------------------------

const std::vector<FieldDef> kOrderFields = {{.name = "Id", .type = FieldType::kLong},
                                            {.name = "Name", .type = FieldType::kText, .size = 30},
                                            {.name = "Amount", .type = FieldType::kDouble},
                                            {.name = "When", .type = FieldType::kDateTime},
                                            {.name = "Ok", .type = FieldType::kBoolean},
                                            {.name = "Notes", .type = FieldType::kMemo}};

// The schema is kOrderFields in mdb-schema's words and has to change along with it. Rows are left
// empty for AppendOrders to fill once a batch is expected to be visible.
ExpectedTable EmptyOrders(const std::string& name) {
  return ExpectedTable{.name = name,
                       .schema = {{"Id", "Long Integer", false},
                                  {"Name", "Text (30)", false},
                                  {"Amount", "Double", false},
                                  {"When", "DateTime", false},
                                  {"Ok", "Boolean", true},
                                  {"Notes", "Memo/Hyperlink (255)", false}},
                       .export_rows = {},
                       .reader_rows = {}};
}

// Appends rows [first, first + count) and records what the readers must see.
// Row n has a Memo that is inline, on one long-value row or chained, by n,
// and compressed or not: up to 4,096 compressed bytes it is, in one row or
// chained over two.
std::string OrderNotes(int row_idx) {
  // The letter repeats every 26 rows and the length pattern every 6, so neighbouring rows differ
  // in content and a value read from the wrong row is noticed.
  const char letter = static_cast<char>('a' + row_idx % 26);
  switch (row_idx % 6) {
    case 0:
    case 3:
      // Compressed this would take 9002 bytes, over the limit of 4,096, so it is stored as 18000
      // bytes of UTF-16 and needs a chain.
      return std::string(9000, letter);
    case 1:
    case 4:
      return std::string(10, letter);
    case 2:
      // The Cyrillic letter costs two bytes and a mode switch on either side: 2 for the marker +
      // 3002 + 1 + 2 + 1 + 901 = 3909 bytes, still compressed.
      return std::string(3000, letter) + "é Ж " + std::string(900, letter);
    default:
      // 4092 bytes with the marker, just under the limit for compressed text.
      return std::string(4090, letter);
  }
}

// Adds rows without committing them; that is left to the caller. Pass null for `expected` when the
// rows are going to be dropped or the write is meant to fail, so that they never enter what the
// readers should see.
void AppendOrders(Appender& appender, int first, int count, ExpectedTable* expected) {
  for (int row_idx = first; row_idx < first + count; ++row_idx) {
    const std::string name = "Grüße " + std::to_string(row_idx);
    const std::string notes = OrderNotes(row_idx);
    const double amount = row_idx * 0.5;
    // Day 36526.5 is 2000-01-01 12:00:00, and each further row is one day later.
    const double when = 36526.5 + row_idx;
    const Value row[] = {IntValue(row_idx),           TextValue(name),
                         DoubleValue(amount),         DateValue(when),
                         BoolValue(row_idx % 2 == 0), TextValue(notes)};
    appender.Add(row);
    if (expected == nullptr) continue;
    char amount_text[32];
    // The same 16 significant digits mdb-export prints for a Double: row 3 gives "1.5" and row 4
    // gives "2".
    std::snprintf(amount_text, sizeof amount_text, "%.16g", amount);
    expected->export_rows.push_back({std::to_string(row_idx), name, amount_text,
                                     DateText(when, false), row_idx % 2 == 0 ? "1" : "0", notes});
    // The same row in JSON terms: numbers and Booleans keep their type, and the date is in ISO
    // form with a T and a Z.
    expected->reader_rows.push_back(
        Json::array({row_idx, name, amount, DateText(when, true), row_idx % 2 == 0, notes}));
  }
}

TEST(JetOracle, TheFileIsWholeAfterEveryStep) {
  TempDir dir;
  const std::string path = dir.File("steps.mdb");
  // The test keeps its own pointer to the wrapper, so that it can switch faults on and off while
  // the database is writing through it.
  auto faulty = std::make_shared<FaultyFileIo>(pages::CreatePosixFile(path));
  auto db = JetDatabase::Create(path, kGeneral, OpenOptions{.io = faulty});
  ExpectedFile expected;
  {
    // The block ends the trace label with its step. The readers open the file by path while the
    // database still has it open, so they see what has reached the file and nothing held in
    // memory.
    SCOPED_TRACE("created");
    ExpectWhole(path, expected);
  }
  db->CreateTable("Orders", kOrderFields);
  expected.tables.push_back(EmptyOrders("Orders"));
  {
    SCOPED_TRACE("after CreateTable");
    ExpectWhole(path, expected);
  }
  auto appender = db->OpenAppender("Orders");
  AppendOrders(*appender, 0, 40, &expected.tables[0]);
  appender->Commit();
  {
    SCOPED_TRACE("after a committed batch");
    ExpectWhole(path, expected);
  }
  // Rows 40 to 69 are not recorded, so the next check fails if any of them outlives the Abort. The
  // same numbers are used again below and must then appear once.
  AppendOrders(*appender, 40, 30, nullptr);
  appender->Abort();
  {
    SCOPED_TRACE("after an Abort");
    ExpectWhole(path, expected);
  }
  // The link must show up among the linked tables and leave the list of user tables unchanged.
  db->CreateLink("Linked Orders", "Text;", "/data/text folder", "orders#csv");
  expected.links.push_back("Linked Orders");
  {
    SCOPED_TRACE("after CreateLink");
    ExpectWhole(path, expected);
  }
  // Created before the faults, so the checks that follow also cover an empty table that was
  // committed shortly before a failed batch.
  db->CreateTable("Second", kOrderFields);
  expected.tables.push_back(EmptyOrders("Second"));
  // A full disk in the middle of the next batch, then a short write.
  faulty->disk_limit = faulty->Size() + 20000;
  // Ten of these 30 rows hold 9,000-letter notes of 18000 bytes each, far beyond the 20000 bytes
  // left. The error may come from an Add or from the Commit, so both are inside the lambda.
  EXPECT_EQ(ErrorNumberOf([&] {
              AppendOrders(*appender, 40, 30, nullptr);
              appender->Commit();
            }),
            kErrDiskFull);
  // Drops the failed batch; the appender itself stays in use for the steps below.
  appender->Abort();
  {
    SCOPED_TRACE("after a full disk");
    ExpectWhole(path, expected);
  }
  faulty->Heal();
  // Counted from the writes made so far, so the fault falls inside the next batch and not on an
  // earlier write.
  faulty->short_write_at = faulty->write_calls + 3;
  // No Abort follows this failure. Rows 40 to 69 are appended again through the same appender, and
  // a leftover from this attempt would show as extra rows in the check after Close.
  EXPECT_EQ(ErrorNumberOf([&] {
              AppendOrders(*appender, 40, 30, nullptr);
              appender->Commit();
            }),
            kErrDiskIo);
  {
    SCOPED_TRACE("after a short write");
    ExpectWhole(path, expected);
  }
  AppendOrders(*appender, 40, 30, &expected.tables[0]);
  appender->Commit();
  // The appender is released before the database it came from is closed.
  appender.reset();
  db->Close();
  {
    SCOPED_TRACE("after Close");
    ExpectWhole(path, expected);
  }
  // Opened again and appended to.
  db = JetDatabase::Open(path);
  // The database was reopened without the faulty wrapper. Second has been empty until now, so its
  // rows count from 0, while Orders must keep its 70.
  appender = db->OpenAppender("Second");
  AppendOrders(*appender, 0, 12, &expected.tables[1]);
  appender->Commit();
  {
    SCOPED_TRACE("after reopening and appending");
    ExpectWhole(path, expected);
  }
}

// Fills a database of at most 70 pages in batches of ten rows until one fails, then checks that
// exactly the batches before it are in the file.
TEST(JetOracle, TheFileIsWholeAtThePageLimit) {
  TempDir dir;
  const std::string path = dir.File("limit.mdb");
  auto db = JetDatabase::Create(path, kGeneral, OpenOptions{.io = nullptr, .page_limit = 70});
  db->CreateTable("Orders", kOrderFields);
  ExpectedFile expected;
  expected.tables.push_back(EmptyOrders("Orders"));
  auto appender = db->OpenAppender("Orders");
  int next = 0;
  while (true) {
    // Gathered apart from `expected`, because whether these rows count is known only after the
    // Commit. A failed batch is thrown away with this variable.
    ExpectedTable batch;
    const int32_t error = ErrorNumberOf([&] {
      AppendOrders(*appender, next, 10, &batch);
      appender->Commit();
    });
    // Zero means nothing was thrown. The loop is sure to get here: three or four of any ten
    // consecutive rows carry 18000 bytes of notes, which soon uses up the page limit.
    if (error != 0) {
      EXPECT_EQ(error, kErrDiskFull);
      appender->Abort();
      break;
    }
    ExpectedTable& orders = expected.tables[0];
    orders.export_rows.insert(orders.export_rows.end(), batch.export_rows.begin(),
                              batch.export_rows.end());
    orders.reader_rows.insert(orders.reader_rows.end(), batch.reader_rows.begin(),
                              batch.reader_rows.end());
    next += 10;
  }
  // Without one committed batch, the check below would say nothing about rows kept beside a failed
  // write.
  EXPECT_GT(next, 0);
  ExpectWhole(path, expected);
}

// One appender holds many pages it has written early but not committed while
// other writes (tables, links, another table's batch) commit around it.
TEST(JetOracle, InterleavedWritersEachLeaveTheFileWhole) {
  TempDir dir;
  const std::string path = dir.File("interleaved.mdb");
  auto db = JetDatabase::Create(path, kGeneral);
  db->CreateTable("Slow", kOrderFields);
  ExpectedFile expected;
  expected.tables.push_back(EmptyOrders("Slow"));
  auto slow = db->OpenAppender("Slow");
  // Kept apart from `expected` until the Commit, since the readers must find Slow empty while its
  // pages are pending.
  ExpectedTable slow_rows;
  AppendOrders(*slow, 0, 700, &slow_rows);  // over a thousand pages, most written already
  db->CreateTable("Quick", kOrderFields);
  expected.tables.push_back(EmptyOrders("Quick"));
  // A second appender, opened while the first is in the middle of its batch. Its five rows commit
  // alone and must not carry any of the slow rows with them.
  auto quick = db->OpenAppender("Quick");
  AppendOrders(*quick, 0, 5, &expected.tables[1]);
  quick->Commit();
  db->CreateLink("Link", "Text;", "/data", "a#csv");
  expected.links.push_back("Link");
  {
    // Many of Slow's pages are in the file by now, yet its row count must be 0 in both readers.
    SCOPED_TRACE("with the slow batch pending");
    ExpectWhole(path, expected);
  }
  slow->Commit();
  // The pending rows become visible together; Quick and the link have to stay as they were.
  expected.tables[0].export_rows = slow_rows.export_rows;
  expected.tables[0].reader_rows = slow_rows.reader_rows;
  {
    SCOPED_TRACE("after the slow batch");
    ExpectWhole(path, expected);
  }
}

// A catalog of 2,000 tables with names in many scripts, its indexes split
// over many pages: both readers list every table and read one from each
// script.
TEST(JetOracle, ReadsTwoThousandNonAsciiTableNames) {
  TempDir dir;
  const std::string path = dir.File("names.mdb");
  // Besides the scripts, a hyphen and an apostrophe are covered.
  const std::vector<std::string> stems = {"Zürich", "Ελλάδα",   "Москва", "שלום",  "مرحبا",
                                          "東京都", "カタカナ", "한국어", "co-op", "o'Neil"};
  std::vector<std::string> names;
  {
    auto db = JetDatabase::Create(path, kGeneral);
    for (size_t idx = 0; idx < 2000; ++idx) {
      // The number makes the names unique: index 0 gives "Zürich 0" and index 10 gives "Zürich
      // 10".
      names.push_back(stems[idx % stems.size()] + " " + std::to_string(idx));
      db->CreateTable(names.back(), kOrderFields);
    }
  }
  EXPECT_EQ(oracle::MdbToolsTables(path, /*system=*/false), names);
  // The stems are used in turn, so the first ten names hold one of each.
  const std::vector<std::string> some(names.begin(), names.begin() + stems.size());
  // Details are asked for these ten tables; the dump's list of names must still hold all 2,000, in
  // creation order.
  const Json dump = oracle::MdbReaderDump(path, some);
  EXPECT_EQ(dump.at("tables").get<std::vector<std::string>>(), names);
  for (const std::string& name : some) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dump.at("tablesDetail").at(name).at("rowCount"), 0);
    EXPECT_EQ(oracle::MdbToolsSchema(path, name).at(name), EmptyOrders(name).schema);
  }
}

// --- Every type, value for value ----------------------------------------------------

// The fields of the every-type table: the fixed-width types, then one of each
// other type, Decimal (which a Jet 3 file cannot hold) last if `decimal`.
std::vector<FieldDef> EveryTypeFields(bool decimal) {
  // The order here is shared by EveryTypeSchema and by the value rows of both tests, which match
  // fields by position. A field added in one place has to be added in the others.
  std::vector<FieldDef> fields = FixedWidthFieldsThen({
      {.name = "Raw", .type = FieldType::kBinary, .size = 8},
      {.name = "Name", .type = FieldType::kText, .size = 40},
      {.name = "Picture", .type = FieldType::kLongBinary},
      {.name = "Notes", .type = FieldType::kMemo},
      {.name = "Key", .type = FieldType::kGuid},
  });
  if (decimal)
    fields.push_back({.name = "Exact", .type = FieldType::kDecimal, .precision = 28, .scale = 4});
  return fields;
}

// Those fields as mdb-schema prints them.
std::vector<oracle::SchemaColumn> EveryTypeSchema(bool decimal) {
  // Text shows its size, while Raw is plain "Binary" although it was declared with size 8.
  std::vector<oracle::SchemaColumn> schema = {
      {"Flag", "Boolean", true},       {"Small", "Byte", false},
      {"Short", "Integer", false},     {"Id", "Long Integer", false},
      {"Money", "Currency", false},    {"Ratio", "Single", false},
      {"Amount", "Double", false},     {"When", "DateTime", false},
      {"Raw", "Binary", false},        {"Name", "Text (40)", false},
      {"Picture", "OLE (255)", false}, {"Notes", "Memo/Hyperlink (255)", false},
      {"Key", "Replication ID", false}};
  if (decimal) schema.push_back({"Exact", "Numeric (28, 4)", false});
  return schema;
}

// mdb-export's hex is expected in upper case and mdb-reader's in lower case, so the tests call
// this once for either.
std::string Hex(std::span<const uint8_t> bytes, bool upper) {
  std::string out;
  char buffer[3];
  for (uint8_t byte : bytes) {
    std::snprintf(buffer, sizeof buffer, upper ? "%02X" : "%02x", byte);
    out += buffer;
  }
  return out;
}

TEST(JetOracle, EveryTypeValueForValue) {
  TempDir dir;
  const std::string path = dir.File("types.mdb");
  const std::vector<FieldDef> fields = EveryTypeFields(/*decimal=*/true);
  const std::vector<uint8_t> raw = {0x01, 0x7F, 0xFE, 0xFF};
  // The multiplier is odd, so the pattern runs through all 256 byte values before it repeats. A
  // lost, swapped or shifted piece of the chain therefore changes the bytes compared.
  std::vector<uint8_t> picture(10000);
  for (size_t byte_idx = 0; byte_idx < picture.size(); ++byte_idx)
    picture[byte_idx] = static_cast<uint8_t>(byte_idx * 13 + 1);
  // The first three groups of a GUID are stored low byte first: 33 22 11 00 reads as 00112233, and
  // 55 44 as 4455. The last eight bytes keep their order.
  const Guid key = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  Decimal largest = MakeDecimal(true, 0, 4, 28);
  // The low 32 bits come first. At scale 4 the 28 nines print as 24 digits before the point and
  // four after it.
  largest.magnitude = {0x0FFFFFFF, 0x3E250261, 0x204FCE5E};  // 10^28 - 1
  std::string chained;  // mixed-script text over many long-value pages
  while (chained.size() < 30000) chained += "Grüße, Привет, 日本 ";
  const std::string single(2000, 'q');  // 2002 bytes compressed: one long-value row
  // U+1F600 ends in the UTF-16 unit DE00, whose low byte is zero. Such a byte would read as a mode
  // switch, so this text is stored uncompressed.
  const std::string emoji = "emoji \U0001F600 and \U0001F60A";

  // In order: upper limits and long values; lower limits and empty values; Null in each field but
  // the Boolean; and ordinary values with a one-row Memo and characters outside the BMP.
  const std::vector<std::vector<Value>> rows = {
      {BoolValue(true), IntValue(255), IntValue(INT16_MIN), IntValue(INT32_MAX),
       CurrencyValue(INT64_MAX), DoubleValue(3.5), DoubleValue(-1.25e300), DateValue(36526.5),
       BinaryValue(raw), TextValue("Grüße, Привет, 日本"), BinaryValue(picture), TextValue(chained),
       GuidValue(key), DecimalValue(largest)},
      {BoolValue(false), IntValue(0), IntValue(INT16_MAX), IntValue(INT32_MIN),
       CurrencyValue(INT64_MIN), DoubleValue(-0.25), DoubleValue(DBL_MIN), DateValue(2.0),
       BinaryValue(raw), TextValue(""), BinaryValue({}), TextValue(""), GuidValue(Guid{}),
       DecimalValue(MakeDecimal(false, 123456789, 4, 28))},
      {BoolValue(false), NullValue(), NullValue(), NullValue(), NullValue(), NullValue(),
       NullValue(), NullValue(), NullValue(), NullValue(), NullValue(), NullValue(), NullValue(),
       NullValue()},
      {BoolValue(true), IntValue(7), IntValue(-7), IntValue(70000), CurrencyValue(12345678),
       DoubleValue(0.1), DoubleValue(0.1), DateValue(45000.75), BinaryValue(raw), TextValue(emoji),
       BinaryValue(raw), TextValue(single), GuidValue(key),
       DecimalValue(MakeDecimal(true, 5, 4, 28))},
  };
  {
    // The block closes the appender and the database before the readers open the file.
    auto db = JetDatabase::Create(path, kGeneral);
    db->CreateTable("Types", fields);
    auto appender = db->OpenAppender("Types");
    for (const auto& row : rows) appender->Add(row);
    appender->Commit();
  }
  const std::string guid_text = "00112233-4455-6677-8899-aabbccddeeff";
  const std::string exact = "-999999999999999999999999.9999";
  ExpectedFile expected;
  // The row lists repeat the four rows above in the same order. They differ where the readers do:
  // the Single 0.1 is "0.1" with mdb-export's eight digits, but mdb-reader returns the float
  // widened to a double. Day 2.0 is 1900-01-01, as day 0 is 1899-12-30.
  expected.tables.push_back(ExpectedTable{
      .name = "Types",
      .schema = EveryTypeSchema(/*decimal=*/true),
      // mdbtools prints a GUID's text with one dash missing, an empty text
      // like Null (an empty OLE value as ""), characters outside the BMP as "??".
      .export_rows = {{"1", "255", "-32768", "2147483647", "922337203685477.5807", "3.5",
                       "-1.25e+300", "2000-01-01 12:00:00", Hex(raw, true), "Grüße, Привет, 日本",
                       Hex(picture, true), chained,
                       Hex(std::vector<uint8_t>{'{', '0', '0', '1', '1', '2', '2', '3', '3', '-',
                                                '4', '4', '5', '5', '-', '6', '6', '7', '7', '-',
                                                '8', '8', '9', '9', 'A', 'A', 'B', 'B', 'C', 'C',
                                                'D', 'D', 'E', 'E', 'F', 'F', '}'},
                           true),
                       exact},
                      {"0", "0", "32767", "-2147483648", "-922337203685477.5808", "-0.25",
                       "2.225073858507201e-308", "1900-01-01 00:00:00", Hex(raw, true),
                       std::nullopt, "", std::nullopt,
                       Hex(std::vector<uint8_t>{'{', '0', '0', '0', '0', '0', '0', '0', '0', '-',
                                                '0', '0', '0', '0', '-', '0', '0', '0', '0', '-',
                                                '0', '0', '0', '0', '0', '0', '0', '0', '0', '0',
                                                '0', '0', '0', '0', '0', '0', '}'},
                           true),
                       "12345.6789"},
                      {"0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt},
                      {"1", "7", "-7", "70000", "1234.5678", "0.1", "0.1", "2023-03-15 18:00:00",
                       Hex(raw, true), "emoji ?? and ??", Hex(raw, true), single,
                       Hex(std::vector<uint8_t>{'{', '0', '0', '1', '1', '2', '2', '3', '3', '-',
                                                '4', '4', '5', '5', '-', '6', '6', '7', '7', '-',
                                                '8', '8', '9', '9', 'A', 'A', 'B', 'B', 'C', 'C',
                                                'D', 'D', 'E', 'E', 'F', 'F', '}'},
                           true),
                       "-0.0005"}},
      .reader_rows = {
          Json::array({true, 255, INT16_MIN, INT32_MAX, "922337203685477.5807", 3.5, -1.25e300,
                       "2000-01-01T12:00:00.000Z", Hex(raw, false), "Grüße, Привет, 日本",
                       Hex(picture, false), chained, guid_text, exact}),
          Json::array({false, 0, INT16_MAX, INT32_MIN, "-922337203685477.5808", -0.25, DBL_MIN,
                       "1900-01-01T00:00:00.000Z", Hex(raw, false), "", "", "",
                       "00000000-0000-0000-0000-000000000000", "12345.6789"}),
          Json::array({false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}),
          Json::array({true, 7, -7, 70000, "1234.5678", static_cast<double>(0.1f), 0.1,
                       "2023-03-15T18:00:00.000Z", Hex(raw, false), emoji, Hex(raw, false), single,
                       guid_text, "-0.0005"}),
      }});
  ExpectWhole(path, expected);
}

// A Jet 3 file holds every type but Decimal, its text in code page 1252; a
// Memo of up to 2036 bytes takes one long-value row, a longer one a chain.
TEST(JetOracle, EveryTypeValueForValueInAJet3File) {
  TempDir dir;
  const std::string path = dir.File("types97.mdb");
  const std::vector<FieldDef> fields = EveryTypeFields(/*decimal=*/false);
  const std::vector<uint8_t> raw = {0x01, 0x7F, 0xFE, 0xFF};
  std::vector<uint8_t> picture(10000);
  for (size_t byte_idx = 0; byte_idx < picture.size(); ++byte_idx)
    picture[byte_idx] = static_cast<uint8_t>(byte_idx * 7 + 3);
  const Guid key = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  // One round is 25 bytes of UTF-8 but 20 in code page 1252, as the euro sign and the other
  // special letters take one byte each. 360 rounds make 7200 stored bytes, more than three full
  // rows.
  std::string chained;  // over several long-value pages
  while (chained.size() < 9000) chained += "Grüße, €uro, Œuvre; ";
  const std::string single(2036, 's');  // the most one long-value row holds
  const std::string over(2037, 'o');    // one more: a chain of two
  // The Memo column carries the three lengths that matter: a long chain, exactly one full row, and
  // one byte more. The last stands in a row that is otherwise Null, apart from its Boolean.
  const std::vector<std::vector<Value>> rows = {
      {BoolValue(true), IntValue(255), IntValue(INT16_MIN), IntValue(INT32_MAX),
       CurrencyValue(INT64_MAX), DoubleValue(3.5), DoubleValue(-1.25e300), DateValue(36526.5),
       BinaryValue(raw), TextValue("Grüße, €uro, Œuvre, ÿ"), BinaryValue(picture),
       TextValue(chained), GuidValue(key)},
      {BoolValue(false), IntValue(0), IntValue(INT16_MAX), IntValue(INT32_MIN),
       CurrencyValue(INT64_MIN), DoubleValue(-0.25), DoubleValue(DBL_MIN), DateValue(2.0),
       BinaryValue(raw), TextValue(""), BinaryValue({}), TextValue(single), GuidValue(Guid{})},
      {BoolValue(false), NullValue(), NullValue(), NullValue(), NullValue(), NullValue(),
       NullValue(), NullValue(), NullValue(), NullValue(), NullValue(), TextValue(over),
       NullValue()},
  };
  {
    // The version has to be given, because ExpectWhole and the tests above work with Jet 4 by
    // default.
    auto db = JetDatabase::Create(path, kGeneral, OpenOptions{.version = format::Version::kJet3});
    db->CreateTable("Types", fields);
    auto appender = db->OpenAppender("Types");
    for (const auto& row : rows) appender->Add(row);
    appender->Commit();
  }
  // The GUID's text as mdb-export has it, with no hyphen before the last twelve digits; its hex is
  // what the cell holds.
  const std::vector<uint8_t> key_text = {
      '{', '0', '0', '1', '1', '2', '2', '3', '3', '-', '4', '4', '5', '5', '-', '6', '6', '7', '7',
      '-', '8', '8', '9', '9', 'A', 'A', 'B', 'B', 'C', 'C', 'D', 'D', 'E', 'E', 'F', 'F', '}'};
  // The all-zero GUID keeps the braces and hyphens, so they are copied and the digits alone are
  // replaced.
  std::vector<uint8_t> zero_text = key_text;
  for (uint8_t& c : zero_text)
    if (c != '{' && c != '}' && c != '-') c = '0';
  ExpectedFile expected;
  expected.tables.push_back(ExpectedTable{
      .name = "Types",
      .schema = EveryTypeSchema(/*decimal=*/false),
      .export_rows = {{"1", "255", "-32768", "2147483647", "922337203685477.5807", "3.5",
                       "-1.25e+300", "2000-01-01 12:00:00", Hex(raw, true), "Grüße, €uro, Œuvre, ÿ",
                       Hex(picture, true), chained, Hex(key_text, true)},
                      {"0", "0", "32767", "-2147483648", "-922337203685477.5808", "-0.25",
                       "2.225073858507201e-308", "1900-01-01 00:00:00", Hex(raw, true),
                       std::nullopt, "", single, Hex(zero_text, true)},
                      {"0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, over,
                       std::nullopt}},
      .reader_rows = {
          Json::array({true, 255, INT16_MIN, INT32_MAX, "922337203685477.5807", 3.5, -1.25e300,
                       "2000-01-01T12:00:00.000Z", Hex(raw, false), "Grüße, €uro, Œuvre, ÿ",
                       Hex(picture, false), chained, "00112233-4455-6677-8899-aabbccddeeff"}),
          Json::array({false, 0, INT16_MAX, INT32_MIN, "-922337203685477.5808", -0.25, DBL_MIN,
                       "1900-01-01T00:00:00.000Z", Hex(raw, false), "", "", single,
                       "00000000-0000-0000-0000-000000000000"}),
          Json::array({false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, over, nullptr}),
      }});
  // Jet 3 changes the version and format names expected from the readers; the comparison of
  // tables, columns and rows is the same.
  ExpectWhole(path, expected, format::Version::kJet3);

  // Our reader gives back what was written.
  auto db = JetDatabase::Open(path);
  // Values are compared through Render. The Single values used here, 3.5 and -0.25, are exact in
  // 32 bits and so come back unchanged from the narrower type.
  auto cursor = db->OpenRows("Types");
  for (const auto& row : rows) {
    ASSERT_TRUE(cursor->Next());
    for (size_t field_idx = 0; field_idx < row.size(); ++field_idx)
      EXPECT_EQ(Render(cursor->Get(field_idx)), Render(row[field_idx])) << fields[field_idx].name;
  }
  // Catches a surplus row, which the loop over the expected rows would not notice.
  EXPECT_FALSE(cursor->Next());
}

// --- Files other writers made ---------------------------------------------------------

// A value of a field of `type` as mdb-export prints it (see
// tests/oracle/oracle.h): no cell for Null or empty text, dates to the
// nearest second, a Decimal with its scale's digits after the point, a
// Double with 16 significant digits and a Single with 8, Currency with 4
// decimals, Binary and OLE as hex.
Cell ExportText(const Value& value, FieldType type) {
  // The kinds that need formatting return from the first switch; the rest fall out of its default
  // into the second.
  char buffer[64];
  switch (value.kind) {
    case ValueKind::kDouble:
      // A Single arrives as a double too, so the field's type has to choose the digits. The Single
      // nearest 0.1 prints as "0.1" with eight digits, but 16 would show its rounding error.
      std::snprintf(buffer, sizeof buffer, type == FieldType::kSingle ? "%.8g" : "%.16g",
                    value.real);
      return std::string(buffer);
    case ValueKind::kCurrency: {
      const int64_t units = value.integer;
      // Negating in unsigned arithmetic also works for INT64_MIN, which has no positive
      // counterpart in int64_t. It gives 9223372036854775808, printed as -922337203685477.5808.
      const uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : units;
      // The fraction is padded to four digits: 10005 units are "1.0005", not "1.5".
      std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", units < 0 ? "-" : "",
                    static_cast<unsigned long long>(magnitude / 10000),
                    static_cast<unsigned long long>(magnitude % 10000));
      return std::string(buffer);
    }
    case ValueKind::kGuid: {
      // mdb-export's hex is of the GUID's text, which it prints without
      // its last hyphen: "{XXXXXXXX-XXXX-XXXX-XXXXXXXXXXXXXXXX}".
      static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
      std::string text = "{";
      for (int byte_idx = 0; byte_idx < 16; ++byte_idx) {
        // Hyphens go before bytes 4, 6 and 8. The order table turns round the three groups that
        // are stored low byte first.
        if (byte_idx == 4 || byte_idx == 6 || byte_idx == 8) text += '-';
        std::snprintf(buffer, sizeof buffer, "%02X", value.guid[kOrder[byte_idx]]);
        text += buffer;
      }
      text += "}";
      // The text is then turned into hex itself, so the opening brace becomes "7B" and a digit 0
      // becomes "30".
      std::string hex;
      for (const char c : text) {
        std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned char>(c));
        hex += buffer;
      }
      return hex;
    }
    case ValueKind::kBinary: {
      std::string hex;
      for (const uint8_t byte : value.bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", byte);
        hex += buffer;
      }
      return hex.empty() ? Cell() : Cell(hex);
    }
    default:
      break;
  }
  switch (value.kind) {
    case ValueKind::kNull:
      return std::nullopt;
    case ValueKind::kBoolean:
      return value.boolean ? "1" : "0";
    case ValueKind::kInteger:
      return std::to_string(value.integer);
    case ValueKind::kDateTime:
      return DateText(value.real, false);
    case ValueKind::kText:
      if (value.text.empty()) return std::nullopt;
      return std::string(value.text);
    case ValueKind::kDecimal: {
      const Decimal& decimal = value.decimal;
      // The three 32-bit words, lowest first, are joined into one 96-bit number; 128 bits are
      // needed to divide it as a whole.
      unsigned __int128 magnitude = (static_cast<unsigned __int128>(decimal.magnitude[2]) << 64) |
                                    (uint64_t{decimal.magnitude[1]} << 32) | decimal.magnitude[0];
      std::string digits;
      // The body runs at least once, so that a magnitude of zero gives the digit "0" and not an
      // empty string.
      do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
      } while (magnitude != 0);
      // Zeros are added until one digit stands before the point. Magnitude 5 at scale 4 becomes
      // "00005" and then "0.0005".
      if (digits.size() <= decimal.scale) digits.insert(0, decimal.scale + 1 - digits.size(), '0');
      if (decimal.scale > 0) digits.insert(digits.end() - decimal.scale, '.');
      return (decimal.negative ? "-" : "") + digits;
    }
    default:
      // A kind not handled above fails the test here, where a silent empty cell could match a Null
      // by chance.
      ADD_FAILURE() << "no mdb-export text for " << Render(value);
      return std::nullopt;
  }
}

// Every row of `table`, read here, is what mdb-export prints for it.
void ExpectReadAsMdbExportPrints(const std::string& path, const std::string& table) {
  SCOPED_TRACE(table);
  const oracle::ExportTable exported = oracle::MdbToolsExport(path, table);
  auto db = JetDatabase::Open(path);
  std::vector<std::string> names;
  std::vector<FieldType> types;
  for (const FieldDef& field : db->Fields(table)) {
    names.push_back(field.name);
    types.push_back(field.type);
  }
  // Cells are matched by position from here on, so the columns must agree in name and order first.
  ASSERT_EQ(exported.columns, names);
  // Declared outside the loop because the total is compared with the exported rows afterwards.
  size_t row_idx = 0;
  for (auto rows = db->OpenRows(table); rows->Next(); ++row_idx) {
    // Stops before indexing past the exported rows if more rows are read here than mdb-export
    // printed.
    ASSERT_LT(row_idx, exported.rows.size());
    for (size_t field_idx = 0; field_idx < names.size(); ++field_idx) {
      const Value& value = rows->Get(field_idx);
      // mdbtools prints a date before 1899-12-31 wrongly ("1900-01-00").
      if (value.kind == ValueKind::kDateTime && value.real < 1.0) continue;
      // A copy that can be changed for the five bytes below. Each of those controls takes two
      // bytes in UTF-8, hence the length given to replace, and the search repeats until none is
      // left.
      Cell want = ExportText(value, types[field_idx]);
      // It prints the five bytes code page 1252 leaves undefined as "?";
      // we read them as the C1 controls of the same value.
      if (want && types[field_idx] == FieldType::kText)
        for (const char* c1 : {"\u0081", "\u008D", "\u008F", "\u0090", "\u009D"})
          for (size_t at = want->find(c1); at != std::string::npos; at = want->find(c1))
            want->replace(at, 2, "?");
      EXPECT_EQ(want, exported.rows[row_idx][field_idx])
          << "row " << row_idx << " column " << names[field_idx];
    }
  }
  // Catches the opposite case, in which rows run out here before mdb-export's do.
  EXPECT_EQ(row_idx, exported.rows.size());
}

TEST(JetOracle, TablesOtherWritersLeaveReadAsMdbToolsReadsThem) {
  TempDir dir;
  const std::string path = dir.File("others.mdb");
  WriteOtherWritersFile(path);
  for (const char* table : {"Deleted", "FixedText", "Decimals", "Plain"})
    ExpectReadAsMdbExportPrints(path, table);
}

struct AccessMadeFile {
  // Becomes the end of the test's name, where GoogleTest does not accept the slashes, dots and
  // hyphens of a file name.
  const char* label;
  const char* name;  // in the reference folder
  friend void PrintTo(const AccessMadeFile& file, std::ostream* out) { *out << file.name; }
};

// Holds no state of its own; the parameter names the file to read.
class AccessMadeFiles : public ::testing::TestWithParam<AccessMadeFile> {};

// The same user tables as mdbtools lists, each read as mdb-export prints it.
TEST_P(AccessMadeFiles, EveryUserTableReadsAsMdbToolsReadsIt) {
  const std::filesystem::path reference = oracle::ReferenceFile(GetParam().name);
  // The reference files may be absent, and then the test is skipped, not failed.
  VARNOQ_SKIP_IF_MISSING(reference);
  TempDir dir;
  // The folder part of names such as "access97/types.mdb" is dropped, since the temporary
  // directory has no such folder.
  const std::string path = dir.File(std::filesystem::path(GetParam().name).filename().string());
  // Everything below opens the copy, so the reference file is left as it is.
  std::filesystem::copy_file(reference, path);
  const std::vector<std::string> user_tables = oracle::MdbToolsTables(path, /*system=*/false);
  // With an empty list the loop at the end would compare nothing and still pass.
  EXPECT_FALSE(user_tables.empty());
  std::vector<std::string> ours;
  for (const TableInfo& table : JetDatabase::Open(path)->Tables())
    if (!table.is_system && !table.is_link) ours.push_back(table.name);
  // In catalog row order; mdb-tables lists the rows Access moved to
  // another page at their old place, so only the set is compared.
  std::vector<std::string> theirs = user_tables;
  // Both lists are sorted, so a table missing or present twice on one side still shows as a
  // difference.
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(ours, theirs);
  for (const std::string& table : user_tables) ExpectReadAsMdbExportPrints(path, table);
}

INSTANTIATE_TEST_SUITE_P(
    Reference, AccessMadeFiles,
    ::testing::Values(AccessMadeFile{"DeletedColumns", "access-deleted-columns.mdb"},
                      AccessMadeFile{"FixedText", "access-fixed-text.mdb"},
                      // Access 97 (Jet 3) files.
                      AccessMadeFile{"Jet3Types", "access97/types.mdb"},
                      AccessMadeFile{"Jet3ManyColumns", "access97/many-columns.mdb"},
                      AccessMadeFile{"Jet3DeletedColumns", "access97/deleted-columns.mdb"},
                      AccessMadeFile{"Jet3OverflowRows", "access97/overflow-rows.mdb"},
                      AccessMadeFile{"Jet3IndexCodes", "access97/index-codes.mdb"}),
    [](const ::testing::TestParamInfo<AccessMadeFile>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace varnoq::jet
