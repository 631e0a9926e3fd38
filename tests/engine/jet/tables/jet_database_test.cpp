/*
 * Runs JetDatabase against real files: creating and opening them, refusing bad input, and keeping
 * tables, fields, rows and links. Each test works in a temporary folder of its own. Tests of what
 * is stored write through one handle, close it or let it go out of scope, and then open the same
 * path again, because handles open on one file share their state and would not prove what the file
 * holds. Refusals are checked by error number, and in places also by the message or by what is
 * left on disk. Tests that need the Jet-made file are skipped where it is missing.
 */
#include "engine/jet/tables/jet_database.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/common/error.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet {
namespace {

using testing::ErrorNumberOf;
using testing::FixedWidthFieldsThen;

constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Keeps the order Tables() gives. Several tests rely on a new table coming last and take it with
// back().
std::vector<std::string> TableNames(JetDatabase& db) {
  std::vector<std::string> names;
  for (const TableInfo& table : db.Tables()) names.push_back(table.name);
  return names;
}

// The empty database the Jet engine made; a test that reads it starts with
// VARNOQ_SKIP_IF_MISSING(JetMadeFile()).
std::filesystem::path JetMadeFile() {
  return test_support::ReferencePath(VARNOQ_REFERENCE_DIR, "jet4-engine-empty.mdb");
}

class JetDatabaseTest : public ::testing::Test {
 protected:
  struct NotAJetFile {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Writes each case to its own file; opening it must fail as no Jet database,
  // naming the file.
  void ExpectOpenRefuses(const std::vector<NotAJetFile>& cases) {
    // The case name also becomes the file name, so it must be valid as one and differ between the
    // cases of a call.
    for (const NotAJetFile& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string path = dir_.File(std::string(c.name) + ".mdb");
      testing::WriteBytes(path, c.bytes);
      // Caught by hand rather than through ErrorNumberOf because the message is checked too. A
      // file that opens is reported as a failure and the remaining cases still run.
      try {
        JetDatabase::Open(path);
        ADD_FAILURE() << "opened";
      } catch (const Error& e) {
        EXPECT_EQ(e.Number(), kErrUnrecognizedFormat);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      }
    }
  }

  // Must stay declared before path_, whose initializer calls dir_.File: members are initialized in
  // order of declaration.
  testing::TempDir dir_;
  std::string path_ = dir_.File("NewJet.mdb");
};

TEST_F(JetDatabaseTest, CreateWritesTheSystemCatalog) {
  auto db = JetDatabase::Create(path_, kGeneral);
  const std::vector<TableInfo> tables = db->Tables();
  ASSERT_EQ(tables.size(), 4u);
  const char* names[] = {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"};
  for (size_t table_idx = 0; table_idx < 4; ++table_idx) {
    EXPECT_EQ(tables[table_idx].name, names[table_idx]);
    EXPECT_TRUE(tables[table_idx].is_system);
    EXPECT_FALSE(tables[table_idx].is_link);
  }
  // Asked for in lower case although the table is listed as MSysObjects: names are found whatever
  // their case.
  const std::vector<FieldDef> fields = db->Fields("msysobjects");
  ASSERT_EQ(fields.size(), 17u);
  EXPECT_EQ(fields[0].name, "Id");
  EXPECT_EQ(fields[2], (FieldDef{.name = "Name", .type = FieldType::kText, .size = 255}));
  EXPECT_EQ(fields[14].name, "LvProp");
  EXPECT_EQ(fields[14].type, FieldType::kLongBinary);

  // The eight base rows, the containers and MSysDb first, all system objects.
  auto rows = db->OpenRows("MSysObjects");
  std::vector<std::string> catalog;
  while (rows->Next()) {
    catalog.push_back(std::string(rows->Get(2).text));
    // The cast turns 0x80000000, just the top bit set, into the negative number a signed 32-bit
    // column gives back, -2147483648.
    EXPECT_EQ(rows->Get(7).integer, static_cast<int32_t>(0x80000000u));
  }
  // The catalog has eight rows but Tables() gave four: the first four rows here are not tables and
  // are left out of that list.
  EXPECT_EQ(catalog, (std::vector<std::string>{"Tables", "Databases", "Relationships", "MSysDb",
                                               "MSysObjects", "MSysACEs", "MSysQueries",
                                               "MSysRelationships"}));
  // Closed first, since a second handle could otherwise share the state this one holds in memory.
  db->Close();
  // The same catalog read back from the file.
  EXPECT_EQ(
      TableNames(*JetDatabase::Open(path_)),
      (std::vector<std::string>{"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"}));
}

TEST_F(JetDatabaseTest, CreateRefusesAnythingThatExists) {
  testing::WriteBytes(path_, std::vector<uint8_t>{'k', 'e', 'e', 'p'});
  EXPECT_EQ(ErrorNumberOf([&] { JetDatabase::Create(path_, kGeneral); }), kErrDatabaseExists);
  // The four bytes are still there, so the refusal came before the existing file was emptied or
  // overwritten.
  EXPECT_EQ(testing::ReadBytes(path_), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  std::filesystem::create_directory(dir_.Path() / "folder.mdb");
  try {
    JetDatabase::Create(dir_.File("folder.mdb"), kGeneral);
    ADD_FAILURE() << "created over a folder";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrDatabaseExists);
    EXPECT_NE(std::string(e.what()).find("folder.mdb"), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path() / "folder.mdb"));
  // A missing parent folder has an error of its own, and Create does not make the folder.
  EXPECT_EQ(ErrorNumberOf([&] { JetDatabase::Create(dir_.File("no/such/x.mdb"), kGeneral); }),
            kErrNotAFolder);
}

TEST_F(JetDatabaseTest, CreateReadsTheLocale) {
  EXPECT_NO_THROW(JetDatabase::Create(dir_.File("empty-locale.mdb"), ""));
  // An empty locale is accepted, but a LANGID that is not a number is an error and does not fall
  // back to a default.
  EXPECT_EQ(ErrorNumberOf([&] { JetDatabase::Create(dir_.File("bad.mdb"), ";LANGID=banana"); }),
            kErrInvalidArgument);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("bad.mdb")));  // nothing left behind
}

TEST_F(JetDatabaseTest, OpenRejectsWhatIsNoJetDatabase) {
  EXPECT_EQ(ErrorNumberOf([&] { JetDatabase::Open(dir_.File("none.mdb")); }), kErrFileNotFound);
  // Neither size is a whole number of 4096-byte pages above zero: one file has no bytes at all,
  // the other is one page and 904 bytes long.
  ExpectOpenRefuses({{"empty", {}}, {"text", std::vector<uint8_t>(5000, 'a')}});
}

// The Jet engine's own file, each time with one thing wrong.
TEST_F(JetDatabaseTest, OpenRejectsADamagedJetMadeFile) {
  VARNOQ_SKIP_IF_MISSING(JetMadeFile());
  const std::vector<uint8_t> good = testing::ReadBytes(JetMadeFile().string());
  // The cases below cut 100 bytes off the end and copy the first 4096, so a shorter file would put
  // the iterators out of range.
  ASSERT_GT(good.size(), size_t{4096});
  std::vector<uint8_t> jet3 = good;
  // Only this byte changes. The pages behind it keep their Jet 4 layout, and the mix has to be
  // refused on opening.
  jet3[0x14] = 0;
  ExpectOpenRefuses({
      {"jet3", jet3},
      {"partial page", std::vector<uint8_t>(good.begin(), good.end() - 100)},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 4096)},
  });
}

// The Jet engine's own empty file: its catalog reads, and we keep its
// catalog indexes, so a table made in it is there after reopening. With a
// leaf of those indexes damaged it still reads but is not written to.
TEST_F(JetDatabaseTest, WritesTheJetMadeFileWhileItsCatalogIndexesAreSound) {
  VARNOQ_SKIP_IF_MISSING(JetMadeFile());
  // Works on a copy, because the test adds a table and the reference file has to stay as it is for
  // other tests.
  const std::string path = dir_.File("engine.mdb");
  std::filesystem::copy_file(JetMadeFile(), path);
  // The reference files may be read-only, and a copy keeps their mode.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  {
    auto db = JetDatabase::Open(path);
    EXPECT_EQ(TableNames(*db), (std::vector<std::string>{"MSysObjects", "MSysACEs",
                                                         "MSysQueries", "MSysRelationships"}));
    size_t aces = 0;
    for (auto rows = db->OpenRows("MSysACEs"); rows->Next();) ++aces;
    EXPECT_EQ(aces, 16u);
    // The accented letter makes the duplicate check below depend on more than ASCII case folding:
    // "TÂBLE" has to meet "Tâble".
    db->CreateTable("Tâble", {{.name = "A", .type = FieldType::kLong}});
    EXPECT_EQ(ErrorNumberOf([&] { db->CreateTable("TÂBLE", {{.name = "A", .type = FieldType::kLong}}); }),
              kErrTableExists);
  }
  auto db = JetDatabase::Open(path);
  EXPECT_EQ(TableNames(*db).back(), "Tâble");
  EXPECT_EQ(db->Fields("tâble").size(), 1u);

  // Read again from the reference file, not from the copy above, which by now holds an extra
  // table.
  std::vector<uint8_t> damaged = testing::ReadBytes(JetMadeFile().string());
  // Page 7 starts at byte 7 * 4096 = 28672, and its first byte tells what kind of page it is.
  damaged[7 * 4096] = 0x01;  // the ParentIdName leaf, now a data page
  const std::string damaged_path = dir_.File("damaged.mdb");
  testing::WriteBytes(damaged_path, damaged);
  auto damaged_db = JetDatabase::Open(damaged_path);
  // Listing the tables does not depend on the damaged index, so all four names still come back.
  // Only the change below is refused.
  EXPECT_EQ(TableNames(*damaged_db).size(), 4u);
  EXPECT_EQ(ErrorNumberOf([&] {
              damaged_db->CreateTable("T", {{.name = "A", .type = FieldType::kLong}});
            }),
            kErrOperationNotSupported);
}

TEST_F(JetDatabaseTest, HandlesOnOneFileShareItsState) {
  auto first = JetDatabase::Create(path_, kGeneral);
  auto second = JetDatabase::Open(path_);
  // A second name for the same file: found by path, shared by inode.
  std::filesystem::create_hard_link(path_, dir_.File("Alias.mdb"));
  auto by_other_name = JetDatabase::Open(dir_.File("Alias.mdb"));
  // Made through one handle and expected at once in the other two, with nothing reopened. The hard
  // link shows that sharing goes by the file and not by its path.
  second->CreateTable("Made", {{.name = "A", .type = FieldType::kLong}});
  EXPECT_EQ(TableNames(*first).back(), "Made");
  EXPECT_EQ(TableNames(*by_other_name).back(), "Made");
  // One handle's appender and another's Close do not disturb each other.
  auto appender = first->OpenAppender("Made");
  // A table takes one appender at a time across all handles on the file, and the different case of
  // the name does not get round that.
  EXPECT_EQ(ErrorNumberOf([&] { second->OpenAppender("made"); }), kErrTableInUse);
  // Closes only this handle. The first handle's appender is still open and has to be able to add
  // and commit afterwards.
  second->Close();
  second->Close();  // idempotent
  EXPECT_EQ(ErrorNumberOf([&] { second->Tables(); }), kErrObjectClosed);
  const Value value = testing::IntValue(5);
  appender->Add(std::span(&value, 1));
  appender->Commit();
  size_t rows = 0;
  for (auto cursor = by_other_name->OpenRows("Made"); cursor->Next();) ++rows;
  EXPECT_EQ(rows, 1u);
}

TEST_F(JetDatabaseTest, AFileMadeAgainAtThePathIsANewFile) {
  auto old_handle = JetDatabase::Create(path_, kGeneral);
  old_handle->CreateTable("Old", {{.name = "A", .type = FieldType::kLong}});
  // Removed while old_handle is open. On a POSIX system the old file lives on without a name until
  // it is closed, so the new file at this path cannot have the same inode. State shared by path
  // alone would show "Old" in the new database.
  std::filesystem::remove(path_);
  auto new_handle = JetDatabase::Create(path_, kGeneral);
  EXPECT_EQ(TableNames(*new_handle).size(), 4u);
  EXPECT_EQ(TableNames(*old_handle).back(), "Old");
}

TEST_F(JetDatabaseTest, CreateTableChecksNamesAndFields) {
  auto db = JetDatabase::Create(path_, kGeneral);
  db->CreateTable("Existing", {{.name = "A", .type = FieldType::kLong}});
  db->CreateLink("Linked", "Text;", "/data", "orders#csv");
  const auto field = [](std::string name, FieldType type, int32_t size = 0) {
    return FieldDef{.name = std::move(name), .type = type, .size = size};
  };
  // Byte fields are small, so it is the count of 256 that is refused and not the width of the row.
  std::vector<FieldDef> too_many;
  for (int field_idx = 0; field_idx < 256; ++field_idx)
    too_many.push_back(field("F" + std::to_string(field_idx), FieldType::kByte));
  // 240 fields stay below the refused count, so only the width is wrong: at 17 bytes for a Decimal
  // the values alone take 4080 bytes.
  std::vector<FieldDef> too_wide;
  for (int field_idx = 0; field_idx < 240; ++field_idx)
    too_wide.push_back(field("F" + std::to_string(field_idx), FieldType::kDecimal));
  struct Case {
    const char* name;
    std::string table;
    std::vector<FieldDef> fields;
    int32_t error;
  };
  // Every case but the one it is named for is otherwise valid, so the error number tells which
  // check refused it. In the duplicate case the third name equals the first except for case, so
  // the result does not hang on whether "ß" and "SS" compare equal.
  const Case cases[] = {
      {"bad table name", "a.b", {field("A", FieldType::kLong)}, kErrInvalidName},
      {"table exists", "EXISTING", {field("A", FieldType::kLong)}, kErrTableExists},
      {"link exists", "linked", {field("A", FieldType::kLong)}, kErrTableExists},
      {"no fields", "T", {}, kErrNoFields},
      {"too many fields", "T", too_many, kErrTooManyFields},
      {"bad field name", "T", {field("A!", FieldType::kLong)}, kErrInvalidName},
      {"duplicate field",
       "T",
       {field("Grüße", FieldType::kLong), field("GRÜSSE", FieldType::kText),
        field("grüße", FieldType::kText)},
       kErrDuplicateField},
      {"unknown type", "T", {field("A", static_cast<FieldType>(13))}, kErrInvalidFieldType},
      {"text too long", "T", {field("A", FieldType::kText, 256)}, kErrInvalidArgument},
      {"row too large", "T", too_wide, kErrRecordTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorNumberOf([&] { db->CreateTable(c.table, c.fields); }), c.error);
  }
  // Four system tables, "Existing" and "Linked" make six. A refused table that had left a catalog
  // row would raise the count.
  EXPECT_EQ(TableNames(*db).size(), 6u);  // nothing half made
}

// A row added to the type table must come back from a file as it went in:
// its Jet column maps back to it, and its size unit and default agree.
TEST_F(JetDatabaseTest, EveryFieldTypeComesBackWithItsDefaultSize) {
  auto db = JetDatabase::Create(path_, kGeneral);
  std::vector<FieldDef> fields;
  // Built from the type table itself, so a type added there is tested without a change here. The
  // size is left out to make CreateTable fill in the default.
  for (const FieldTypeFacts& facts : kFieldTypes)
    fields.push_back({.name = std::string(facts.name), .type = facts.type});
  db->CreateTable("EveryType", fields);
  db->Close();
  const std::vector<FieldDef> read = JetDatabase::Open(path_)->Fields("EveryType");
  ASSERT_EQ(read.size(), fields.size());
  for (size_t field_idx = 0; field_idx < read.size(); ++field_idx) {
    SCOPED_TRACE(fields[field_idx].name);
    EXPECT_EQ(read[field_idx].type, fields[field_idx].type);
    EXPECT_EQ(read[field_idx].size, DefaultFieldSize(fields[field_idx].type));
  }
}

TEST_F(JetDatabaseTest, FieldsComeBackInColumnOrder) {
  auto db = JetDatabase::Create(path_, kGeneral);
  // Sizes are spelled out, down to 0 for the long types, because the fields read back are compared
  // whole. The variable-length types and the Guid and Decimal are mixed, so any regrouping on the
  // way to the file would show in the order.
  const std::vector<FieldDef> fields = FixedWidthFieldsThen({
      {.name = "Raw", .type = FieldType::kBinary, .size = 16},
      {.name = "Name", .type = FieldType::kText, .size = 50},
      {.name = "Picture", .type = FieldType::kLongBinary, .size = 0},
      {.name = "Notes", .type = FieldType::kMemo, .size = 0},
      {.name = "Key", .type = FieldType::kGuid, .size = 16},
      {.name = "Exact", .type = FieldType::kDecimal, .size = 17, .precision = 12, .scale = 3},
  });
  db->CreateTable("AllTypes", fields);
  // No size, precision or scale is given here: the Text has to come back with 255, the Decimal
  // with 18 and 0.
  std::vector<FieldDef> defaults = {{.name = "T", .type = FieldType::kText},
                                    {.name = "D", .type = FieldType::kDecimal}};
  db->CreateTable("Defaults", defaults);
  db->Close();
  auto reopened = JetDatabase::Open(path_);
  EXPECT_EQ(reopened->Fields("AllTypes"), fields);
  const std::vector<FieldDef> read = reopened->Fields("Defaults");
  EXPECT_EQ(read[0].size, 255);
  EXPECT_EQ(read[1].precision, 18);
  EXPECT_EQ(read[1].scale, 0);
  EXPECT_EQ(ErrorNumberOf([&] { reopened->Fields("Missing"); }), kErrItemNotFound);
}

// 180 columns with long names: the definition continues over several pages.
TEST_F(JetDatabaseTest, WideTablesSurviveReopening) {
  // The types repeat every three fields: 0 is Text of size 10, 1 is Memo of size 0, 2 is Long of
  // size 4. The sizes are stated so that the definitions read back compare equal.
  std::vector<FieldDef> fields;
  for (int field_idx = 0; field_idx < 180; ++field_idx)
    fields.push_back({.name = "Column with a long name, number " + std::to_string(field_idx),
                      .type = field_idx % 3 == 0
                                  ? FieldType::kText
                                  : (field_idx % 3 == 1 ? FieldType::kMemo : FieldType::kLong),
                      .size = field_idx % 3 == 0 ? 10 : (field_idx % 3 == 1 ? 0 : 4)});
  {
    auto db = JetDatabase::Create(path_, kGeneral);
    db->CreateTable("Wide", fields);
    std::vector<Value> row(fields.size());
    // Steps by three to reach just the Text fields, the last being 177. Field 2 is the first Long
    // and gets the 42; the other fields keep the default Value.
    for (size_t field_idx = 0; field_idx < fields.size(); field_idx += 3)
      row[field_idx] = testing::TextValue("x");
    row[2] = testing::IntValue(42);
    auto appender = db->OpenAppender("Wide");
    appender->Add(row);
    appender->Commit();
  }
  auto db = JetDatabase::Open(path_);
  EXPECT_EQ(db->Fields("Wide"), fields);
  auto rows = db->OpenRows("Wide");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->Get(2).integer, 42);
  // Field 177 is the last Text of the 180, so a value far along the row is checked as well as one
  // near its start.
  EXPECT_EQ(rows->Get(177).text, "x");
  EXPECT_FALSE(rows->Next());
}

TEST_F(JetDatabaseTest, ManyTablesKeepTheirCatalogOrder) {
  std::vector<std::string> expected = {"MSysObjects", "MSysACEs", "MSysQueries",
                                       "MSysRelationships"};
  {
    auto db = JetDatabase::Create(path_, kGeneral);
    for (int table_idx = 0; table_idx < 300; ++table_idx) {
      // Alternating prefixes make creation order differ from name order: "Alpha 0", "Zeta 1",
      // "Alpha 2". A list sorted by name would fail. Every tenth is a link, so tables and links
      // have to keep one common order.
      const std::string name = (table_idx % 2 ? "Zeta " : "Alpha ") + std::to_string(table_idx);
      if (table_idx % 10 == 0)
        db->CreateLink(name, "Text;", "/folder", name + "#csv");
      else
        db->CreateTable(name, {{.name = "A", .type = FieldType::kLong}});
      expected.push_back(name);
    }
    EXPECT_EQ(TableNames(*db), expected);
  }
  EXPECT_EQ(TableNames(*JetDatabase::Open(path_)), expected);
}

// A file of many tables keeps only some of their states loaded: tables
// made long ago take rows as the newest do, and an open appender keeps its
// table through hundreds of new tables.
TEST_F(JetDatabaseTest, ManyTablesTakeRowsWhileOthersAreMade) {
  const std::vector<FieldDef> fields = {{.name = "id", .type = FieldType::kLong, .size = 4},
                                        {.name = "note", .type = FieldType::kText, .size = 50}};
  // Adds ids from `from` up and commits. A text Value only views its string, so note has to live
  // until Add returns.
  const auto add = [](Appender& appender, int from, int count) {
    for (int id = from; id < from + count; ++id) {
      const std::string note = "n" + std::to_string(id);
      const Value row[] = {Value::Integer(id), Value::Text(note)};
      appender.Add(row);
    }
    appender.Commit();
  };
  // Returns the ids in the order read and checks each note against its own id, so values mixed up
  // between rows are caught even if the ids are right.
  const auto ids = [](JetDatabase& db, const std::string& table) {
    std::vector<int64_t> seen;
    for (auto rows = db.OpenRows(table); rows->Next();) {
      EXPECT_EQ(rows->Get(1).text, "n" + std::to_string(rows->Get(0).integer));
      seen.push_back(rows->Get(0).integer);
    }
    return seen;
  };
  const auto range = [](int from, int count) {
    std::vector<int64_t> out;
    for (int id = from; id < from + count; ++id) out.push_back(id);
    return out;
  };
  {
    auto db = JetDatabase::Create(path_, kGeneral);
    for (int table_idx = 0; table_idx < 100; ++table_idx)
      db->CreateTable("T" + std::to_string(table_idx), fields);
    // Stays open and has already committed ten rows when 200 more tables are made. It then has to
    // go on with ids 10 to 19 in the same table.
    std::unique_ptr<Appender> open = db->OpenAppender("T0");
    add(*open, 0, 10);
    for (int table_idx = 100; table_idx < 300; ++table_idx)
      db->CreateTable("T" + std::to_string(table_idx), fields);
    add(*open, 10, 10);
    // Gives up T0, since the table takes only one appender at a time and another is opened for it
    // two lines below.
    open.reset();
    add(*db->OpenAppender("t50"), 0, 500);
    add(*db->OpenAppender("T0"), 20, 5);
    // Ten rows, ten more after the 200 tables, and five from the second appender: ids 0 to 24
    // without a gap or a repeat.
    EXPECT_EQ(ids(*db, "T0"), range(0, 25));
    EXPECT_EQ(ids(*db, "T50"), range(0, 500));
    EXPECT_TRUE(ids(*db, "T299").empty());

    db->CreateLink("Linked", "Text;", "/folder", "a#csv");
    const std::optional<TableInfo> found = db->FindTable("t123");
    ASSERT_TRUE(found.has_value());
    // The look-up ignores case but the answer has the name as it was created.
    EXPECT_EQ(found->name, "T123");
    EXPECT_FALSE(found->is_link);
    ASSERT_TRUE(db->FindTable("LINKED").has_value());
    EXPECT_TRUE(db->FindTable("LINKED")->is_link);
    EXPECT_EQ(db->FindTable("LINKED")->link_foreign_name, "a#csv");
    EXPECT_TRUE(db->FindTable("msysobjects")->is_system);
    // The loops stop at T299, so this name is the first that was not made.
    EXPECT_FALSE(db->FindTable("T300").has_value());
  }
  auto db = JetDatabase::Open(path_);
  EXPECT_EQ(ids(*db, "T0"), range(0, 25));
  EXPECT_EQ(ids(*db, "T50"), range(0, 500));
  EXPECT_EQ(db->Fields("T200"), fields);
}

TEST_F(JetDatabaseTest, LinksKeepTheirSource) {
  {
    auto db = JetDatabase::Create(path_, kGeneral);
    db->CreateLink("Orders", "Text;", "/home/me/data folder", "orders#csv");
    // The driver's part is the caller's: the file keeps whatever it is given.
    db->CreateLink("Second", "Other;", "C:\\data", "b#txt");
    // A link's name is checked as a table's is: case does not make it new, and brackets are not
    // allowed in it.
    EXPECT_EQ(ErrorNumberOf([&] { db->CreateLink("orders", "Text;", "/a", "x#csv"); }),
              kErrTableExists);
    EXPECT_EQ(ErrorNumberOf([&] { db->CreateLink("[x]", "Text;", "/a", "x#csv"); }),
              kErrInvalidName);
  }
  auto db = JetDatabase::Open(path_);
  const std::vector<TableInfo> tables = db->Tables();
  ASSERT_EQ(tables.size(), 6u);
  EXPECT_EQ(tables[4].name, "Orders");
  EXPECT_TRUE(tables[4].is_link);
  EXPECT_FALSE(tables[4].is_system);
  EXPECT_EQ(tables[4].link_database, "/home/me/data folder");
  EXPECT_EQ(tables[4].link_connect, "Text;");
  EXPECT_EQ(tables[4].link_foreign_name, "orders#csv");
  EXPECT_EQ(tables[5].link_database, "C:\\data");
  EXPECT_EQ(tables[5].link_connect, "Other;");
  // A link is listed but has no columns or rows here. Asking for its fields gives an empty list,
  // while opening it for reading or adding fails as if there were no such table.
  EXPECT_TRUE(db->Fields("Orders").empty());
  EXPECT_EQ(ErrorNumberOf([&] { db->OpenRows("Orders"); }), kErrItemNotFound);
  EXPECT_EQ(ErrorNumberOf([&] { db->OpenAppender("Orders"); }), kErrItemNotFound);
  // Synthetic ids count up from 0x80000000.
  std::vector<int64_t> ids;
  // The rows of the links are the ones with 6 in column 3. As signed 32-bit numbers their ids
  // 0x80000000 and 0x80000001 read as INT32_MIN and INT32_MIN + 1.
  for (auto rows = db->OpenRows("MSysObjects"); rows->Next();)
    if (rows->Get(3).integer == 6) ids.push_back(rows->Get(0).integer);
  EXPECT_EQ(ids, (std::vector<int64_t>{INT32_MIN, INT32_MIN + 1}));
}

TEST_F(JetDatabaseTest, SystemTablesTakeNoAppenders) {
  auto db = JetDatabase::Create(path_, kGeneral);
  // A system table exists and can be read, so the refusal has a different error from that for a
  // name not in the catalog.
  EXPECT_EQ(ErrorNumberOf([&] { db->OpenAppender("MSysObjects"); }), kErrOperationNotSupported);
  EXPECT_EQ(ErrorNumberOf([&] { db->OpenAppender("Nothing"); }), kErrItemNotFound);
}

}  // namespace
}  // namespace varnoq::jet
