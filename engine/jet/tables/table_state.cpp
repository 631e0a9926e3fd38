// Loading table states from a file, and laying out new tables.
#include "engine/jet/tables/table_state.h"

#include <algorithm>
#include <unordered_set>

#include "engine/common/error.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/usage_map.h"
#include "engine/jet/tables/table_schema.h"

namespace varnoq::jet::tables {
namespace {

namespace table_def = format::table_def;
namespace data_page = format::data_page;
namespace um = format::usage_map;

// No real definition comes near this (255 columns with long names and a few
// dozen indexes stay under 64 KiB); a larger declared length is damage, and
// following it would read half the file into memory.
constexpr size_t kMaxDefinitionLength = size_t{1} << 20;

// Usage-map rows that fit on one page beside their slots.
size_t MapRowsPerPage(format::Version version) {
  return data_page::EmptyFreeSpace(version) / (um::RowSize(version) + data_page::kSlotSize);
}

// A type code as messages show it: "0x11".
std::string TypeCode(format::ColumnType type) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto code = static_cast<uint8_t>(type);
  return std::string("0x") + kHex[code >> 4] + kHex[code & 0xF];
}

}  // namespace

void DeriveFromDef(TableState& state) {
  state.layout = format::row::MakeLayout(state.def, state.DefPage());
  state.fields.clear();
  for (const format::row::LayoutColumn& layout_column : state.layout.columns) {
    const auto column =
        std::find_if(state.def.columns.begin(), state.def.columns.end(),
                     [&](const table_def::Column& c) { return c.number == layout_column.number; });
    state.fields.push_back(
        TableField{.def = FieldOf(*column),
                   .compressed = (column->extra_flags & table_def::kColumnCompressedUnicode) != 0,
                   .long_value = -1});
  }
}

std::vector<FieldDef> TableState::FieldDefs() const {
  std::vector<FieldDef> defs;
  defs.reserve(fields.size());
  for (const TableField& field : fields) defs.push_back(field.def);
  return defs;
}

size_t MapRowCount(const table_def::TableDef& def) {
  const auto long_values = std::count_if(
      def.columns.begin(), def.columns.end(),
      [](const table_def::Column& c) { return format::IsLongValueColumnType(c.type); });
  return 2 + 2 * static_cast<size_t>(long_values);
}

TableState LoadTableState(pages::PageFile& file, std::string_view name, uint32_t def_page) {
  const format::Version version = file.Version();
  TableState state;
  state.version = version;
  state.name = std::string(name);
  std::vector<uint8_t> bytes;
  std::unordered_set<uint32_t> seen;
  uint32_t page_number = def_page;
  size_t declared = 0;
  // Every page of the chain is a distinct page of the file, which bounds it.
  while (page_number != 0) {
    if (!seen.insert(page_number).second)
      throw CorruptPage(def_page, "the table definition's page chain loops at page " +
                                      std::to_string(page_number));
    std::shared_ptr<const Page> page = file.Read(page_number);
    const uint32_t next = table_def::DecodeTableDefNextPage(version, *page, page_number);
    const bool first = state.def_pages.empty();
    if (first) {
      declared = table_def::DecodeTableDefLength(version, *page);
      if (declared > kMaxDefinitionLength)
        throw CorruptPage(def_page,
                          "table definition claims " + std::to_string(declared) + " bytes");
    }
    const std::span<const uint8_t> payload = table_def::TableDefPayload(version, *page, first);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    state.def_pages.push_back(page_number);
    if (bytes.size() >= declared) break;
    page_number = next;
  }
  state.def = table_def::DecodeTableDef(version, bytes, def_page);
  // A type this engine does not know has values it cannot read, nor say what
  // field they make; the table is refused, the rest of the file is not.
  for (const table_def::Column& column : state.def.columns)
    if (!format::IsKnownColumnType(static_cast<uint8_t>(column.type)))
      throw UnrecognizedFormat(
          file.Path(), "table " + Quoted(name) + " has column " + Quoted(column.name) +
                           " of type " + TypeCode(column.type) + ", which this engine cannot read");
  DeriveFromDef(state);
  state.owned = UsageMap::Load(file, state.def.owned_map);
  state.current_page = state.owned.LastPage();

  // Our writer stores Text, Binary, Memo and OLE values as variable columns
  // only; a value it made could not fill a fixed column's bytes.
  for (size_t field_idx = 0; field_idx < state.layout.columns.size(); ++field_idx) {
    const format::row::LayoutColumn& column = state.layout.columns[field_idx];
    if (column.fixed && !format::IsFixedColumnType(column.type) && state.read_only_reason.empty())
      state.read_only_reason = "its column " + Quoted(state.fields[field_idx].def.name) +
                               " is a fixed-length " +
                               std::string(FieldTypeName(state.fields[field_idx].def.type)) +
                               " column, which this engine does not write";
  }
  try {
    state.free = UsageMap::Load(file, state.def.free_map);
    for (size_t field_idx = 0; field_idx < state.layout.columns.size(); ++field_idx) {
      const format::row::LayoutColumn& column = state.layout.columns[field_idx];
      if (!format::IsLongValueColumnType(column.type)) continue;
      const auto maps = std::find_if(
          state.def.long_value_maps.begin(), state.def.long_value_maps.end(),
          [&](const table_def::LongValueMaps& m) { return m.column_number == column.number; });
      if (maps == state.def.long_value_maps.end()) {
        if (state.read_only_reason.empty())
          state.read_only_reason = "its long-value column " +
                                   Quoted(state.fields[field_idx].def.name) + " has no usage maps";
        continue;
      }
      LongValueColumn long_value;
      long_value.owned = UsageMap::Load(file, maps->owned);
      long_value.free = UsageMap::Load(file, maps->free);
      if (const uint32_t last = long_value.owned.LastPage(); last != 0)
        long_value.open_pages.push_back(last);
      state.fields[field_idx].long_value = static_cast<int>(state.long_values.size());
      state.long_values.push_back(std::move(long_value));
    }
  } catch (const Error& e) {
    if (state.read_only_reason.empty())
      state.read_only_reason = std::string("its usage maps are damaged: ") + e.what();
  }
  // Last, so that it is the reason only when there is no other: the catalog
  // lifts it for the indexes it keeps.
  if (state.read_only_reason.empty() &&
      (state.def.real_index_count != 0 || state.def.logical_index_count != 0))
    state.read_only_reason = kUnmaintainedIndexes;
  return state;
}

TableState CreateTableState(ChangeSet& changes, std::string_view name, table_def::TableDef def,
                            uint32_t after_page) {
  const format::Version version = changes.File().Version();
  const size_t map_row_size = um::RowSize(version);
  TableState state;
  state.version = version;
  state.name = std::string(name);
  def.long_value_maps.clear();
  for (const table_def::Column& column : def.columns)
    if (format::IsLongValueColumnType(column.type))
      def.long_value_maps.push_back(
          table_def::LongValueMaps{.column_number = column.number, .owned = {}, .free = {}});
  // The definition's length does not depend on where its maps are, so its
  // page count is known before the maps are placed.
  const size_t def_page_count =
      table_def::TableDefPageCount(version, table_def::EncodeTableDef(version, def).size());
  for (size_t page_idx = 0; page_idx < def_page_count; ++page_idx)
    state.def_pages.push_back(
        changes.Allocate(page_idx == 0 ? after_page : state.def_pages.back()));

  // Map rows, MapRowsPerPage to a page, each an empty inline map.
  const size_t row_count = MapRowCount(def);
  std::vector<format::RowPointer> rows;
  uint32_t map_page = 0;
  const std::vector<uint8_t> empty_bitmap(map_row_size - um::kInlineBitmap, 0);
  std::vector<uint8_t> empty_row(map_row_size);
  um::EncodeInlineRow(0, empty_bitmap, empty_row);
  for (size_t row_idx = 0; row_idx < row_count; ++row_idx) {
    if (row_idx % MapRowsPerPage(version) == 0) {
      map_page = changes.Allocate(map_page == 0 ? state.def_pages.back() : map_page);
      data_page::InitPage(version, changes.Edit(map_page), 0);
    }
    const uint8_t slot = data_page::AppendRow(version, changes.Edit(map_page), empty_row);
    rows.push_back(format::RowPointer{.page = map_page, .row = slot});
  }
  def.owned_map = rows[0];
  def.free_map = rows[1];
  size_t next_row = 2;
  for (table_def::LongValueMaps& maps : def.long_value_maps) {
    maps.owned = rows[next_row];
    maps.free = rows[next_row + 1];
    next_row += 2;
  }
  state.def = std::move(def);
  DeriveFromDef(state);
  state.owned = UsageMap(state.def.owned_map, map_row_size);
  state.free = UsageMap(state.def.free_map, map_row_size);
  for (size_t field_idx = 0; field_idx < state.layout.columns.size(); ++field_idx) {
    const uint16_t number = state.layout.columns[field_idx].number;
    const auto maps =
        std::find_if(state.def.long_value_maps.begin(), state.def.long_value_maps.end(),
                     [&](const table_def::LongValueMaps& m) { return m.column_number == number; });
    if (maps == state.def.long_value_maps.end()) continue;
    state.fields[field_idx].long_value = static_cast<int>(state.long_values.size());
    LongValueColumn long_value;
    long_value.owned = UsageMap(maps->owned, map_row_size);
    long_value.free = UsageMap(maps->free, map_row_size);
    state.long_values.push_back(std::move(long_value));
  }

  const std::vector<uint8_t> bytes = table_def::EncodeTableDef(version, state.def);
  for (size_t page_idx = 0; page_idx < state.def_pages.size(); ++page_idx) {
    const uint32_t next = page_idx + 1 < state.def_pages.size() ? state.def_pages[page_idx + 1] : 0;
    table_def::EncodeTableDefPage(version, bytes, page_idx, next,
                                  changes.Replace(state.def_pages[page_idx]));
  }
  return state;
}

}  // namespace varnoq::jet::tables
