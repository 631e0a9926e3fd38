// Looking rows up through an index: from its root page down through the
// intermediate pages to the leaves whose entries hold the key, then along
// the leaves while entries still hold it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/jet/format/page.h"
#include "engine/jet/pages/page_file.h"

namespace varnoq::jet::tables {

// The rows whose entries in the index rooted at `root_page` have exactly
// `key` (index_key.h), in index order; empty if there are none. Throws
// CorruptPage (3343) for a page that is no index page or a walk that does
// not end (a loop of pages).
std::vector<format::RowPointer> FindInIndex(pages::PageFile& file, uint32_t root_page,
                                            std::span<const uint8_t> key);

}  // namespace varnoq::jet::tables
