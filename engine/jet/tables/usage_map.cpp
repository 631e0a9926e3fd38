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

std::span<const uint8_t> RowOf(format::ConstPageSpan page, uint8_t row, uint32_t page_number) {
  const data_page::Header header = data_page::DecodeHeader(page, page_number);
  if (row >= header.slot_count) throw CorruptPage(page_number, "has no row " + std::to_string(row));
  const data_page::Slot slot = data_page::DecodeSlot(page, header, row, page_number);
  if (slot.deleted || slot.overflow)
    throw CorruptPage(page_number, "row " + std::to_string(row) + " is not a live row");
  return std::span<const uint8_t>(page).subspan(slot.offset, slot.length);
}

std::span<uint8_t> MutableRowOf(format::PageSpan page, uint8_t row, uint32_t page_number) {
  const std::span<const uint8_t> bytes = RowOf(format::ConstPageSpan(page), row, page_number);
  return page.subspan(static_cast<size_t>(bytes.data() - page.data()), bytes.size());
}

UsageMap::UsageMap(format::RowPointer location, size_t row_size)
    : location_(location), row_size_(row_size) {}

UsageMap UsageMap::Load(pages::PageFile& file, format::RowPointer location) {
  std::shared_ptr<const Page> page = file.Read(location.page);
  const std::span<const uint8_t> row = RowOf(*page, location.row, location.page);
  const um::MapRow decoded = um::DecodeMapRow(row, location.page);
  UsageMap map(location, row.size());
  const uint32_t page_count = file.PageCount();
  const auto add_checked = [&](uint64_t page_number) {
    if (page_number >= page_count)
      throw CorruptPage(location.page, "usage map lists page " + std::to_string(page_number) +
                                           " past the end of the file");
    map.Add(static_cast<uint32_t>(page_number));
  };
  if (decoded.type == um::kTypeInline) {
    for (size_t bit_idx = 0; bit_idx < decoded.bitmap.size() * 8; ++bit_idx)
      if (um::BitmapBit(decoded.bitmap, bit_idx))
        add_checked(uint64_t{decoded.start_page} + bit_idx);
  } else {
    map.reference_ = true;
    map.bitmap_pages_ = decoded.bitmap_pages;
    for (size_t range_idx = 0; range_idx < decoded.bitmap_pages.size(); ++range_idx) {
      const uint32_t bitmap_page = decoded.bitmap_pages[range_idx];
      if (bitmap_page == 0) continue;
      std::shared_ptr<const Page> bits_page = file.Read(bitmap_page);
      const std::span<const uint8_t> bitmap = um::DecodeBitmapPage(*bits_page, bitmap_page);
      for (size_t bit_idx = 0; bit_idx < um::kBitmapPageBits; ++bit_idx)
        if (um::BitmapBit(bitmap, bit_idx))
          add_checked(uint64_t{range_idx} * um::kBitmapPageBits + bit_idx);
    }
  }
  return map;
}

bool UsageMap::Contains(uint32_t page_number) const {
  const size_t word = page_number / 64;
  return word < bits_.size() && ((bits_[word] >> (page_number % 64)) & 1);
}

void UsageMap::Add(uint32_t page_number) {
  const size_t word = page_number / 64;
  if (word >= bits_.size()) bits_.resize(word + 1, 0);
  bits_[word] |= uint64_t{1} << (page_number % 64);
}

void UsageMap::Remove(uint32_t page_number) {
  const size_t word = page_number / 64;
  if (word < bits_.size()) bits_[word] &= ~(uint64_t{1} << (page_number % 64));
}

void UsageMap::Clear() { bits_.clear(); }

bool UsageMap::Empty() const {
  return std::all_of(bits_.begin(), bits_.end(), [](uint64_t word) { return word == 0; });
}

std::vector<uint32_t> UsageMap::Pages() const {
  std::vector<uint32_t> pages;
  for (size_t word_idx = 0; word_idx < bits_.size(); ++word_idx) {
    uint64_t word = bits_[word_idx];
    while (word != 0) {
      pages.push_back(static_cast<uint32_t>(word_idx * 64 + std::countr_zero(word)));
      word &= word - 1;
    }
  }
  return pages;
}

uint32_t UsageMap::LastPage() const {
  for (size_t word_idx = bits_.size(); word_idx-- > 0;)
    if (bits_[word_idx] != 0)
      return static_cast<uint32_t>(word_idx * 64 + 63 - std::countl_zero(bits_[word_idx]));
  return 0;
}

void UsageMap::Store(ChangeSet& changes) {
  const std::vector<uint32_t> pages = Pages();
  const size_t inline_bits =
      row_size_ >= um::kInlineBitmap ? (row_size_ - um::kInlineBitmap) * 8 : 0;
  // Inline start pages are multiples of 8, so the bitmap is whole bytes.
  const uint32_t start = pages.empty() ? 0 : pages.front() / 8 * 8;
  if (!reference_ && (pages.empty() || pages.back() - start < inline_bits)) {
    std::vector<uint8_t> bitmap(row_size_ - um::kInlineBitmap, 0);
    for (uint32_t page_number : pages) {
      const uint32_t bit = page_number - start;
      bitmap[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
    std::span<uint8_t> row =
        MutableRowOf(changes.Edit(location_.page), location_.row, location_.page);
    um::EncodeInlineRow(start, bitmap, row);
    return;
  }
  const size_t range_count = (row_size_ - um::kReferencePages) / 4;
  if (!pages.empty() && pages.back() / um::kBitmapPageBits >= range_count)
    throw NotSupported("a usage map row of " + std::to_string(row_size_) +
                       " bytes cannot list page " + std::to_string(pages.back()));
  reference_ = true;
  bitmap_pages_.resize(range_count, 0);
  std::vector<uint8_t> bitmap(um::kBitmapPageBytes);
  for (size_t range_idx = 0; range_idx < range_count; ++range_idx) {
    const uint64_t first = uint64_t{range_idx} * um::kBitmapPageBits;
    const auto begin = std::lower_bound(pages.begin(), pages.end(), first);
    const auto end = std::lower_bound(pages.begin(), pages.end(), first + um::kBitmapPageBits);
    if (begin == end && bitmap_pages_[range_idx] == 0) continue;
    if (bitmap_pages_[range_idx] == 0) bitmap_pages_[range_idx] = changes.Allocate(location_.page);
    std::fill(bitmap.begin(), bitmap.end(), 0);
    for (auto it = begin; it != end; ++it) {
      const uint64_t bit = *it - first;
      bitmap[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
    um::EncodeBitmapPage(bitmap, 0, changes.Replace(bitmap_pages_[range_idx]));
  }
  std::span<uint8_t> row =
      MutableRowOf(changes.Edit(location_.page), location_.row, location_.page);
  um::EncodeReferenceRow(bitmap_pages_, row);
}

}  // namespace varnoq::jet::tables
