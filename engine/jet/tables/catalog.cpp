// Reading and inserting catalog rows.
#include "engine/jet/tables/catalog.h"

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <utility>

#include "engine/common/case_fold.h"
#include "engine/common/error.h"
#include "engine/jet/format/catalog_layout.h"
#include "engine/jet/tables/table_cursor.h"
#include "engine/jet/tables/table_writer.h"

namespace varnoq::jet::tables {
namespace {

namespace layout = format::catalog_layout;

int FieldIndex(const TableState& objects, std::string_view name) {
  for (size_t field_idx = 0; field_idx < objects.fields.size(); ++field_idx)
    if (EqualsNoCase(objects.fields[field_idx].name, name)) return static_cast<int>(field_idx);
  return -1;
}

// Days from 1899-12-30 to a civil date (proleptic Gregorian).
int64_t DaysFromEpoch(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const int64_t unix_days = era * 146097 + day_of_era - 719468;
  return unix_days + 25569;  // 1970-01-01 is day 25569
}

// Adds a row to `table` with each named column set to its value and the
// rest Null; a name the table lacks is left out.
void AddRowByName(TableState& table, ChangeSet& changes,
                  std::initializer_list<std::pair<std::string_view, Value>> named) {
  std::vector<Value> values(table.fields.size());
  for (const auto& [name, value] : named) {
    const int field_idx = FieldIndex(table, name);
    if (field_idx >= 0) values[static_cast<size_t>(field_idx)] = value;
  }
  TableWriter(table, changes).AddRow(values);
}

}  // namespace

int16_t CatalogEntry::ObjectType() const {
  return static_cast<int16_t>(type & layout::kObjectTypeMask);
}
bool CatalogEntry::IsSystem() const { return (flags & layout::kFlagsSystemMask) != 0; }
bool CatalogEntry::IsLocalTable() const {
  return parent_id == layout::kTablesContainerId && ObjectType() == layout::kObjectTable;
}
bool CatalogEntry::IsLink() const {
  return parent_id == layout::kTablesContainerId &&
         (ObjectType() == layout::kObjectLink || ObjectType() == layout::kObjectOdbcLink);
}
bool CatalogEntry::IsTableOrLink() const { return IsLocalTable() || IsLink(); }
uint32_t CatalogEntry::DefPage() const { return static_cast<uint32_t>(id) & layout::kIdPageMask; }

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

double NowAsJetDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int64_t days = DaysFromEpoch(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const int64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return static_cast<double>(days) + static_cast<double>(seconds) / 86400.0;
}

Catalog Catalog::Load(pages::PageFile& file, const TableState& objects,
                      std::shared_ptr<const void> keep_alive) {
  Catalog catalog;
  catalog.objects_ = objects;
  const auto required = [&](std::string_view name, FieldType type) {
    const int field_idx = FieldIndex(objects, name);
    if (field_idx < 0 || objects.fields[static_cast<size_t>(field_idx)].type != type)
      throw CorruptPage(objects.DefPage(), "the catalog has no " +
                                               std::string(FieldTypeName(type)) + " column " +
                                               std::string(name));
    return static_cast<size_t>(field_idx);
  };
  const size_t id = required("Id", FieldType::kLong);
  const size_t parent_id = required("ParentId", FieldType::kLong);
  const size_t name = required("Name", FieldType::kText);
  const size_t type = required("Type", FieldType::kInteger);
  const size_t flags = required("Flags", FieldType::kLong);
  const int date_create = FieldIndex(objects, "DateCreate");
  const int date_update = FieldIndex(objects, "DateUpdate");
  const int database = FieldIndex(objects, "Database");
  const int connect = FieldIndex(objects, "Connect");
  const int foreign_name = FieldIndex(objects, "ForeignName");
  const int owner = FieldIndex(objects, "Owner");

  TableCursor cursor(file, objects, keep_alive);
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
    catalog.entries_.push_back(std::move(entry));
  }
  catalog.IndexEntries(0);
  return catalog;
}

void Catalog::IndexEntries(size_t from) {
  bool new_container = false;
  for (size_t idx = from; idx < entries_.size(); ++idx) {
    const CatalogEntry& entry = entries_[idx];
    if (entry.IsTableOrLink()) table_index_.try_emplace(CaseFold(entry.name), idx);
    if (entry.ObjectType() == layout::kObjectContainer)
      new_container = containers_.insert(entry.id).second || new_container;
  }
  // Permission rows already noted may be on the new container.
  if (new_container) NoteAces(0);
}

void Catalog::NoteAces(size_t from) {
  if (from == 0) inherits_only_.clear();
  for (size_t idx = from; idx < aces_.size(); ++idx) {
    const AceEntry& ace = aces_[idx];
    const bool inherited = ace.inheritable && containers_.contains(ace.object_id);
    const auto [it, added] =
        inherits_only_.try_emplace(std::string(ace.sid.begin(), ace.sid.end()), inherited);
    if (!added) it->second = it->second && inherited;
  }
}

void Catalog::LoadAces(pages::PageFile& file, TableState aces,
                       std::shared_ptr<const void> keep_alive) {
  const int object_id = FieldIndex(aces, "ObjectId");
  const int sid = FieldIndex(aces, "SID");
  const int acm = FieldIndex(aces, "ACM");
  const int inheritable = FieldIndex(aces, "FInheritable");
  // A permissions table of another shape is left as it is, unread.
  if (object_id < 0 || sid < 0 || acm < 0 || inheritable < 0) return;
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
  NoteAces(0);
}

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
  std::vector<AceEntry> out;
  for (const AceEntry& inherited : aces_) {
    if (inherited.object_id != layout::kTablesContainerId || !inherited.inheritable) continue;
    std::vector<uint8_t> sid = inherited.sid;
    if (!owner.empty() && is_creator(sid)) sid = owner;
    auto same =
        std::find_if(out.begin(), out.end(), [&](const AceEntry& ace) { return ace.sid == sid; });
    if (same != out.end()) {
      same->acm |= inherited.acm;
    } else {
      out.push_back(AceEntry{
          .object_id = id, .sid = std::move(sid), .acm = inherited.acm, .inheritable = false});
    }
  }
  return out;
}

const CatalogEntry* Catalog::FindTable(std::string_view name) const {
  const auto found = table_index_.find(CaseFold(name));
  return found == table_index_.end() ? nullptr : &entries_[found->second];
}

int32_t Catalog::NextSyntheticId() const {
  bool any = false;
  int32_t largest = 0;
  for (const auto* list : {&entries_, &pending_entries_})
    for (const CatalogEntry& entry : *list)
      if (entry.id < 0 && (!any || entry.id > largest)) any = true, largest = entry.id;
  if (!any) return layout::kFirstSyntheticId;
  if (largest == -1) throw NotSupported("more synthetic catalog ids");
  return largest + 1;
}

void Catalog::Insert(ChangeSet& changes, const CatalogEntry& entry) {
  if (!objects_.read_only_reason.empty())
    throw NotSupported("writing to the catalog of this database (" + objects_.read_only_reason +
                       ")");
  if (!pending_objects_) pending_objects_ = objects_;
  TableState& objects = *pending_objects_;
  const auto text = [](std::string_view chars) {
    Value value;
    if (!chars.empty()) value.kind = ValueKind::kText, value.text = chars;
    return value;
  };
  Value owner;
  if (!entry.owner.empty()) owner = Value::Binary(entry.owner);
  AddRowByName(objects, changes,
               {{"Id", Value::Integer(entry.id)},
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
  pending_entries_.push_back(entry);
}

void Catalog::InsertAce(ChangeSet& changes, const AceEntry& ace) {
  // A table this engine cannot write (one with indexes) is left as it is.
  if (!aces_table_ || !aces_table_->read_only_reason.empty()) return;
  if (!pending_aces_table_) pending_aces_table_ = *aces_table_;
  TableState& aces = *pending_aces_table_;
  Value sid;
  if (!ace.sid.empty()) sid = Value::Binary(ace.sid);
  AddRowByName(aces, changes,
               {{"ObjectId", Value::Integer(ace.object_id)},
                {"SID", sid},
                {"ACM", Value::Integer(ace.acm)},
                {"FInheritable", Value::Boolean(ace.inheritable)}});
  pending_aces_.push_back(ace);
}

void Catalog::Finish(ChangeSet& changes) {
  if (pending_objects_) TableWriter(*pending_objects_, changes).Finish();
  if (pending_aces_table_) TableWriter(*pending_aces_table_, changes).Finish();
}

void Catalog::Apply() {
  if (pending_objects_) objects_ = std::move(*pending_objects_);
  pending_objects_.reset();
  const size_t first_entry = entries_.size();
  entries_.insert(entries_.end(), pending_entries_.begin(), pending_entries_.end());
  pending_entries_.clear();
  IndexEntries(first_entry);
  if (pending_aces_table_) aces_table_ = std::move(*pending_aces_table_);
  pending_aces_table_.reset();
  const size_t first_ace = aces_.size();
  aces_.insert(aces_.end(), pending_aces_.begin(), pending_aces_.end());
  pending_aces_.clear();
  NoteAces(first_ace);
}

void Catalog::Discard() {
  pending_objects_.reset();
  pending_entries_.clear();
  pending_aces_table_.reset();
  pending_aces_.clear();
}

}  // namespace varnoq::jet::tables
