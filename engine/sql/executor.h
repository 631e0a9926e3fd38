// Running statements on a Jet database. A make-table query reads its source
// (a local table, or a link whose rows come through the text driver) and
// streams the rows into a new table of the target file: the rows are never
// all in memory, and the new table's definition, catalog row and rows
// commit together, so a statement that fails leaves no table behind.
#pragma once

#include <string_view>

#include "engine/jet/tables/jet_database.h"
#include "engine/sql/linked_tables.h"

namespace varnoq::sql {

// Runs one statement on `database`, reading its links through `links`.
// Every statement is all or nothing: a failure at any row leaves the target
// file as it was, and tables made by earlier statements stay. When the
// target file is already open in this process, the statement writes through
// that open file.
// Throws Error: what ParseStatement throws; 3078 if `database` has no source
// table of that name; 3024 if the target file does not exist (3343 if it is
// no Jet file); 3010 if the target table exists; 3125 for an invalid target
// name; what reading the source throws (3421 for a text value that its field
// cannot hold, naming file, line and field); and what storing a row throws
// (3163, 3421, 3026, ...), with the source's line or row added.
void Execute(std::string_view sql, jet::JetDatabase& database, LinkedTables& links);

}  // namespace varnoq::sql
