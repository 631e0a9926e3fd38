// The catalog: the rows of MSysObjects, in the order they were inserted.
// Every row enters through Insert, the one place that writes MSysObjects, so
// anything that must follow each catalog row (such as the catalog's indexes,
// which this engine does not write yet) has one place to live.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/jet/pages/page_file.h"
#include "engine/jet/tables/change_set.h"
#include "engine/jet/tables/table_state.h"

namespace varnoq::jet::tables {

struct CatalogEntry {
  int32_t id = 0;
  int32_t parent_id = 0;
  std::string name;
  int16_t type = 0;
  uint32_t flags = 0;
  double date_create = 0;
  double date_update = 0;
  std::string database;      // links: the source folder or file
  std::string connect;       // links: the driver part of the connect string
  std::string foreign_name;  // links: the source table

  int16_t ObjectType() const;
  bool IsSystem() const;
  // A table or a link: an object of the Tables container.
  bool IsTableOrLink() const;
  bool IsLocalTable() const;
  bool IsLink() const;
  // The page of a local table's definition.
  uint32_t DefPage() const;
};

// The entry of an object of the Tables container (a table or a link),
// dated `now`.
CatalogEntry TableEntry(int32_t id, std::string_view name, int16_t type, uint32_t flags,
                        double now);

class Catalog {
 public:
  // Reads every row of MSysObjects. Throws CorruptPage if the catalog table
  // lacks a column readers need or a row cannot be read.
  static Catalog Load(pages::PageFile& file, const TableState& objects,
                      std::shared_ptr<const void> keep_alive);
  // A catalog of a new file, whose MSysObjects was just laid out.
  explicit Catalog(TableState objects) : objects_(std::move(objects)) {}

  const std::vector<CatalogEntry>& Entries() const { return entries_; }
  // The table or link of that name (regardless of case), or null.
  const CatalogEntry* FindTable(std::string_view name) const;
  // The id a new link gets: one past the largest synthetic id so far.
  int32_t NextSyntheticId() const;
  const TableState& ObjectsTable() const { return objects_; }

  // Writes `entry` as a new row of MSysObjects into `changes`. The row joins
  // Entries() when Apply() is called after the changes commit; Discard()
  // forgets it. Throws like TableWriter::AddRow.
  void Insert(ChangeSet& changes, const CatalogEntry& entry);
  // Writes MSysObjects' row count and maps into `changes`.
  void Finish(ChangeSet& changes);
  void Apply();
  void Discard();

 private:
  Catalog() = default;

  TableState objects_;
  std::vector<CatalogEntry> entries_;
  std::optional<TableState> pending_objects_;
  std::vector<CatalogEntry> pending_entries_;
};

// Now as a Jet date: local time in days since 1899-12-30.
double NowAsJetDate();

}  // namespace varnoq::jet::tables
