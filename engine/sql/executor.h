// Running statements on a Jet database. A make-table query reads its source
// (a local table, or a link whose rows come through the text driver) and
// streams the rows into a new table of the target file: the rows are never
// all in memory, and the new table's definition, catalog row and rows
// commit together, so a statement that fails leaves no table behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/jet/tables/jet_database.h"
#include "engine/sql/linked_tables.h"

namespace varnoq::sql {

// How a statement's copy is going, told every few thousand rows and after
// the last: the new table, the rows stored so far, and the bytes read of the
// source's file and its size (0 for a source that is no file).
struct CopyProgress {
  std::string_view table;
  uint64_t rows = 0;
  uint64_t bytes_read = 0;
  uint64_t bytes_total = 0;
  // A text source's text::TextTable::EncodingNote, usually empty.
  std::string_view encoding_note{};
};
using ProgressFn = std::function<void(const CopyProgress&)>;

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
// `progress`, if set, is told how the copy goes; what it throws ends the
// statement as a failure does.
void Execute(std::string_view sql, jet::JetDatabase& database, LinkedTables& links,
             const ProgressFn& progress = {});

}  // namespace varnoq::sql
