// A usage map in memory: the set of pages it lists, where its row lives, and
// the choice of how to store it. A map is stored inline while its pages fit
// the window its row can describe, and as a reference map with bitmap pages
// from then on (it never goes back, so its bitmap pages are never lost).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/jet/format/page.h"
#include "engine/jet/format/usage_map.h"
#include "engine/jet/pages/page_file.h"
#include "engine/jet/tables/change_set.h"

namespace varnoq::jet::tables {

class UsageMap {
 public:
  UsageMap() = default;
  // An empty map whose row, of `row_size` bytes, is at `location`.
  explicit UsageMap(format::RowPointer location, size_t row_size = format::usage_map::kRowSize);
  // An empty map whose inline bitmap starts at page `start` while its pages
  // fit the row's window from there, as Jet keeps the maps of the tables it
  // makes with a new file at page 0. Requires: start a multiple of 8.
  static UsageMap StartingAt(format::RowPointer location, uint32_t start,
                             size_t row_size = format::usage_map::kRowSize);

  // Reads the map at `location`. Throws CorruptPage if its row or bitmap
  // pages cannot be read or it lists a page past the end of the file.
  static UsageMap Load(pages::PageFile& file, format::RowPointer location);

  format::RowPointer Location() const { return location_; }
  bool Contains(uint32_t page_number) const;
  void Add(uint32_t page_number);
  void Remove(uint32_t page_number);
  void Clear();
  bool Empty() const;
  // The listed pages, ascending.
  std::vector<uint32_t> Pages() const;
  // The highest listed page; 0 when empty.
  uint32_t LastPage() const;

  // Writes the map's row (and bitmap pages, reserving new ones) into
  // `changes`. Throws Error 3026 if a bitmap page cannot be reserved,
  // CorruptPage if the map's row is not where the map says.
  void Store(ChangeSet& changes);

 private:
  format::RowPointer location_;
  size_t row_size_ = format::usage_map::kRowSize;
  std::vector<uint8_t> bits_;  // bit p (LSB first, as the format's bitmaps) is page p
  // The start page an inline row keeps while its pages fit from there (one
  // given, or read from the file); without one, an inline row starts at the
  // first listed page, rounded down to a multiple of 8.
  std::optional<uint32_t> inline_start_;
  bool reference_ = false;
  std::vector<uint32_t> bitmap_pages_;  // reference maps: one per page range, 0 = none
};

// The row bytes of slot `row` of a data page. Throws CorruptPage if the page
// is not a data page or has no such live row.
std::span<const uint8_t> RowOf(format::Version version, format::ConstPageSpan page, uint8_t row,
                               uint32_t page_number);
std::span<uint8_t> MutableRowOf(format::Version version, format::PageSpan page, uint8_t row,
                                uint32_t page_number);

}  // namespace varnoq::jet::tables
