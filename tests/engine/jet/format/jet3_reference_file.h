// A small reader of the Access 97 reference files for the tests of the Jet 3
// format pieces: just enough of the Jet 3 layout to find a table's columns,
// indexes and usage maps and the rows they name; the engine's own Jet 3
// reader comes later.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/jet/format/coding.h"
#include "engine/jet/format/column_type.h"
#include "engine/jet/format/index_key_jet3.h"
#include "engine/jet/format/index_page.h"
#include "engine/jet/format/page.h"
#include "engine/jet/format/usage_map.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet::format::reference97 {

namespace layout {
// A table definition: its first page whole, then each further page after the
// 8-byte header (kNextPage names it).
inline constexpr size_t kNextPage = 4, kContinuation = 8, kRowCount = 0x0C, kColumnCount = 0x19,
                        kLogicalIndexCount = 0x1B, kRealIndexCount = 0x1F, kOwnedMap = 0x23,
                        kFreeMap = 0x27, kRealIndexCounters = 0x2B, kLogicalIndexSize = 20,
                        kRealIndexCounterSize = 8, kColumnSize = 18, kRealIndexSize = 39;
// In a column descriptor.
inline constexpr size_t kType = 0, kNumber = 1, kVarIndex = 3, kFlags = 13, kFixedOffset = 14,
                        kLength = 16;
inline constexpr uint8_t kFlagFixed = 0x01;
// In a real-index definition: ten (column number, order) slots, then the
// usage map and the first index page.
inline constexpr size_t kIndexColumnSlots = 10, kIndexColumnSlotSize = 3, kIndexMap = 30,
                        kFirstPage = 34;
// After the logical index names, per long-value column: its number and the
// maps of its owned and free pages, up to kEnd.
inline constexpr size_t kLongValueMapsSize = 10, kLongValueOwned = 2, kLongValueFree = 6;
inline constexpr uint16_t kEnd = 0xFFFF;
inline constexpr uint16_t kNoColumn = 0xFFFF;
inline constexpr uint8_t kAscending = 0x01;
// A data page: slot count, then the slots; a slot's flags.
inline constexpr size_t kSlotCount = 8, kSlots = 10;
inline constexpr uint16_t kSlotOffsetMask = 0x1FFF, kSlotFlags = 0xC000, kSlotMoved = 0x4000,
                          kSlotMovedHere = 0x8000;
}  // namespace layout

struct Column {
  ColumnType type{};
  uint16_t number = 0;
  uint16_t var_index = 0;
  bool fixed = false;
  uint16_t fixed_offset = 0;
  uint16_t length = 0;
};

struct RealIndex {
  std::vector<std::pair<uint16_t, index_key::jet3::Order>> columns{};
  uint32_t first_page = 0;
  RowPointer map{};
};

struct Table {
  uint32_t row_count = 0;
  std::map<uint16_t, Column> columns{};       // by number
  std::map<std::string, uint16_t> numbers{};  // by name
  std::vector<RealIndex> indexes{};
  RowPointer owned_map{}, free_map{};
  // Each long-value column's owned and free maps; Access leaves some free
  // maps null.
  std::vector<std::pair<RowPointer, RowPointer>> long_value_maps{};
};

class Jet3File : public testing::PagedBytes<kJet3PageSize> {
 public:
  explicit Jet3File(const std::filesystem::path& path) : PagedBytes(path.string()) {}

  Table TableAt(uint32_t tdef_page) const {
    std::vector<uint8_t> def;
    for (uint32_t number = tdef_page; number != 0;) {
      const Jet3ConstPageSpan page = PageAt(number);
      if (page[kPageTypeOffset] != kPageTypeTableDef)
        throw std::runtime_error("page " + std::to_string(number) + " is no TDEF");
      def.insert(def.end(), page.begin() + (def.empty() ? 0 : layout::kContinuation), page.end());
      number = LoadLE32(page, layout::kNextPage);
    }
    const auto pointer = [&](size_t at) { return DecodeRowPointer(LoadLE32(def, at)); };
    Table table{.row_count = LoadLE32(def, layout::kRowCount),
                .owned_map = pointer(layout::kOwnedMap),
                .free_map = pointer(layout::kFreeMap)};
    const size_t column_count = LoadLE16(def, layout::kColumnCount);
    const size_t real_count = LoadLE32(def, layout::kRealIndexCount);
    size_t at = layout::kRealIndexCounters + layout::kRealIndexCounterSize * real_count;
    std::vector<uint16_t> in_order;
    for (size_t column_idx = 0; column_idx < column_count; ++column_idx) {
      const auto d = std::span<const uint8_t>(def).subspan(at, layout::kColumnSize);
      const Column column{.type = static_cast<ColumnType>(d[layout::kType]),
                          .number = LoadLE16(d, layout::kNumber),
                          .var_index = LoadLE16(d, layout::kVarIndex),
                          .fixed = (d[layout::kFlags] & layout::kFlagFixed) != 0,
                          .fixed_offset = LoadLE16(d, layout::kFixedOffset),
                          .length = LoadLE16(d, layout::kLength)};
      table.columns[column.number] = column;
      in_order.push_back(column.number);
      at += layout::kColumnSize;
    }
    for (const uint16_t number : in_order) {  // names: a length byte, then code page 1252
      table.numbers[std::string(def.begin() + at + 1, def.begin() + at + 1 + def[at])] = number;
      at += 1 + def[at];
    }
    for (size_t index_idx = 0; index_idx < real_count; ++index_idx) {
      const auto d = std::span<const uint8_t>(def).subspan(at, layout::kRealIndexSize);
      RealIndex index{.first_page = LoadLE32(d, layout::kFirstPage),
                      .map = DecodeRowPointer(LoadLE32(d, layout::kIndexMap))};
      for (size_t slot = 0; slot < layout::kIndexColumnSlots; ++slot) {
        const size_t s = layout::kIndexColumnSlotSize * slot;
        if (LoadLE16(d, s) != layout::kNoColumn)
          index.columns.emplace_back(LoadLE16(d, s), d[s + 2] == layout::kAscending
                                                         ? index_key::jet3::Order::kAscending
                                                         : index_key::jet3::Order::kDescending);
      }
      table.indexes.push_back(index);
      at += layout::kRealIndexSize;
    }
    const size_t logical_count = LoadLE32(def, layout::kLogicalIndexCount);
    at += layout::kLogicalIndexSize * logical_count;
    for (size_t name_idx = 0; name_idx < logical_count; ++name_idx) at += 1 + def[at];
    for (; LoadLE16(def, at) != layout::kEnd; at += layout::kLongValueMapsSize)
      table.long_value_maps.emplace_back(pointer(at + layout::kLongValueOwned),
                                         pointer(at + layout::kLongValueFree));
    return table;
  }

  // The bytes of a live row; a moved row is followed to where it went.
  std::span<const uint8_t> Row(RowPointer pointer, bool moved = false) const {
    const Jet3ConstPageSpan page = PageAt(pointer.page);
    if (page[kPageTypeOffset] != kPageTypeData || pointer.row >= LoadLE16(page, layout::kSlotCount))
      throw std::runtime_error("no row " + std::to_string(pointer.row) + " on page " +
                               std::to_string(pointer.page));
    const auto slot = [&](size_t idx) { return LoadLE16(page, layout::kSlots + 2 * idx); };
    const size_t start = slot(pointer.row) & layout::kSlotOffsetMask;
    const size_t end =
        pointer.row == 0 ? kJet3PageSize : slot(pointer.row - 1u) & layout::kSlotOffsetMask;
    const uint16_t flags = slot(pointer.row) & layout::kSlotFlags;
    const auto body = page.subspan(start, end - start);
    if (flags == layout::kSlotMoved && !moved)
      return Row(DecodeRowPointer(LoadLE32(body, 0)), true);
    if (flags != (moved ? layout::kSlotMovedHere : 0)) throw std::runtime_error("not a live row");
    return body;
  }

  // Every entry of the index whose first page is `root`, in order, from the
  // leaves' chain. Also checks that each intermediate entry repeats the last
  // entry of the child it names.
  std::vector<index_page::Entry> Entries(uint32_t root) const {
    index_page::IndexPage page = index_page::jet3::DecodePage(PageAt(root), root);
    while (!page.leaf) {
      for (const index_page::Entry& entry : page.entries) {
        const index_page::IndexPage child =
            index_page::jet3::DecodePage(PageAt(entry.child_page), entry.child_page);
        EXPECT_EQ(child.entries.back().key, entry.key) << "child " << entry.child_page;
        EXPECT_EQ(child.entries.back().row, entry.row) << "child " << entry.child_page;
      }
      const uint32_t first = page.entries.at(0).child_page;
      page = index_page::jet3::DecodePage(PageAt(first), first);
    }
    std::vector<index_page::Entry> entries = page.entries;
    while (page.next_page != 0) {
      const uint32_t next = page.next_page;
      page = index_page::jet3::DecodePage(PageAt(next), next);
      EXPECT_TRUE(page.leaf) << "page " << next;
      entries.insert(entries.end(), page.entries.begin(), page.entries.end());
    }
    return entries;
  }
};

// A row: the column count, the fixed area, the variable data, then from the
// end the null mask (1 = set), the variable count, the jump table (a byte per
// 256 bytes of row: the first variable entry past that boundary, FF when
// none) and the variable offsets, one byte each, ending with the data's end.
inline bool MaskBit(std::span<const uint8_t> row, uint16_t number) {
  const auto mask = row.last((row[0] + 7u) / 8);
  return ((mask[number / 8] >> (number % 8)) & 1) != 0;
}

inline std::optional<std::span<const uint8_t>> Cell(std::span<const uint8_t> row,
                                                    const Column& column) {
  if (!MaskBit(row, column.number)) return std::nullopt;
  if (column.fixed) return row.subspan(1 + column.fixed_offset, column.length);
  const size_t count_at = row.size() - (row[0] + 7u) / 8 - 1;
  const size_t var_count = row[count_at];
  const size_t jumps = (row.size() - 1) / 256;
  const auto offset = [&](size_t idx) {
    size_t high = 0;
    for (size_t jump = 0; jump < jumps; ++jump)
      if (row[count_at - 1 - jump] != 0xFF && row[count_at - 1 - jump] <= idx) high += 256;
    return row[count_at - 1 - jumps - idx] + high;
  };
  if (column.var_index >= var_count) return std::nullopt;
  return row.subspan(offset(column.var_index),
                     offset(column.var_index + 1u) - offset(column.var_index));
}

// The definition pages of the file's tables, from the catalog rows of type 1.
inline std::vector<uint32_t> TablesOf(const Jet3File& file) {
  const Table catalog = file.TableAt(kCatalogTableDefPage);
  const Column& id = catalog.columns.at(catalog.numbers.at("Id"));
  const Column& type = catalog.columns.at(catalog.numbers.at("Type"));
  std::vector<uint32_t> tables;
  for (const index_page::Entry& entry : file.Entries(catalog.indexes.at(0).first_page)) {
    const std::span<const uint8_t> row = file.Row(entry.row);
    const std::optional<std::span<const uint8_t>> type_cell = Cell(row, type);
    if (type_cell && LoadLE16(*type_cell, 0) == 1)
      tables.push_back(LoadLE32(Cell(row, id).value(), 0) & 0xFFFFFF);
  }
  return tables;
}

// The pages an inline usage-map row lists.
inline std::vector<uint32_t> PagesOf(std::span<const uint8_t> map_row, uint32_t page_number) {
  const usage_map::MapRow map = usage_map::DecodeMapRow(map_row, page_number);
  if (map.type != usage_map::kTypeInline) throw std::runtime_error("not an inline map");
  std::vector<uint32_t> pages;
  for (uint32_t bit = 0; bit < map.bitmap.size() * 8; ++bit)
    if (usage_map::BitmapBit(map.bitmap, bit)) pages.push_back(map.start_page + bit);
  return pages;
}

// Every live row of a table, from the pages its owned map lists; a moved row
// is found where it went.
inline std::vector<std::span<const uint8_t>> RowsOf(const Jet3File& file, const Table& table) {
  std::vector<std::span<const uint8_t>> rows;
  for (const uint32_t number : PagesOf(file.Row(table.owned_map), table.owned_map.page)) {
    const Jet3ConstPageSpan page = file.PageAt(number);
    for (size_t slot = 0; slot < LoadLE16(page, layout::kSlotCount); ++slot) {
      const uint16_t flags = LoadLE16(page, layout::kSlots + 2 * slot) & layout::kSlotFlags;
      const RowPointer pointer{.page = number, .row = static_cast<uint8_t>(slot)};
      if (flags == 0 || flags == layout::kSlotMovedHere)
        rows.push_back(file.Row(pointer, flags != 0));
    }
  }
  return rows;
}

inline constexpr std::initializer_list<const char*> kAllFiles = {
    "types.mdb", "many-columns.mdb", "deleted-columns.mdb", "overflow-rows.mdb", "index-codes.mdb"};

// Runs `check` on each named reference file (all five by default), under its
// name as a trace; the test is skipped, with the reason, when one is missing.
inline void ForEachFile(const std::function<void(const char* name, const Jet3File&)>& check,
                        std::initializer_list<const char*> names = kAllFiles) {
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::filesystem::path path =
        test_support::ReferencePath(VARNOQ_REFERENCE_DIR, std::string("access97/") + name);
    VARNOQ_SKIP_IF_MISSING(path);
    check(name, Jet3File(path));
  }
}

}  // namespace varnoq::jet::format::reference97
