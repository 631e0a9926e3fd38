// Reading and inserting catalog rows.
#include "engine/jet/tables/catalog.h"

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <utility>

#include "engine/common/case_fold.h"
#include "engine/common/civil_date.h"
#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/common/general_sort.h"
#include "engine/common/utf.h"
#include "engine/jet/format/catalog_layout.h"
#include "engine/jet/format/header_page.h"
#include "engine/jet/format/index_key.h"
#include "engine/jet/format/index_key_jet3.h"
#include "engine/jet/tables/table_cursor.h"
#include "engine/jet/tables/table_writer.h"

namespace varnoq::jet::tables {
namespace {

namespace layout = format::catalog_layout;

// Matches without regard to case and returns the first hit, or -1 when the table has no such
// column. Callers either test for -1 before using it as an index or, as FindParentIdName does,
// rely on its cast to size_t equalling no real position.
int FieldIndex(const TableState& objects, std::string_view name) {
  for (size_t field_idx = 0; field_idx < objects.fields.size(); ++field_idx)
    if (EqualsNoCase(objects.fields[field_idx].def.name, name)) return static_cast<int>(field_idx);
  return -1;
}

// A row of `table` with each named column set to its value and the rest
// Null; a name the table lacks is left out.
std::vector<Value> RowByName(const TableState& table,
                             std::initializer_list<std::pair<std::string_view, Value>> named) {
  std::vector<Value> values(table.fields.size());
  for (const auto& [name, value] : named) {
    const int field_idx = FieldIndex(table, name);
    if (field_idx >= 0) values[static_cast<size_t>(field_idx)] = value;
  }
  return values;
}

// Adds `values` as a row of `table`; returns where it went.
format::RowPointer AddRow(TableState& table, ChangeSet& changes, std::span<const Value> values) {
  // The writer lasts for this one row only; Finish builds another over the same table state to
  // close the work off.
  TableWriter writer(table, changes);
  writer.AddRow(values);
  return writer.LastRow();
}

// Packs a row's place into one map key: page 5, row 3 gives 5 << 8 | 3 = 1283. Keys stay distinct
// only while the row number fits in 8 bits and the page number in 24.
uint32_t RowKey(format::RowPointer row) { return row.page << 8 | row.row; }

// Appends the Jet 3 key of a name: its code page 1252 bytes keyed. Throws
// as index_key::jet3::AppendText, and InvalidArgument for a character 1252
// lacks.
void AppendJet3Text(std::string_view utf8, std::vector<uint8_t>& key) {
  // The conversion's result is compared with the input's length, so a name that converts only in
  // part is refused instead of being keyed by its leading characters.
  std::string cp1252;
  if (AppendUtf8AsCp1252(utf8, cp1252) != utf8.size())
    throw InvalidArgument("the name " + Quoted(utf8) + " in a Jet 3 file");
  format::index_key::jet3::AppendText(cp1252, format::index_key::jet3::Order::kAscending, key);
}

// The index key of a row: each key column's value in turn.
std::vector<uint8_t> KeyOf(const std::vector<size_t>& key_fields, const TableState& table,
                           std::span<const Value> values) {
  // The parts are appended with nothing between them, in key column order. FindTable builds its
  // search key the same way, a Long and then the name, so a change to the encoding here has to be
  // made there too.
  std::vector<uint8_t> key;
  const bool jet3 = table.version == format::Version::kJet3;
  for (const size_t field_idx : key_fields) {
    // Whatever is neither Null nor a Long is keyed as text. That holds because KeptIndexes accepts
    // only Long and Text key columns.
    const Value& value = values[field_idx];
    // Nulls and ascending Longs have the same keys in both formats.
    if (value.kind == ValueKind::kNull)
      format::index_key::AppendNull(key);
    else if (table.fields[field_idx].def.type == FieldType::kLong)
      format::index_key::AppendLong(static_cast<int32_t>(value.integer), key);
    else if (jet3)
      AppendJet3Text(value.text, key);
    else
      format::index_key::AppendText(value.text, key);
  }
  return key;
}

// Whether the index of names can key `name` in a file of `version`.
bool NameIsKeyed(format::Version version, std::string_view name) {
  // Jet 4 names are judged by their characters alone. For Jet 3 the key is built and thrown away,
  // and an Error from that is the answer no.
  if (version == format::Version::kJet4) return !UnsettledGeneralChar(name);
  try {
    std::vector<uint8_t> key;
    AppendJet3Text(name, key);
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

// Names with equal general sort keys share one slot in table_index_, so they count as the same
// table there.
std::string TableNameKey(std::string_view name) { return GeneralSortKey(name); }

// Applies the same test as NameIsKeyed but throws with the reason. Insert calls it before it makes
// a pending copy or writes a row, so a refused name leaves nothing behind.
void CheckIndexable(std::string_view name, format::Version version) {
  if (version == format::Version::kJet3) {
    try {
      std::vector<uint8_t> key;
      AppendJet3Text(name, key);
    } catch (const Error& e) {
      throw InvalidName(name,
                        std::string("the database's index of names cannot sort it: ") + e.what());
    }
    return;
  }
  const std::optional<char32_t> unsettled = UnsettledGeneralChar(name);
  if (!unsettled) return;
  throw InvalidName(name, "it holds the character " + CodePointName(*unsettled) +
                              ", whose place in the sort order of the database's index of "
                              "names is not known");
}

// The type is kept whole in the entry; only the masked bits say what kind of object it is, so
// comparisons with the layout's kinds go through here.
int16_t CatalogEntry::ObjectType() const {
  return static_cast<int16_t>(type & layout::kObjectTypeMask);
}
// One bit of the mask is enough; they need not all be set.
bool CatalogEntry::IsSystem() const { return (flags & layout::kFlagsSystemMask) != 0; }
// The kind alone does not decide it: the entry must also sit directly under the Tables container.
bool CatalogEntry::IsLocalTable() const {
  return parent_id == layout::kTablesContainerId && ObjectType() == layout::kObjectTable;
}
bool CatalogEntry::IsLink() const {
  return parent_id == layout::kTablesContainerId &&
         (ObjectType() == layout::kObjectLink || ObjectType() == layout::kObjectOdbcLink);
}
bool CatalogEntry::IsTableOrLink() const { return IsLocalTable() || IsLink(); }
// The cast to unsigned comes before the mask, so the id is treated as a bit pattern and its sign
// plays no part.
uint32_t CatalogEntry::DefPage() const { return static_cast<uint32_t>(id) & layout::kIdPageMask; }

// Both dates get the same moment. The link fields and the owner are left as a new entry has them,
// for the caller to fill in; Insert stores those still empty as Null.
CatalogEntry TableEntry(int32_t id, std::string_view name, int16_t type, uint32_t flags,
                        double now) {
  CatalogEntry entry;
  entry.id = id;
  entry.parent_id = layout::kTablesContainerId;
  entry.name = std::string(name);
  entry.type = type;
  entry.flags = flags;
  entry.date_create = now;
  entry.date_update = now;
  return entry;
}

// Local time as whole days plus the fraction of the day gone by: 18:00:00 is 64800 seconds, and
// 64800 / 86400 adds 0.75. The tm fields count years from 1900 and months from 0, hence the two
// corrections.
double NowAsJetDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int64_t days = JetDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const int64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return static_cast<double>(days) + static_cast<double>(seconds) / 86400.0;
}

// Gives all of the table's indexes or nothing: a single one that could not be kept right makes the
// result nullopt, since a new row has to go into each. A table without indexes yields an empty
// list, which is success. With a null `file` the trees start from the definition alone and no page
// is read.
std::optional<std::vector<Catalog::KeptIndex>> Catalog::KeptIndexes(pages::PageFile* file,
                                                                    const TableState& table) {
  namespace table_def = format::table_def;
  std::vector<KeptIndex> kept;
  for (size_t real_idx = 0; real_idx < table.def.real_indexes.size(); ++real_idx) {
    const table_def::RealIndex& real = table.def.real_indexes[real_idx];
    KeptIndex index;
    index.real_idx = real_idx;
    index.unique = (real.flags & table_def::kIndexUnique) != 0;
    index.ignore_nulls = (real.flags & table_def::kIndexIgnoreNulls) != 0;
    for (const table_def::IndexColumn& key : real.columns) {
      // The first unused slot ends the column list.
      if (key.number == table_def::kNoIndexColumn) break;
      // KeyOf writes ascending keys only.
      if (key.order != table_def::kIndexAscending) return std::nullopt;
      // Finds the column by its number, not its place in the list. The position found in
      // layout.columns is then used for table.fields as well, so the two must run in parallel.
      size_t field_idx = 0;
      while (field_idx < table.layout.columns.size() &&
             table.layout.columns[field_idx].number != key.number)
        ++field_idx;
      if (field_idx == table.layout.columns.size()) return std::nullopt;
      const FieldDef& field = table.fields[field_idx].def;
      if (field.type == FieldType::kText) {
        const auto column =
            std::find_if(table.def.columns.begin(), table.def.columns.end(),
                         [&](const table_def::Column& c) { return c.number == key.number; });
        // KeyOf chooses its text encoding by file version and looks at no column's sort order, so
        // entries for a column sorted another way would land in the wrong places.
        if (column->sort_order != format::header_page::kSortGeneral || column->sort_version != 0)
          return std::nullopt;
      } else if (field.type != FieldType::kLong) {
        return std::nullopt;
      }
      index.key_fields.push_back(field_idx);
    }
    if (index.key_fields.empty()) return std::nullopt;
    // Together with loaded_keys below, this is the starting point from which StoreIndexes works
    // out the new count.
    index.stored_keys = real.entry_row_count;
    if (file == nullptr) {
      // Without a file there is no tree to load: it starts at the index's first page, which is
      // entered in the usage map by hand.
      UsageMap map = UsageMap::StartingAt(real.usage_map, 0);
      map.Add(real.first_page);
      index.tree = IndexTree(table.DefPage(), real.first_page, std::move(map));
    } else {
      try {
        index.tree = IndexTree::Load(*file, table.DefPage(), real.first_page, real.usage_map);
      } catch (const Error&) {
        return std::nullopt;  // read as the table is, never written
      }
      // An index that does not list every row cannot be kept right.
      if (!index.ignore_nulls && index.tree.EntryCount() != table.def.row_count)
        return std::nullopt;
    }
    // Taken before the first insert, so that later growth of the tree can be measured against it.
    index.loaded_keys = index.tree.DistinctKeys();
    kept.push_back(std::move(index));
  }
  return kept;
}

// Makes a table writable once its indexes can be maintained. A table that is read-only for another
// reason is left alone, and if KeptIndexes refuses, both `table` and `kept` stay as they were
// passed in. On success the reason is cleared only after `kept` is filled, as writers take an
// empty reason as leave to insert.
void Catalog::Keep(pages::PageFile* file, TableState& table, std::vector<KeptIndex>& kept) {
  if (table.read_only_reason != kUnmaintainedIndexes && !table.read_only_reason.empty()) return;
  std::optional<std::vector<KeptIndex>> indexes = KeptIndexes(file, table);
  if (!indexes) return;
  kept = std::move(*indexes);
  table.read_only_reason.clear();
}

// For catalog tables whose index trees are not to be read from disk: the null file passed to Keep
// builds them from the definitions. The real file is still remembered, because Discard needs it to
// read the trees back.
Catalog::Catalog(pages::PageFile& file, TableState objects, TableState aces)
    : file_(&file), objects_(std::move(objects)), aces_table_(std::move(aces)) {
  Keep(nullptr, objects_, objects_indexes_);
  Keep(nullptr, *aces_table_, aces_indexes_);
  FindParentIdName();
  IndexEntries(0);
}

// Finds the index keyed on exactly ParentId and then Name, which FindTable searches. The result is
// a position in objects_indexes_, so this must run again whenever that list is replaced. If either
// column is missing, its -1 becomes a huge size_t that no key field equals, and the result stays
// -1.
void Catalog::FindParentIdName() {
  const std::vector<size_t> key = {static_cast<size_t>(FieldIndex(objects_, "ParentId")),
                                   static_cast<size_t>(FieldIndex(objects_, "Name"))};
  parent_id_name_ = -1;
  for (size_t index_idx = 0; index_idx < objects_indexes_.size(); ++index_idx)
    if (objects_indexes_[index_idx].key_fields == key)
      parent_id_name_ = static_cast<int>(index_idx);
}

// Reads every catalog row into entries_, in cursor order. Columns that lookups depend on must
// exist with the expected type or the catalog counts as corrupt; the others may be absent.
Catalog Catalog::Load(pages::PageFile& file, TableState objects,
                      std::shared_ptr<const void> keep_alive) {
  Catalog catalog;
  catalog.file_ = &file;
  catalog.objects_ = std::move(objects);
  Keep(&file, catalog.objects_, catalog.objects_indexes_);
  catalog.FindParentIdName();
  const TableState& objects_table = catalog.objects_;
  const auto required = [&](std::string_view name, FieldType type) {
    const int field_idx = FieldIndex(objects_table, name);
    if (field_idx < 0 || objects_table.fields[static_cast<size_t>(field_idx)].def.type != type)
      throw CorruptPage(objects_table.DefPage(), "the catalog has no " +
                                                     std::string(FieldTypeName(type)) + " column " +
                                                     std::string(name));
    return static_cast<size_t>(field_idx);
  };
  const size_t id = required("Id", FieldType::kLong);
  const size_t parent_id = required("ParentId", FieldType::kLong);
  const size_t name = required("Name", FieldType::kText);
  const size_t type = required("Type", FieldType::kInteger);
  const size_t flags = required("Flags", FieldType::kLong);
  // From here on a missing column is allowed: its -1 makes text_of give an empty string and
  // date_of give 0.
  const int date_create = FieldIndex(objects_table, "DateCreate");
  const int date_update = FieldIndex(objects_table, "DateUpdate");
  const int database = FieldIndex(objects_table, "Database");
  const int connect = FieldIndex(objects_table, "Connect");
  const int foreign_name = FieldIndex(objects_table, "ForeignName");
  const int owner = FieldIndex(objects_table, "Owner");

  TableCursor cursor(file, objects_table, keep_alive);
  // A missing column, a Null and a value of another type all come out as the empty string, so
  // callers cannot tell them apart.
  const auto text_of = [&](int field_idx) {
    if (field_idx < 0) return std::string();
    const Value& value = cursor.Get(static_cast<size_t>(field_idx));
    return value.kind == ValueKind::kText ? std::string(value.text) : std::string();
  };
  const auto date_of = [&](int field_idx) {
    if (field_idx < 0) return 0.0;
    const Value& value = cursor.Get(static_cast<size_t>(field_idx));
    return value.kind == ValueKind::kDateTime ? value.real : 0.0;
  };
  while (cursor.Next()) {
    CatalogEntry entry;
    entry.id = static_cast<int32_t>(cursor.Get(id).integer);
    entry.parent_id = static_cast<int32_t>(cursor.Get(parent_id).integer);
    entry.name = text_of(static_cast<int>(name));
    entry.type = static_cast<int16_t>(cursor.Get(type).integer);
    // Flags are stored as a signed Long; the cast recovers the bit pattern, and Insert casts the
    // other way.
    entry.flags = static_cast<uint32_t>(cursor.Get(flags).integer);
    entry.date_create = date_of(date_create);
    entry.date_update = date_of(date_update);
    entry.database = text_of(database);
    entry.connect = text_of(connect);
    entry.foreign_name = text_of(foreign_name);
    if (owner >= 0) {
      const Value& value = cursor.Get(static_cast<size_t>(owner));
      if (value.kind == ValueKind::kBinary)
        entry.owner.assign(value.bytes.begin(), value.bytes.end());
    }
    // Must come before the push_back: the current size is the position the entry is about to take.
    catalog.entry_at_row_.emplace(RowKey(cursor.Position()), catalog.entries_.size());
    catalog.entries_.push_back(std::move(entry));
  }
  catalog.IndexEntries(0);
  return catalog;
}

// Brings the lookup tables up to date for the entries from `from` on, so Apply need not go over
// the old ones. When two tables share a name key, try_emplace keeps the earlier entry.
void Catalog::IndexEntries(size_t from) {
  bool new_container = false;
  for (size_t idx = from; idx < entries_.size(); ++idx) {
    const CatalogEntry& entry = entries_[idx];
    if (entry.IsTableOrLink()) table_index_.try_emplace(TableNameKey(entry.name), idx);
    // The insert stands left of the || so that it runs for each container. With the operands
    // swapped, the first new container would short-circuit the rest and they would go unrecorded.
    if (entry.ObjectType() == layout::kObjectContainer)
      new_container = containers_.insert(entry.id).second || new_container;
  }
  // Permission rows already noted may be on the new container.
  if (new_container) NoteAces(0);
}

// Keeps, per security id, whether all its permission rows so far are inheritable ones on
// containers. Starting from 0 rebuilds the answers, which is needed when containers_ grows, since
// a row judged earlier may now count differently.
void Catalog::NoteAces(size_t from) {
  if (from == 0) inherits_only_.clear();
  for (size_t idx = from; idx < aces_.size(); ++idx) {
    const AceEntry& ace = aces_[idx];
    const bool inherited = ace.inheritable && containers_.contains(ace.object_id);
    const auto [it, added] =
        inherits_only_.try_emplace(std::string(ace.sid.begin(), ace.sid.end()), inherited);
    // One row of another sort settles it: true, true, false ends as false, and later rows cannot
    // turn it back.
    if (!added) it->second = it->second && inherited;
  }
}

// Takes over the permissions table and its rows. If the four columns are not all there it returns
// before setting aces_table_, and InsertAce does nothing while that is unset.
void Catalog::LoadAces(pages::PageFile& file, TableState aces,
                       std::shared_ptr<const void> keep_alive) {
  const int object_id = FieldIndex(aces, "ObjectId");
  const int sid = FieldIndex(aces, "SID");
  const int acm = FieldIndex(aces, "ACM");
  const int inheritable = FieldIndex(aces, "FInheritable");
  // A permissions table of another shape is left as it is, unread.
  if (object_id < 0 || sid < 0 || acm < 0 || inheritable < 0) return;
  // Collected apart and moved in after the last row, so a read error halfway leaves aces_ as it
  // was.
  std::vector<AceEntry> rows;
  TableCursor cursor(file, aces, std::move(keep_alive));
  while (cursor.Next()) {
    AceEntry ace;
    ace.object_id = static_cast<int32_t>(cursor.Get(static_cast<size_t>(object_id)).integer);
    const Value& sid_value = cursor.Get(static_cast<size_t>(sid));
    if (sid_value.kind == ValueKind::kBinary)
      ace.sid.assign(sid_value.bytes.begin(), sid_value.bytes.end());
    ace.acm = static_cast<int32_t>(cursor.Get(static_cast<size_t>(acm)).integer);
    ace.inheritable = cursor.Get(static_cast<size_t>(inheritable)).boolean;
    rows.push_back(std::move(ace));
  }
  aces_ = std::move(rows);
  aces_table_ = std::move(aces);
  Keep(&file, *aces_table_, aces_indexes_);
  NoteAces(0);
}

// A new object gets the owner of the database object's own entry. The result is empty if there is
// no such entry or it has no owner, and NewObjectAces then replaces no security id.
std::vector<uint8_t> Catalog::NewObjectOwner() const {
  for (const CatalogEntry& entry : entries_)
    if (entry.id == layout::kDatabaseObjectId) return entry.owner;
  return {};
}

std::vector<AceEntry> Catalog::NewObjectAces(int32_t id, const std::vector<uint8_t>& owner) const {
  // The creator is the security id that holds rights only through the
  // containers' inheritable entries: it stands for whoever makes an object.
  const auto is_creator = [&](const std::vector<uint8_t>& sid) {
    const auto found = inherits_only_.find(std::string(sid.begin(), sid.end()));
    return found != inherits_only_.end() && found->second;
  };
  // Say the Tables container has inheritable rows for the creator with rights 1 and for B with
  // rights 4, B also holds a row of its own elsewhere, and the owner is B. The creator's row
  // becomes B's with 1, the second merges into it, and the object gets one row for B with 1 | 4 =
  // 5.
  std::vector<AceEntry> out;
  for (const AceEntry& inherited : aces_) {
    if (inherited.object_id != layout::kTablesContainerId || !inherited.inheritable) continue;
    std::vector<uint8_t> sid = inherited.sid;
    if (!owner.empty() && is_creator(sid)) sid = owner;
    // Compared after the owner has been put in, so two ids that become the same one share a row.
    auto same =
        std::find_if(out.begin(), out.end(), [&](const AceEntry& ace) { return ace.sid == sid; });
    if (same != out.end()) {
      same->acm |= inherited.acm;
    } else {
      // The copies belong to the new object itself and are not passed on further.
      out.push_back(AceEntry{
          .object_id = id, .sid = std::move(sid), .acm = inherited.acm, .inheritable = false});
    }
  }
  return out;
}

// Searches the index on ParentId and Name when there is one and it can key the name, otherwise the
// in-memory map. The pointer returned points into entries_, so it does not outlive an Apply that
// adds entries.
const CatalogEntry* Catalog::FindTable(std::string_view name) const {
  if (parent_id_name_ >= 0 && NameIsKeyed(objects_.version, name)) {
    std::vector<uint8_t> key;
    format::index_key::AppendLong(layout::kTablesContainerId, key);
    if (objects_.version == format::Version::kJet3)
      AppendJet3Text(name, key);
    else
      format::index_key::AppendText(name, key);
    // The tree already holds rows inserted but not yet applied. Those have no place in
    // entry_at_row_ before Apply, so they are passed over, as are rows under the same key that are
    // neither table nor link.
    for (const format::RowPointer row :
         objects_indexes_[static_cast<size_t>(parent_id_name_)].tree.Find(key)) {
      const auto found = entry_at_row_.find(RowKey(row));
      if (found != entry_at_row_.end() && entries_[found->second].IsTableOrLink())
        return &entries_[found->second];
    }
    return nullptr;
  }
  // Reached when no such index is kept or the name has no key in it. The map covers applied
  // entries only, like the search above.
  const auto found = table_index_.find(TableNameKey(name));
  return found == table_index_.end() ? nullptr : &entries_[found->second];
}

// Synthetic ids are negative and count up towards zero: with -10 and -7 taken, the next is -6.
// Pending entries are included, so two objects made before one commit get different ids.
int32_t Catalog::NextSyntheticId() const {
  bool any = false;
  int32_t largest = 0;
  for (const auto* list : {&entries_, &pending_entries_})
    for (const CatalogEntry& entry : *list)
      if (entry.id < 0 && (!any || entry.id > largest)) any = true, largest = entry.id;
  if (!any) return layout::kFirstSyntheticId;
  // One more would be 0, which is no longer negative.
  if (largest == -1) throw NotSupported("more synthetic catalog ids");
  return largest + 1;
}

// Adds a catalog row to `changes` and to the pending state; entries_ and objects_ stay as
// committed until Apply. Finish must follow the last insert, and then either Apply or Discard.
void Catalog::Insert(ChangeSet& changes, const CatalogEntry& entry) {
  if (!objects_.read_only_reason.empty())
    throw NotSupported("writing to the catalog of this database (" + objects_.read_only_reason +
                       ")");
  CheckIndexable(entry.name, objects_.version);
  // The first insert copies the table state, so Discard can simply drop the copy. The index trees
  // are not copied: they change in place, which is why Discard has to read them again.
  if (!pending_objects_) {
    pending_objects_ = objects_;
  }
  TableState& objects = *pending_objects_;
  const auto text = [](std::string_view chars) {
    Value value;
    // Empty text leaves the value Null instead of storing an empty string.
    if (!chars.empty()) value.kind = ValueKind::kText, value.text = chars;
    return value;
  };
  Value owner;
  if (!entry.owner.empty()) owner = Value::Binary(entry.owner);
  const std::vector<Value> values =
      RowByName(objects, {{"Id", Value::Integer(entry.id)},
                          {"ParentId", Value::Integer(entry.parent_id)},
                          {"Name", text(entry.name)},
                          {"Type", Value::Integer(entry.type)},
                          {"DateCreate", Value::DateTime(entry.date_create)},
                          {"DateUpdate", Value::DateTime(entry.date_update)},
                          {"Flags", Value::Integer(static_cast<int32_t>(entry.flags))},
                          {"Database", text(entry.database)},
                          {"Connect", text(entry.connect)},
                          {"ForeignName", text(entry.foreign_name)},
                          {"Owner", owner}});
  // Keys first: a key the index refuses writes no row.
  std::vector<KeptIndex>& indexes = objects_indexes_;
  std::vector<std::vector<uint8_t>> keys = IndexKeys(indexes, objects, values, entry.name);
  const format::RowPointer row = AddRow(objects, changes, values);
  AddEntries(indexes, std::move(keys), row);
  // These two lists grow together, and Apply pairs them by position.
  pending_entries_.push_back(entry);
  pending_rows_.push_back(row);
}

// Unlike Insert, this skips a table it cannot write without an error, so an object can still be
// created when its permissions cannot be recorded.
void Catalog::InsertAce(ChangeSet& changes, const AceEntry& ace) {
  // A table this engine cannot write (one with indexes) is left as it is.
  if (!aces_table_ || !aces_table_->read_only_reason.empty()) return;
  if (!pending_aces_table_) {
    pending_aces_table_ = *aces_table_;
  }
  TableState& aces = *pending_aces_table_;
  Value sid;
  if (!ace.sid.empty()) sid = Value::Binary(ace.sid);
  const std::vector<Value> values =
      RowByName(aces, {{"ObjectId", Value::Integer(ace.object_id)},
                       {"SID", sid},
                       {"ACM", Value::Integer(ace.acm)},
                       {"FInheritable", Value::Boolean(ace.inheritable)}});
  std::vector<KeptIndex>& indexes = aces_indexes_;
  std::vector<std::vector<uint8_t>> keys = IndexKeys(indexes, aces, values, aces.name);
  AddEntries(indexes, std::move(keys), AddRow(aces, changes, values));
  pending_aces_.push_back(ace);
}

// Returns one key per index, in the order of `indexes`, and changes nothing, so a throw here
// leaves the trees and the table untouched. `name` serves only the error for a duplicate.
std::vector<std::vector<uint8_t>> Catalog::IndexKeys(const std::vector<KeptIndex>& indexes,
                                                     const TableState& table,
                                                     std::span<const Value> values,
                                                     std::string_view name) {
  std::vector<std::vector<uint8_t>> keys;
  for (const KeptIndex& index : indexes) {
    const bool all_null =
        std::all_of(index.key_fields.begin(), index.key_fields.end(),
                    [&](size_t field_idx) { return values[field_idx].kind == ValueKind::kNull; });
    // The empty key holds the index's place in the list, and AddEntries takes it as nothing to
    // insert. A row with just some of its key columns Null is still indexed.
    if (index.ignore_nulls && all_null) {
      keys.emplace_back();  // not indexed
      continue;
    }
    keys.push_back(KeyOf(index.key_fields, table, values));
    // The tree includes rows added earlier in the same uncommitted batch, so a duplicate among
    // those is caught as well.
    if (index.unique && !index.tree.Find(keys.back()).empty()) throw TableExists(name);
  }
  return keys;
}

// `keys` must come from IndexKeys for the same list, because the two are matched by position.
void Catalog::AddEntries(std::vector<KeptIndex>& indexes, std::vector<std::vector<uint8_t>> keys,
                         format::RowPointer row) {
  for (size_t index_idx = 0; index_idx < indexes.size(); ++index_idx) {
    if (keys[index_idx].empty()) continue;
    indexes[index_idx].tree.Insert(
        format::index_page::Entry{.key = std::move(keys[index_idx]), .row = row});
  }
}

// Writes the changed trees and adds their growth to the count in the definition. Only the growth
// is used, as the stored count may differ from the keys present: with 10 stored, 8 loaded and 9
// now, it becomes 10 + (9 - 8) = 11.
void Catalog::StoreIndexes(std::vector<KeptIndex>& indexes, TableState& table, ChangeSet& changes) {
  for (KeptIndex& index : indexes) {
    index.tree.Store(changes, 0);
    // The definition counts the different keys; it only ever counts up.
    const uint32_t keys =
        static_cast<uint32_t>(index.stored_keys + (index.tree.DistinctKeys() - index.loaded_keys));
    format::table_def::RealIndex& real = table.def.real_indexes[index.real_idx];
    // An unchanged count leaves the definition page unedited.
    if (real.entry_row_count == keys) continue;
    real.entry_row_count = keys;
    format::table_def::EncodeIndexEntryCount(table.version, index.real_idx, keys,
                                             changes.Edit(table.DefPage()));
  }
}

// Puts what the inserts left open into `changes`, so it belongs after the last insert and before
// the commit. Only tables that took a row are touched. The pending state remains, for Apply or
// Discard to settle.
void Catalog::Finish(ChangeSet& changes) {
  if (pending_objects_) {
    TableWriter(*pending_objects_, changes).Finish();
    StoreIndexes(objects_indexes_, *pending_objects_, changes);
  }
  if (pending_aces_table_) {
    TableWriter(*pending_aces_table_, changes).Finish();
    StoreIndexes(aces_indexes_, *pending_aces_table_, changes);
  }
}

// Makes the pending state the current one, once its changes are committed.
void Catalog::Apply() {
  if (pending_objects_) objects_ = std::move(*pending_objects_);
  pending_objects_.reset();
  // Taken before entries_ grows: with 40 entries and two pending rows, the rows map to positions
  // 40 and 41.
  const size_t first_entry = entries_.size();
  for (size_t idx = 0; idx < pending_rows_.size(); ++idx)
    entry_at_row_[RowKey(pending_rows_[idx])] = first_entry + idx;
  pending_rows_.clear();
  entries_.insert(entries_.end(), pending_entries_.begin(), pending_entries_.end());
  pending_entries_.clear();
  // Runs before the new permission rows are noted below, so that containers added in this batch
  // are already known when those rows are judged.
  IndexEntries(first_entry);
  if (pending_aces_table_) aces_table_ = std::move(*pending_aces_table_);
  pending_aces_table_.reset();
  const size_t first_ace = aces_.size();
  aces_.insert(aces_.end(), pending_aces_.begin(), pending_aces_.end());
  pending_aces_.clear();
  NoteAces(first_ace);
}

// Returns to the last committed state. Reloading comes before the resets, because a filled pending
// table is the sign that its trees were touched.
void Catalog::Discard() {
  // The trees took the discarded entries (and perhaps pages never
  // committed): they are read again from the committed file.
  if (pending_objects_) Reload(objects_, objects_indexes_);
  if (pending_aces_table_) Reload(*aces_table_, aces_indexes_);
  // Reload may have replaced or emptied the list, so the remembered position has to be found anew;
  // if it is -1, FindTable falls back to the map.
  FindParentIdName();
  pending_objects_.reset();
  pending_entries_.clear();
  pending_rows_.clear();
  pending_aces_table_.reset();
  pending_aces_.clear();
}

// `table` is the committed state, not the pending copy, so its definition still leads to the
// committed trees. An empty `kept` means no tree was changed and there is nothing to read.
void Catalog::Reload(TableState& table, std::vector<KeptIndex>& kept) {
  if (kept.empty()) return;
  std::optional<std::vector<KeptIndex>> indexes;
  try {
    if (file_ != nullptr) indexes = KeptIndexes(file_, table);
  } catch (const Error&) {
    // Indexes that cannot be read again are not written to.
  }
  if (indexes) {
    kept = std::move(*indexes);
  } else {
    // With its trees gone the table must not take rows, or its indexes would miss them. The reason
    // set here makes Insert throw and InsertAce skip, while reading goes on.
    kept.clear();
    table.read_only_reason = kUnmaintainedIndexes;
  }
}

}  // namespace varnoq::jet::tables
