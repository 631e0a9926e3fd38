// Look-ups through an index: a tree of leaves under an intermediate page
// built in memory, and the catalog indexes of the Jet-made empty database.
#include "engine/jet/tables/index_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/jet/format/index_key.h"
#include "engine/jet/format/index_page.h"
#include "engine/jet/format/table_def.h"
#include "engine/jet/pages/file_io.h"
#include "engine/jet/tables/catalog.h"
#include "engine/jet/tables/table_state.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet::tables {
namespace {

namespace index_page = format::index_page;
using format::RowPointer;
using testing::ErrorNumberOf;
using testing::MemoryFileIo;

std::vector<uint8_t> LongKey(int32_t value) {
  std::vector<uint8_t> key;
  format::index_key::AppendLong(value, key);
  return key;
}

// A file of whole pages: page n holds pages[n] (an empty page where it is null).
std::unique_ptr<pages::PageFile> FileOf(
    const std::vector<std::optional<index_page::IndexPage>>& pages) {
  std::vector<uint8_t> bytes(pages.size() * format::kPageSize, 0);
  for (size_t page_idx = 0; page_idx < pages.size(); ++page_idx) {
    if (!pages[page_idx]) continue;
    auto out = std::span<uint8_t, format::kPageSize>(bytes.data() + page_idx * format::kPageSize,
                                                     format::kPageSize);
    EXPECT_TRUE(index_page::EncodePage(*pages[page_idx], out));
  }
  return std::make_unique<pages::PageFile>(std::make_shared<MemoryFileIo>(std::move(bytes)),
                                           "index.mdb", 100);
}

index_page::Entry Leaf(int32_t value, uint32_t page, uint8_t row) {
  return {.key = LongKey(value), .row = {.page = page, .row = row}};
}

// Root page 1 names leaves 2 and 3 by their last entries, and leaf 4 as its
// tail; key 20 runs from leaf 2 on into leaf 3.
std::vector<std::optional<index_page::IndexPage>> Tree() {
  index_page::IndexPage leaf2{.table_def_page = 9, .next_page = 3};
  leaf2.entries = {Leaf(5, 30, 0), Leaf(10, 30, 1), Leaf(20, 30, 2)};
  index_page::IndexPage leaf3{.table_def_page = 9, .prev_page = 2, .next_page = 4};
  leaf3.entries = {Leaf(20, 31, 0), Leaf(20, 31, 1), Leaf(25, 31, 2)};
  index_page::IndexPage leaf4{.table_def_page = 9, .prev_page = 3};
  leaf4.entries = {Leaf(40, 32, 0), Leaf(50, 32, 1)};
  index_page::IndexPage root{.leaf = false, .table_def_page = 9, .tail_page = 4, .level = 1};
  root.entries = {{.key = LongKey(20), .row = {.page = 30, .row = 2}, .child_page = 2},
                  {.key = LongKey(25), .row = {.page = 31, .row = 2}, .child_page = 3}};
  return {std::nullopt, root, leaf2, leaf3, leaf4};
}

TEST(FindInIndex, DescendsToTheLeavesThatHoldTheKey) {
  auto file = FileOf(Tree());
  struct Case {
    int32_t key;
    std::vector<RowPointer> rows;
  };
  const Case cases[] = {
      {5, {{30, 0}}},  {20, {{30, 2}, {31, 0}, {31, 1}}},  // across two leaves
      {25, {{31, 2}}}, {50, {{32, 1}}},                    // under the tail page
      {7, {}},         {1, {}},
      {99, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(FindInIndex(*file, 1, LongKey(c.key)), c.rows);
  }
}

TEST(FindInIndex, RefusesPagesThatAreNoIndexOrLoop) {
  std::vector<std::optional<index_page::IndexPage>> tree = Tree();
  tree[4]->next_page = 3;  // a loop along the leaves
  tree[3]->entries.back() = Leaf(40, 31, 2);
  tree[4]->entries = {Leaf(40, 32, 0)};
  auto looping = FileOf(tree);
  EXPECT_EQ(ErrorNumberOf([&] { FindInIndex(*looping, 1, LongKey(40)); }), kErrUnrecognizedFormat);
  auto file = FileOf(Tree());
  EXPECT_EQ(ErrorNumberOf([&] { FindInIndex(*file, 0, LongKey(5)); }), kErrUnrecognizedFormat);
  EXPECT_EQ(ErrorNumberOf([&] { FindInIndex(*file, 7, LongKey(5)); }), kErrUnrecognizedFormat);
}

// Both catalog indexes of the Jet-made file find every catalog row, the
// same row by its (ParentId, Name) as by its Id, a name in any case.
TEST(FindInIndex, FindsEveryRowOfTheJetMadeCatalog) {
  const std::filesystem::path path =
      test_support::ReferencePath(VARNOQ_REFERENCE_DIR, "jet4-engine-empty.mdb");
  VARNOQ_SKIP_IF_MISSING(path);
  pages::PageFile file(pages::OpenPosixFile(path.string()), path.string(), format::kMaxPages);
  const TableState objects = LoadTableState(file, "MSysObjects", format::kCatalogTableDefPage);
  ASSERT_EQ(objects.def.real_indexes.size(), 2u);
  // The real indexes in stored order: (ParentId, Name), then Id.
  const uint32_t by_name = objects.def.real_indexes[0].first_page;
  const uint32_t by_id = objects.def.real_indexes[1].first_page;
  const Catalog catalog = Catalog::Load(file, objects, nullptr);
  ASSERT_EQ(catalog.Entries().size(), 8u);
  std::vector<RowPointer> found;
  for (const CatalogEntry& entry : catalog.Entries()) {
    SCOPED_TRACE(entry.name);
    std::vector<uint8_t> name_key;
    format::index_key::AppendLong(entry.parent_id, name_key);
    format::index_key::AppendText(entry.name, name_key);
    const std::vector<RowPointer> rows = FindInIndex(file, by_name, name_key);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(FindInIndex(file, by_id, LongKey(entry.id)), rows);
    std::string upper = entry.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<uint8_t> upper_key;
    format::index_key::AppendLong(entry.parent_id, upper_key);
    format::index_key::AppendText(upper, upper_key);
    EXPECT_EQ(FindInIndex(file, by_name, upper_key), rows);
    found.push_back(rows.front());
  }
  std::sort(found.begin(), found.end(), [](const RowPointer& a, const RowPointer& b) {
    return a.page != b.page ? a.page < b.page : a.row < b.row;
  });
  EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());  // one row each
  std::vector<uint8_t> missing;
  format::index_key::AppendLong(0x0F000001, missing);
  format::index_key::AppendText("MSysNothing", missing);
  EXPECT_TRUE(FindInIndex(file, by_name, missing).empty());
}

}  // namespace
}  // namespace varnoq::jet::tables
