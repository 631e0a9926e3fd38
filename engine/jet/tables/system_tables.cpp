// System table definitions of a new file.
#include "engine/jet/tables/system_tables.h"

#include <algorithm>
#include <cassert>

#include "engine/common/case_fold.h"
#include "engine/jet/format/catalog_layout.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/index_page.h"
#include "engine/jet/format/usage_map.h"

namespace varnoq::jet::tables {
namespace {

namespace layout = format::catalog_layout;
namespace table_def = format::table_def;
namespace um = format::usage_map;

// The columns of a system table in descriptor order: by name, as Jet stores
// them, whatever their numbers.
std::vector<table_def::Column> SystemColumns(format::Version version,
                                             std::span<const layout::SystemColumn> table_columns,
                                             uint16_t sort_order) {
  const bool jet3 = version == format::Version::kJet3;
  std::vector<table_def::Column> columns;
  uint16_t variable_before = 0;  // variable columns numbered below this one
  for (size_t column_idx = 0; column_idx < table_columns.size(); ++column_idx) {
    const layout::SystemColumn& system_column = table_columns[column_idx];
    const bool fixed = format::IsFixedColumnType(system_column.type);
    table_def::Column column;
    column.type = system_column.type;
    // The number is the column's place in the layout, set before the sort below, so it survives
    // the reordering and matches the column numbers given to the long-value maps.
    column.number = static_cast<uint16_t>(column_idx);
    // A fixed column records how many variable columns came before it: with two of them ahead, it
    // gets 2. A variable column takes its index from the layout.
    column.var_index = fixed ? variable_before : system_column.var_index;
    column.fixed_offset = system_column.fixed_offset;
    column.length = jet3 && system_column.type == format::ColumnType::kBinary
                        ? layout::kJet3SysBinaryLength
                        : system_column.length;
    column.flags = system_column.flags;
    // Jet's own system tables do not compress their text (no
    // kColumnCompressedUnicode).
    column.sort_order = sort_order;
    column.system_descriptor = true;
    column.name = std::string(system_column.name);
    if (!fixed) ++variable_before;
    columns.push_back(std::move(column));
  }
  // Jet 3 definitions keep the layout's order; only later versions are sorted by name.
  if (!jet3)
    std::sort(columns.begin(), columns.end(),
              [](const auto& a, const auto& b) { return CompareNoCase(a.name, b.name) < 0; });
  return columns;
}

// The definition as the engine keeps it in memory: only what each column
// uses, as a definition read from the file decodes.
table_def::TableDef InMemory(table_def::TableDef def) {
  // The descriptor to be encoded carries both positions for a column, while the in-memory one
  // keeps only the one that applies, so this runs after the definition has been encoded.
  for (table_def::Column& column : def.columns) {
    if (table_def::IsFixed(column))
      column.var_index = 0;
    else
      column.fixed_offset = 0;
    // A boolean's value is its bit in the null mask, so it uses neither position.
    if (column.type == format::ColumnType::kBoolean) column.var_index = column.fixed_offset = 0;
    if (!format::IsTextColumnType(column.type)) column.sort_order = 0;
    column.system_descriptor = false;
  }
  return def;
}

}  // namespace

std::vector<TableState> CreateSystemTables(ChangeSet& changes, uint16_t sort_order) {
  const format::Version version = changes.File().Version();
  const size_t map_row_size = um::RowSize(version);
  // The definition pages are allocated before any map or index page so that they get the layout's
  // fixed numbers; the code below writes to table_def_page and relies on that match.
  for ([[maybe_unused]] const layout::SystemTable& table : layout::kSystemTables) {
    [[maybe_unused]] const uint32_t def_page = changes.Allocate(0);
    assert(def_page == table.table_def_page);
  }
  // One row image serves every new map: start page 0 and no bits set.
  const std::vector<uint8_t> empty_bitmap(map_row_size - um::kInlineBitmap, 0);
  std::vector<uint8_t> empty_row(map_row_size);
  um::EncodeInlineRow(0, empty_bitmap, empty_row);

  std::vector<TableState> states;
  for (const layout::SystemTable& table : layout::kSystemTables) {
    // Jet 3 has fewer columns in this table. Taking a prefix keeps the numbers of those that
    // remain.
    const std::span<const layout::SystemColumn> table_columns =
        version == format::Version::kJet3 && table.name == "MSysQueries"
            ? table.columns.first(layout::kJet3QueriesColumnCount)
            : table.columns;
    table_def::TableDef def;
    def.table_type = table_def::kTableTypeSystem;
    def.header_leftover = table.header_leftover;
    def.max_columns = static_cast<uint16_t>(table_columns.size());
    def.columns = SystemColumns(version, table_columns, sort_order);
    for (const table_def::Column& column : def.columns)
      if (!format::IsFixedColumnType(column.type)) ++def.variable_columns;

    // The table's usage maps share one page: owned and free pages, the
    // long-value pairs by column number, then one map per index. Jet 3's
    // larger rows on its smaller pages take a second page for MSysObjects.
    uint32_t map_page = changes.Allocate(0);
    format::data_page::InitPage(version, changes.Edit(map_page), 0);
    // Appends an empty map row and returns where it lies. map_page is captured by reference, so
    // once a page is full the later maps follow on the new one, while pointers handed out earlier
    // keep their own page number.
    const auto new_map = [&]() {
      if (!format::data_page::HasRoom(version, changes.Edit(map_page), empty_row.size())) {
        map_page = changes.Allocate(map_page);
        format::data_page::InitPage(version, changes.Edit(map_page), 0);
      }
      const uint8_t slot = format::data_page::AppendRow(version, changes.Edit(map_page), empty_row);
      return format::RowPointer{.page = map_page, .row = slot};
    };
    // The order of the new_map calls fixes the rows. A table with one long-value column and two
    // indexes, all on one page, has its owned and free maps in rows 0 and 1, the long-value pair
    // in 2 and 3 and the index maps in 4 and 5.
    def.owned_map = new_map();
    def.free_map = new_map();
    for (size_t column_idx = 0; column_idx < table_columns.size(); ++column_idx) {
      if (!format::IsLongValueColumnType(table_columns[column_idx].type)) continue;
      const format::RowPointer owned = new_map();
      const format::RowPointer free = new_map();
      def.long_value_maps.push_back(table_def::LongValueMaps{
          .column_number = static_cast<uint16_t>(column_idx), .owned = owned, .free = free});
    }
    // Listed in descriptor order.
    std::sort(def.long_value_maps.begin(), def.long_value_maps.end(),
              [&](const table_def::LongValueMaps& a, const table_def::LongValueMaps& b) {
                return CompareNoCase(table_columns[a.column_number].name,
                                     table_columns[b.column_number].name) < 0;
              });

    for (const layout::SystemIndex& index : table.indexes) {
      table_def::RealIndex real;
      // Key slots past the index's own columns are filled too: number kNoKey, with the order taken
      // from stale_orders at the same slot. With two key columns, slots 0 and 1 are ascending and
      // the rest take this path.
      for (size_t slot = 0; slot < real.columns.size(); ++slot) {
        const uint16_t key =
            slot < index.key_columns.size() ? index.key_columns[slot] : layout::kNoKey;
        real.columns[slot] =
            key == layout::kNoKey
                ? table_def::IndexColumn{.number = key, .order = index.stale_orders[slot]}
                : table_def::IndexColumn{.number = key, .order = table_def::kIndexAscending};
      }
      real.usage_map = new_map();
      real.leftover = index.leftover;
      real.flags = index.flags;
      def.real_indexes.push_back(real);
    }
    // Each logical index is tied to its real index by position before the sort by name. Two
    // indexes laid out as B, A end up listed as A with real index 1, then B with real index 0.
    for (size_t index_idx = 0; index_idx < table.indexes.size(); ++index_idx) {
      const layout::SystemIndex& index = table.indexes[index_idx];
      def.logical_indexes.push_back(
          table_def::LogicalIndex{.number = static_cast<uint32_t>(index_idx),
                                  .real_index = static_cast<uint32_t>(index_idx),
                                  .cascade_updates = layout::kIndexCascadeBytes,
                                  .cascade_deletes = layout::kIndexCascadeBytes,
                                  .index_type = index.index_type,
                                  .name = std::string(index.name)});
    }
    std::sort(def.logical_indexes.begin(), def.logical_indexes.end(),
              [](const auto& a, const auto& b) { return CompareNoCase(a.name, b.name) < 0; });
    def.real_index_count = static_cast<uint32_t>(def.real_indexes.size());
    def.logical_index_count = static_cast<uint32_t>(def.logical_indexes.size());

    // Each index starts as an empty leaf on the pages after the maps.
    for (table_def::RealIndex& real : def.real_indexes) {
      // The loop changes def through the reference: the root's page number has to be in the real
      // index before the definition is encoded.
      real.first_page = changes.Allocate(0);
      format::index_page::IndexPage root{.leaf = true, .table_def_page = table.table_def_page};
      [[maybe_unused]] const bool fits =
          format::index_page::EncodePage(version, root, changes.Replace(real.first_page));
      assert(fits);
      // Starts from the same empty map that new_map wrote, then stores it again with the root page
      // listed.
      UsageMap map = UsageMap::StartingAt(real.usage_map, 0, map_row_size);
      map.Add(real.first_page);
      map.Store(changes);
    }

    // Encoded only now, when every map pointer and root page is known, and before InMemory clears
    // fields set for the descriptors.
    const std::vector<uint8_t> bytes = table_def::EncodeTableDef(version, def);
    table_def::EncodeTableDefPage(version, bytes, 0, 0, changes.Replace(table.table_def_page));

    TableState state;
    state.version = version;
    state.name = std::string(table.name);
    state.def_pages = {table.table_def_page};
    state.def = InMemory(std::move(def));
    DeriveFromDef(state);
    state.owned = UsageMap::StartingAt(state.def.owned_map, 0, map_row_size);
    state.free = UsageMap::StartingAt(state.def.free_map, 0, map_row_size);
    for (const table_def::LongValueMaps& maps : state.def.long_value_maps) {
      // A field's place in the layout need not equal its column number, so the two are matched by
      // number. The field then keeps the index its entry is about to take in long_values: 0 for
      // the first, 1 for the second.
      for (size_t field_idx = 0; field_idx < state.layout.columns.size(); ++field_idx) {
        if (state.layout.columns[field_idx].number != maps.column_number) continue;
        state.fields[field_idx].long_value = static_cast<int>(state.long_values.size());
        LongValueColumn long_value;
        long_value.owned = UsageMap::StartingAt(maps.owned, 0, map_row_size);
        long_value.free = UsageMap::StartingAt(maps.free, 0, map_row_size);
        state.long_values.push_back(std::move(long_value));
      }
    }
    states.push_back(std::move(state));
  }
  return states;
}

}  // namespace varnoq::jet::tables
