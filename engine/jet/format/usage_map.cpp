// Encoding and decoding of usage-map rows and bitmap pages.
#include "engine/jet/format/usage_map.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"

namespace varnoq::jet::format::usage_map {

// Reads and writes the two kinds of usage-map row and the separate bitmap pages. Decoding a row
// branches on its type byte and fills only the MapRow fields of that kind; an inline bitmap stays
// a view, so the row's bytes must outlive the result. Bitmap pages of both page sizes go through
// one pair of templates behind thin overloads.
MapRow DecodeMapRow(std::span<const uint8_t> row, uint32_t page_number) {
  if (row.empty()) throw CorruptPage(page_number, "empty usage map row");
  MapRow map;
  map.type = row[kType];
  if (map.type == kTypeInline) {
    if (row.size() < kInlineBitmap) throw CorruptPage(page_number, "usage map row too short");
    map.start_page = LoadLE32(row, kInlineStart);
    map.bitmap = row.subspan(kInlineBitmap);
  } else if (map.type == kTypeReference) {
    // The row is not empty, so this cannot wrap. A 69-byte row gives 68 / 4 = 17 pointers; one to
    // three bytes left over are ignored. Zero pointers are kept, because a pointer's position says
    // which pages it covers.
    const size_t count = (row.size() - kReferencePages) / 4;
    for (size_t pointer_idx = 0; pointer_idx < count; ++pointer_idx)
      map.bitmap_pages.push_back(LoadLE32(row, kReferencePages + 4 * pointer_idx));
  } else {
    throw CorruptPage(page_number, "unknown usage map type " + std::to_string(map.type));
  }
  return map;
}

void EncodeInlineRow(uint32_t start_page, std::span<const uint8_t> bitmap, std::span<uint8_t> row) {
  // The row stores no bitmap length; DecodeMapRow takes everything after the header as bitmap, so
  // the row must fit exactly.
  assert(row.size() == kInlineBitmap + bitmap.size());
  row[kType] = kTypeInline;
  StoreLE32(row, kInlineStart, start_page);
  std::memcpy(row.data() + kInlineBitmap, bitmap.data(), bitmap.size());
}

void EncodeReferenceRow(std::span<const uint32_t> bitmap_pages, std::span<uint8_t> row) {
  assert(row.size() == kReferencePages + 4 * bitmap_pages.size());
  row[kType] = kTypeReference;
  for (size_t pointer_idx = 0; pointer_idx < bitmap_pages.size(); ++pointer_idx)
    StoreLE32(row, kReferencePages + 4 * pointer_idx, bitmap_pages[pointer_idx]);
}

namespace {

// Bitmap pages of either page size: only the bitmap's length differs.
template <size_t kBytes>
void EncodeBitmapPageOf(std::span<const uint8_t> bitmap, uint8_t fill,
                        std::span<uint8_t, kBytes> page) {
  assert(bitmap.size() <= kBytes - kBitmapPageBitmap);
  // Comes before the header is written, and leaves the bytes between marker and bitmap zero.
  std::fill(page.begin(), page.end(), 0);
  page[kPageTypeOffset] = kPageTypeUsageBitmap;
  page[kPageMarkerOffset] = kPageMarker;
  std::copy(bitmap.begin(), bitmap.end(), page.begin() + kBitmapPageBitmap);
  // The caller picks `fill` because a set bit means owned in one map and free in another.
  std::fill(page.begin() + kBitmapPageBitmap + bitmap.size(), page.end(), fill);
}

template <size_t kBytes>
std::span<const uint8_t> DecodeBitmapPageOf(std::span<const uint8_t, kBytes> page,
                                            uint32_t page_number) {
  if (page[kPageTypeOffset] != kPageTypeUsageBitmap)
    throw CorruptPage(page_number, "not a usage bitmap page");
  // The whole rest of the page, padding included, as the page does not record where the bitmap
  // given to the encoder ended.
  return std::span<const uint8_t>(page).subspan(kBitmapPageBitmap);
}

}  // namespace

// The template takes the page size from the span's fixed extent.
void EncodeBitmapPage(std::span<const uint8_t> bitmap, uint8_t fill, PageSpan page) {
  EncodeBitmapPageOf(bitmap, fill, page);
}

std::span<const uint8_t> DecodeBitmapPage(ConstPageSpan page, uint32_t page_number) {
  return DecodeBitmapPageOf(page, page_number);
}

void jet3::EncodeBitmapPage(std::span<const uint8_t> bitmap, uint8_t fill, Jet3PageSpan page) {
  EncodeBitmapPageOf(bitmap, fill, page);
}

std::span<const uint8_t> jet3::DecodeBitmapPage(Jet3ConstPageSpan page, uint32_t page_number) {
  return DecodeBitmapPageOf(page, page_number);
}

}  // namespace varnoq::jet::format::usage_map
