// TableDef and TableDefs: new definitions collect fields until they are
// appended; listed ones fetch their fields from their database once.
#include "engine/dao/table_def.h"

#include "engine/common/case_fold.h"
#include "engine/common/error.h"
#include "engine/dao/database.h"

namespace varnoq::dao {

void TableDef::SetConnect(std::string connect) {
  if (appended_) throw NotSupported("the connect string of an appended table cannot change");
  connect_ = std::move(connect);
}

void TableDef::SetSourceTableName(std::string name) {
  if (appended_) throw NotSupported("the source table of an appended table cannot change");
  source_table_name_ = std::move(name);
}

Fields& TableDef::GetFields() {
  if (!fields_loaded_) {
    // Load into a fresh collection first, so a failed load can be retried.
    dao::Fields loaded;
    loaded.table_name_ = name_;
    // One block holds all the fields, each handle sharing it: a folder of
    // thousands of tables lists them with one allocation per table.
    std::vector<FieldDef> defs = source_.fields();
    auto block = std::make_shared<std::vector<Field>>();
    block->reserve(defs.size());
    for (FieldDef& def : defs) block->emplace_back(std::move(def));
    loaded.items_.reserve(block->size());
    for (Field& field : *block) loaded.items_.emplace_back(block, &field);
    loaded.frozen_ = true;
    fields_ = std::move(loaded);
    fields_loaded_ = true;
    if (keeper_) keeper_->Loaded(weak_from_this());
  }
  return fields_;
}

void TableDef::ReleaseFields() {
  if (!appended_ || !source_.fields) return;
  fields_ = dao::Fields{};
  fields_.table_name_ = name_;
  fields_loaded_ = false;
}

void FieldsKeeper::Loaded(const std::weak_ptr<TableDef>& table) {
  loaded_.push_back(table);
  if (loaded_.size() <= kKept) return;
  const std::shared_ptr<TableDef> oldest = loaded_.front().lock();
  loaded_.erase(loaded_.begin());
  if (oldest) oldest->ReleaseFields();
}

FieldPtr TableDef::CreateField(std::string name, int16_t type, std::optional<int32_t> size) {
  if (!IsKnownFieldType(type)) throw InvalidFieldType(name, type);
  FieldDef def{.name = std::move(name), .type = static_cast<FieldType>(type)};
  const FieldTypeFacts& facts = FactsOf(def.type);
  def.size = facts.default_size;
  if (facts.scaled) {
    def.precision = kDefaultDecimalPrecision;
    def.scale = 0;
  }
  if (size.has_value() && facts.max_size != 0) {
    if (*size < 1 || *size > facts.max_size) {
      throw InvalidArgument("size " + std::to_string(*size) + " of field " + Quoted(def.name) +
                            " (1 to " + std::to_string(facts.max_size) + " allowed)");
    }
    def.size = *size;
  }
  return std::make_shared<Field>(std::move(def));
}

std::unique_ptr<RowCursor> TableDef::OpenRows() {
  if (!appended_ || !source_.rows)
    throw NotSupported("table " + Quoted(name_) + " is not appended");
  return source_.rows();
}

std::string TableDef::EncodingNote() {
  return appended_ && source_.encoding_note ? source_.encoding_note() : std::string();
}

void TableDef::Attach(Source source, std::string connect, std::string source_table) {
  source_ = std::move(source);
  connect_ = std::move(connect);
  source_table_name_ = std::move(source_table);
  appended_ = true;
  fields_loaded_ = false;
}

std::vector<FieldDef> TableDef::FieldDefs() {
  std::vector<FieldDef> defs;
  for (const FieldPtr& field : GetFields()) defs.push_back(field->Def());
  return defs;
}

void TableDefs::EnsureListed() {
  if (!listed_) {
    items_ = backend_.ListTableDefs();
    for (const TableDefPtr& table : items_) table->SetKeeper(keeper_);
    listed_ = true;
  }
}

TableDefs::const_iterator TableDefs::begin() {
  EnsureListed();
  return items_.begin();
}

TableDefs::const_iterator TableDefs::end() {
  EnsureListed();
  return items_.end();
}

size_t TableDefs::size() {
  EnsureListed();
  return items_.size();
}

const TableDefPtr& TableDefs::Item(size_t index) {
  EnsureListed();
  if (index >= items_.size()) throw ItemNotFound(std::to_string(index));
  return items_[index];
}

const TableDefPtr& TableDefs::Item(std::string_view name) {
  EnsureListed();
  for (const TableDefPtr& table : items_) {
    if (EqualsNoCase(table->Name(), name)) return table;
  }
  throw ItemNotFound(name);
}

void TableDefs::Append(const TableDefPtr& table) {
  if (!table) throw InvalidArgument("no table definition to append");
  if (table->IsAppended())
    throw InvalidArgument("table " + Quoted(table->Name()) + " is already appended");
  backend_.AppendTableDef(*table);
  listed_ = false;  // the next walk lists the new table too
}

void TableDefs::Refresh() {
  // Listed at the next use: a Refresh after every Append of many tables
  // would otherwise list them all each time.
  listed_ = false;
}

}  // namespace varnoq::dao
