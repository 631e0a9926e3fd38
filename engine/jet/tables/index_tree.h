// One index of a system table, kept whole in memory as the B-tree of index
// pages it is on disk, and edited by each commit: an entry goes into the leaf
// whose range holds it, a leaf that no longer fits its page splits, and the
// levels above the leaves are laid anew over them, reusing their pages. Only
// pages whose contents changed are written, so adding a table to a catalog
// of thousands rewrites a leaf or two, not the whole index. The root keeps
// its page (the table definition names it): when a lone leaf splits, its
// entries move to new pages and the root becomes an intermediate page.
//
// A tree is a value: copying it is cheap (leaves are shared until edited),
// so a commit edits a copy and keeps it only once the pages are written.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/jet/format/index_page.h"
#include "engine/jet/pages/page_file.h"
#include "engine/jet/tables/change_set.h"
#include "engine/jet/tables/usage_map.h"

namespace varnoq::jet::tables {

class IndexTree {
 public:
  IndexTree() = default;
  // An empty index whose root, an empty leaf, is already written at
  // `root_page`, listed in the already stored usage map `map`.
  IndexTree(uint32_t table_def_page, uint32_t root_page, UsageMap map);

  // Reads the index rooted at `root_page` with its usage map at `map`.
  // Throws CorruptPage for a page that is no index page of the table, a
  // loop of pages, leaves of different depths, or entries out of order.
  static IndexTree Load(pages::PageFile& file, uint32_t table_def_page, uint32_t root_page,
                        format::RowPointer map);

  // Adds a leaf entry. Requires: entry.child_page == 0 and a non-empty key.
  void Insert(format::index_page::Entry entry);
  // Writes the pages that changed since the tree was loaded or last stored,
  // reserving new ones after `after_page`, and the usage map if it grew.
  // Throws Error 3026 at the page limit, 5 for an entry no page can hold.
  void Store(ChangeSet& changes, uint32_t after_page);

  // The rows of the entries with exactly `key`, in index order.
  std::vector<format::RowPointer> Find(std::span<const uint8_t> key) const;
  size_t EntryCount() const;
  // The number of different keys: what Jet counts for the index in the
  // table definition.
  size_t DistinctKeys() const { return distinct_keys_; }
  uint32_t RootPage() const { return root_page_; }

 private:
  struct Leaf {
    uint32_t page = 0;
    std::vector<format::index_page::Entry> entries;
  };
  struct LeafRef {
    // Shared with the copies of the tree until edited: a leaf is copied
    // before its first edit only while another tree holds it too.
    std::shared_ptr<Leaf> leaf;
    bool dirty = false;  // entries changed since written
    uint32_t written_prev = 0, written_next = 0;
  };

  // The leaf whose range holds `entry`: the first whose last entry is not
  // below it, else the last.
  size_t LeafFor(const format::index_page::Entry& entry) const;
  // Splits every leaf that no longer fits a page.
  void SplitLeaves(ChangeSet& changes, uint32_t& after_page);
  uint32_t NewPage(ChangeSet& changes, uint32_t& after_page);
  // Lays the levels above the leaves out anew, writing the pages that
  // changed.
  void StoreLevels(ChangeSet& changes, uint32_t& after_page);

  uint32_t table_def_page_ = 0;
  uint32_t root_page_ = 0;
  std::vector<LeafRef> leaves_;  // in key order; one, at the root, when the tree is a leaf
  // The intermediate levels above the leaves, lowest first, as last written;
  // the top one is the root.
  std::vector<std::vector<format::index_page::IndexPage>> nodes_;
  std::vector<std::vector<uint32_t>> node_pages_;  // their pages
  UsageMap map_;
  bool map_dirty_ = false;
  // Whether the levels above the leaves need laying out: a leaf was added
  // or its last entry changed since they were stored.
  bool levels_dirty_ = false;
  size_t distinct_keys_ = 0;
};

}  // namespace varnoq::jet::tables
