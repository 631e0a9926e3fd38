// A Jet index page, in the Jet 4 layout or the Jet 3 one (2 KB pages; the
// jet3 names below). A leaf page (kPageTypeIndexLeaf) holds one entry per
// table row it covers; an intermediate page (kPageTypeIndexNode) holds one
// entry per child page, repeating the last entry of that child. Entries are
// stored back to back in ascending order, with no gaps; a bitmask marks where
// each one ends. Header integers are little-endian, entry integers big-endian.
//   offset       size
//   Jet 4 Jet 3  Jet 4 Jet 3  field
//       0     0      1        page type
//       1     1      1        kPageMarker
//       2     2      2        free bytes: entry area size - bytes the entries take
//       4     4      4        TDEF page of the table the index belongs to
//       8     -      4        zero on every index page Jet and Access wrote that
//                             we have seen; readers ignore it
//      12     8      4        previous page on the same level, 0 if none
//      16    12      4        next page on the same level, 0 if none
//      20    16      4        tail page: on an intermediate page, a child after
//                             the one its last entry names, that no entry
//                             names; 0 if none
//      24    20      2     1  prefix length: bytes every entry shares with the
//                             first
//      26    21      1        level; 0 on every leaf seen, 1 on the Jet 3
//                             intermediate pages seen (all above leaves)
//      27    22    453   226  entry bitmask: bit i (LSB of byte 0 first) set
//                             where an entry ends at the entry area's start + i;
//                             the first starts there
//     480   248   3616  1800  entries, then zeros to the page end (Access leaves
//                             what was there on a Jet 3 page; we write zeros)
// Entry:
//        n       key (index_key.h, index_key_jet3.h)
//        3       data page of the row, big-endian (kRowPageSize)
//        1       row number on that page
//        4       intermediate pages only: the child page, big-endian
// Every entry but the first leaves out the shared prefix: its full bytes are
// the first prefix-length bytes of the first entry followed by its own. The
// prefix may cover a key and the data page after it, never the row number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/jet/format/page.h"

namespace varnoq::jet::format::index_page {

inline constexpr size_t kPageType = 0, kMarker = 1, kFreeSpace = 2, kTableDefPage = 4, kUnused = 8,
                        kPrevPage = 12, kNextPage = 16, kTailPage = 20, kPrefixLength = 24,
                        kLevel = 26, kEntryMask = 27, kEntries = 0x1E0;
inline constexpr size_t kEntryMaskSize = kEntries - kEntryMask;  // 453
inline constexpr size_t kEntryAreaSize = kPageSize - kEntries;   // 3616
// The bytes after the key: data page and row, and on intermediate pages the
// child page.
inline constexpr size_t kRowPageSize = 3, kRowPointerSize = kRowPageSize + 1, kChildPageSize = 4;

// The Jet 3 layout; the other offsets are those above.
namespace jet3 {
inline constexpr size_t kPrevPage = 8, kNextPage = 12, kTailPage = 16, kPrefixLength = 20,
                        kLevel = 21, kEntryMask = 22, kEntries = 0xF8;
inline constexpr size_t kEntryMaskSize = kEntries - kEntryMask;     // 226
inline constexpr size_t kEntryAreaSize = kJet3PageSize - kEntries;  // 1800
// The prefix length is one byte.
inline constexpr size_t kMaxPrefixLength = 0xFF;
}  // namespace jet3

struct Entry {
  std::vector<uint8_t> key{};  // never empty
  RowPointer row;
  uint32_t child_page = 0;  // intermediate pages; 0 on leaves
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct IndexPage {
  bool leaf = true;  // kPageTypeIndexLeaf, else kPageTypeIndexNode
  uint32_t table_def_page = 0;
  uint32_t prev_page = 0;
  uint32_t next_page = 0;
  uint32_t tail_page = 0;
  uint8_t level = 0;
  // Bytes of the first entry every other entry shares and leaves out. Jet
  // writes 0 on the pages of a new database; SharedPrefixLength is the most.
  uint16_t prefix_length = 0;
  std::vector<Entry> entries{};  // ascending, as EntryBefore orders them
  friend bool operator==(const IndexPage&, const IndexPage&) = default;
};

// The order of entries on a page: by key bytes as unsigned, then by data page
// and row.
bool EntryBefore(const Entry& a, const Entry& b);

// The longest prefix `entries` can share: their common leading bytes, never
// reaching the row number of any of them. 0 for fewer than two entries.
size_t SharedPrefixLength(std::span<const Entry> entries, bool leaf);

// Bytes one entry takes stored whole (no shared prefix left out).
size_t EntrySize(const Entry& entry, bool leaf);

// Bytes the entries of `page` take in the entry area, the prefix counted once.
// Requires: page.prefix_length <= SharedPrefixLength(page.entries, page.leaf).
size_t EntryBytes(const IndexPage& page);

// Writes the whole page, zeros after the entries. Returns false, leaving `out`
// untouched, when the entries take more than kEntryAreaSize bytes.
// Requires: entries ascending with non-empty keys and data pages up to
// kMaxPointerPage, child_page 0 on a leaf, and
// prefix_length <= SharedPrefixLength(entries, leaf).
[[nodiscard]] bool EncodePage(const IndexPage& page, PageSpan out);

// The full entries of an index page. Throws CorruptPage if it is not an index
// page, if its bitmask marks an entry past the page, an entry too short for
// its pointers or a prefix the first entry cannot give, or if its entries are
// not in ascending order. The free-space field and bytes 8..11 are not read.
IndexPage DecodePage(ConstPageSpan page, uint32_t page_number);

// The same on a Jet 3 page, kJet3PageSize bytes: EncodePage fits the entries
// in jet3::kEntryAreaSize and also requires
// prefix_length <= jet3::kMaxPrefixLength; DecodePage throws as above.
namespace jet3 {
[[nodiscard]] bool EncodePage(const IndexPage& page, Jet3PageSpan out);
IndexPage DecodePage(Jet3ConstPageSpan page, uint32_t page_number);
}  // namespace jet3

// For a page of `version` held in a Page (page.h).
[[nodiscard]] inline bool EncodePage(Version version, const IndexPage& page, PageSpan out) {
  return version == Version::kJet3 ? jet3::EncodePage(page, Jet3Part(out)) : EncodePage(page, out);
}
inline IndexPage DecodePage(Version version, ConstPageSpan page, uint32_t page_number) {
  return version == Version::kJet3 ? jet3::DecodePage(Jet3Part(page), page_number)
                                   : DecodePage(page, page_number);
}
inline size_t EntryAreaSize(Version version) {
  return version == Version::kJet3 ? jet3::kEntryAreaSize : kEntryAreaSize;
}

}  // namespace varnoq::jet::format::index_page
