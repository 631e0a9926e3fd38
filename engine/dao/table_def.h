// DAO's TableDef and TableDefs. A TableDef is either new (made by
// CreateTableDef and not yet appended) or one that the database lists; the
// latter learns its fields from the database the first time Fields() is
// asked for (a text table's fields come from a pass over its file). A
// database keeps the fields of the listed tables used last only, so walking
// thousands of tables takes memory that does not grow with them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/value.h"
#include "engine/dao/field.h"

namespace varnoq::dao {

// DAO attribute bits of TableDef.Attributes.
inline constexpr int32_t dbSystemObject = static_cast<int32_t>(0x80000002u);
inline constexpr int32_t dbAttachedTable = 0x40000000;

class FieldsKeeper;

class TableDef : public std::enable_shared_from_this<TableDef> {
 public:
  // How a listed table reaches its source. Both are set by the database that
  // lists the table; a new TableDef has neither.
  struct Source {
    std::function<std::vector<FieldDef>()> fields;
    std::function<std::unique_ptr<RowCursor>()> rows;
    std::function<std::string()> encoding_note{};  // text tables
  };

  explicit TableDef(std::string name, int32_t attributes = 0)
      : name_(std::move(name)), attributes_(attributes) {
    fields_.table_name_ = name_;
  }
  TableDef(const TableDef&) = delete;
  TableDef& operator=(const TableDef&) = delete;

  const std::string& Name() const { return name_; }
  int32_t Attributes() const { return attributes_; }
  // For a link, sql::TextConnect(its folder); empty for a local table.
  const std::string& Connect() const { return connect_; }
  const std::string& SourceTableName() const { return source_table_name_; }
  // Throw Error 3251 once the table has been appended.
  void SetConnect(std::string connect);
  void SetSourceTableName(std::string name);

  // The fields in column order. For a listed table the first call asks the
  // source; throws what it throws (for a text table: 3051, 3274, 3190). A
  // listed table's collection stays valid until the fields of another
  // listed table of its database are asked for; after that the table may
  // have let it go, and asks its source again at the next call. A field's
  // handle (FieldPtr) stays valid regardless.
  dao::Fields& GetFields();
  dao::Fields& Fields() { return GetFields(); }

  // A new field of this table, not yet appended. `type` is the DAO code;
  // `size` omitted gives the type's default (Text 255). Throws Error 3259 for
  // an unknown type, 5 for a size that the type cannot have.
  FieldPtr CreateField(std::string name, int16_t type, std::optional<int32_t> size = std::nullopt);

  // Every row of a listed table (a local Jet table, a link or a text table).
  // Throws Error 3251 for a table that is not yet appended.
  std::unique_ptr<RowCursor> OpenRows();

  // For a text table, once its fields are known: a note when its file began
  // as UTF-8 but is read in code page 1252 (text::TextTable::EncodingNote);
  // empty otherwise and for every other table.
  std::string EncodingNote();

  // --- used by the databases that own table definitions ---
  bool IsAppended() const { return appended_; }
  // Marks the table as listed by its database, with the given source.
  void Attach(Source source, std::string connect, std::string source_table);
  std::vector<FieldDef> FieldDefs();
  // The keeper that decides how long a listed table keeps its fields.
  void SetKeeper(std::shared_ptr<FieldsKeeper> keeper) { keeper_ = std::move(keeper); }
  // Drops the fields of a listed table; the next GetFields asks its source.
  void ReleaseFields();

 private:
  std::string name_;
  int32_t attributes_ = 0;
  std::string connect_;
  std::string source_table_name_;
  bool appended_ = false;
  bool fields_loaded_ = true;
  Source source_;
  dao::Fields fields_;
  std::shared_ptr<FieldsKeeper> keeper_;
};
using TableDefPtr = std::shared_ptr<TableDef>;

// Keeps the fields of the last few listed tables whose fields were loaded,
// and has the others let theirs go. Like the rest of DAO, it is used from
// one thread at a time.
class FieldsKeeper {
 public:
  // `table` has just loaded its fields.
  void Loaded(const std::weak_ptr<TableDef>& table);

 private:
  static constexpr size_t kKept = 16;
  std::vector<std::weak_ptr<TableDef>> loaded_;  // the one loaded longest ago first
};

class DatabaseBackend;

class TableDefs {
 public:
  explicit TableDefs(DatabaseBackend& backend) : backend_(backend) {}
  TableDefs(const TableDefs&) = delete;
  TableDefs& operator=(const TableDefs&) = delete;

  using const_iterator = std::vector<TableDefPtr>::const_iterator;
  // The collection as last listed: taken at first use, and at the first use
  // after every Append and Refresh.
  const_iterator begin();
  const_iterator end();
  size_t size();
  size_t Count() { return size(); }
  const TableDefPtr& Item(size_t index);
  // Case-insensitive; throws Error 3265 if there is no such table.
  const TableDefPtr& Item(std::string_view name);

  // Writes a new table or link into the database. Throws Error 5 for a null
  // or already appended TableDef, and what the database refuses (3125, 3010,
  // 3191, 3264, 3190, 3170; 3251 for a text folder, which takes no tables).
  void Append(const TableDefPtr& table);
  // Lists the database's tables anew (when the collection is next used).
  void Refresh();

 private:
  void EnsureListed();
  DatabaseBackend& backend_;
  bool listed_ = false;
  std::vector<TableDefPtr> items_;
  std::shared_ptr<FieldsKeeper> keeper_ = std::make_shared<FieldsKeeper>();
};

}  // namespace varnoq::dao
