// The catalog a new file starts with, compared with the one Jet's own
// CreateDatabase wrote, and the owner and permissions new tables and links
// get, compared with what Access gave the tables of its files.
#include "engine/jet/tables/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/jet/format/catalog_layout.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/page.h"
#include "engine/jet/pages/file_io.h"
#include "engine/jet/tables/jet_database.h"
#include "engine/jet/tables/table_state.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet::tables {
void PrintTo(const AceEntry& ace, std::ostream* out) {
  *out << "{" << ace.object_id << ", sid";
  for (uint8_t byte : ace.sid) *out << " " << std::hex << int{byte} << std::dec;
  *out << ", " << ace.acm << (ace.inheritable ? ", inheritable}" : "}");
}
}  // namespace varnoq::jet::tables

namespace varnoq::jet {
namespace {

using namespace varnoq::jet::testing;
namespace layout = format::catalog_layout;

constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";

std::filesystem::path Reference(std::string_view name) {
  return test_support::ReferencePath(VARNOQ_REFERENCE_DIR, name);
}

// Every row of a table with the columns `skip` names left out.
std::vector<std::vector<std::string>> Rows(JetDatabase& db, std::string_view table,
                                           const std::vector<std::string>& skip = {}) {
  const std::vector<FieldDef> fields = db.Fields(table);
  std::vector<std::vector<std::string>> rows;
  auto cursor = db.OpenRows(table);
  while (cursor->Next()) {
    std::vector<std::string> row;
    for (size_t field_idx = 0; field_idx < fields.size(); ++field_idx)
      if (std::find(skip.begin(), skip.end(), fields[field_idx].name) == skip.end())
        row.push_back(fields[field_idx].name + "=" + Render(cursor->Get(field_idx)));
    rows.push_back(std::move(row));
  }
  return rows;
}

// A new file holds Jet's system tables with their columns, Jet's catalog
// rows with their owners, and Jet's permissions. Allowed to differ: the
// creation and update dates, which are the moment each file was made.
TEST(NewCatalog, HoldsWhatJetsCreateDatabaseWrites) {
  VARNOQ_SKIP_IF_MISSING(Reference("jet4-engine-empty.mdb"));
  TempDir dir;
  auto ours = JetDatabase::Create(dir.File("new.mdb"), kGeneral);
  auto jets = JetDatabase::Open(Reference("jet4-engine-empty.mdb").string());
  std::vector<std::string> our_tables, jet_tables;
  for (const TableInfo& info : ours->Tables()) our_tables.push_back(info.name);
  for (const TableInfo& info : jets->Tables()) jet_tables.push_back(info.name);
  ASSERT_EQ(our_tables, jet_tables);
  for (const std::string& table : jet_tables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(ours->Fields(table), jets->Fields(table));
  }
  const std::vector<std::string> dates = {"DateCreate", "DateUpdate"};
  EXPECT_EQ(Rows(*ours, "MSysObjects", dates), Rows(*jets, "MSysObjects", dates));
  EXPECT_EQ(Rows(*ours, "MSysACEs"), Rows(*jets, "MSysACEs"));
  EXPECT_EQ(Rows(*ours, "MSysQueries"), Rows(*jets, "MSysQueries"));
  EXPECT_EQ(Rows(*ours, "MSysRelationships"), Rows(*jets, "MSysRelationships"));
}

// Where each page of two files first differs, and how many bytes differ.
std::string PageDifferences(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& jets) {
  std::string out;
  for (size_t page = 0; page * format::kPageSize < std::max(ours.size(), jets.size()); ++page) {
    size_t first = format::kPageSize, count = 0;
    for (size_t at = 0; at < format::kPageSize; ++at) {
      const size_t pos = page * format::kPageSize + at;
      const int a = pos < ours.size() ? ours[pos] : -1, b = pos < jets.size() ? jets[pos] : -1;
      if (a == b) continue;
      first = std::min(first, at);
      ++count;
    }
    if (count != 0)
      out += " page " + std::to_string(page) + ": " + std::to_string(count) + " bytes from offset " +
             std::to_string(first);
  }
  return out;
}

// The moments a file was made, blanked: the header's masked block (creation
// date and the password mask derived from it) and each catalog row's
// DateCreate and DateUpdate.
void BlankCreationMoments(std::vector<uint8_t>& bytes, const std::string& path) {
  ASSERT_GE(bytes.size(), 3 * format::kPageSize);
  std::fill(bytes.begin() + 0x18, bytes.begin() + 0x98, 0);
  auto io = pages::OpenPosixFile(path);
  pages::PageFile file(io, path, format::kMaxPages);
  const tables::TableState objects = tables::LoadTableState(file, "MSysObjects", 2);
  std::vector<uint16_t> date_offsets;
  for (size_t field_idx = 0; field_idx < objects.fields.size(); ++field_idx)
    if (objects.fields[field_idx].def.name.starts_with("Date"))
      date_offsets.push_back(objects.layout.columns[field_idx].fixed_offset);
  ASSERT_EQ(date_offsets.size(), 2u);
  for (const uint32_t page : objects.owned.Pages()) {
    const format::PageSpan image(bytes.data() + page * format::kPageSize, format::kPageSize);
    const format::data_page::Header header = format::data_page::DecodeHeader(image, page);
    for (size_t slot_idx = 0; slot_idx < header.slot_count; ++slot_idx) {
      const format::data_page::Slot slot =
          format::data_page::DecodeSlot(image, header, slot_idx, page);
      for (const uint16_t offset : date_offsets)
        std::fill_n(image.begin() + slot.offset + format::row::kFixedArea + offset, 8, 0);
    }
  }
}

// Every page of a new file is the page Jet's CreateDatabase wrote, system
// table definitions, usage maps and index pages included, but for the
// moments each file was made.
TEST(NewCatalog, IsPageForPageWhatJetsCreateDatabaseWrites) {
  VARNOQ_SKIP_IF_MISSING(Reference("jet4-engine-empty.mdb"));
  TempDir dir;
  const std::string path = dir.File("new.mdb");
  JetDatabase::Create(path, kGeneral).reset();
  std::vector<uint8_t> ours = ReadBytes(path);
  std::vector<uint8_t> jets = ReadBytes(Reference("jet4-engine-empty.mdb").string());
  BlankCreationMoments(ours, path);
  BlankCreationMoments(jets, Reference("jet4-engine-empty.mdb").string());
  EXPECT_EQ(PageDifferences(ours, jets), "");
}

// The catalog of a file, read as the engine reads it when it opens one.
tables::Catalog LoadCatalog(pages::PageFile& file) {
  tables::TableState objects = tables::LoadTableState(file, "MSysObjects", 2);
  tables::Catalog catalog = tables::Catalog::Load(file, objects, nullptr);
  const tables::CatalogEntry* aces = catalog.FindTable("MSysACEs");
  if (aces == nullptr) throw std::runtime_error("no MSysACEs");
  catalog.LoadAces(file, tables::LoadTableState(file, "MSysACEs", aces->DefPage()), nullptr);
  return catalog;
}

// What a table's owner and permissions are worked out from (the owner of
// MSysDb, the Tables container's inheritable entries, the creator's given
// to the owner) gives exactly what Access gave the user table of its files.
TEST(NewCatalog, NewTablesGetTheOwnerAndPermissionsAccessGaveItsTables) {
  struct Case {
    const char* file;
    const char* table;
  };
  for (const Case c :
       {Case{"access-deleted-columns.mdb", "Table1"}, Case{"access-fixed-text.mdb", "users"}}) {
    SCOPED_TRACE(c.file);
    VARNOQ_SKIP_IF_MISSING(Reference(c.file));
    auto io = pages::OpenPosixFile(Reference(c.file).string());
    pages::PageFile file(io, c.file, format::kMaxPages);
    const tables::Catalog catalog = LoadCatalog(file);
    const tables::CatalogEntry* table = catalog.FindTable(c.table);
    ASSERT_NE(table, nullptr);
    std::vector<tables::AceEntry> given;
    for (const tables::AceEntry& ace : catalog.Aces())
      if (ace.object_id == table->id) given.push_back(ace);
    ASSERT_FALSE(given.empty());
    EXPECT_EQ(catalog.NewObjectOwner(), table->owner);
    EXPECT_EQ(catalog.NewObjectAces(table->id, table->owner), given);
  }
}

// In a file of ours, a table and a link get MSysDb's owner and the
// permissions derived from the Tables container, written in the same step
// as their catalog rows and read back after reopening.
TEST(NewCatalog, TablesAndLinksOfOurFilesGetOwnerAndPermissions) {
  TempDir dir;
  const std::string path = dir.File("new.mdb");
  {
    auto db = JetDatabase::Create(path, kGeneral);
    db->CreateTable("people", {{.name = "id", .type = FieldType::kLong}});
    db->CreateLink("orders", "Text;", dir.Path().string(), "orders#csv");
    auto table = db->BeginTable("made", {{.name = "id", .type = FieldType::kLong}});
    table.reset();  // never committed: neither row nor permissions stay
    db->CreateTable("Third", {{.name = "id", .type = FieldType::kLong}});
    // Names are unique regardless of case, among the tables made since too.
    for (const char* taken : {"PEOPLE", "third", "Orders"})
      EXPECT_THROW(db->CreateTable(taken, {{.name = "id", .type = FieldType::kLong}}), Error);
  }
  auto io = pages::OpenPosixFile(path);
  pages::PageFile file(io, path, format::kMaxPages);
  const tables::Catalog catalog = LoadCatalog(file);
  const std::vector<uint8_t> owner(layout::kSidDatabaseOwner.begin(),
                                   layout::kSidDatabaseOwner.end());
  const std::vector<uint8_t> full(layout::kSidFullRights.begin(), layout::kSidFullRights.end());
  std::map<std::string, int32_t> ids;
  for (const tables::CatalogEntry& entry : catalog.Entries()) {
    if (entry.name == "people" || entry.name == "orders" || entry.name == "Third") {
      EXPECT_EQ(entry.owner, owner) << entry.name;
      ids[entry.name] = entry.id;
    }
    EXPECT_NE(entry.name, "made");
  }
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_NE(catalog.FindTable("THIRD"), nullptr);
  EXPECT_EQ(catalog.FindTable("THIRD")->id, ids["Third"]);
  std::vector<tables::AceEntry> added(catalog.Aces().begin() + layout::kBaseAces.size(),
                                      catalog.Aces().end());
  EXPECT_EQ(added, (std::vector<tables::AceEntry>{{ids["people"], owner, 983294, false},
                                                  {ids["people"], full, 1048319, false},
                                                  {ids["orders"], owner, 983294, false},
                                                  {ids["orders"], full, 1048319, false},
                                                  {ids["Third"], owner, 983294, false},
                                                  {ids["Third"], full, 1048319, false}}));
}

}  // namespace
}  // namespace varnoq::jet
