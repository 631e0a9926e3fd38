// A small reader of the Access 97 reference files for the tests of the Jet 3
// format pieces: a table's columns, indexes and usage maps (decoded by the
// format layer) and the rows they name, walked by hand.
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
#include "engine/jet/format/table_def.h"
#include "engine/jet/format/usage_map.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet::format::reference97 {

namespace layout {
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

  // The definition at `tdef_page`, through the format layer's decoder.
  Table TableAt(uint32_t tdef_page) const {
    std::vector<uint8_t> bytes;
    for (uint32_t number = tdef_page; number != 0;) {
      const Jet3ConstPageSpan page = PageAt(number);
      const uint32_t next = table_def::jet3::DecodeTableDefNextPage(page, number);
      const std::span<const uint8_t> payload =
          table_def::jet3::TableDefPayload(page, bytes.empty());
      bytes.insert(bytes.end(), payload.begin(), payload.end());
      number = next;
    }
    const table_def::jet3::TableDef def = table_def::jet3::DecodeTableDef(bytes, tdef_page);
    Table table{.row_count = def.row_count, .owned_map = def.owned_map, .free_map = def.free_map};
    for (const table_def::jet3::Column& column : def.columns) {
      table.columns[column.number] = Column{.type = column.type,
                                            .number = column.number,
                                            .var_index = column.var_index,
                                            .fixed = table_def::jet3::IsFixed(column),
                                            .fixed_offset = column.fixed_offset,
                                            .length = column.length};
      table.numbers[column.name] = column.number;  // code page 1252
    }
    for (const table_def::RealIndex& real : def.real_indexes) {
      RealIndex index{.first_page = real.first_page, .map = real.usage_map};
      for (const table_def::IndexColumn& key : real.columns)
        if (key.number != table_def::kNoIndexColumn)
          index.columns.emplace_back(key.number, key.order == table_def::kIndexAscending
                                                     ? index_key::jet3::Order::kAscending
                                                     : index_key::jet3::Order::kDescending);
      table.indexes.push_back(index);
    }
    for (const table_def::LongValueMaps& maps : def.long_value_maps)
      table.long_value_maps.emplace_back(maps.owned, maps.free);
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
