// Statements as plain structs, and the parser that makes them. The one
// statement understood is the make-table query
//   SELECT * INTO [database path].[table] FROM [source table]
// with names bracketed or plain, keywords in any case, and an optional ';'
// at the end. Without a database path the target is the database the
// statement runs on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnoq::sql {

struct SelectInto {
  std::optional<std::string> target_database;  // a Jet file's path, as written
  std::string target_table;
  std::string source_table;
  friend bool operator==(const SelectInto&, const SelectInto&) = default;
};

// Parses one statement. Throws Error, quoting the statement: 3129 if it is no
// statement at all, 3065 for a SELECT without INTO, 3141 for a malformed
// SELECT ... INTO, 3131 for a malformed FROM clause, 3142 for anything after
// its end, 3126 for an unclosed "[".
SelectInto ParseStatement(std::string_view sql);

}  // namespace varnoq::sql
