// The system tables of a new database, laid out as Jet lays them out:
// definitions on pages 2-5 and all their usage maps on page 6.
#pragma once

#include <vector>

#include "engine/jet/tables/change_set.h"
#include "engine/jet/tables/table_state.h"

namespace varnoq::jet::tables {

// Writes the four system table definitions and their empty maps into the
// changes of a new, empty file, whose pages 0 and 1 are already reserved.
// Returns their states in catalog order (MSysObjects first).
std::vector<TableState> CreateSystemTables(ChangeSet& changes, uint16_t sort_order);

}  // namespace varnoq::jet::tables
