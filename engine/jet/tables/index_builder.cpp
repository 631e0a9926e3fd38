// Building an index level by level. A page takes entries while they fit
// (EncodePage says when they no longer do); Jet writes no shared prefix on
// the pages we have seen, and neither do we.
#include "engine/jet/tables/index_builder.h"

#include <cassert>

#include "engine/common/error.h"

namespace varnoq::jet::tables {
namespace {

namespace index_page = format::index_page;

// Splits `entries` into runs that each fit one page.
std::vector<std::vector<index_page::Entry>> FillPages(const std::vector<index_page::Entry>& entries,
                                                      bool leaf, size_t area) {
  std::vector<std::vector<index_page::Entry>> pages(1);
  size_t used = 0;
  for (const index_page::Entry& entry : entries) {
    const size_t size = index_page::EntrySize(entry, leaf);
    if (size > area)
      throw InvalidArgument("an index entry of " + std::to_string(size) +
                            " bytes, more than a page holds");
    if (used + size > area) {
      pages.emplace_back();
      used = 0;
    }
    pages.back().push_back(entry);
    used += size;
  }
  return pages;
}

}  // namespace

BuiltIndex BuildIndex(ChangeSet& changes, uint32_t table_def_page,
                      const std::vector<index_page::Entry>& entries, uint32_t after_page) {
  BuiltIndex built;
  std::vector<index_page::Entry> level_entries = entries;
  bool leaf = true;
  uint8_t level = 0;
  uint32_t last_page = after_page;
  for (;;) {
    const std::vector<std::vector<index_page::Entry>> runs =
        FillPages(level_entries, leaf, index_page::EntryAreaSize(changes.File().Version()));
    std::vector<uint32_t> numbers;
    for (size_t run_idx = 0; run_idx < runs.size(); ++run_idx) {
      last_page = changes.Allocate(last_page);
      numbers.push_back(last_page);
      built.pages.push_back(last_page);
    }
    std::vector<index_page::Entry> parents;
    for (size_t run_idx = 0; run_idx < runs.size(); ++run_idx) {
      index_page::IndexPage page{.leaf = leaf,
                                 .table_def_page = table_def_page,
                                 .prev_page = run_idx > 0 ? numbers[run_idx - 1] : 0,
                                 .next_page = run_idx + 1 < runs.size() ? numbers[run_idx + 1] : 0,
                                 .level = level};
      page.entries = runs[run_idx];
      [[maybe_unused]] const bool fits =
          index_page::EncodePage(changes.File().Version(), page, changes.Replace(numbers[run_idx]));
      assert(fits);  // Invariant: FillPages measured what EncodePage writes
      if (!runs[run_idx].empty()) {
        index_page::Entry parent = runs[run_idx].back();
        parent.child_page = numbers[run_idx];
        parents.push_back(std::move(parent));
      }
    }
    if (runs.size() == 1) {
      built.root_page = numbers.front();
      return built;
    }
    level_entries = std::move(parents);
    leaf = false;
    ++level;
  }
}

}  // namespace varnoq::jet::tables
