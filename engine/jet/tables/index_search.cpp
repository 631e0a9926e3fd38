// Index look-ups. An intermediate page's entry repeats the last entry of its
// child, so the child to descend into is the first whose entry is not below
// the key; past the last entry the page's tail page, if any, holds the rest.
#include "engine/jet/tables/index_search.h"

#include <algorithm>

#include "engine/common/error.h"
#include "engine/jet/format/index_page.h"

namespace varnoq::jet::tables {
namespace {

namespace index_page = format::index_page;

bool KeyBelow(const std::vector<uint8_t>& entry_key, std::span<const uint8_t> key) {
  return std::lexicographical_compare(entry_key.begin(), entry_key.end(), key.begin(), key.end());
}

bool SameKey(const std::vector<uint8_t>& entry_key, std::span<const uint8_t> key) {
  return std::equal(entry_key.begin(), entry_key.end(), key.begin(), key.end());
}

}  // namespace

std::vector<format::RowPointer> FindInIndex(pages::PageFile& file, uint32_t root_page,
                                            std::span<const uint8_t> key) {
  // Every page is visited at most once; a walk longer than the file is a loop.
  const uint32_t most_steps = file.PageCount();
  uint32_t steps = 0;
  const auto read = [&](uint32_t page_number) {
    if (++steps > most_steps) throw CorruptPage(page_number, "the index's pages form a loop");
    return index_page::DecodePage(file.Version(), *file.Read(page_number), page_number);
  };

  index_page::IndexPage page = read(root_page);
  uint32_t page_number = root_page;
  while (!page.leaf) {
    const auto child =
        std::find_if(page.entries.begin(), page.entries.end(),
                     [&](const index_page::Entry& entry) { return !KeyBelow(entry.key, key); });
    const uint32_t next = child != page.entries.end() ? child->child_page : page.tail_page;
    if (next == 0) return {};
    if (next == page_number) throw CorruptPage(page_number, "an index page names itself");
    page_number = next;
    page = read(page_number);
  }

  std::vector<format::RowPointer> rows;
  for (;;) {
    bool past = false;
    for (const index_page::Entry& entry : page.entries) {
      if (KeyBelow(entry.key, key)) continue;
      if (!SameKey(entry.key, key)) {
        past = true;
        break;
      }
      rows.push_back(entry.row);
    }
    // Entries of one key may go on at the start of the next leaf.
    if (past || page.next_page == 0 || page.entries.empty() ||
        !SameKey(page.entries.back().key, key))
      return rows;
    page_number = page.next_page;
    page = read(page_number);
    if (!page.leaf) throw CorruptPage(page_number, "a leaf's next page is no leaf");
  }
}

}  // namespace varnoq::jet::tables
