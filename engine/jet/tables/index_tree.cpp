// Editing an index tree. Leaves hold the entries; every level above names
// each page below it by a copy of that page's last entry, so the levels are
// a function of the leaves and are laid out anew at each Store. Pages are
// written without a shared prefix, as Jet writes the pages of a new file.
#include "engine/jet/tables/index_tree.h"

#include <algorithm>
#include <cassert>
#include <set>

#include "engine/common/error.h"

namespace varnoq::jet::tables {
namespace {

namespace index_page = format::index_page;
using index_page::Entry;
using index_page::IndexPage;

bool SameKey(const Entry& a, const Entry& b) { return a.key == b.key; }

bool KeyBelow(const std::vector<uint8_t>& entry_key, std::span<const uint8_t> key) {
  return std::lexicographical_compare(entry_key.begin(), entry_key.end(), key.begin(), key.end());
}

size_t CountDistinct(const std::vector<Entry>& sorted, const Entry* before) {
  size_t count = 0;
  for (const Entry& entry : sorted) {
    if (before == nullptr || !SameKey(*before, entry)) ++count;
    before = &entry;
  }
  return count;
}

// Splits `entries` into runs that each fit one page: greedily when `fill`
// (entries that come in order, as ids do, leave full pages behind), else
// into runs of about equal bytes.
std::vector<std::vector<Entry>> Runs(std::vector<Entry> entries, bool leaf, bool fill,
                                     size_t area) {
  size_t total = 0;
  for (const Entry& entry : entries) {
    const size_t size = index_page::EntrySize(entry, leaf);
    if (size > area)
      throw InvalidArgument("an index entry of " + std::to_string(size) +
                            " bytes, more than a page holds");
    total += size;
  }
  const size_t pages = (total + area - 1) / area;
  const size_t target = fill || pages <= 1 ? area : (total + pages - 1) / pages;
  std::vector<std::vector<Entry>> runs(1);
  size_t used = 0;
  for (Entry& entry : entries) {
    const size_t size = index_page::EntrySize(entry, leaf);
    if (!runs.back().empty() && (used + size > area || (used >= target && !fill))) {
      runs.emplace_back();
      used = 0;
    }
    runs.back().push_back(std::move(entry));
    used += size;
  }
  return runs;
}

}  // namespace

IndexTree::IndexTree(uint32_t table_def_page, uint32_t root_page, UsageMap map)
    : table_def_page_(table_def_page), root_page_(root_page), map_(std::move(map)) {
  auto root = std::make_shared<Leaf>();
  root->page = root_page;
  leaves_.push_back(LeafRef{.leaf = std::move(root)});
}

IndexTree IndexTree::Load(pages::PageFile& file, uint32_t table_def_page, uint32_t root_page,
                          format::RowPointer map) {
  IndexTree tree;
  tree.table_def_page_ = table_def_page;
  tree.root_page_ = root_page;
  tree.map_ = UsageMap::Load(file, map);
  std::set<uint32_t> seen;
  int leaf_depth = -1;
  // Depth first, children in order, so the leaves come in key order.
  const auto visit = [&](const auto& self, uint32_t page_number, int depth) -> void {
    if (page_number == 0 || page_number >= file.PageCount() || !seen.insert(page_number).second)
      throw CorruptPage(page_number, "the index's pages do not form a tree");
    IndexPage page = index_page::DecodePage(file.Version(), *file.Read(page_number), page_number);
    if (page.table_def_page != table_def_page)
      throw CorruptPage(page_number, "the index page belongs to another table");
    if (page.leaf) {
      if (leaf_depth >= 0 && leaf_depth != depth)
        throw CorruptPage(page_number, "the index's leaves are at different depths");
      leaf_depth = depth;
      if (!tree.leaves_.empty()) {
        const Leaf& last = *tree.leaves_.back().leaf;
        if (!last.entries.empty() && !page.entries.empty() &&
            !index_page::EntryBefore(last.entries.back(), page.entries.front()))
          throw CorruptPage(page_number, "the index's leaves are out of order");
      }
      auto leaf = std::make_shared<Leaf>();
      leaf->page = page_number;
      leaf->entries = std::move(page.entries);
      tree.leaves_.push_back(LeafRef{
          .leaf = std::move(leaf), .written_prev = page.prev_page, .written_next = page.next_page});
      return;
    }
    for (const Entry& entry : page.entries) self(self, entry.child_page, depth + 1);
    if (page.tail_page != 0) self(self, page.tail_page, depth + 1);
    const size_t level_idx = static_cast<size_t>(depth);  // 0 is the root
    if (tree.nodes_.size() <= level_idx) {
      tree.nodes_.resize(level_idx + 1);
      tree.node_pages_.resize(level_idx + 1);
    }
    tree.nodes_[level_idx].push_back(std::move(page));
    tree.node_pages_[level_idx].push_back(page_number);
  };
  visit(visit, root_page, 0);
  // Stored lowest level first, as Store lays them out.
  std::reverse(tree.nodes_.begin(), tree.nodes_.end());
  std::reverse(tree.node_pages_.begin(), tree.node_pages_.end());
  const Entry* before = nullptr;
  for (const LeafRef& ref : tree.leaves_) {
    tree.distinct_keys_ += CountDistinct(ref.leaf->entries, before);
    if (!ref.leaf->entries.empty()) before = &ref.leaf->entries.back();
  }
  return tree;
}

size_t IndexTree::LeafFor(const Entry& entry) const {
  const auto found = std::partition_point(leaves_.begin(), leaves_.end(), [&](const LeafRef& ref) {
    return !ref.leaf->entries.empty() && index_page::EntryBefore(ref.leaf->entries.back(), entry);
  });
  return found == leaves_.end() ? leaves_.size() - 1 : static_cast<size_t>(found - leaves_.begin());
}

void IndexTree::Insert(Entry entry) {
  assert(entry.child_page == 0 && !entry.key.empty());
  LeafRef& ref = leaves_[LeafFor(entry)];
  if (ref.leaf.use_count() > 1) ref.leaf = std::make_shared<Leaf>(*ref.leaf);
  Leaf* const leaf = ref.leaf.get();
  const auto at =
      std::upper_bound(leaf->entries.begin(), leaf->entries.end(), entry, index_page::EntryBefore);
  // A key is new if neither neighbour in the whole index holds it; the
  // neighbours may be on the leaves beside this one.
  const Entry* prev = at != leaf->entries.begin() ? &*(at - 1) : nullptr;
  const Entry* next = at != leaf->entries.end() ? &*at : nullptr;
  const size_t leaf_idx = static_cast<size_t>(&ref - leaves_.data());
  if (prev == nullptr)
    for (size_t idx = leaf_idx; prev == nullptr && idx-- > 0;)
      if (!leaves_[idx].leaf->entries.empty()) prev = &leaves_[idx].leaf->entries.back();
  if (next == nullptr)
    for (size_t idx = leaf_idx + 1; next == nullptr && idx < leaves_.size(); ++idx)
      if (!leaves_[idx].leaf->entries.empty()) next = &leaves_[idx].leaf->entries.front();
  if (!(prev != nullptr && SameKey(*prev, entry)) && !(next != nullptr && SameKey(*next, entry)))
    ++distinct_keys_;
  // A new last entry changes what the level above names the leaf by.
  if (at == leaf->entries.end()) levels_dirty_ = true;
  leaf->entries.insert(at, std::move(entry));
  ref.dirty = true;
}

uint32_t IndexTree::NewPage(ChangeSet& changes, uint32_t& after_page) {
  after_page = changes.Allocate(after_page);
  map_.Add(after_page);
  map_dirty_ = true;
  return after_page;
}

void IndexTree::SplitLeaves(ChangeSet& changes, uint32_t& after_page) {
  // Only an edited leaf can have outgrown its page.
  const size_t area = index_page::EntryAreaSize(changes.File().Version());
  const auto overflows = [area](const LeafRef& ref) {
    if (!ref.dirty) return false;
    size_t bytes = 0;
    for (const Entry& entry : ref.leaf->entries) bytes += index_page::EntrySize(entry, true);
    return bytes > area;
  };
  if (std::none_of(leaves_.begin(), leaves_.end(), overflows)) return;
  std::vector<LeafRef> leaves;
  for (size_t leaf_idx = 0; leaf_idx < leaves_.size(); ++leaf_idx) {
    LeafRef& ref = leaves_[leaf_idx];
    if (!overflows(ref)) {
      leaves.push_back(std::move(ref));
      continue;
    }
    // The last leaf is where entries that come in order go: fill it.
    const bool fill = leaf_idx + 1 == leaves_.size();
    std::vector<std::vector<Entry>> runs = Runs(ref.leaf->entries, true, fill, area);
    for (size_t run_idx = 0; run_idx < runs.size(); ++run_idx) {
      auto leaf = std::make_shared<Leaf>();
      leaf->page = run_idx == 0 ? ref.leaf->page : NewPage(changes, after_page);
      leaf->entries = std::move(runs[run_idx]);
      leaves.push_back(LeafRef{.leaf = std::move(leaf),
                               .dirty = true,
                               .written_prev = run_idx == 0 ? ref.written_prev : 0,
                               .written_next = 0});
    }
  }
  if (leaves.size() != leaves_.size()) levels_dirty_ = true;
  leaves_ = std::move(leaves);
  // The root is a leaf only while it is the only one.
  if (leaves_.size() > 1) {
    for (LeafRef& ref : leaves_) {
      if (ref.leaf->page != root_page_) continue;
      auto leaf = std::make_shared<Leaf>(*ref.leaf);
      leaf->page = NewPage(changes, after_page);
      ref.leaf = std::move(leaf);
      ref.dirty = true;
    }
  }
}

void IndexTree::Store(ChangeSet& changes, uint32_t after_page) {
  SplitLeaves(changes, after_page);
  for (size_t leaf_idx = 0; leaf_idx < leaves_.size(); ++leaf_idx) {
    LeafRef& ref = leaves_[leaf_idx];
    const uint32_t prev = leaf_idx > 0 ? leaves_[leaf_idx - 1].leaf->page : 0;
    const uint32_t next = leaf_idx + 1 < leaves_.size() ? leaves_[leaf_idx + 1].leaf->page : 0;
    if (!ref.dirty && ref.written_prev == prev && ref.written_next == next) continue;
    // The entries are lent to the page image and taken back, unless
    // another tree shares the leaf.
    const bool lend = ref.leaf.use_count() == 1;
    IndexPage page{.leaf = true,
                   .table_def_page = table_def_page_,
                   .prev_page = prev,
                   .next_page = next,
                   .entries = lend ? std::move(ref.leaf->entries) : ref.leaf->entries};
    [[maybe_unused]] const bool fits =
        index_page::EncodePage(changes.File().Version(), page, changes.Replace(ref.leaf->page));
    assert(fits);  // Invariant: SplitLeaves left every leaf within a page
    if (lend) ref.leaf->entries = std::move(page.entries);
    ref.dirty = false;
    ref.written_prev = prev;
    ref.written_next = next;
  }

  if (levels_dirty_) StoreLevels(changes, after_page);
  levels_dirty_ = false;
  if (map_dirty_) {
    map_.Store(changes);
    map_dirty_ = false;
  }
}

void IndexTree::StoreLevels(ChangeSet& changes, uint32_t& after_page) {
  // Each level names the pages below by their last entries.
  std::vector<Entry> below;
  std::vector<uint32_t> below_pages;
  for (const LeafRef& ref : leaves_) {
    below_pages.push_back(ref.leaf->page);
    if (ref.leaf->entries.empty()) continue;
    Entry parent = ref.leaf->entries.back();
    parent.child_page = ref.leaf->page;
    below.push_back(std::move(parent));
  }
  std::vector<std::vector<IndexPage>> nodes;
  std::vector<std::vector<uint32_t>> node_pages;
  for (uint8_t level = 1; below_pages.size() > 1; ++level) {
    std::vector<std::vector<Entry>> runs =
        Runs(std::move(below), false, true, index_page::EntryAreaSize(changes.File().Version()));
    const size_t level_idx = nodes.size();
    std::vector<uint32_t> pages;
    for (size_t run_idx = 0; run_idx < runs.size(); ++run_idx) {
      if (runs.size() == 1) {
        pages.push_back(root_page_);
      } else if (level_idx < node_pages_.size() && run_idx < node_pages_[level_idx].size() &&
                 node_pages_[level_idx][run_idx] != root_page_) {
        pages.push_back(node_pages_[level_idx][run_idx]);
      } else {
        pages.push_back(NewPage(changes, after_page));
      }
    }
    std::vector<IndexPage> level_nodes;
    below = {};
    for (size_t run_idx = 0; run_idx < runs.size(); ++run_idx) {
      IndexPage page{.leaf = false,
                     .table_def_page = table_def_page_,
                     .prev_page = run_idx > 0 ? pages[run_idx - 1] : 0,
                     .next_page = run_idx + 1 < runs.size() ? pages[run_idx + 1] : 0,
                     .level = level,
                     .entries = std::move(runs[run_idx])};
      const bool unchanged = level_idx < nodes_.size() && level_idx < node_pages_.size() &&
                             run_idx < nodes_[level_idx].size() &&
                             node_pages_[level_idx][run_idx] == pages[run_idx] &&
                             nodes_[level_idx][run_idx] == page;
      if (!unchanged) {
        [[maybe_unused]] const bool fits =
            index_page::EncodePage(changes.File().Version(), page, changes.Replace(pages[run_idx]));
        assert(fits);  // Invariant: Runs measured what EncodePage writes
      }
      Entry parent = page.entries.back();
      parent.child_page = pages[run_idx];
      below.push_back(std::move(parent));
      level_nodes.push_back(std::move(page));
    }
    below_pages = pages;
    nodes.push_back(std::move(level_nodes));
    node_pages.push_back(std::move(pages));
  }
  nodes_ = std::move(nodes);
  node_pages_ = std::move(node_pages);
}

std::vector<format::RowPointer> IndexTree::Find(std::span<const uint8_t> key) const {
  std::vector<format::RowPointer> rows;
  const auto first = std::partition_point(leaves_.begin(), leaves_.end(), [&](const LeafRef& ref) {
    return ref.leaf->entries.empty() || KeyBelow(ref.leaf->entries.back().key, key);
  });
  for (auto it = first; it != leaves_.end(); ++it) {
    for (const Entry& entry : it->leaf->entries) {
      if (KeyBelow(entry.key, key)) continue;
      if (!std::equal(entry.key.begin(), entry.key.end(), key.begin(), key.end())) return rows;
      rows.push_back(entry.row);
    }
  }
  return rows;
}

size_t IndexTree::EntryCount() const {
  size_t count = 0;
  for (const LeafRef& ref : leaves_) count += ref.leaf->entries.size();
  return count;
}

}  // namespace varnoq::jet::tables
