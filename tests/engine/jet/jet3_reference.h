// What the Jet 3 format tests read of the Access 97 reference files: a
// definition's bytes, and from them the layout of the table's rows.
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
#include "engine/jet/format/table_def.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::testing {

using Jet3File = PagedBytes<format::kJet3PageSize>;

// The table definition starting on `tdef_page`, its pages joined as the
// format layer joins them. Throws the engine's Error if a page of the chain
// is no definition.
inline std::vector<uint8_t> Jet3Definition(const Jet3File& file, uint32_t tdef_page) {
  namespace tdef = format::table_def::jet3;
  std::vector<uint8_t> def;
  for (uint32_t number = tdef_page; number != 0;) {
    const format::Jet3ConstPageSpan page = file.PageAt(number);
    const uint32_t next = tdef::DecodeTableDefNextPage(page, number);
    const std::span<const uint8_t> payload = tdef::TableDefPayload(page, def.empty());
    def.insert(def.end(), payload.begin(), payload.end());
    number = next;
  }
  return def;
}

struct Jet3Table {
  format::row::Layout layout;
  std::map<std::string, size_t> columns;  // layout column by name
};

// The row layout of the table defined on `tdef_page`, from the format
// layer's decoding of its definition: columns stored fixed or variable by
// their fixed flag, in descriptor order, which Access 97 keeps in column
// number order.
inline Jet3Table Jet3TableAt(const Jet3File& file, uint32_t tdef_page) {
  namespace tdef = format::table_def::jet3;
  using format::row::LayoutColumn;
  const tdef::TableDef def = tdef::DecodeTableDef(Jet3Definition(file, tdef_page), tdef_page);
  Jet3Table table;
  format::row::Layout& layout = table.layout;
  layout.column_count = def.max_columns;
  layout.var_count = def.variable_columns;
  for (const tdef::Column& stored : def.columns) {
    const LayoutColumn column{.type = stored.type,
                              .number = stored.number,
                              .fixed = tdef::IsFixed(stored),
                              .fixed_offset = stored.fixed_offset,
                              .length = stored.length,
                              .var_index = stored.var_index};
    if (column.fixed && column.type != format::ColumnType::kBoolean)
      layout.fixed_size =
          std::max<uint16_t>(layout.fixed_size, column.fixed_offset + column.length);
    table.columns[stored.name] = layout.columns.size();
    layout.columns.push_back(column);
  }
  EXPECT_TRUE(std::ranges::is_sorted(layout.columns, {}, &LayoutColumn::number));
  return table;
}

}  // namespace varnoq::jet::testing
