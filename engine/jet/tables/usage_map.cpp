// Usage maps: loading, editing and storing.
#include "engine/jet/tables/usage_map.h"

#include <algorithm>
#include <bit>

#include "engine/common/error.h"
#include "engine/jet/format/data_page.h"

namespace varnoq::jet::tables {
namespace {

namespace um = format::usage_map;
namespace data_page = format::data_page;

}  // namespace

// Returns a view into `page` with no copy, so the span is valid only as long as the page's memory
// is. It throws unless the slot exists and holds a live row; Load and Store both reach a map's row
// through this check.
std::span<const uint8_t> RowOf(format::Version version, format::ConstPageSpan page, uint8_t row,
                               uint32_t page_number) {
  const data_page::Header header = data_page::DecodeHeader(version, page, page_number);
  // This has to come before DecodeSlot, which is then only asked for slots below the page's slot
  // count.
  if (row >= header.slot_count) throw CorruptPage(page_number, "has no row " + std::to_string(row));
  const data_page::Slot slot = data_page::DecodeSlot(version, page, header, row, page_number);
  if (slot.deleted || slot.overflow)
    throw CorruptPage(page_number, "row " + std::to_string(row) + " is not a live row");
  return std::span<const uint8_t>(page).subspan(slot.offset, slot.length);
}

std::span<uint8_t> MutableRowOf(format::Version version, format::PageSpan page, uint8_t row,
                                uint32_t page_number) {
  const std::span<const uint8_t> bytes =
      RowOf(version, format::ConstPageSpan(page), row, page_number);
  // Turns the checked read-only row into a writable one by its distance from the start of the
  // page. Both spans cover the same memory, so offset and length carry over.
  return page.subspan(static_cast<size_t>(bytes.data() - page.data()), bytes.size());
}

UsageMap::UsageMap(format::RowPointer location, size_t row_size)
    : location_(location), row_size_(row_size) {}

// Unlike the plain constructor, this sets inline_start_, so Store keeps the window at `start` even
// when the first listed page lies further on.
UsageMap UsageMap::StartingAt(format::RowPointer location, uint32_t start, size_t row_size) {
  UsageMap map(location, row_size);
  map.inline_start_ = start;
  return map;
}

// Fills bits_ from either form of the map and remembers the form, because Store must go on using
// the bitmap pages of a reference map. `row` points into `page`, so the shared pointer has to stay
// in scope while the row is decoded.
UsageMap UsageMap::Load(pages::PageFile& file, format::RowPointer location) {
  std::shared_ptr<const Page> page = file.Read(location.page);
  const std::span<const uint8_t> row = RowOf(file.Version(), *page, location.row, location.page);
  const um::MapRow decoded = um::DecodeMapRow(row, location.page);
  UsageMap map(location, row.size());
  const uint32_t page_count = file.PageCount();
  // Takes 64 bits, so a start page plus a bit index cannot wrap round to a small, seemingly valid
  // number before it is compared with the page count.
  const auto add_checked = [&](uint64_t page_number) {
    if (page_number >= page_count)
      throw CorruptPage(location.page, "usage map lists page " + std::to_string(page_number) +
                                           " past the end of the file");
    map.Add(static_cast<uint32_t>(page_number));
  };
  if (decoded.type == um::kTypeInline) {
    // Store works in whole bytes of eight pages and can only keep a start that falls on a byte.
    // With any other start the listed pages are still read, but the next Store picks a new window.
    if (decoded.start_page % 8 == 0) map.inline_start_ = decoded.start_page;
    for (size_t bit_idx = 0; bit_idx < decoded.bitmap.size() * 8; ++bit_idx)
      if (um::BitmapBit(decoded.bitmap, bit_idx))
        add_checked(uint64_t{decoded.start_page} + bit_idx);
  } else {
    map.reference_ = true;
    map.bitmap_pages_ = decoded.bitmap_pages;
    for (size_t range_idx = 0; range_idx < decoded.bitmap_pages.size(); ++range_idx) {
      const uint32_t bitmap_page = decoded.bitmap_pages[range_idx];
      // Zero means the range has no bitmap page and lists nothing, but its position still counts:
      // entry 2 covers pages from 2 * bits on, whether or not entries 0 and 1 are set.
      if (bitmap_page == 0) continue;
      std::shared_ptr<const Page> bits_page = file.Read(bitmap_page);
      const std::span<const uint8_t> bitmap =
          um::DecodeBitmapPage(file.Version(), *bits_page, bitmap_page);
      const uint32_t bits = um::BitmapPageBits(file.Version());
      for (size_t bit_idx = 0; bit_idx < bits; ++bit_idx)
        if (um::BitmapBit(bitmap, bit_idx)) add_checked(uint64_t{range_idx} * bits + bit_idx);
    }
  }
  return map;
}

bool UsageMap::Contains(uint32_t page_number) const {
  const size_t byte = page_number / 8;
  return byte < bits_.size() && ((bits_[byte] >> (page_number % 8)) & 1);
}

// Grows the bitmap up to the byte needed. Page 19 goes to byte 2, bit 3; adding a listed page
// again changes nothing.
void UsageMap::Add(uint32_t page_number) {
  const size_t byte = page_number / 8;
  if (byte >= bits_.size()) bits_.resize(byte + 1, 0);
  bits_[byte] |= static_cast<uint8_t>(1u << (page_number % 8));
}

// Never shrinks bits_, so zero bytes may remain at the end. Empty, LastPage and Store therefore
// look at byte values and not at the vector's size.
void UsageMap::Remove(uint32_t page_number) {
  const size_t byte = page_number / 8;
  if (byte < bits_.size()) bits_[byte] &= static_cast<uint8_t>(~(1u << (page_number % 8)));
}

// Forgets the listed pages only. The row's location, the inline start and the bitmap pages stay,
// so a later Store still writes to the same places.
void UsageMap::Clear() { bits_.clear(); }

bool UsageMap::Empty() const {
  return std::all_of(bits_.begin(), bits_.end(), [](uint8_t byte) { return byte == 0; });
}

std::vector<uint32_t> UsageMap::Pages() const {
  std::vector<uint32_t> pages;
  for (size_t byte_idx = 0; byte_idx < bits_.size(); ++byte_idx) {
    unsigned byte = bits_[byte_idx];
    while (byte != 0) {
      // Takes the lowest set bit, and the next line clears it, which gives ascending order. Byte 2
      // holding 0b1010 yields pages 17 and 19.
      pages.push_back(static_cast<uint32_t>(byte_idx * 8 + std::countr_zero(byte)));
      byte &= byte - 1;
    }
  }
  return pages;
}

// Scans back from the end past zero bytes. For byte 2 holding 0b00010100 there are 3 leading
// zeros, so the bit is 7 - 3 = 4 and the page 20. The result 0 also stands for a map listing only
// page 0, so Store tests for empty separately.
uint32_t UsageMap::LastPage() const {
  for (size_t byte_idx = bits_.size(); byte_idx-- > 0;)
    if (bits_[byte_idx] != 0)
      return static_cast<uint32_t>(byte_idx * 8 + 7 - std::countl_zero(bits_[byte_idx]));
  return 0;
}

void UsageMap::Store(ChangeSet& changes) {
  const format::Version version = changes.File().Version();
  // Bitmaps are copied byte for byte: inline start pages are multiples of 8
  // and bitmap pages cover multiples of 8 pages.
  const auto first_byte =
      std::find_if(bits_.begin(), bits_.end(), [](uint8_t byte) { return byte != 0; });
  const bool empty = first_byte == bits_.end();
  const size_t inline_bytes = row_size_ >= um::kInlineBitmap ? row_size_ - um::kInlineBitmap : 0;
  size_t start_byte = empty ? 0 : static_cast<size_t>(first_byte - bits_.begin());
  const uint32_t last = LastPage();
  // Keeps the known start if the first listed page is not before it and the last is still in the
  // window. With 64 bitmap bytes, start 0 and pages 1000 to 1400, last / 8 is 175, so the start is
  // given up; from byte 125 the distance is 50 and the map still fits inline. The first comparison
  // also keeps the subtraction from going below zero.
  if (inline_start_ &&
      (empty || (*inline_start_ / 8 <= start_byte && last / 8 - *inline_start_ / 8 < inline_bytes)))
    start_byte = *inline_start_ / 8;
  if (!reference_ && (empty || last / 8 - start_byte < inline_bytes)) {
    // Sized to the whole window and zeroed, so bits of pages no longer listed do not survive in
    // the row.
    std::vector<uint8_t> bitmap(inline_bytes, 0);
    if (!empty)
      std::copy(bits_.begin() + static_cast<std::ptrdiff_t>(start_byte),
                bits_.begin() + static_cast<std::ptrdiff_t>(last / 8 + 1), bitmap.begin());
    std::span<uint8_t> row =
        MutableRowOf(version, changes.Edit(location_.page), location_.row, location_.page);
    um::EncodeInlineRow(static_cast<uint32_t>(start_byte * 8), bitmap, row);
    return;
  }
  const size_t range_count = (row_size_ - um::kReferencePages) / 4;
  // Checked before reference_ is set or a page reserved, so this failure leaves the map's form as
  // it was.
  if (!empty && last / um::BitmapPageBits(version) >= range_count)
    throw NotSupported("a usage map row of " + std::to_string(row_size_) +
                       " bytes cannot list page " + std::to_string(last));
  reference_ = true;
  bitmap_pages_.resize(range_count, 0);
  for (size_t range_idx = 0; range_idx < range_count; ++range_idx) {
    const size_t begin = range_idx * um::BitmapPageBytes(version);
    const size_t end = std::min(begin + um::BitmapPageBytes(version), bits_.size());
    const bool any = begin < end && std::any_of(bits_.begin() + static_cast<std::ptrdiff_t>(begin),
                                                bits_.begin() + static_cast<std::ptrdiff_t>(end),
                                                [](uint8_t byte) { return byte != 0; });
    // A range that has become empty but owns a bitmap page is still written, or its old bits would
    // go on listing removed pages. Only ranges with neither pages nor a bitmap page are skipped.
    if (!any && bitmap_pages_[range_idx] == 0) continue;
    if (bitmap_pages_[range_idx] == 0) bitmap_pages_[range_idx] = changes.Allocate(location_.page);
    const std::span<const uint8_t> bitmap =
        begin < end ? std::span<const uint8_t>(bits_).subspan(begin, end - begin)
                    : std::span<const uint8_t>();
    um::EncodeBitmapPage(version, bitmap, 0, changes.Replace(bitmap_pages_[range_idx]));
  }
  // A row from another writer may be longer than its whole pointers; the
  // bytes past them stay as they are.
  std::span<uint8_t> row =
      MutableRowOf(version, changes.Edit(location_.page), location_.row, location_.page);
  um::EncodeReferenceRow(bitmap_pages_, row.first(um::kReferencePages + 4 * range_count));
}

}  // namespace varnoq::jet::tables
