// Index trees built from sorted entries: one leaf as the Jet-made file has
// them, and trees of several levels that every entry is found in.
#include "engine/jet/tables/index_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/jet/format/index_key.h"
#include "engine/jet/tables/index_search.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::tables {
namespace {

namespace index_page = format::index_page;
using format::RowPointer;
using testing::ErrorNumberOf;
using testing::MemoryFileIo;

// Catalog-like entries (ParentId, Name) over `count` names, sorted.
std::vector<index_page::Entry> Entries(size_t count, size_t name_length) {
  std::vector<index_page::Entry> entries;
  for (size_t entry_idx = 0; entry_idx < count; ++entry_idx) {
    char number[24];
    std::snprintf(number, sizeof number, "%05zu", entry_idx);
    // Every other name starts with "Table " instead of "table-", so entry 0 is "table-00000" and
    // entry 1 is "Table 00001". The entries are made in number order, not key order, hence the
    // sort at the end.
    std::string name = (entry_idx % 2 ? "Table " : "table-") + std::string(number);
    // Taking the larger of the two lengths keeps the padding from cutting the number off: the 11
    // characters stay as they are for name_length 0 and gain 109 x's for 120.
    name.resize(std::max(name.size(), name_length), 'x');
    index_page::Entry entry;
    format::index_key::AppendLong(0x0F000001, entry.key);
    format::index_key::AppendText(name, entry.key);
    // Gives each entry its own row, 50 to a page, so a look-up that returns the wrong entry shows:
    // entry 123 gets page 102, row 23.
    entry.row = RowPointer{.page = static_cast<uint32_t>(100 + entry_idx / 50),
                           .row = static_cast<uint8_t>(entry_idx % 50)};
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), index_page::EntryBefore);
  return entries;
}

struct Built {
  std::unique_ptr<pages::PageFile> file;
  BuiltIndex index;
};

Built Build(const std::vector<index_page::Entry>& entries) {
  Built built{std::make_unique<pages::PageFile>(std::make_shared<MemoryFileIo>(), "x.mdb", 10000),
              {}};
  ChangeSet changes(*built.file);
  changes.Allocate(0);  // page 0 stands for the rest of a file
  built.index = BuildIndex(changes, 2, entries, 0);
  // The tests read the pages through built.file once changes is gone, so the index has to be
  // committed here.
  changes.Commit();
  return built;
}

TEST(BuildIndex, FewEntriesMakeOneLeafAsJetWritesIt) {
  const std::vector<index_page::Entry> entries = Entries(8, 0);
  const Built built = Build(entries);
  ASSERT_EQ(built.index.pages, std::vector<uint32_t>{built.index.root_page});
  format::Page expected{};
  ASSERT_TRUE(index_page::EncodePage({.table_def_page = 2, .entries = entries}, expected));
  // Compares the whole page, so bytes outside the entries have to match too.
  EXPECT_EQ(*built.file->Read(built.index.root_page), expected);
}

TEST(BuildIndex, ManyEntriesMakeLevelsInWhichEveryEntryIsFound) {
  // Short and long keys fill pages at different rates, so the same 3000 entries are split in two
  // different ways.
  for (const size_t name_length : {size_t{12}, size_t{120}}) {
    SCOPED_TRACE(name_length);
    const std::vector<index_page::Entry> entries = Entries(3000, name_length);
    const Built built = Build(entries);
    ASSERT_GT(built.index.pages.size(), 3u);
    const index_page::IndexPage root =
        index_page::DecodePage(*built.file->Read(built.index.root_page), built.index.root_page);
    EXPECT_FALSE(root.leaf);
    for (const index_page::Entry& entry : entries)
      ASSERT_EQ(FindInIndex(*built.file, built.index.root_page, entry.key),
                std::vector<RowPointer>{entry.row});
    // The leaves, followed from the first, hold every entry once and in order.
    uint32_t page_number = root.entries.front().child_page;
    // Goes down the first child of each level. With leaves right under the root the body runs
    // once, sets page_number to the value it already has, and the step decodes that leaf and ends
    // the loop.
    for (index_page::IndexPage node = root; !node.leaf;
         node = index_page::DecodePage(*built.file->Read(page_number), page_number))
      page_number = node.entries.front().child_page;
    std::vector<index_page::Entry> walked;
    // A next_page of 0 ends the chain of leaves.
    while (page_number != 0) {
      const index_page::IndexPage leaf =
          index_page::DecodePage(*built.file->Read(page_number), page_number);
      ASSERT_TRUE(leaf.leaf);
      walked.insert(walked.end(), leaf.entries.begin(), leaf.entries.end());
      page_number = leaf.next_page;
    }
    EXPECT_EQ(walked, entries);
  }
}

TEST(BuildIndex, NoEntriesMakeAnEmptyLeafAndTooLargeOnesAreRefused) {
  // Even without entries there is a root page that a search can read and find nothing in.
  const Built built = Build({});
  EXPECT_TRUE(FindInIndex(*built.file, built.index.root_page, std::vector<uint8_t>{0x7F}).empty());
  pages::PageFile file(std::make_shared<MemoryFileIo>(), "y.mdb", 100);
  ChangeSet changes(file);
  index_page::Entry huge{.key = std::vector<uint8_t>(4000, 0x40), .row = {.page = 1, .row = 0}};
  EXPECT_EQ(ErrorNumberOf([&] { BuildIndex(changes, 2, {huge}, 0); }), kErrInvalidArgument);
}

}  // namespace
}  // namespace varnoq::jet::tables
