// What the Jet 3 format tests read of the Access 97 reference files before
// the engine has a Jet 3 table-definition reader: a definition's bytes, and
// from them the layout of the table's rows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/jet/format/coding.h"
#include "engine/jet/format/page.h"
#include "engine/jet/format/row.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::testing {

using Jet3File = PagedBytes<format::kJet3PageSize>;

// The table definition starting on `tdef_page`: its first page whole, then
// each further page (named at byte 4 of the one before) after its 8-byte
// header. Throws std::runtime_error if a page of the chain is no definition.
inline std::vector<uint8_t> Jet3Definition(const Jet3File& file, uint32_t tdef_page) {
  constexpr size_t kNextPage = 4, kContinuation = 8;
  std::vector<uint8_t> def;
  for (uint32_t number = tdef_page; number != 0;) {
    const format::Jet3ConstPageSpan page = file.PageAt(number);
    if (page[format::kPageTypeOffset] != format::kPageTypeTableDef)
      throw std::runtime_error("page " + std::to_string(number) + " is no TDEF");
    def.insert(def.end(), page.begin() + (def.empty() ? 0 : kContinuation), page.end());
    number = format::LoadLE32(page, kNextPage);
  }
  return def;
}

namespace jet3_tdef {
// In a definition as Jet3Definition puts its pages together.
inline constexpr size_t kMaxColumns = 0x15, kVarColumns = 0x17, kColumnCount = 0x19,
                        kRealIndexCount = 0x1F, kRealIndexCounters = 0x2B,
                        kRealIndexCounterSize = 8, kColumnSize = 18;
// In a column descriptor.
inline constexpr size_t kType = 0, kNumber = 1, kVarIndex = 3, kFlags = 13, kFixedOffset = 14,
                        kLength = 16;
inline constexpr uint8_t kFlagFixed = 0x01;
}  // namespace jet3_tdef

struct Jet3Table {
  format::row::Layout layout;
  std::map<std::string, size_t> columns;  // layout column by name
};

// The row layout of the table defined on `tdef_page`, read the way Access 97
// wrote its definitions: columns stored fixed or variable by their fixed
// flag, descriptors and names in column-number order.
inline Jet3Table Jet3TableAt(const Jet3File& file, uint32_t tdef_page) {
  namespace t = jet3_tdef;
  using format::row::LayoutColumn;
  const std::vector<uint8_t> def = Jet3Definition(file, tdef_page);
  Jet3Table table;
  format::row::Layout& layout = table.layout;
  layout.column_count = format::LoadLE16(def, t::kMaxColumns);
  layout.var_count = format::LoadLE16(def, t::kVarColumns);
  const size_t column_count = format::LoadLE16(def, t::kColumnCount);
  size_t at =
      t::kRealIndexCounters + t::kRealIndexCounterSize * format::LoadLE32(def, t::kRealIndexCount);
  for (size_t column_idx = 0; column_idx < column_count; ++column_idx) {
    const auto d = std::span<const uint8_t>(def).subspan(at, t::kColumnSize);
    const LayoutColumn column{.type = static_cast<format::ColumnType>(d[t::kType]),
                              .number = format::LoadLE16(d, t::kNumber),
                              .fixed = (d[t::kFlags] & t::kFlagFixed) != 0,
                              .fixed_offset = format::LoadLE16(d, t::kFixedOffset),
                              .length = format::LoadLE16(d, t::kLength),
                              .var_index = format::LoadLE16(d, t::kVarIndex)};
    if (column.fixed && column.type != format::ColumnType::kBoolean)
      layout.fixed_size =
          std::max<uint16_t>(layout.fixed_size, column.fixed_offset + column.length);
    layout.columns.push_back(column);
    at += t::kColumnSize;
  }
  for (size_t column_idx = 0; column_idx < column_count; ++column_idx) {
    table.columns[std::string(def.begin() + at + 1, def.begin() + at + 1 + def[at])] = column_idx;
    at += 1 + def[at];
  }
  EXPECT_TRUE(std::ranges::is_sorted(layout.columns, {}, &LayoutColumn::number));
  return table;
}

}  // namespace varnoq::jet::testing
