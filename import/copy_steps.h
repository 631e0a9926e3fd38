// The steps a text folder is copied into a Jet file with, shared by the
// dialog's copy routines and the command line, so that both copy in one way:
// the structure table by table, or links in a temporary database and one
// "SELECT * INTO" statement per link.
#pragma once

#include <string>
#include <string_view>

#include "engine/dao/database.h"

namespace varnoq::app {

// Appends to `target` one empty table for `text_table`: named by its name
// less its last four characters, with each field's name and type (sizes
// and other properties are not carried over). Throws what the engine
// throws; a table not yet appended is dropped with its fields.
void CopyTableStructure(dao::TableDef& text_table, dao::Database& target);

// Links `text_table` of the text folder `folder` into `temp` under its name
// less its last four characters, and refreshes `temp`'s tables. Throws what
// the engine throws (3125 for a name it refuses, 3010 for one taken).
void LinkTextTable(dao::Database& temp, const dao::TableDef& text_table, const std::string& folder);

// Throws Error 3010 before anything is copied when two text tables would
// make one table of `target` (their names less four characters are one name
// to it: equal regardless of case, or equal keys in its index of names), or
// one would take the name of a table `target` holds (a system table),
// naming the text tables and the table.
void CheckCopyNames(dao::TableDefs& text_tables, dao::Database& target);

// Whether a table of the temporary database is one to copy: every link,
// whatever its name, and none of the database's own system tables.
bool IsCopied(const dao::TableDef& table);

// The statement that makes and fills table `name` of the Jet file at
// `target_path` from the link of that name:
//   SELECT * INTO [target path].[name] FROM [name]
// Throws Error 5 if either holds "]", which a statement cannot bracket.
std::string CopyStatement(std::string_view target_path, std::string_view name);

}  // namespace varnoq::app
