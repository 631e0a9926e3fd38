// Usage maps: bitmaps of page numbers, stored as a row on a data page and
// named by a row pointer. The row's first byte says which kind it is.
// Inline (kTypeInline):
//   offset size  field
//        0    1  kTypeInline
//        1    4  start page
//        5    n  bitmap: bit i (LSB of byte 0 first) is page start + i
// Reference (kTypeReference):
//        0    1  kTypeReference
//        1  4*k  page numbers of bitmap pages, 0 where none; bitmap page j
//                covers pages j*kBitmapPageBits .. (j+1)*kBitmapPageBits-1
// Bitmap page:
//        0    1  kPageTypeUsageBitmap
//        1    1  kPageMarker
//        2    2  zero
//        4 4092  bitmap
// A table's maps list the pages it owns; the global map on page 1 is the
// exception: there a 1 bit means the page is free.
// Jet 3 (namespace jet3) lays rows and bitmap pages out the same way; only the
// sizes follow its 2 KB page:
//   inline row     133 bytes: type, start page, 128 bitmap bytes (1024 pages)
//   reference row  133 bytes: type, 33 bitmap page numbers
//   bitmap page    2048 bytes: header as above, 2044 bitmap bytes
// Every Access 97 map seen is inline with start page 0; no reference map or
// bitmap page occurs in those files, so the Jet 3 reference sizes follow from
// the row size and the page size and are unconfirmed by a file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/jet/format/page.h"

namespace varnoq::jet::format::usage_map {

inline constexpr size_t kType = 0, kInlineStart = 1, kInlineBitmap = 5, kReferencePages = 1;
inline constexpr uint8_t kTypeInline = 0x00, kTypeReference = 0x01;
// The row size Jet gives table maps: 64 bitmap bytes or 17 bitmap pages.
inline constexpr size_t kRowSize = 69;
inline constexpr size_t kBitmapPageBitmap = 4;
inline constexpr size_t kBitmapPageBytes = kPageSize - kBitmapPageBitmap;
inline constexpr uint32_t kBitmapPageBits = kBitmapPageBytes * 8;  // 32736

// Page 1 is a data page with this owner holding two maps: row 0 the global
// map, row 1 a kRowSize inline map that is always empty (Jet writes it; what
// it is for is not known).
inline constexpr uint32_t kGlobalMapOwner = 1;
inline constexpr uint8_t kGlobalMapRow = 0;

// A decoded map row. For an inline map `bitmap` points into the row.
struct MapRow {
  uint8_t type = kTypeInline;
  uint32_t start_page = 0;             // inline
  std::span<const uint8_t> bitmap;     // inline
  std::vector<uint32_t> bitmap_pages;  // reference
};

// Throws CorruptPage(page_number) for an unknown type or a row too short for it.
MapRow DecodeMapRow(std::span<const uint8_t> row, uint32_t page_number);
// Requires: row.size() == kInlineBitmap + bitmap.size().
void EncodeInlineRow(uint32_t start_page, std::span<const uint8_t> bitmap, std::span<uint8_t> row);
// Requires: row.size() == kReferencePages + 4 * bitmap_pages.size().
void EncodeReferenceRow(std::span<const uint32_t> bitmap_pages, std::span<uint8_t> row);

// Writes a whole bitmap page; `bitmap` (at most kBitmapPageBytes) is padded
// with `fill`.
void EncodeBitmapPage(std::span<const uint8_t> bitmap, uint8_t fill, PageSpan page);
// The bitmap of a bitmap page. Throws CorruptPage if the page is of another type.
std::span<const uint8_t> DecodeBitmapPage(ConstPageSpan page, uint32_t page_number);

namespace jet3 {

inline constexpr size_t kInlineBitmapSize = 128;
// Every map row Access 97 writes has this size: tables, indexes, long-value
// columns and page 1 alike.
inline constexpr size_t kRowSize = kInlineBitmap + kInlineBitmapSize;  // 133
inline constexpr uint32_t kInlinePages = kInlineBitmapSize * 8;        // 1024
// Unconfirmed by a file: the bitmap pages a reference row of kRowSize names.
inline constexpr size_t kReferenceCount = (kRowSize - kReferencePages) / 4;  // 33
inline constexpr size_t kBitmapPageBytes = kJet3PageSize - kBitmapPageBitmap;
inline constexpr uint32_t kBitmapPageBits = kBitmapPageBytes * 8;  // 16352

// As usage_map::EncodeBitmapPage and DecodeBitmapPage, on a Jet 3 page:
// requires bitmap.size() <= jet3::kBitmapPageBytes; decoding throws
// CorruptPage(page_number) if the page is of another type. Map rows of either
// version are encoded and decoded by the functions above.
void EncodeBitmapPage(std::span<const uint8_t> bitmap, uint8_t fill, Jet3PageSpan page);
std::span<const uint8_t> DecodeBitmapPage(Jet3ConstPageSpan page, uint32_t page_number);

}  // namespace jet3

// For a file of `version`, its pages held in a Page (page.h).
inline size_t RowSize(Version version) {
  return version == Version::kJet3 ? jet3::kRowSize : kRowSize;
}
inline size_t BitmapPageBytes(Version version) {
  return version == Version::kJet3 ? jet3::kBitmapPageBytes : kBitmapPageBytes;
}
inline uint32_t BitmapPageBits(Version version) {
  return version == Version::kJet3 ? jet3::kBitmapPageBits : kBitmapPageBits;
}
inline void EncodeBitmapPage(Version version, std::span<const uint8_t> bitmap, uint8_t fill,
                             PageSpan page) {
  if (version == Version::kJet3)
    jet3::EncodeBitmapPage(bitmap, fill, Jet3Part(page));
  else
    EncodeBitmapPage(bitmap, fill, page);
}
inline std::span<const uint8_t> DecodeBitmapPage(Version version, ConstPageSpan page,
                                                 uint32_t page_number) {
  return version == Version::kJet3 ? jet3::DecodeBitmapPage(Jet3Part(page), page_number)
                                   : DecodeBitmapPage(page, page_number);
}

// Bit `index` of an LSB-first bitmap.
inline bool BitmapBit(std::span<const uint8_t> bitmap, size_t index) {
  return (bitmap[index / 8] >> (index % 8)) & 1;
}

}  // namespace varnoq::jet::format::usage_map
