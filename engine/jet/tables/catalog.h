// The catalog: the rows of MSysObjects, in the order they were inserted, and
// the permissions of MSysACEs, with the indexes Jet keeps on them
// (MSysObjects' Id and ParentIdName, MSysACEs' ObjectId). Every row enters
// through Insert (and InsertAce), the one place that writes each table, and
// its index entries enter with it: rows and entries are written in the same
// change set, so a commit keeps both or neither.
//
// The indexes are kept when this engine can write every one of a table's:
// ascending keys over Long and Text columns, Text in the General sort order,
// and pages it can read whose entries match the table's rows. A catalog table
// whose indexes cannot be kept stays read-only, as any table with indexes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/jet/pages/page_file.h"
#include "engine/jet/tables/change_set.h"
#include "engine/jet/tables/index_tree.h"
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
  std::string database;        // links: the source folder or file
  std::string connect;         // links: the driver part of the connect string
  std::string foreign_name;    // links: the source table
  std::vector<uint8_t> owner;  // the owner's security id; empty for none

  int16_t ObjectType() const;
  bool IsSystem() const;
  // A table or a link: an object of the Tables container.
  bool IsTableOrLink() const;
  bool IsLocalTable() const;
  bool IsLink() const;
  // The page of a local table's definition.
  uint32_t DefPage() const;
};

// One row of MSysACEs: the rights `acm` of security id `sid` on an object.
struct AceEntry {
  int32_t object_id = 0;
  std::vector<uint8_t> sid;
  int32_t acm = 0;
  bool inheritable = false;  // objects made in this container get it
  friend bool operator==(const AceEntry&, const AceEntry&) = default;
};

// The entry of an object of the Tables container (a table or a link),
// dated `now`.
CatalogEntry TableEntry(int32_t id, std::string_view name, int16_t type, uint32_t flags,
                        double now);

class Catalog {
 public:
  // Reads every row of MSysObjects and, when it can keep them, its indexes.
  // Throws CorruptPage if the catalog table lacks a column readers need or a
  // row cannot be read; indexes that cannot be read leave it read-only.
  // `file` outlives the catalog.
  static Catalog Load(pages::PageFile& file, TableState objects,
                      std::shared_ptr<const void> keep_alive);
  // Reads the rows of MSysACEs, which later permissions are written into.
  // Until it is called (or if `aces` lacks a column of Jet's) no permission
  // rows are known or written, nor are any written into a MSysACEs this
  // engine cannot write. Throws CorruptPage for a row that cannot be read.
  void LoadAces(pages::PageFile& file, TableState aces, std::shared_ptr<const void> keep_alive);
  // A catalog of a new file, whose MSysObjects and MSysACEs were just laid
  // out, their indexes empty. `file` outlives the catalog.
  Catalog(pages::PageFile& file, TableState objects, TableState aces);

  const std::vector<CatalogEntry>& Entries() const { return entries_; }
  // The table or link of that name, or null. Names compare as the catalog's
  // index orders them (TableNameKey): regardless of case, width and
  // characters that carry no weight. Found through ParentIdName when the
  // catalog keeps it.
  const CatalogEntry* FindTable(std::string_view name) const;
  // The id a new link gets: one past the largest synthetic id so far.
  int32_t NextSyntheticId() const;
  const TableState& ObjectsTable() const { return objects_; }
  // MSysACEs and its rows; null and empty for a file without it.
  const TableState* AcesTable() const { return aces_table_ ? &*aces_table_ : nullptr; }
  const std::vector<AceEntry>& Aces() const { return aces_; }

  // The owner a new table or link gets: the owner of the database object
  // (MSysDb), which is whoever works in the file; empty if it has none.
  std::vector<uint8_t> NewObjectOwner() const;
  // The permissions a new table or link `id` owned by `owner` gets, as Jet
  // derives them: each inheritable entry of the Tables container, the
  // creator's given to the owner, merged per security id.
  std::vector<AceEntry> NewObjectAces(int32_t id, const std::vector<uint8_t>& owner) const;

  // Writes `entry` as a new row of MSysObjects, and its index entries, into
  // `changes`. The row joins Entries() when Apply() is called after the
  // changes commit; Discard() forgets it. Throws like TableWriter::AddRow,
  // InvalidName for a name the index cannot sort (CheckIndexable), and
  // TableExists for a (ParentId, Name) already taken.
  void Insert(ChangeSet& changes, const CatalogEntry& entry);
  // Writes `ace` as a new row of MSysACEs into `changes`, like Insert. Does
  // nothing for a file without a MSysACEs this engine can write.
  void InsertAce(ChangeSet& changes, const AceEntry& ace);
  // Writes MSysObjects' (and MSysACEs') row count, maps and index pages
  // into `changes`. Throws Error 3026 at the page limit.
  void Finish(ChangeSet& changes);
  void Apply();
  void Discard();

 private:
  Catalog() = default;

  pages::PageFile* file_ = nullptr;  // the file the catalog is in

  TableState objects_;
  std::vector<CatalogEntry> entries_;
  std::optional<TableState> pending_objects_;
  std::vector<CatalogEntry> pending_entries_;
  std::optional<TableState> aces_table_;
  std::vector<AceEntry> aces_;
  std::optional<TableState> pending_aces_table_;
  std::vector<AceEntry> pending_aces_;

  // One index of MSysObjects or MSysACEs the catalog keeps.
  struct KeptIndex {
    size_t real_idx = 0;             // in the table's definition
    std::vector<size_t> key_fields;  // the key's columns, as field indexes
    bool unique = false;
    bool ignore_nulls = false;
    // The count of different keys the definition holds, and what the tree
    // held, when the index was read: later keys add to the stored count.
    uint32_t stored_keys = 0;
    size_t loaded_keys = 0;
    IndexTree tree;
  };
  // The indexes of `table` if this engine can keep them all, else nullopt.
  // With `file`, reads their trees; without, they are the empty roots of a
  // new file.
  static std::optional<std::vector<KeptIndex>> KeptIndexes(pages::PageFile* file,
                                                           const TableState& table);
  // Takes `table`'s indexes into `kept` and lifts the read-only reason they
  // gave, when they can be kept.
  static void Keep(pages::PageFile* file, TableState& table, std::vector<KeptIndex>& kept);
  // The keys of a row of `table` in each of `indexes` (empty where an index
  // leaves the row out). Throws TableExists(name) for a key a unique index
  // already holds, and what index_key throws.
  static std::vector<std::vector<uint8_t>> IndexKeys(const std::vector<KeptIndex>& indexes,
                                                     const TableState& table,
                                                     std::span<const Value> values,
                                                     std::string_view name);
  static void AddEntries(std::vector<KeptIndex>& indexes, std::vector<std::vector<uint8_t>> keys,
                         format::RowPointer row);
  // Sets parent_id_name_.
  void FindParentIdName();
  static void StoreIndexes(std::vector<KeptIndex>& indexes, TableState& table, ChangeSet& changes);

  // Entries go straight into the trees; Discard reads the trees again from
  // the committed file, which a failed commit leaves as it was.
  std::vector<KeptIndex> objects_indexes_;
  std::vector<KeptIndex> aces_indexes_;
  // Reads `kept` again for `table` from file_; indexes that no longer read
  // make the table read-only.
  void Reload(TableState& table, std::vector<KeptIndex>& kept);
  // The index of ParentIdName in objects_indexes_, or -1.
  int parent_id_name_ = -1;
  // Where each entry's row is (page << 8 | row), to find an entry from an
  // index entry.
  std::unordered_map<uint32_t, size_t> entry_at_row_;
  std::vector<format::RowPointer> pending_rows_;

  // Looked up for every new table, so that making many tables does not
  // scan the catalog for each of them.
  void IndexEntries(size_t from);  // entries_[from...]
  void NoteAces(size_t from);      // aces_[from...]; from 0, all anew
  // The first table or link of each name key: its index in entries_.
  std::unordered_map<std::string, size_t> table_index_;
  std::set<int32_t> containers_;  // the ids of the container objects
  // For each security id in aces_ (its bytes), whether all of its entries
  // are inheritable ones of containers.
  std::unordered_map<std::string, bool> inherits_only_;
};

// The key two table names share when the catalog's index cannot tell them
// apart: the same key is the same name.
std::string TableNameKey(std::string_view name);

// Throws InvalidName if `name` holds a character whose place in the General
// sort order is not settled, naming the character: its index key could be
// one Jet would not find.
void CheckIndexable(std::string_view name, format::Version version = format::Version::kJet4);

// Now as a Jet date: local time in days since 1899-12-30.
double NowAsJetDate();

}  // namespace varnoq::jet::tables
