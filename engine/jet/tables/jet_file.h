// The object one open Jet file is in this process, shared by every handle on
// it: its pages, its catalog, the committed state of each table it has used,
// and the tables appenders are writing to. Every write builds a ChangeSet,
// adds the global usage map and commits it in one step, so after each
// CreateTable, CreateLink and Appender::Commit the file on disk is whole.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/jet/format/header_page.h"
#include "engine/jet/pages/file_io.h"
#include "engine/jet/pages/page_file.h"
#include "engine/jet/tables/catalog.h"
#include "engine/jet/tables/change_set.h"
#include "engine/jet/tables/jet_database.h"
#include "engine/jet/tables/table_state.h"

namespace varnoq::jet::tables {

class JetFile : public std::enable_shared_from_this<JetFile> {
 public:
  // Writes a new database into the empty file `io`. Throws Error 5 for a
  // locale it cannot read, 3026/3043 if the file cannot be written.
  static std::shared_ptr<JetFile> Create(std::shared_ptr<pages::FileIo> io, const std::string& path,
                                         std::string_view locale, uint32_t page_limit,
                                         format::Version version = format::Version::kJet4);
  // Reads an existing database of either version (its header says which).
  // Throws Error 3343 naming `path` if it is not a Jet database or is
  // damaged, 3043 if it cannot be read.
  static std::shared_ptr<JetFile> Open(std::shared_ptr<pages::FileIo> io, const std::string& path,
                                       uint32_t page_limit);
  JetFile(const JetFile&) = delete;
  JetFile& operator=(const JetFile&) = delete;
  ~JetFile();

  const std::string& Path() const { return file_->Path(); }
  pages::FileIdentity Identity() const { return file_->Identity(); }
  const format::header_page::DatabaseHeader& Header() const { return header_; }
  format::Version Version() const { return file_->Version(); }

  std::vector<TableInfo> Tables() const;
  std::optional<TableInfo> FindTable(std::string_view name) const;
  std::vector<FieldDef> Fields(std::string_view table);
  void CreateTable(std::string_view name, const std::vector<FieldDef>& fields);
  void CreateLink(std::string_view name, std::string_view connect, std::string_view folder,
                  std::string_view source_table);
  std::unique_ptr<NewTable> BeginTable(std::string_view name, const std::vector<FieldDef>& fields);
  std::unique_ptr<Appender> OpenAppender(std::string_view table);
  std::unique_ptr<RowCursor> OpenRows(std::string_view table);
  void Sync();

  // For appenders: the committed state of a table, and the commit of a
  // batch of its rows, after which `working` becomes the committed state.
  const TableState& CommittedTable(uint32_t def_page) const { return *tables_.at(def_page); }
  void CommitTable(ChangeSet& changes, TableState& working);
  void ReleaseAppender(uint32_t def_page) { appending_.erase(def_page); }
  // For new tables: writes the catalog row of `state`'s table into `changes`
  // and commits them; `state` becomes the table's committed state. Throws
  // 3010 if the name was taken meanwhile, 3026/3043 as CommitChanges.
  void CommitNewTable(ChangeSet& changes, TableState& state);
  pages::PageFile& Pages() { return *file_; }

 private:
  JetFile(std::shared_ptr<pages::PageFile> file, format::header_page::DatabaseHeader header,
          Catalog catalog);

  void CheckWritable() const;
  void CheckNewName(std::string_view name) const;
  // The committed state of a local table, loaded on first use. Throws 3265
  // for a missing table or a link, 3343 for a damaged one.
  TableState& LocalTable(std::string_view name);
  // Keeps `state` as the committed state of its table. Past a few dozen
  // tables, the states of the others are dropped, but for the catalog's and
  // those with an open appender: they are loaded again when next used, so a
  // file of thousands of tables is not held in memory whole.
  TableState& KeepTable(std::unique_ptr<TableState> state);
  // Inserts the catalog row of a new table or link with its owner, and its
  // permissions, into `changes`.
  void InsertUserObject(ChangeSet& changes, CatalogEntry& entry);
  // Adds the catalog's and the global map's pages to `changes` and commits.
  // On failure the changes and the catalog's pending rows are discarded.
  void CommitChanges(ChangeSet& changes);
  // Writes page 1 for the allocation the file will have after `changes`.
  void StoreGlobalMap(ChangeSet& changes, std::vector<uint32_t>& bitmap_pages);

  std::shared_ptr<pages::PageFile> file_;
  format::header_page::DatabaseHeader header_;
  Catalog catalog_;
  std::map<uint32_t, std::unique_ptr<TableState>> tables_;  // by definition page
  std::set<uint32_t> appending_;                            // tables with an open appender
  std::vector<uint32_t> global_bitmap_pages_;               // when page 1 is a reference map
  std::string read_only_reason_;                            // empty when writable
};

}  // namespace varnoq::jet::tables
