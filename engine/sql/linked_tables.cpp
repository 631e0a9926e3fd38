// Resolving links to text tables through one opened folder per folder.
#include "engine/sql/linked_tables.h"

#include "engine/common/error.h"
#include "engine/sql/connect_string.h"

namespace varnoq::sql {

std::shared_ptr<text::TextTable> LinkedTables::Table(const jet::TableInfo& link) {
  // Links this engine writes carry kTextConnect; others may leave the driver out
  // of Connect and still name a folder of text files in Database.
  const ConnectString connect = ParseConnect(link.link_connect);
  if (!connect.driver.empty() && !IsTextDriver(connect))
    throw NotSupported("the link " + Quoted(link.name) + " to " + Quoted(link.link_connect) +
                       " (only text folders can be read)");
  std::shared_ptr<text::TextFolder>& folder = folders_[link.link_database];
  const bool cached = folder != nullptr;
  const auto open = [&] {
    try {
      folder = text::TextFolder::Open(link.link_database);
    } catch (...) {
      folders_.erase(link.link_database);
      throw;
    }
  };
  if (!cached) open();
  std::shared_ptr<text::TextTable> table = folder->Find(link.link_foreign_name);
  // A file made since the folder was listed: list it again, once.
  if (!table && cached) {
    open();
    table = folder->Find(link.link_foreign_name);
  }
  if (!table) throw ObjectNotFound(link.link_foreign_name, link.link_database);
  return table;
}

}  // namespace varnoq::sql
