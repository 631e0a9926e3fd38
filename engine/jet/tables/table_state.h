// What the engine keeps in memory about one local table: its definition and
// where it lives (definition pages, usage maps, the pages new rows and long
// values go to). The open file holds the committed state of each table it has
// used; a writer works on a copy and hands it back when its commit succeeds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/value.h"
#include "engine/jet/format/row.h"
#include "engine/jet/format/table_def.h"
#include "engine/jet/pages/page_file.h"
#include "engine/jet/tables/change_set.h"
#include "engine/jet/tables/usage_map.h"

namespace varnoq::jet::tables {

// The usage maps of one Memo or OLE column.
struct LongValueColumn {
  UsageMap owned;
  UsageMap free;
  // The long-value pages new values may go to, oldest first; a value goes to
  // the first with room for it.
  std::vector<uint32_t> open_pages;
};

// One field of a table: what it is, and how the writer stores its values.
struct TableField {
  FieldDef def;
  bool compressed = false;  // a Text or Memo that may use the compressed form
  int long_value = -1;      // index into TableState::long_values; -1 if none
};

struct TableState {
  format::Version version = format::Version::kJet4;  // of the file it is in
  std::string name;
  std::vector<uint32_t> def_pages;  // the definition's chain; the first is the table's id
  format::table_def::TableDef def;
  format::row::Layout layout;
  std::vector<TableField> fields;  // in column order, as layout.columns
  std::vector<LongValueColumn> long_values;
  UsageMap owned;
  UsageMap free;
  uint32_t current_page = 0;  // the data page new rows go to first; 0 = none
  // Empty when rows may be added; otherwise the reason they may not.
  std::string read_only_reason;

  uint32_t DefPage() const { return def_pages.front(); }
  // The fields' definitions, in column order.
  std::vector<FieldDef> FieldDefs() const;
};

// The reason a table with indexes is read-only when nothing else keeps it
// so: rows added without their index entries would corrupt the indexes.
inline constexpr std::string_view kUnmaintainedIndexes =
    "it has indexes, which this engine does not maintain";

// Reads the definition at `def_page` (following its chain, bounded by the
// file's size) and the table's usage maps. Throws CorruptPage if the
// definition or the owned-pages map cannot be read, Error 3343 naming the
// file, table, column and type if a column has a type this engine does not
// know. Other maps that cannot be read, and columns our writer does not
// store that way (a fixed-length Text), only make the table read-only.
TableState LoadTableState(pages::PageFile& file, std::string_view name, uint32_t def_page);

// The in-memory parts that follow from a definition (layout, fields, which
// columns hold long values). Throws CorruptPage(def_page).
void DeriveFromDef(TableState& state);

// The usage-map rows a new table needs: owned and free pages, then a pair
// per long-value column.
size_t MapRowCount(const format::table_def::TableDef& def);

// Writes a brand-new table's definition and empty usage maps into
// `changes`, reserving its pages, and returns its state. `def` holds the
// columns; its maps are filled in here.
TableState CreateTableState(ChangeSet& changes, std::string_view name,
                            format::table_def::TableDef def, uint32_t after_page);

}  // namespace varnoq::jet::tables
