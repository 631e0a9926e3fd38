// DAO's Database, Workspace and DBEngine. A Database is a counted handle over
// either a Jet file or a folder of text files; dropping the last handle
// closes it. One DBEngine exists per process, made on first use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dao/table_def.h"
#include "engine/sql/executor.h"

namespace varnoq::dao {

inline constexpr std::string_view dbLangGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";
inline constexpr int32_t dbFailOnError = 128;
// CreateDatabase options: the format of the new file, and encryption.
inline constexpr int32_t dbEncrypt = 2;
inline constexpr int32_t dbVersion30 = 32;
inline constexpr int32_t dbVersion40 = 64;
inline constexpr int32_t dbVersionMask = 1 | 8 | 16 | dbVersion30 | dbVersion40;

// What a Database does with its tables, implemented once for Jet files and
// once for text folders.
class DatabaseBackend {
 public:
  virtual ~DatabaseBackend() = default;
  virtual std::vector<TableDefPtr> ListTableDefs() = 0;
  virtual void AppendTableDef(TableDef& table) = 0;
  virtual void Execute(std::string_view sql, int32_t options) = 0;
  // Who is told how statements copy; the default ignores it.
  virtual void SetProgress(sql::ProgressFn /*progress*/) {}
  virtual void Close() = 0;
};

class Database {
 public:
  Database(std::string name, std::string connect, std::unique_ptr<DatabaseBackend> backend);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The path it was opened or created with.
  const std::string& Name() const { return name_; }
  // sql::kTextConnect for a text folder, empty for a Jet file.
  const std::string& Connect() const { return connect_; }
  // Throws Error 3420 once closed.
  dao::TableDefs& TableDefs();
  // A new table definition, not yet part of the database. Throws Error 3420
  // once closed.
  TableDefPtr CreateTableDef(std::string name, int32_t attributes = 0,
                             std::string source_table_name = "", std::string connect = "");
  // Runs one SQL statement: "SELECT * INTO [file].[table] FROM [table]"
  // (see engine/sql/executor.h). Throws Error for a statement the engine
  // refuses or that fails. A failed statement changes nothing, with or
  // without dbFailOnError: no row is ever dropped without a word. A text
  // folder runs no statements (3251).
  void Execute(std::string_view sql, std::optional<int32_t> options = std::nullopt);
  // From now on `progress` is told how each statement's copy goes (see
  // sql::Execute); what it throws fails the statement. Throws Error 3420
  // once closed.
  void SetProgress(sql::ProgressFn progress);
  // Releases the file or folder. Idempotent; later use throws Error 3420.
  void Close();

 private:
  DatabaseBackend& Backend();
  std::string name_;
  std::string connect_;
  std::unique_ptr<DatabaseBackend> backend_;
  std::unique_ptr<dao::TableDefs> table_defs_;
};
using DatabasePtr = std::shared_ptr<Database>;

class Workspace {
 public:
  // A folder of text files with connect sql::kTextConnect, a Jet file with connect "".
  // Throws Error: 3044 not a folder, 3024 no such file, 3343 not a Jet file,
  // 3170 an unknown connect string, and what the driver raises.
  DatabasePtr OpenDatabase(const std::string& name, bool exclusive = false, bool read_only = false,
                           std::string_view connect = "");
  // A new Jet file: Jet 3 with dbVersion30 in `options`, Jet 4 with
  // dbVersion40, else jet::NewFileVersion(). Throws Error 3204 if anything
  // exists at `path`, 3251 for another version or dbEncrypt.
  DatabasePtr CreateDatabase(const std::string& path, std::string_view locale,
                             std::optional<int32_t> options = std::nullopt);
};

class DBEngine {
 public:
  // The process's one engine, made on first use and kept to the end.
  static DBEngine& Instance();
  // Only the default workspace exists; throws Error 3265 for another index.
  Workspace& Workspaces(int16_t index);

 private:
  DBEngine() = default;
  Workspace default_workspace_;
};

}  // namespace varnoq::dao
