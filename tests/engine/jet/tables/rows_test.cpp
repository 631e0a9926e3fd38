// Rows through the appender and back through the cursor: every type, nulls,
// extremes, text in every form, long values of every size, conversions,
// Abort and reopening.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/tables/jet_database.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet {
namespace {

using namespace varnoq::jet::testing;

constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Besides collecting the rendered rows, checks on each one that the cursor reports the table as
// its source and a line number that counts from 1. The row is pushed first, so rows.size() is
// already its number.
std::vector<std::vector<std::string>> ReadAll(JetDatabase& db, std::string_view table) {
  std::vector<std::vector<std::string>> rows;
  auto cursor = db.OpenRows(table);
  while (cursor->Next()) {
    rows.push_back(RenderRow(*cursor));
    EXPECT_EQ(cursor->SourceName(), table);
    EXPECT_EQ(cursor->SourceLine(), rows.size());
  }
  return rows;
}

// Gives each test a database file of its own in a temporary directory. Tests reopen the file by
// closing db_ and assigning a new handle to it, so what they read next comes from the file and not
// from the old handle's state.
class RowsTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = JetDatabase::Create(path_, kGeneral); }
  // Leaves out system tables and links, so tests can compare against just the names they made
  // themselves.
  std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    for (const TableInfo& table : db_->Tables())
      if (!table.is_system && !table.is_link) names.push_back(table.name);
    return names;
  }
  // Adds rows, commits, and checks they read back as `expected` (default:
  // as given), both now and after reopening the file.
  void RoundTrip(const std::string& table, const std::vector<FieldDef>& fields,
                 const std::vector<std::vector<Value>>& rows,
                 std::vector<std::vector<std::string>> expected = {}) {
    // Creates the table itself, so each call within a test needs a table name not used before.
    db_->CreateTable(table, fields);
    auto appender = db_->OpenAppender(table);
    for (const auto& row : rows) appender->Add(row);
    appender->Commit();
    // An empty list stands for the rows as given, so a caller whose rows should all vanish could
    // not say so here.
    if (expected.empty())
      for (const auto& row : rows) expected.push_back(RenderValues(row));
    EXPECT_EQ(ReadAll(*db_, table), expected);
    db_->Close();
    db_ = JetDatabase::Open(path_);
    EXPECT_EQ(ReadAll(*db_, table), expected) << "after reopening";
  }

  // The order of these members matters: path_ is initialized from dir_, and db_, destroyed first,
  // lets go of the file before the directory is removed.
  TempDir dir_;
  std::string path_ = dir_.File("rows.mdb");
  std::shared_ptr<JetDatabase> db_;
};

TEST_F(RowsTest, EveryTypeWithNullsAndExtremes) {
  // The given fields come after the fixed-width ones, so each row below starts with eight values
  // from Boolean to DateTime, followed by one for each of the six fields named here.
  const std::vector<FieldDef> fields = FixedWidthFieldsThen({
      {.name = "Raw", .type = FieldType::kBinary},
      {.name = "Name", .type = FieldType::kText},
      {.name = "Picture", .type = FieldType::kLongBinary},
      {.name = "Notes", .type = FieldType::kMemo},
      {.name = "Key", .type = FieldType::kGuid},
      {.name = "Exact", .type = FieldType::kDecimal, .precision = 28, .scale = 4},
  });
  const std::vector<uint8_t> raw(255, 0xEE);
  const std::vector<uint8_t> picture = {0, 1, 2, 0xFF};
  const Guid key = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  Decimal largest = MakeDecimal(true, 0, 4, 28);
  // The lowest word comes first: 0x204FCE5E3E2502610FFFFFFF is twenty-eight nines, the full
  // precision. At scale 4 that is 24 nines before the point and four after it, here with a minus
  // sign.
  largest.magnitude = {0x0FFFFFFF, 0x3E250261, 0x204FCE5E};  // 10^28 - 1
  const std::string name255(255, 'n');
  // The rows hold one end of each range, the other end with empty values, nulls, and small
  // negative numbers. Empty text in the second row must come back as empty, not as the null of the
  // third. The null row gives false for the Boolean, since a Jet Yes/No column cannot hold null.
  const std::vector<std::vector<Value>> rows = {
      {BoolValue(true), IntValue(255), IntValue(INT16_MIN), IntValue(INT32_MAX),
       CurrencyValue(INT64_MAX), DoubleValue(FLT_MAX), DoubleValue(DBL_MAX), DateValue(2958465.5),
       BinaryValue(raw), TextValue(name255), BinaryValue(picture), TextValue("memo"),
       GuidValue(key), DecimalValue(largest)},
      {BoolValue(false), IntValue(0), IntValue(INT16_MAX), IntValue(INT32_MIN),
       CurrencyValue(INT64_MIN), DoubleValue(-FLT_MIN), DoubleValue(-DBL_MIN), DateValue(-657434.0),
       BinaryValue({}), TextValue(""), BinaryValue({}), TextValue(""), GuidValue(Guid{}),
       DecimalValue(MakeDecimal(false, 0, 4, 28))},
      {BoolValue(false), NullValue(), NullValue(), NullValue(), NullValue(), NullValue(),
       NullValue(), NullValue(), NullValue(), NullValue(), NullValue(), NullValue(), NullValue(),
       NullValue()},
      // Negative zero keeps its sign; before 1899-12-30 the fraction is still
      // the time of day (-1.25 is 1899-12-29 06:00).
      {BoolValue(true), IntValue(1), IntValue(-1), IntValue(-1), CurrencyValue(-1),
       DoubleValue(-0.0), DoubleValue(-0.0), DateValue(-1.25), BinaryValue(raw), TextValue(name255),
       BinaryValue(raw), TextValue(name255), GuidValue(key),
       DecimalValue(MakeDecimal(true, 1, 4, 28))},
  };
  RoundTrip("AllTypes", fields, rows);
}

// Every moment from 0100-01-01 00:00:00 to 9999-12-31 23:59:59 writes and
// reads back exactly; before 1899-12-30 the time is subtracted from the day.
TEST_F(RowsTest, DatesAtBothEndsOfTheRangeWithTheirTimes) {
  // 23:59:59 as a fraction of a day.
  const double last_second = 86399.0 / 86400.0;
  std::vector<std::vector<Value>> rows;
  // Six moments, three on each end day. For the first day the fraction makes the number smaller:
  // -657434.5 is noon of 0100-01-01, not of the day before.
  for (const double day : {-657434.0, 2958465.0})
    for (const double time : {0.0, 0.5, last_second})
      rows.push_back({DateValue(day < 0 ? day - time : day + time)});
  RoundTrip("Dates", {{.name = "When", .type = FieldType::kDateTime}}, rows);
  int table_idx = 0;
  // The day before the first, a moment on the first day but about 0.09 seconds after 23:59:59, and
  // midnight of 10000-01-01. The middle one shows that the lower limit is a moment, not just a
  // whole day.
  for (const double outside : {-657435.0, -657434.0 - last_second - 1e-6, 2958466.0}) {
    const std::string table = "Outside" + std::to_string(table_idx++);
    db_->CreateTable(table, {{.name = "When", .type = FieldType::kDateTime}});
    const std::vector<Value> row = {DateValue(outside)};
    // The appender is a temporary that goes at the end of the expression without a Commit, so
    // nothing stays pending for the next table.
    EXPECT_EQ(ErrorNumberOf([&] { db_->OpenAppender(table)->Add(row); }),
              kErrFieldTooSmall)
        << outside;
  }
}

TEST_F(RowsTest, TextInEveryForm) {
  // 255 UTF-16 units, the most a Text field holds, with surrogate pairs.
  std::string pairs = "x";
  // 1 + 127 × 2 = 255 units. The single x in front makes every pair start at an odd unit.
  for (int pair_idx = 0; pair_idx < 127; ++pair_idx) pairs += "\U0001F60A";
  // Some of these are awkward for compressed text. U+FEFF is FF FE in UTF-16LE, the two bytes that
  // also mark compressed text in Jet, so it must not be mistaken for the mark. Ā is U+0100, whose
  // low byte is zero. 253 letters and an emoji are again exactly 255 units.
  const std::vector<std::string> texts = {"plain ascii",
                                          "Grüße, Привет, 日本",
                                          "emoji \U0001F600 and \U0001F60A",
                                          "\uFEFFleading mark",
                                          "Ā with a zero byte",
                                          std::string(255, 'x'),
                                          std::string(253, 'x') + "\U0001F600",
                                          pairs,
                                          "日本語のテキストは圧縮されない",
                                          "a",
                                          ""};
  std::vector<std::vector<Value>> rows;
  // The same text goes into a Text and a Memo field, so both ways of storing it are checked.
  for (const std::string& text : texts) rows.push_back({TextValue(text), TextValue(text)});
  RoundTrip(
      "Texts",
      {{.name = "Short", .type = FieldType::kText}, {.name = "Long", .type = FieldType::kMemo}},
      rows);
}

// Long values inline, on one long-value row, and chained over many pages;
// text and binary both, in one table so their pages interleave.
TEST_F(RowsTest, LongValuesOfEverySize) {
  // 62/63 characters are 64/65 bytes compressed, the last inline and the
  // first on a long-value row; 64/65 bytes are the same for binary.
  const size_t sizes[] = {0,  1,    30,   32,   33,   62,   63,     64,
                          65, 2038, 2039, 4076, 4077, 8200, 100000, 1 << 20};
  std::vector<std::string> texts;
  std::vector<std::vector<uint8_t>> blobs;
  for (size_t size : sizes) {
    // The letters run through the alphabet and the bytes below through all 256 values, 7 being
    // odd, so a lost or misplaced piece of a chained value changes what is read back, where a
    // constant fill would hide it.
    std::string text;
    for (size_t char_idx = 0; char_idx < size; ++char_idx)
      text += static_cast<char>('a' + char_idx % 26);
    texts.push_back(text);
    std::vector<uint8_t> blob(size);
    for (size_t byte_idx = 0; byte_idx < size; ++byte_idx)
      blob[byte_idx] = static_cast<uint8_t>(byte_idx * 7);
    blobs.push_back(blob);
  }
  // Over 300000 bytes of characters that take one to four bytes in UTF-8, to be cut over many
  // pages without damage to a character at a cut.
  std::string mixed;
  while (mixed.size() < 300000) mixed += "Grüße, Привет, 日本 \U0001F60A ";
  texts.push_back(mixed);
  // Keeps blobs as long as texts, since the rows below are made by one index into both.
  blobs.push_back({});
  std::vector<std::vector<Value>> rows;
  for (size_t row_idx = 0; row_idx < texts.size(); ++row_idx)
    rows.push_back({IntValue(static_cast<int64_t>(row_idx)), TextValue(texts[row_idx]),
                    BinaryValue(blobs[row_idx])});
  RoundTrip("Long",
            {{.name = "N", .type = FieldType::kLong},
             {.name = "Memo", .type = FieldType::kMemo},
             {.name = "Ole", .type = FieldType::kLongBinary}},
            rows);
}

// Values of a few KB each, compressed on one long-value row or chained, over
// two commits and a reopening: they read back, and later values fill the
// room earlier ones left on the long-value pages.
TEST_F(RowsTest, LongValuesFillTheirPages) {
  db_->CreateTable("Notes", {{.name = "Id", .type = FieldType::kLong},
                             {.name = "Body", .type = FieldType::kMemo}});
  std::vector<std::string> bodies;
  // A small generator whose unsigned arithmetic wraps by definition, so the lengths are the same
  // on every run and platform.
  uint32_t state = 12345;
  for (int row_idx = 0; row_idx < 600; ++row_idx) {
    state = state * 1103515245u + 12345u;
    // Lengths run from 300 to 5000. The shift drops the low bits, which repeat after few steps in
    // a generator of this kind.
    std::string body(300 + (state >> 8) % 4701, ' ');
    // The row number shifts the letters, so neighbouring rows differ from their first character
    // and a value read from a wrong place is noticed.
    for (size_t char_idx = 0; char_idx < body.size(); ++char_idx)
      body[char_idx] = static_cast<char>('a' + (char_idx * 7 + row_idx) % 26);
    bodies.push_back(std::move(body));
  }
  for (int session = 0; session < 2; ++session) {
    auto appender = db_->OpenAppender("Notes");
    // Rows 0 to 299 in the first session and 300 to 599 in the second, so the second has to work
    // from what it finds in the reopened file.
    for (int row_idx = session * 300; row_idx < session * 300 + 300; ++row_idx) {
      const Value row[] = {IntValue(row_idx), TextValue(bodies[row_idx])};
      appender->Add(row);
      // Commits after rows 50, 150 and 250 of the first session and 350, 450 and 550 of the
      // second. The Commit behind the loop takes the 49 rows left over.
      if (row_idx % 100 == 50) appender->Commit();
    }
    appender->Commit();
    appender.reset();
    db_->Close();
    db_ = JetDatabase::Open(path_);
  }
  const auto rows = ReadAll(*db_, "Notes");
  ASSERT_EQ(rows.size(), bodies.size());
  for (size_t row_idx = 0; row_idx < rows.size(); ++row_idx)
    ASSERT_EQ(rows[row_idx][1], "S:" + bodies[row_idx]) << "row " << row_idx;
  // Closed before the file is read as raw bytes, so that no handle is still at work on it.
  db_->Close();

  const std::vector<uint8_t> file = ReadBytes(path_);
  size_t pages = 0;
  size_t room = 0;
  // Walks the file page by page. The owner is compared only on data pages, since on a page of
  // another type those bytes need not be an owner.
  for (size_t at = 0; at + format::kPageSize <= file.size(); at += format::kPageSize) {
    const format::ConstPageSpan page(file.data() + at, format::kPageSize);
    if (page[format::kPageTypeOffset] != format::kPageTypeData ||
        format::LoadLE32(page, format::data_page::kOwner) != format::data_page::kOwnerLongValues)
      continue;
    ++pages;
    // Adds up the bytes each page could still give to another row, which is the space left unused.
    room += format::data_page::RoomForRow(page);
  }
  // Makes sure there are enough pages for the average to mean something: 600 bodies of about 2650
  // characters come to some 1.6 MB.
  ASSERT_GT(pages, 300u);
  // Less than a twentieth of the long-value pages may be left empty. An appender that began a new
  // page for each value or each session would leave more.
  EXPECT_LT(room, pages * format::kPageSize / 20) << pages << " long-value pages";
}

// Many long values that all could stay inline do not fit one row together:
// the largest move out of the row.
TEST_F(RowsTest, InlineLongValuesMoveOutWhenTheRowIsFull) {
  // Eighty memos of 62 bytes make 4960 bytes, more than the 4112 bytes of Text that
  // RowsPastTheRowSizeAreRefused sees rejected. Text has to stay in the row, but memos can move
  // out, so this row must be taken.
  std::vector<FieldDef> fields;
  std::vector<Value> row;
  const std::string text(60, 'q');  // 62 bytes compressed, inline on its own
  for (int field_idx = 0; field_idx < 80; ++field_idx) {
    fields.push_back({.name = "M" + std::to_string(field_idx), .type = FieldType::kMemo});
    row.push_back(TextValue(text));
  }
  RoundTrip("ManyMemos", fields, {row});
}

TEST_F(RowsTest, TensOfThousandsOfRowsInBatches) {
  db_->CreateTable("Big", {{.name = "Id", .type = FieldType::kLong},
                           {.name = "Name", .type = FieldType::kText, .size = 40},
                           {.name = "Notes", .type = FieldType::kMemo}});
  auto appender = db_->OpenAppender("Big");
  // Enough rows to spread the table over many pages and several commits.
  const int kRows = 40000;
  std::string name;
  std::string notes;
  for (int row_idx = 0; row_idx < kRows; ++row_idx) {
    name = "row " + std::to_string(row_idx);
    // Lengths cycle from 0 to 399, so the notes pass from empty through inline to values on
    // long-value rows, and back, a hundred times.
    notes = std::string(static_cast<size_t>(row_idx % 400), static_cast<char>('a' + row_idx % 26));
    const Value row[] = {IntValue(row_idx), TextValue(name), TextValue(notes)};
    appender->Add(row);
    // Commits after rows 6999, 13999 and so on up to 34999. The last 5000 rows go in with the
    // Commit behind the loop.
    if (row_idx % 7000 == 6999) appender->Commit();
  }
  appender->Commit();
  db_->Close();
  db_ = JetDatabase::Open(path_);
  auto cursor = db_->OpenRows("Big");
  int read = 0;
  while (cursor->Next()) {
    // The Id must equal the running count, so a row lost, doubled or out of order stops the test
    // at the first place it shows.
    ASSERT_EQ(cursor->Get(0).integer, read);
    ASSERT_EQ(cursor->Get(1).text, "row " + std::to_string(read));
    ASSERT_EQ(cursor->Get(2).text.size(), static_cast<size_t>(read % 400));
    ++read;
  }
  // Needed besides the checks in the loop, which would all pass if the cursor ended early.
  EXPECT_EQ(read, kRows);
}

TEST_F(RowsTest, ReopenedFilesTakeMoreRows) {
  db_->CreateTable(
      "T", {{.name = "Id", .type = FieldType::kLong}, {.name = "Notes", .type = FieldType::kMemo}});
  const std::string big(5000, 'b');
  for (int session = 0; session < 3; ++session) {
    auto appender = db_->OpenAppender("T");
    for (int row_idx = 0; row_idx < 50; ++row_idx) {
      // Ids are 0 to 49, 100 to 149 and 200 to 249, so each tells its session. Every fifth row,
      // from the first on, has the 5000 letters.
      const Value row[] = {
          IntValue(session * 100 + row_idx),
          TextValue(row_idx % 5 ? std::string_view("small") : std::string_view(big))};
      appender->Add(row);
    }
    appender->Commit();
    // Released before Close, so each session starts with a new appender on a newly opened file.
    appender.reset();
    db_->Close();
    db_ = JetDatabase::Open(path_);
  }
  const auto rows = ReadAll(*db_, "T");
  ASSERT_EQ(rows.size(), 150u);
  // Index 149 is the last row of the third session, 2 × 100 + 49 = 249. Index 100 is that
  // session's first row and so has the big text.
  EXPECT_EQ(rows[149][0], "I:249");
  EXPECT_EQ(rows[100][1], "S:" + big);
}

TEST_F(RowsTest, AbortKeepsTheTableAsAtTheLastCommit) {
  db_->CreateTable(
      "T", {{.name = "Id", .type = FieldType::kLong}, {.name = "Notes", .type = FieldType::kMemo}});
  auto appender = db_->OpenAppender("T");
  const std::string big(20000, 'z');
  for (int row_idx = 0; row_idx < 10; ++row_idx) {
    const Value row[] = {IntValue(row_idx), TextValue("kept")};
    appender->Add(row);
  }
  appender->Commit();
  // The whole file right after the commit, against which the file is compared after Abort.
  const std::vector<uint8_t> committed = ReadBytes(path_);
  for (int row_idx = 0; row_idx < 300; ++row_idx) {  // 3000 pages, most written early
    const Value row[] = {IntValue(-row_idx), TextValue(big)};
    appender->Add(row);
  }
  // Must undo both the rows still in memory and the pages already written to the file, while the
  // appender stays usable.
  appender->Abort();
  EXPECT_EQ(ReadBytes(path_), committed);  // pages given back, the file as it was
  EXPECT_EQ(ReadAll(*db_, "T").size(), 10u);
  // The appender goes on from the last commit.
  const Value row[] = {IntValue(10), TextValue("after")};
  appender->Add(row);
  appender.reset();  // dropped without Commit: aborted
  EXPECT_EQ(ReadAll(*db_, "T").size(), 10u);
  appender = db_->OpenAppender("T");
  // The same row as the one just dropped. It goes in once, so the table ends with 11 rows and not
  // 12.
  appender->Add(row);
  appender->Commit();
  const auto rows = ReadAll(*db_, "T");
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows.back()[1], "S:after");
}

// A table begun with BeginTable is in the file only once it commits, with
// every row it was given; until then, and if it is dropped, the file is as
// it was, byte for byte, even after thousands of its pages were written early.
TEST_F(RowsTest, NewTablesCommitWithTheirRowsOrNotAtAll) {
  const std::vector<FieldDef> fields = {{.name = "Id", .type = FieldType::kLong},
                                        {.name = "Notes", .type = FieldType::kMemo}};
  db_->CreateTable("Earlier", fields);
  const std::vector<uint8_t> before = ReadBytes(path_);
  const std::string big(20000, 'z');
  {
    // The table lives only within this block. Leaving the block without a Commit is what drops it
    // and must restore the file.
    auto table = db_->BeginTable("Dropped", fields);
    for (int row_idx = 0; row_idx < 300; ++row_idx) {  // 3000 pages, most written early
      const Value row[] = {IntValue(row_idx), TextValue(big)};
      table->Add(row);
    }
    // Asked while the table is still pending: its name must not be listed before the commit.
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"Earlier"}));
  }
  EXPECT_EQ(ReadBytes(path_), before);
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"Earlier"}));

  auto table = db_->BeginTable("Made", fields);
  for (int row_idx = 0; row_idx < 300; ++row_idx) {
    const Value row[] = {IntValue(row_idx),
                         TextValue(row_idx % 2 ? std::string_view(big) : "short")};
    table->Add(row);
  }
  // Pending pages go past the end of the file; what is committed is untouched.
  std::vector<uint8_t> pending = ReadBytes(path_);
  // Shows that pages really were written early. Without that, the comparison of the committed part
  // would hold trivially.
  ASSERT_GT(pending.size(), before.size());
  // Cut back to the earlier length, so that only the part that was committed before is compared.
  pending.resize(before.size());
  EXPECT_EQ(pending, before);
  table->Commit();
  // A table from BeginTable takes one Commit and is closed by it, unlike an appender from
  // OpenAppender, which goes on after each commit.
  EXPECT_EQ(ErrorNumberOf([&] { table->Commit(); }), kErrObjectClosed);
  // Two values match the two fields, so the error comes from the closed table and not from a wrong
  // count.
  EXPECT_EQ(ErrorNumberOf([&] { table->Add(std::vector<Value>(2)); }), kErrObjectClosed);
  db_->Close();
  db_ = JetDatabase::Open(path_);
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"Earlier", "Made"}));
  const auto rows = ReadAll(*db_, "Made");
  ASSERT_EQ(rows.size(), 300u);
  // Even rows have the short text and odd ones the big one, so the last two rows cover both.
  EXPECT_EQ(rows[298], (std::vector<std::string>{"I:298", "S:short"}));
  EXPECT_EQ(rows[299][1], "S:" + big);
}

TEST_F(RowsTest, NewTablesCheckTheirNameBeforeAndAtCommit) {
  const std::vector<FieldDef> fields = {{.name = "Id", .type = FieldType::kLong}};
  db_->CreateTable("Taken", fields);
  // Names are compared without regard to case, so TAKEN collides with Taken.
  EXPECT_EQ(ErrorNumberOf([&] { db_->BeginTable("TAKEN", fields); }), kErrTableExists);
  EXPECT_EQ(ErrorNumberOf([&] { db_->BeginTable("a]b", fields); }), kErrInvalidName);
  EXPECT_EQ(ErrorNumberOf([&] { db_->BeginTable("NoFields", {}); }), kErrNoFields);
  // A name made by another handle while the rows came in wins; the new
  // table goes, and the file keeps the other one only.
  auto table = db_->BeginTable("Late", fields);
  const Value row[] = {IntValue(1)};
  table->Add(row);
  // The other handle is a temporary, gone at the end of this statement. Its name differs from the
  // pending one only in case.
  JetDatabase::Open(path_)->CreateTable("late", fields);
  const std::vector<uint8_t> before = ReadBytes(path_);
  // BeginTable found the name free, so the check has to be made again here, against the file as it
  // is now.
  EXPECT_EQ(ErrorNumberOf([&] { table->Commit(); }), kErrTableExists);
  table.reset();
  EXPECT_EQ(ReadBytes(path_), before);
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"Taken", "late"}));
  // The row added to Late must not end up in the other handle's table.
  EXPECT_TRUE(ReadAll(*db_, "late").empty());
}

TEST_F(RowsTest, ConvertsWhatAnImportNeeds) {
  const std::vector<FieldDef> fields = {
      {.name = "D", .type = FieldType::kDouble},
      {.name = "M", .type = FieldType::kMemo},
      {.name = "T", .type = FieldType::kText},
      {.name = "L", .type = FieldType::kLong},
      {.name = "C", .type = FieldType::kCurrency},
      {.name = "G", .type = FieldType::kGuid},
      {.name = "X", .type = FieldType::kDecimal, .precision = 10, .scale = 2},
      {.name = "B", .type = FieldType::kBoolean},
  };
  // Halves going into a Long round to the even neighbour: 2.5 gives 2, 3.5 gives 4, and Currency
  // -25000, which is -2.5, gives -2. The GUID is taken with braces or without, in either case of
  // letters. Double 1.005 at scale 2 becomes 1.00.
  const std::vector<std::vector<Value>> rows = {
      {IntValue(3), TextValue("memo"), IntValue(-12), DoubleValue(2.5), IntValue(7),
       TextValue("{00112233-4455-6677-8899-AABBCCDDEEFF}"), DoubleValue(1.005), IntValue(2)},
      {CurrencyValue(12345), TextValue("x"), DoubleValue(0.1), DoubleValue(3.5),
       DoubleValue(1.23456), TextValue("00112233-4455-6677-8899-aabbccddeeff"), IntValue(-42),
       IntValue(0)},
      {BoolValue(true), TextValue("y"), CurrencyValue(12300), CurrencyValue(-25000),
       BoolValue(true), NullValue(), CurrencyValue(12345), DoubleValue(0.5)},
  };
  // The first three groups of the text are stored with their bytes reversed, 00112233 as 33 22 11
  // 00, and the last two in the order written.
  const std::string guid = "G:33221100554477668899aabbccddeeff";
  // Currency counts ten-thousandths: 7 becomes 70000, 1.23456 rounds to 12346, and 12300 turns
  // into the text 1.23 without trailing zeros. True becomes -1 as a number, and as a Boolean
  // whatever is not zero is true, even 0.5.
  const std::vector<std::vector<std::string>> expected = {
      {Render(DoubleValue(3)), "S:memo", "S:-12", "I:2", "C:70000", guid,
       Render(DecimalValue(MakeDecimal(false, 100, 2))), "B:1"},
      {Render(DoubleValue(1.2345)), "S:x", "S:0.1", "I:4", "C:12346", guid,
       Render(DecimalValue(MakeDecimal(true, 4200, 2))), "B:0"},
      {Render(DoubleValue(-1)), "S:y", "S:1.23", "I:-2", "C:-10000", "N",
       Render(DecimalValue(MakeDecimal(false, 123, 2))), "B:1"},
  };
  RoundTrip("Conversions", fields, rows, expected);
}

TEST_F(RowsTest, RefusesValuesThatDoNotFitNamingTableAndField) {
  db_->CreateTable("Target",
                   {{.name = "Small", .type = FieldType::kByte},
                    {.name = "Name", .type = FieldType::kText, .size = 5},
                    {.name = "Raw", .type = FieldType::kBinary, .size = 4},
                    {.name = "Number", .type = FieldType::kLong},
                    {.name = "Exact", .type = FieldType::kDecimal, .precision = 4, .scale = 2},
                    {.name = "When", .type = FieldType::kDateTime},
                    {.name = "Ratio", .type = FieldType::kSingle}});
  auto appender = db_->OpenAppender("Target");
  const std::vector<uint8_t> five(5, 1);
  struct Case {
    const char* name;
    size_t field_idx;
    Value value;
    int32_t error;
    const char* field;
  };
  // A value of a fitting kind that is too large or too long gives kErrFieldTooSmall; one that
  // cannot be converted at all gives kErrConversion, and that includes the text 12 for a Long.
  // Four letters and an emoji are 4 + 2 = 6 units in a field of 5. Precision 4 with scale 2 ends
  // at 99.99, so 100 is too much.
  const Case cases[] = {
      {"byte overflow", 0, IntValue(256), kErrFieldTooSmall, "Small"},
      {"negative byte", 0, DoubleValue(-1), kErrFieldTooSmall, "Small"},
      {"six characters", 1, TextValue("sechs!"), kErrFieldTooSmall, "Name"},
      {"emoji counts twice", 1, TextValue("abcd\U0001F60A"), kErrFieldTooSmall, "Name"},
      {"five bytes", 2, BinaryValue(five), kErrFieldTooSmall, "Raw"},
      {"long overflow", 3, IntValue(int64_t{1} << 40), kErrFieldTooSmall, "Number"},
      {"text into long", 3, TextValue("12"), kErrConversion, "Number"},
      {"not a number", 3, DoubleValue(NAN), kErrConversion, "Number"},
      {"too many digits", 4, IntValue(100), kErrFieldTooSmall, "Exact"},
      {"year 10000", 5, DateValue(2958466.0), kErrFieldTooSmall, "When"},
      {"binary into date", 5, BinaryValue(five), kErrConversion, "When"},
      {"single overflow", 6, DoubleValue(1e300), kErrFieldTooSmall, "Ratio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The other six values stay at their default, so only the value under test can be at fault.
    std::vector<Value> row(7);
    row[c.field_idx] = c.value;
    try {
      appender->Add(row);
      // Records the failure without leaving the function, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), c.error) << e.what();
      EXPECT_NE(std::string(e.what()).find("'Target'"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::string("'") + c.field + "'"), std::string::npos)
          << e.what();
    }
  }
  // Six values for seven fields: a row must have exactly one value for each field.
  std::vector<Value> short_row(6);
  EXPECT_EQ(ErrorNumberOf([&] { appender->Add(short_row); }), kErrInvalidArgument);
  // Failed rows leave nothing behind; a good one still goes in.
  std::vector<Value> good(7);
  good[0] = IntValue(1);
  // Goes through the same appender that has just refused thirteen rows, and must be the only row
  // in the table.
  appender->Add(good);
  appender->Commit();
  EXPECT_EQ(ReadAll(*db_, "Target").size(), 1u);
}

TEST_F(RowsTest, RowsPastTheRowSizeAreRefused) {
  std::vector<FieldDef> fields;
  std::vector<Value> row;
  const std::string text(255, 'x');  // 257 bytes compressed
  for (int field_idx = 0; field_idx < 16; ++field_idx) {
    fields.push_back({.name = "T" + std::to_string(field_idx), .type = FieldType::kText});
    row.push_back(TextValue(text));
  }
  db_->CreateTable("Wide", fields);
  auto appender = db_->OpenAppender("Wide");
  // 16 × 257 = 4112 bytes of text do not fit one row. Each value is within its own field's size,
  // so the error is about the record.
  EXPECT_EQ(ErrorNumberOf([&] { appender->Add(row); }), kErrRecordTooLarge);
  // Fifteen texts, 3855 bytes, do fit. The null brings the row back to 16 values, one for each
  // field.
  row.resize(15);
  row.push_back(NullValue());
  appender->Add(row);
  appender->Commit();
  EXPECT_EQ(ReadAll(*db_, "Wide").size(), 1u);
}

TEST_F(RowsTest, LongValuesPastTheLengthFieldAreRefused) {
  db_->CreateTable("Blobs", {{.name = "Ole", .type = FieldType::kLongBinary}});
  auto appender = db_->OpenAppender("Blobs");
  // 2^24 bytes, one more than the 16777215 that a 24-bit length can express.
  const std::vector<uint8_t> huge(size_t{1} << 24, 7);
  const Value row[] = {BinaryValue(huge)};
  EXPECT_EQ(ErrorNumberOf([&] { appender->Add(row); }), kErrFieldTooSmall);
}

}  // namespace
}  // namespace varnoq::jet
