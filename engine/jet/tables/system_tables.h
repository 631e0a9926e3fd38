// The system tables of a new database, laid out as Jet lays them out:
// definitions on pages 2-5, then for each table a page of its usage maps
// followed by the root page of each of its indexes, an empty leaf.
#pragma once

#include <vector>

#include "engine/jet/tables/change_set.h"
#include "engine/jet/tables/table_state.h"

namespace varnoq::jet::tables {

// Writes the four system table definitions with their index definitions,
// their empty maps and empty index roots into the changes of a new, empty
// file, whose pages 0 and 1 are already reserved.
// Returns their states in catalog order (MSysObjects first).
std::vector<TableState> CreateSystemTables(ChangeSet& changes, uint16_t sort_order);

}  // namespace varnoq::jet::tables
