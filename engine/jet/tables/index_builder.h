// Lays an index out as a tree of index pages: the entries in order on
// leaves filled one after another, then levels of intermediate pages, each
// naming every page below it by that page's last entry, up to a single root.
// Pages on one level are chained both ways. The whole tree is written anew,
// so an index of a few thousand entries (a catalog) is rebuilt, not edited.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/jet/format/index_page.h"
#include "engine/jet/tables/change_set.h"

namespace varnoq::jet::tables {

struct BuiltIndex {
  uint32_t root_page = 0;
  std::vector<uint32_t> pages;  // every page of the tree, in the order taken
};

// Writes the tree of `entries` for the table whose definition is at
// `table_def_page` into pages reserved from `changes` after `after_page`,
// and returns its root and pages. No entries give one empty leaf.
// Requires: entries ascending (index_page::EntryBefore), keys non-empty.
// Throws Error 3026 at the page limit; 5 for an entry too large for a page.
BuiltIndex BuildIndex(ChangeSet& changes, uint32_t table_def_page,
                      const std::vector<format::index_page::Entry>& entries, uint32_t after_page);

}  // namespace varnoq::jet::tables
