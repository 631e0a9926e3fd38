// Encoding and decoding of index pages, in either kLayout.
#include "engine/jet/format/index_page.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <string>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/index_key.h"

namespace varnoq::jet::format::index_page {

namespace {

// The bytes after an entry's key.
size_t TrailerSize(bool leaf) { return kRowPointerSize + (leaf ? 0 : kChildPageSize); }

// What the prefix must leave of an entry: its row number and child page.
size_t UnsharedTail(bool leaf) { return TrailerSize(leaf) - kRowPageSize; }

// The entry as stored without a prefix.
std::vector<uint8_t> FullBytes(const Entry& entry, bool leaf) {
  std::vector<uint8_t> bytes(entry.key);
  const size_t at = bytes.size();
  bytes.resize(at + TrailerSize(leaf));
  StoreBE24(bytes, at, entry.row.page);
  bytes[at + kRowPageSize] = entry.row.row;
  if (!leaf) StoreBE32(bytes, at + kRowPointerSize, entry.child_page);
  return bytes;
}

// Inverse of FullBytes. The key length is not stored, so it is whatever precedes the trailer: 9
// bytes on a leaf give a 5-byte key, 3 bytes of data page and 1 of row number. `full` must be
// longer than the trailer, or the unsigned subtraction wraps; Decode checks that before calling.
Entry ParseEntry(std::span<const uint8_t> full, bool leaf) {
  const size_t key_size = full.size() - TrailerSize(leaf);
  Entry entry{
      .key = std::vector<uint8_t>(full.begin(), full.begin() + key_size),
      .row = RowPointer{.page = LoadBE24(full, key_size), .row = full[key_size + kRowPageSize]}};
  if (!leaf) entry.child_page = LoadBE32(full, key_size + kRowPointerSize);
  return entry;
}

// Where a format puts the fields that move between Jet 4 and Jet 3.
struct Layout {
  // The mask has a few more bits than the area has bytes: 453 * 8 = 3624 against 3616 in Jet 4,
  // and 226 * 8 = 1808 against 1800 in Jet 3. Decode therefore has to bound each bit it finds.
  size_t page_size, prev_page, next_page, tail_page, prefix_length, level, entry_mask, entries;
  bool wide_prefix;  // a 2-byte prefix length, else 1 byte
  size_t EntryAreaSize() const { return page_size - entries; }
  size_t MaskBits() const { return (entries - entry_mask) * 8; }
};

constexpr Layout kJet4{.page_size = kPageSize,
                       .prev_page = kPrevPage,
                       .next_page = kNextPage,
                       .tail_page = kTailPage,
                       .prefix_length = kPrefixLength,
                       .level = kLevel,
                       .entry_mask = kEntryMask,
                       .entries = kEntries,
                       .wide_prefix = true};
constexpr Layout kJet3{.page_size = kJet3PageSize,
                       .prev_page = jet3::kPrevPage,
                       .next_page = jet3::kNextPage,
                       .tail_page = jet3::kTailPage,
                       .prefix_length = jet3::kPrefixLength,
                       .level = jet3::kLevel,
                       .entry_mask = jet3::kEntryMask,
                       .entries = jet3::kEntries,
                       .wide_prefix = false};

// The layout is a template argument, so that each format's offsets compile to
// constants as the single Jet 4 layout's did.
template <Layout kLayout>
bool Encode(const IndexPage& page, std::span<uint8_t> out) {
  // A longer prefix would drop bytes in which entries differ, and a reader would fill them in from
  // the first entry.
  assert(page.prefix_length <= SharedPrefixLength(page.entries, page.leaf));
  const size_t used = EntryBytes(page);
  // This test comes before any write, which is what leaves `out` untouched on failure.
  if (used > kLayout.EntryAreaSize()) return false;

  // Zeros where no entry goes: the header and mask, then after the entries.
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kLayout.entries), 0);
  // `used` is at most the area size here, so the start of this fill cannot pass the page end. The
  // fill above must have cleared the mask too, because the entry loop only ORs bits into it.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(kLayout.entries + used), out.end(), 0);
  out[kPageType] = page.leaf ? kPageTypeIndexLeaf : kPageTypeIndexNode;
  out[kMarker] = kPageMarker;
  StoreLE16(out, kFreeSpace, static_cast<uint16_t>(kLayout.EntryAreaSize() - used));
  StoreLE32(out, kTableDefPage, page.table_def_page);
  StoreLE32(out, kLayout.prev_page, page.prev_page);
  StoreLE32(out, kLayout.next_page, page.next_page);
  StoreLE32(out, kLayout.tail_page, page.tail_page);
  // Jet 3 has a single byte here and the level follows directly, so a 2-byte store would spill
  // into it. The narrowing loses nothing as long as the prefix is at most 255, which
  // jet3::EncodePage asserts.
  if (kLayout.wide_prefix)
    StoreLE16(out, kLayout.prefix_length, page.prefix_length);
  else
    out[kLayout.prefix_length] = static_cast<uint8_t>(page.prefix_length);
  out[kLayout.level] = page.level;

  size_t end = 0;  // in the entry area
  for (size_t entry_idx = 0; entry_idx < page.entries.size(); ++entry_idx) {
    const Entry& entry = page.entries[entry_idx];
    assert(!entry.key.empty() && entry.row.page <= kMaxPointerPage);
    assert(page.leaf ? entry.child_page == 0 : true);
    // The order is strict: equal keys may follow each other only if their row pointers ascend.
    assert(entry_idx == 0 || EntryBefore(page.entries[entry_idx - 1], entry));
    // The full entry is the key and then the trailer; the shared prefix
    // may reach into the trailer's data page.
    std::array<uint8_t, kRowPointerSize + kChildPageSize> trailer{};
    StoreBE24(trailer, 0, entry.row.page);
    trailer[kRowPageSize] = entry.row.row;
    if (!page.leaf) StoreBE32(trailer, kRowPointerSize, entry.child_page);
    const size_t trailer_size = TrailerSize(page.leaf);
    // The first entry is stored whole, since the others are rebuilt from its leading bytes.
    const size_t skip = entry_idx == 0 ? 0 : page.prefix_length;
    // The prefix can be longer than the key, so the skip is split between key and trailer. With a
    // 5-byte key and a prefix of 7, key_skip is 5 and the copy from the trailer starts at its byte
    // 2, the last byte of the data page.
    const size_t key_skip = std::min(skip, entry.key.size());
    uint8_t* at = out.data() + kLayout.entries + end;
    at = std::copy(entry.key.begin() + static_cast<std::ptrdiff_t>(key_skip), entry.key.end(), at);
    std::copy(trailer.begin() + static_cast<std::ptrdiff_t>(skip - key_skip),
              trailer.begin() + static_cast<std::ptrdiff_t>(trailer_size), at);
    end += entry.key.size() + trailer_size - skip;
    // The bit marks the offset just past the entry, not its last byte. A first entry of 9 bytes
    // sets bit 9, which is bit 1 of mask byte 1. An entry that fills the Jet 4 area exactly sets
    // bit 3616, the lowest bit of the last mask byte.
    out[kLayout.entry_mask + end / 8] |= static_cast<uint8_t>(1u << (end % 8));
  }
  assert(end == used);
  return true;
}

// Walks the bitmask upwards, taking each set bit as the end of one entry and the start of the
// next. `full` carries the rebuilt bytes from entry to entry, so the entries have to be decoded in
// order from the first.
template <Layout kLayout>
IndexPage Decode(std::span<const uint8_t> page, uint32_t page_number) {
  if (page[kPageType] != kPageTypeIndexLeaf && page[kPageType] != kPageTypeIndexNode)
    throw CorruptPage(page_number, "not an index page");
  IndexPage decoded{.leaf = page[kPageType] == kPageTypeIndexLeaf,
                    .table_def_page = LoadLE32(page, kTableDefPage),
                    .prev_page = LoadLE32(page, kLayout.prev_page),
                    .next_page = LoadLE32(page, kLayout.next_page),
                    .tail_page = LoadLE32(page, kLayout.tail_page),
                    .level = page[kLayout.level],
                    .prefix_length = static_cast<uint16_t>(
                        kLayout.wide_prefix ? LoadLE16(page, kLayout.prefix_length)
                                            : page[kLayout.prefix_length])};
  const bool leaf = decoded.leaf;
  const size_t trailer = TrailerSize(leaf);
  const size_t prefix = decoded.prefix_length;
  const std::span<const uint8_t> area = page.subspan(kLayout.entries);

  std::vector<uint8_t> full;
  size_t start = 0;
  for (size_t bit = 0; bit < kLayout.MaskBits(); ++bit) {
    if (((page[kLayout.entry_mask + bit / 8] >> (bit % 8)) & 1) == 0) continue;
    const std::string where = "index entry " + std::to_string(decoded.entries.size());
    // A bit equal to the area size is valid, as ends are exclusive; only the spare bits beyond it
    // are refused.
    if (bit > kLayout.EntryAreaSize())
      throw CorruptPage(page_number, where + " ends at byte " +
                                         std::to_string(kLayout.entries + bit) + ", past the page");
    const std::span<const uint8_t> stored = area.subspan(start, bit - start);
    // Every entry needs a key of at least a byte and its pointers; the ones
    // after the first must also have kept what the prefix cannot cover.
    const size_t full_size = (decoded.entries.empty() ? 0 : prefix) + stored.size();
    // The first test guarantees a key of at least one byte and keeps ParseEntry's subtraction from
    // wrapping. The second is needed because a long prefix could satisfy the first even when the
    // stored part lacks the row number or child page. A set bit 0 gives an empty first entry and
    // also ends here.
    if (full_size <= trailer || (!decoded.entries.empty() && stored.size() < UnsharedTail(leaf)))
      throw CorruptPage(page_number, where + " is too short for its pointers");
    if (decoded.entries.empty()) {
      // The subtraction cannot wrap, as the check above left a first entry longer than its whole
      // trailer. A 9-byte first entry on a leaf allows a prefix of up to 8.
      if (prefix > stored.size() - UnsharedTail(leaf))
        throw CorruptPage(page_number, "the shared prefix of " + std::to_string(prefix) +
                                           " bytes reaches the row number of the " +
                                           std::to_string(stored.size()) + "-byte first entry");
      full.assign(stored.begin(), stored.end());
    } else {
      // `full` still holds the previous entry, which begins with the same prefix bytes as the
      // first. It is never shorter than the prefix, so this only truncates and adds no zeros.
      full.resize(prefix);
      full.insert(full.end(), stored.begin(), stored.end());
    }
    Entry entry = ParseEntry(full, leaf);
    // Equal entries are refused as well, since EntryBefore is strict.
    if (!decoded.entries.empty() && !EntryBefore(decoded.entries.back(), entry))
      throw CorruptPage(page_number, where + " is out of order");
    decoded.entries.push_back(std::move(entry));
    start = bit;
  }
  if (decoded.entries.empty() && prefix != 0)
    throw CorruptPage(page_number, "a shared prefix on a page without entries");
  return decoded;
}

}  // namespace

// A key that is a leading part of another sorts before it. The child page takes no part, so
// entries differing only there count as equal.
bool EntryBefore(const Entry& a, const Entry& b) {
  if (a.key != b.key) return std::ranges::lexicographical_compare(a.key, b.key);
  if (a.row.page != b.row.page) return a.row.page < b.row.page;
  return a.row.row < b.row.row;
}

size_t SharedPrefixLength(std::span<const Entry> entries, bool leaf) {
  if (entries.size() < 2) return 0;
  const std::vector<uint8_t> first = FullBytes(entries.front(), leaf);
  // Caps the prefix short of the row number. Two leaf entries with the same 5-byte key and data
  // page have 9 full bytes each and share 8, even if more bytes were to match.
  size_t shared = first.size() - UnsharedTail(leaf);
  for (const Entry& entry : entries.subspan(1)) {
    const std::vector<uint8_t> bytes = FullBytes(entry, leaf);
    // Keys may differ in length, so each entry applies its own cap. `shared` only shrinks, which
    // also keeps the comparison below within both buffers.
    shared = std::min(shared, bytes.size() - UnsharedTail(leaf));
    size_t same = 0;
    while (same < shared && first[same] == bytes[same]) ++same;
    shared = same;
  }
  return shared;
}

size_t EntrySize(const Entry& entry, bool leaf) { return entry.key.size() + TrailerSize(leaf); }

size_t EntryBytes(const IndexPage& page) {
  size_t bytes = 0;
  for (const Entry& entry : page.entries) bytes += EntrySize(entry, page.leaf);
  // Every entry but the first saves the prefix: three leaf entries with 5-byte keys and a prefix
  // of 4 take 27 - 4 * 2 = 19 bytes. Without the empty check, size() - 1 would wrap.
  if (!page.entries.empty()) bytes -= page.prefix_length * (page.entries.size() - 1);
  return bytes;
}

bool EncodePage(const IndexPage& page, PageSpan out) { return Encode<kJet4>(page, out); }

IndexPage DecodePage(ConstPageSpan page, uint32_t page_number) {
  return Decode<kJet4>(page, page_number);
}

namespace jet3 {

bool EncodePage(const IndexPage& page, Jet3PageSpan out) {
  // Encode stores the Jet 3 prefix length in one byte, so a larger value would be cut to its low 8
  // bits while the entries were shortened by the full amount.
  assert(page.prefix_length <= kMaxPrefixLength);
  return Encode<kJet3>(page, out);
}

IndexPage DecodePage(Jet3ConstPageSpan page, uint32_t page_number) {
  return Decode<kJet3>(page, page_number);
}

}  // namespace jet3

}  // namespace varnoq::jet::format::index_page
