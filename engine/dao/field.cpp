// Fields: the ordered, name-unique collection of a table's fields.
#include "engine/dao/field.h"

#include "engine/common/case_fold.h"
#include "engine/common/error.h"

namespace varnoq::dao {

// Looks up a table's fields by position or by name and guards what may be added to them, while
// TableDef fills the collection of a listed table directly.
const FieldPtr& Fields::Item(size_t index) const {
  if (index >= items_.size()) throw ItemNotFound(std::to_string(index));
  return items_[index];
}

const FieldPtr& Fields::Item(std::string_view name) const {
  for (const FieldPtr& field : items_) {
    if (EqualsNoCase(field->Name(), name)) return field;
  }
  throw ItemNotFound(name);
}

void Fields::Append(FieldPtr field) {
  if (!field) throw InvalidArgument("no field to append");
  // TableDef::GetFields sets frozen_ on the fields it loads from a source.
  if (frozen_) throw NotSupported("the fields of table " + Quoted(table_name_) + " are fixed");
  // Refusing names that differ only in case keeps lookup by name unambiguous.
  for (const FieldPtr& existing : items_) {
    if (EqualsNoCase(existing->Name(), field->Name()))
      throw DuplicateField(table_name_, field->Name());
  }
  if (items_.size() >= kMaxFields) throw TooManyFields(table_name_, items_.size() + 1);
  items_.push_back(std::move(field));
}

}  // namespace varnoq::dao
