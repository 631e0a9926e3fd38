// The object model over both kinds of database: what callers walk and append.
#include <gtest/gtest.h>

#include <vector>

#include "engine/common/error.h"
#include "engine/dao/database.h"
#include "tests/support/error_of.h"
#include "tests/support/temp_dir.h"

namespace varnoq::dao {
namespace {

using varnoq::test_support::TempDir;

// The tests share this one workspace of the engine's single instance. Those that open a database
// each use temporary folders of their own, so their files do not meet.
Workspace& Ws() { return DBEngine::Instance().Workspaces(0); }

// Keeps the order of the walk and does not sort, so callers can check the order too.
std::vector<std::string> TableNames(Database& db) {
  std::vector<std::string> names;
  for (const TableDefPtr& table : db.TableDefs()) names.push_back(table->Name());
  return names;
}

using test_support::ErrorNumberOf;

TEST(DBEngine, HasOnlyTheDefaultWorkspace) {
  EXPECT_EQ(&DBEngine::Instance().Workspaces(0), &Ws());
  // An index past the only workspace is an error, not a null or a new workspace.
  EXPECT_EQ(ErrorNumberOf([] { DBEngine::Instance().Workspaces(1); }), kErrItemNotFound);
}

TEST(TextDatabase, ListsTablesAndLearnsFieldsOnDemand) {
  TempDir dir;
  dir.Write("orders.csv", "id,item\n1,pen\n");
  dir.Write("Alpha.txt", "");
  DatabasePtr db = Ws().OpenDatabase(dir.Str(), false, false, "Text;");
  EXPECT_EQ(db->Connect(), "Text;");
  // The dot of the file name becomes '#', and Alpha comes first although it was written second.
  // The lookup below finds orders#csv in capitals, so names are matched without regard to case.
  EXPECT_EQ(TableNames(*db), (std::vector<std::string>{"Alpha#txt", "orders#csv"}));
  TableDefPtr orders = db->TableDefs().Item("ORDERS#CSV");
  ASSERT_EQ(orders->Fields().size(), 2u);
  EXPECT_EQ(orders->Fields().Item(1)->Name(), "item");
  // Nothing declares a type: Long is learned from the 1 in the data row.
  EXPECT_EQ(orders->Fields().Item("ID")->Type(), static_cast<int16_t>(FieldType::kLong));
  // An empty file is still a table, one without fields, and asking for them is no error.
  EXPECT_EQ(db->TableDefs().Item("Alpha#txt")->Fields().size(), 0u);
  EXPECT_EQ(ErrorNumberOf([&] { db->TableDefs().Item("missing#csv"); }), kErrItemNotFound);
  EXPECT_EQ(ErrorNumberOf([&] { db->TableDefs().Append(db->CreateTableDef("x")); }),
            kErrOperationNotSupported);
  // A field's handle outlives its table and database.
  const FieldPtr item = orders->Fields().Item("item");
  // Both handles go before the field is used again, so the field must keep alive whatever it reads
  // its name and type from.
  orders.reset();
  db.reset();
  EXPECT_EQ(item->Name(), "item");
  EXPECT_EQ(item->Type(), static_cast<int16_t>(FieldType::kText));
}

// Walking many tables keeps the fields of the ones used last only: a table
// walked long ago asks its source again and gives the same fields, and a
// field's handle taken before stays valid.
TEST(TextDatabase, KeepsTheFieldsOfTheTablesUsedLast) {
  TempDir dir;
  constexpr int kTables = 40;
  for (int table_idx = 0; table_idx < kTables; ++table_idx) {
    // Starting at 10 keeps every number at two digits, so the order by name is the order of the
    // loop: item 0 is t10 and item 39 is t49.
    const std::string n = std::to_string(10 + table_idx);
    dir.Write("t" + n + ".csv", "id,name_" + n + "\n1,x\n");
  }
  DatabasePtr db = Ws().OpenDatabase(dir.Str(), false, false, "Text;");
  const TableDefPtr first = db->TableDefs().Item(0);
  // Holding this handle also keeps the old field's address taken. Without it a newly made field
  // could land at the same address, and the check below that the two differ would prove nothing.
  const FieldPtr kept = first->Fields().Item(1);
  // Bare pointers on purpose, since handles would keep the fields alive. They are for comparing
  // only: a field may be gone once its table has been let go.
  std::vector<const Field*> seen;
  for (const TableDefPtr& table : db->TableDefs()) {
    ASSERT_EQ(table->Fields().size(), 2u);
    seen.push_back(table->Fields().Item(1).get());
  }
  // The walk began with the table used just before it, so its fields were still kept and came back
  // as the same objects.
  EXPECT_EQ(seen.front(), kept.get());
  EXPECT_NE(first->Fields().Item(1).get(), kept.get());  // let go, then asked for again
  EXPECT_EQ(first->Fields().Item(1)->Name(), "name_10");
  EXPECT_EQ(kept->Name(), "name_10");
  // The table walked last still has its fields, even after those of the first were read again.
  EXPECT_EQ(db->TableDefs().Item(kTables - 1)->Fields().Item(1).get(), seen.back());
}

TEST(TextDatabase, RefusesWhatCannotBeOpened) {
  TempDir dir;
  dir.Write("file.csv", "a\n");
  EXPECT_EQ(
      ErrorNumberOf([&] { Ws().OpenDatabase((dir / "none").string(), false, false, "Text;"); }),
      kErrNotAFolder);
  // The folder exists here, so it is the connect string alone that is refused.
  EXPECT_EQ(ErrorNumberOf([&] { Ws().OpenDatabase(dir.Str(), false, false, "Paradox 5.x;"); }),
            kErrInvalidConnect);
}

TEST(DatabaseHandle, ClosedHandleRefusesUse) {
  TempDir dir;
  DatabasePtr db = Ws().OpenDatabase(dir.Str(), false, false, "Text;");
  db->Close();
  db->Close();  // idempotent
  // The handle itself is still there after Close; using it gives an error with its own number.
  EXPECT_EQ(ErrorNumberOf([&] { db->TableDefs(); }), kErrObjectClosed);
}

TEST(Fields, AppendChecksNamesAndCount) {
  TempDir dir;
  DatabasePtr db = Ws().CreateDatabase((dir / "f.mdb").string(), dbLangGeneral);
  TableDefPtr table = db->CreateTableDef("People");
  table->Fields().Append(table->CreateField("Name", 10));
  EXPECT_EQ(table->Fields().Item(0)->Size(), 255);  // Text without a size is as wide as it gets
  // Names that differ only in case count as the same field.
  EXPECT_EQ(ErrorNumberOf([&] { table->Fields().Append(table->CreateField("NAME", 4)); }),
            kErrDuplicateField);
  // The type is checked when the field is created, before any Append, and so is the size: 256 is
  // one more than a Text field can hold.
  EXPECT_EQ(ErrorNumberOf([&] { table->CreateField("x", 13); }), kErrInvalidFieldType);
  EXPECT_EQ(ErrorNumberOf([&] { table->CreateField("x", 10, 256); }), kErrInvalidArgument);
  // Name is already there, so f1 to f254 bring the table to 255 fields, the most it takes. The
  // NAME refused above does not count.
  for (int i = 1; i < 255; ++i)
    table->Fields().Append(table->CreateField("f" + std::to_string(i), 4));
  EXPECT_EQ(ErrorNumberOf([&] { table->Fields().Append(table->CreateField("one_more", 4)); }),
            kErrTooManyFields);
}

TEST(JetDatabase, ListsSystemTablesThenAppendedOnesInCatalogOrder) {
  TempDir dir;
  const std::string path = (dir / "new.mdb").string();
  DatabasePtr db = Ws().CreateDatabase(path, dbLangGeneral);
  // Zeta is made before alpha, so the order of creation differs from the order by name and the
  // check below can tell them apart.
  for (const char* name : {"Zeta", "alpha"}) {
    TableDefPtr table = db->CreateTableDef(name);
    table->Fields().Append(table->CreateField("id", 4));
    table->Fields().Append(table->CreateField("note", 12));
    db->TableDefs().Append(table);
    db->TableDefs().Refresh();
  }
  std::vector<std::string> names = TableNames(*db);
  // An ASSERT, because the next check steps back two places from the end of the list.
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
            (std::vector<std::string>{"Zeta", "alpha"}));
  for (const TableDefPtr& table : db->TableDefs()) {
    // Finding the prefix with a search that may only match at position 0 is a test for "starts
    // with".
    const bool system = table->Name().rfind("MSys", 0) == 0;
    EXPECT_EQ(table->Attributes(), system ? dbSystemObject : 0) << table->Name();
  }
  TableDefPtr zeta = db->TableDefs().Item("zeta");
  ASSERT_EQ(zeta->Fields().size(), 2u);
  EXPECT_EQ(zeta->Fields().Item(1)->Type(), static_cast<int16_t>(FieldType::kMemo));
  EXPECT_EQ(ErrorNumberOf([&] {
              TableDefPtr again = db->CreateTableDef("ZETA");
              // The table gets a field so that its name is the only reason left to refuse it; one
              // without fields is refused with a different error, as the next check shows.
              again->Fields().Append(again->CreateField("id", 4));
              db->TableDefs().Append(again);
            }),
            kErrTableExists);
  EXPECT_EQ(ErrorNumberOf([&] { db->TableDefs().Append(db->CreateTableDef("Empty")); }),
            kErrNoFields);
  // A file that is already there is refused, not overwritten.
  EXPECT_EQ(ErrorNumberOf([&] { Ws().CreateDatabase(path, dbLangGeneral); }), kErrDatabaseExists);
}

TEST(JetDatabase, LinksReadTheirFieldsAndRowsFromTheTextFolder) {
  TempDir data;
  data.Write("orders.csv", "id,item\n1,pen\n2,ink\n");
  TempDir dir;
  const std::string path = (dir / "links.mdb").string();
  {
    // The block ends the life of both handles, so the link is looked up afterwards through a
    // database opened anew by its path.
    DatabasePtr db = Ws().CreateDatabase(path, dbLangGeneral);
    TableDefPtr link = db->CreateTableDef("orders");
    link->SetConnect("Text;DATABASE=" + data.Str());
    link->SetSourceTableName("orders#csv");
    // A link is appended without fields, which an ordinary table may not be; its two fields below
    // come from the header of the text file.
    db->TableDefs().Append(link);
  }
  DatabasePtr db = Ws().OpenDatabase(path);
  TableDefPtr link = db->TableDefs().Item("orders");
  EXPECT_EQ(link->Attributes(), dbAttachedTable);
  EXPECT_EQ(link->Connect(), "Text;DATABASE=" + data.Str());
  EXPECT_EQ(link->SourceTableName(), "orders#csv");
  ASSERT_EQ(link->Fields().size(), 2u);
  std::unique_ptr<RowCursor> rows = link->OpenRows();
  // Each value is copied into a string of its own before the cursor moves to the next row.
  std::vector<std::string> items;
  while (rows->Next()) items.emplace_back(rows->Get(1).text);
  EXPECT_EQ(items, (std::vector<std::string>{"pen", "ink"}));

  TableDefPtr odd = db->CreateTableDef("odd");
  odd->SetConnect("ODBC;DSN=x");
  odd->SetSourceTableName("t");
  // The setters take any connect string; it is Append that refuses one it cannot link through.
  EXPECT_EQ(ErrorNumberOf([&] { db->TableDefs().Append(odd); }), kErrInvalidConnect);
}

// "Text;DATABASE=" + a folder holding ';' cannot be carried: the part after
// the ';' must not be dropped (linking the folder before it), and the error
// names the whole folder.
TEST(JetDatabase, LinksToAFolderHoldingASemicolonAreRefused) {
  TempDir root;
  const std::string cut = (root / "a").string();
  const std::string folder = cut + ";b";
  // The folder before the ';' must exist too. If it did not, a link cut short could fail for that
  // reason and the test would not notice the cut.
  std::filesystem::create_directories(cut);
  std::filesystem::create_directories(folder);
  TempDir dir;
  DatabasePtr db = Ws().CreateDatabase((dir / "semi.mdb").string(), dbLangGeneral);
  TableDefPtr link = db->CreateTableDef("semi");
  link->SetConnect("Text;DATABASE=" + folder);
  link->SetSourceTableName("t#csv");
  // Caught by hand because the words of the error are checked as well as its number.
  try {
    db->TableDefs().Append(link);
    ADD_FAILURE() << "linked " << folder;
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrInvalidConnect);
    // The quotes are part of the search, so a message naming only the part before the ';' does not
    // match.
    EXPECT_NE(std::string(e.what()).find("'" + folder + "'"), std::string::npos) << e.what();
  }
  // The list is read again to show that the refused link left nothing behind in the database.
  db->TableDefs().Refresh();
  EXPECT_EQ(ErrorNumberOf([&] { db->TableDefs().Item("semi"); }), kErrItemNotFound);
}

TEST(JetDatabase, HandlesOnOneFileShareItsState) {
  TempDir dir;
  const std::string path = (dir / "shared.mdb").string();
  DatabasePtr first = Ws().CreateDatabase(path, dbLangGeneral);
  DatabasePtr second = Ws().OpenDatabase(path);
  TableDefPtr table = second->CreateTableDef("Seen");
  table->Fields().Append(table->CreateField("id", 4));
  second->TableDefs().Append(table);
  // The table was added through the other handle while this one was open; after a refresh it must
  // be found here too.
  first->TableDefs().Refresh();
  EXPECT_NO_THROW(first->TableDefs().Item("Seen"));
}

}  // namespace
}  // namespace varnoq::dao
