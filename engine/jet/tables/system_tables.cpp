// System table definitions of a new file.
#include "engine/jet/tables/system_tables.h"

#include <cassert>

#include "engine/jet/format/catalog_layout.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/usage_map.h"

namespace varnoq::jet::tables {
namespace {

namespace layout = format::catalog_layout;
namespace table_def = format::table_def;
namespace um = format::usage_map;

table_def::TableDef SystemDef(const layout::SystemTable& table, uint16_t sort_order) {
  table_def::TableDef def;
  def.table_type = table_def::kTableTypeSystem;
  def.max_columns = static_cast<uint16_t>(table.columns.size());
  for (size_t column_idx = 0; column_idx < table.columns.size(); ++column_idx) {
    const layout::SystemColumn& system_column = table.columns[column_idx];
    table_def::Column column;
    column.type = system_column.type;
    column.number = static_cast<uint16_t>(column_idx);
    column.var_index = format::IsFixedColumnType(system_column.type) ? 0 : system_column.var_index;
    column.fixed_offset = system_column.fixed_offset;
    column.length = system_column.length;
    column.flags = system_column.flags;
    // Jet's own system tables do not compress their text.
    if (system_column.type == format::ColumnType::kText ||
        system_column.type == format::ColumnType::kMemo)
      column.sort_order = sort_order;
    column.name = std::string(system_column.name);
    if (!format::IsFixedColumnType(column.type)) ++def.variable_columns;
    def.columns.push_back(std::move(column));
  }
  return def;
}

}  // namespace

std::vector<TableState> CreateSystemTables(ChangeSet& changes, uint16_t sort_order) {
  std::vector<TableState> states;
  for (const layout::SystemTable& table : layout::kSystemTables) {
    [[maybe_unused]] const uint32_t def_page = changes.Allocate(0);
    assert(def_page == table.table_def_page);
    TableState state;
    state.name = std::string(table.name);
    state.def_pages = {table.table_def_page};
    state.def = SystemDef(table, sort_order);
    states.push_back(std::move(state));
  }
  const uint32_t map_page = changes.Allocate(0);
  format::data_page::InitPage(changes.Edit(map_page), 0);
  const std::vector<uint8_t> empty_bitmap(um::kRowSize - um::kInlineBitmap, 0);
  std::vector<uint8_t> empty_row(um::kRowSize);
  um::EncodeInlineRow(0, empty_bitmap, empty_row);
  const auto new_map = [&]() {
    const uint8_t slot = format::data_page::AppendRow(changes.Edit(map_page), empty_row);
    return format::RowPointer{.page = map_page, .row = slot};
  };
  for (TableState& state : states) {
    state.def.owned_map = new_map();
    state.def.free_map = new_map();
    for (const table_def::Column& column : state.def.columns) {
      if (!format::IsLongValueColumnType(column.type)) continue;
      const format::RowPointer owned = new_map();
      const format::RowPointer free = new_map();
      state.def.long_value_maps.push_back(
          table_def::LongValueMaps{.column_number = column.number, .owned = owned, .free = free});
    }
    DeriveFromDef(state);
    state.owned = UsageMap(state.def.owned_map);
    state.free = UsageMap(state.def.free_map);
    for (const table_def::LongValueMaps& maps : state.def.long_value_maps) {
      for (size_t field_idx = 0; field_idx < state.layout.columns.size(); ++field_idx) {
        if (state.layout.columns[field_idx].number != maps.column_number) continue;
        state.long_value_of_field[field_idx] = static_cast<int>(state.long_values.size());
        LongValueColumn long_value;
        long_value.owned = UsageMap(maps.owned);
        long_value.free = UsageMap(maps.free);
        state.long_values.push_back(std::move(long_value));
      }
    }
    const std::vector<uint8_t> bytes = table_def::EncodeTableDef(state.def);
    table_def::EncodeTableDefPage(bytes, 0, 0, changes.Replace(state.DefPage()));
  }
  return states;
}

}  // namespace varnoq::jet::tables
