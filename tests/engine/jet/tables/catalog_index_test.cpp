// The catalog's indexes as the file holds them after many tables and after a
// failed commit: every catalog row has its entries, entries are in key
// order, leaves chain both ways, and a name is found through ParentIdName.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/jet/format/catalog_layout.h"
#include "engine/jet/format/index_key.h"
#include "engine/jet/format/index_page.h"
#include "engine/jet/format/table_def.h"
#include "engine/jet/pages/file_io.h"
#include "engine/jet/pages/page_file.h"
#include "engine/jet/tables/index_search.h"
#include "engine/jet/tables/jet_database.h"
#include "engine/jet/tables/table_state.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet {
namespace {

using namespace varnoq::jet::testing;
namespace index_page = format::index_page;
namespace layout = format::catalog_layout;

constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";
const std::vector<FieldDef> kFields = {{.name = "id", .type = FieldType::kLong}};

// Names in many scripts, with hyphens, apostrophes, a character that carries
// no weight (U+FEFF), full-width and half-width forms; each made unique by a
// number.
std::vector<std::string> ManyNames(size_t count) {
  const std::vector<std::string> stems = {
      "Zürich",     "Ελλάδα",   "Москва",   "שלום",     "مرحبا",   "東京都",
      "カタカナ",   "ひらがな", "ﾊﾝｶｸ",     "한국어",   "co-op",   "o'Neil",
      "naïve café", "Ångström", "ＦＵＬＬ", "zero\uFEFFwidth", "Łódź–Kraków", "Ǆemal"};
  std::vector<std::string> names;
  for (size_t idx = 0; idx < count; ++idx)
    names.push_back(stems[idx % stems.size()] + " " + std::to_string(idx));
  return names;
}

// The ParentIdName key of a table's catalog row.
std::vector<uint8_t> TableKey(std::string_view name) {
  std::vector<uint8_t> key;
  format::index_key::AppendLong(layout::kTablesContainerId, key);
  format::index_key::AppendText(name, key);
  return key;
}

struct IndexOnDisk {
  std::vector<index_page::Entry> entries;  // the leaves' entries, leaf after leaf
  size_t leaves = 0;
  uint32_t root = 0;
  uint32_t counted_keys = 0;  // what the definition counts
};

// Reads real index `real_idx` of the table defined at `def_page` from the
// file: down the first entries to the first leaf, then along the leaves,
// checking that each leaf points back to the one before it.
IndexOnDisk ReadIndex(const std::string& path, uint32_t def_page, size_t real_idx) {
  auto io = pages::OpenPosixFile(path);
  pages::PageFile file(io, path, format::kMaxPages);
  const tables::TableState table = tables::LoadTableState(file, "table", def_page);
  const format::table_def::RealIndex& real = table.def.real_indexes.at(real_idx);
  IndexOnDisk out;
  out.root = real.first_page;
  out.counted_keys = real.entry_row_count;
  uint32_t page_number = real.first_page;
  for (;;) {
    const index_page::IndexPage page = index_page::DecodePage(*file.Read(page_number), page_number);
    EXPECT_EQ(page.table_def_page, def_page);
    if (page.leaf) break;
    page_number = page.entries.empty() ? page.tail_page : page.entries.front().child_page;
  }
  uint32_t prev = 0;
  while (page_number != 0) {
    const index_page::IndexPage page = index_page::DecodePage(*file.Read(page_number), page_number);
    EXPECT_TRUE(page.leaf) << "page " << page_number;
    EXPECT_EQ(page.prev_page, prev) << "page " << page_number;
    out.entries.insert(out.entries.end(), page.entries.begin(), page.entries.end());
    ++out.leaves;
    prev = page_number;
    page_number = page.next_page;
  }
  return out;
}

// Every entry after the one before it, as the engines compare them.
void ExpectInKeyOrder(const std::vector<index_page::Entry>& entries) {
  for (size_t idx = 1; idx < entries.size(); ++idx)
    EXPECT_TRUE(index_page::EntryBefore(entries[idx - 1], entries[idx])) << "entry " << idx;
}

// After 2,000 tables with non-ASCII names, written by one handle and read by
// another: each name is found through ParentIdName on disk and by the
// engine, every catalog row is in both MSysObjects indexes, and the
// permission rows in MSysACEs' index.
TEST(CatalogIndexes, TwoThousandNonAsciiNamesAreFoundThroughParentIdName) {
  TempDir dir;
  const std::string path = dir.File("many.mdb");
  const std::vector<std::string> names = ManyNames(2000);
  {
    auto db = JetDatabase::Create(path, kGeneral);
    for (const std::string& name : names) db->CreateTable(name, kFields);
  }
  auto db = JetDatabase::Open(path);
  size_t catalog_rows = 0;
  for (auto rows = db->OpenRows("MSysObjects"); rows->Next();) ++catalog_rows;
  size_t ace_rows = 0;
  for (auto rows = db->OpenRows("MSysACEs"); rows->Next();) ++ace_rows;

  const IndexOnDisk by_name = ReadIndex(path, format::kCatalogTableDefPage, 0);
  const IndexOnDisk by_id = ReadIndex(path, format::kCatalogTableDefPage, 1);
  const IndexOnDisk aces = ReadIndex(path, 3, 0);
  EXPECT_EQ(by_name.entries.size(), catalog_rows);
  EXPECT_EQ(by_id.entries.size(), catalog_rows);
  EXPECT_EQ(aces.entries.size(), ace_rows);
  EXPECT_GT(by_name.leaves, 10u);
  ExpectInKeyOrder(by_name.entries);
  ExpectInKeyOrder(by_id.entries);
  ExpectInKeyOrder(aces.entries);
  // Unique keys: each counted once.
  EXPECT_EQ(by_name.counted_keys, catalog_rows);
  EXPECT_EQ(by_id.counted_keys, catalog_rows);

  auto io = pages::OpenPosixFile(path);
  pages::PageFile file(io, path, format::kMaxPages);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tables::FindInIndex(file, by_name.root, TableKey(name)).size(), 1u);
    EXPECT_EQ(db->Fields(name).size(), 1u);
  }
  // Names the index cannot tell apart are one name.
  EXPECT_EQ(db->Fields("ｚÜＲＩＣＨ 0").size(), 1u);
  EXPECT_EQ(ErrorNumberOf([&] { db->CreateTable("ZURICH\uFEFF 0", kFields); }), 0);
  EXPECT_EQ(ErrorNumberOf([&] { db->CreateTable("zÜrich\uFEFF 0", kFields); }), kErrTableExists);
}

// A commit that fails (here the disk fills while a table's catalog row and
// permissions go in) leaves the indexes as they were, on disk and in the
// engine: the next commit writes them right.
TEST(CatalogIndexes, AFailedCommitLeavesTheIndexesAsTheyWere) {
  TempDir dir;
  const std::string path = dir.File("failed.mdb");
  auto faulty = std::make_shared<FaultyFileIo>(pages::CreatePosixFile(path));
  auto db = JetDatabase::Create(path, kGeneral, OpenOptions{.io = faulty});
  // Enough tables that ParentIdName has several leaves under a root.
  for (const std::string& name : ManyNames(300)) db->CreateTable(name, kFields);
  const IndexOnDisk before = ReadIndex(path, format::kCatalogTableDefPage, 0);
  ASSERT_GT(before.leaves, 1u);

  auto table = db->BeginTable("Ärger-Ü", kFields);
  faulty->disk_limit = faulty->Size();
  EXPECT_EQ(ErrorNumberOf([&] { table->Commit(); }), kErrDiskFull);
  faulty->Heal();
  const IndexOnDisk after = ReadIndex(path, format::kCatalogTableDefPage, 0);
  EXPECT_EQ(after.entries, before.entries);
  EXPECT_EQ(after.counted_keys, before.counted_keys);

  db->CreateTable("Ärger-Ü", kFields);
  const IndexOnDisk again = ReadIndex(path, format::kCatalogTableDefPage, 0);
  EXPECT_EQ(again.entries.size(), before.entries.size() + 1);
  ExpectInKeyOrder(again.entries);
  auto reopened = JetDatabase::Open(dir.File("failed.mdb"));
  EXPECT_EQ(reopened->Fields("ärger-ü").size(), 1u);
}

// A name with a character whose key the sort facts do not settle is refused,
// naming the character; nothing is written for it.
TEST(CatalogIndexes, RefusesANameWhoseKeyIsNotSettled) {
  TempDir dir;
  auto db = JetDatabase::Create(dir.File("unsettled.mdb"), kGeneral);
  for (const char* name : {"شدّة", "Straße-Nord", "emoji \U0001F600"}) {
    SCOPED_TRACE(name);
    try {
      db->CreateTable(name, kFields);
      ADD_FAILURE() << "made";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), kErrInvalidName);
      EXPECT_NE(std::string(e.what()).find("U+"), std::string::npos) << e.what();
    }
  }
  db->CreateTable("Straße", kFields);  // an expansion alone is settled
  EXPECT_EQ(db->Tables().size(), 5u);
}

}  // namespace
}  // namespace varnoq::jet
