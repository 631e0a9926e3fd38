// The shared copy steps.
#include "import/copy_steps.h"

#include <string>
#include <unordered_map>

#include "engine/common/case_fold.h"
#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/common/general_sort.h"
#include "engine/common/utf.h"
#include "engine/sql/connect_string.h"
#include "import/import_names.h"

namespace varnoq::app {
namespace {

// Appends `table` to `database`; a name the new file refuses (one its index
// of names cannot sort, say) says which text table, and so which file, it
// came from.
void AppendNamed(dao::Database& database, const dao::TableDefPtr& table,
                 const dao::TableDef& text_table) {
  try {
    database.TableDefs().Append(table);
  } catch (const Error& e) {
    if (e.Number() != kErrInvalidName) throw;
    ErrorPlace place;
    place.table = text_table.Name();
    throw e.Filled(place);
  }
  database.TableDefs().Refresh();
}

void CheckBracketable(std::string_view what, std::string_view name) {
  if (name.find(']') != std::string_view::npos)
    throw InvalidArgument(std::string(what) + " " + Quoted(name) +
                          " holds ']', which a statement cannot name in brackets");
}

}  // namespace

void CopyTableStructure(dao::TableDef& text_table, dao::Database& target) {
  const dao::TableDefPtr new_table = target.CreateTableDef(CopyName(text_table.Name()));
  for (const dao::FieldPtr& text_field : text_table.Fields()) {
    const std::string& name = text_field->Name();
    const int16_t type = text_field->Type();
    dao::Fields& fields = new_table->Fields();
    fields.Append(new_table->CreateField(name, type));
  }
  AppendNamed(target, new_table, text_table);
}

void LinkTextTable(dao::Database& temp, const dao::TableDef& text_table,
                   const std::string& folder) {
  sql::CheckTextLinkFolder(folder);
  // The link keeps the folder as text; a name in another encoding could not
  // be stored, nor would the stored one open the same folder. Shown as its
  // bytes read in code page 1252.
  if (!IsValidUtf8(folder)) {
    const std::string shown = Cp1252ToUtf8(folder);
    throw InvalidConnect(sql::TextConnect(shown),
                         "the folder " + Quoted(shown) +
                             " has a name that is not UTF-8 text, which a link cannot store; "
                             "rename the folder");
  }
  const dao::TableDefPtr link = temp.CreateTableDef(CopyName(text_table.Name()));
  link->SetConnect(sql::TextConnect(folder));
  link->SetSourceTableName(text_table.Name());
  AppendNamed(temp, link, text_table);
}

void CheckCopyNames(dao::TableDefs& text_tables, dao::Database& target) {
  // Each name under both of the keys that make names one: folded case, and
  // the index's sort key. The value is the text table that took it, empty
  // for a table of the database itself.
  std::unordered_map<std::string, std::string> taken;
  const auto claim = [&](const std::string& table, const std::string& source) {
    for (std::string key : {"c" + CaseFold(table), "k" + GeneralSortKey(table)}) {
      const auto [found, added] = taken.try_emplace(std::move(key), source);
      if (added) continue;
      if (found->second.empty()) throw SourcesClash(source, "", table);
      if (found->second != source) throw SourcesClash(found->second, source, table);
    }
  };
  for (const dao::TableDefPtr& table : target.TableDefs()) claim(table->Name(), "");
  for (const dao::TableDefPtr& text_table : text_tables)
    claim(CopyName(text_table->Name()), text_table->Name());
}

bool IsCopied(const dao::TableDef& table) {
  // The temporary database's own tables carry the system flag; a text file
  // whose name only begins with "MSys" is copied like any other.
  return (table.Attributes() & dao::dbSystemObject) == 0;
}

std::string CopyStatement(std::string_view target_path, std::string_view name) {
  CheckBracketable("the table name", name);
  CheckBracketable("the target file", target_path);
  return "SELECT * INTO [" + std::string(target_path) + "].[" + std::string(name) + "] " +
         "FROM [" + std::string(name) + "]";
}

}  // namespace varnoq::app
