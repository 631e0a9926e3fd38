// DAO's Field and Fields: a field definition as a counted handle, and the
// ordered collection of a table's fields.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/value.h"

namespace varnoq::dao {

class Field {
 public:
  explicit Field(FieldDef def) : def_(std::move(def)) {}
  const std::string& Name() const { return def_.name; }
  // The 16-bit DAO type code.
  int16_t Type() const { return static_cast<int16_t>(def_.type); }
  int32_t Size() const { return def_.size; }
  const FieldDef& Def() const { return def_; }

 private:
  FieldDef def_;
};
using FieldPtr = std::shared_ptr<Field>;

class Fields {
 public:
  using const_iterator = std::vector<FieldPtr>::const_iterator;
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  size_t Count() const { return items_.size(); }
  // Throws Error 3265 if the index is out of range.
  const FieldPtr& Item(size_t index) const;
  // Case-insensitive; throws Error 3265 if there is no such field.
  const FieldPtr& Item(std::string_view name) const;

  // Adds a field of a table that is not yet appended. Throws Error 3191 if a
  // field of that name (regardless of case) is already there, 3190 past 255
  // fields, 3251 once the table has been appended, 5 for a null field.
  void Append(FieldPtr field);

 private:
  friend class TableDef;
  std::string table_name_;  // for messages
  bool frozen_ = false;
  std::vector<FieldPtr> items_;
};

}  // namespace varnoq::dao
