// Between the fields the object model speaks of (FieldDef: DAO type, size in
// characters or bytes, precision and scale) and the columns a table definition
// stores: the checks a new table must pass, where each column goes in the
// row, and the way back for Fields().
#pragma once

#include <string_view>
#include <vector>

#include "engine/common/value.h"
#include "engine/jet/format/table_def.h"

namespace varnoq::jet::tables {

// The columns of a new user table (no rows, no maps yet), Text and Memo
// sorted by `sort_order`. Throws Error 3264 no fields, 3190 more than 255,
// 3125 an invalid field name, 3191 a field named twice (regardless of case),
// 3259 an unknown type (in a Jet 3 file also Decimal, which it lacks), 5 a
// size or precision out of range, 3047 if the fixed part of a row would not
// fit a page.
format::table_def::TableDef DefineTable(std::string_view table, const std::vector<FieldDef>& fields,
                                        uint16_t sort_order,
                                        format::Version version = format::Version::kJet4);

// The field a column describes. Requires: a known column type.
FieldDef FieldOf(const format::table_def::Column& column);

}  // namespace varnoq::jet::tables
