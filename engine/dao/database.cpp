// Database, Workspace and DBEngine: opening and creating, and the handle's
// lifetime (dropping the last handle closes the database).
#include "engine/dao/database.h"

#include "engine/common/error.h"
#include "engine/dao/backends.h"
#include "engine/sql/connect_string.h"

namespace varnoq::dao {

// Opens or creates a database, picks the backend for it and passes calls on to that backend until
// the handle is closed. A Workspace chooses between the text and Jet backends and hands the chosen
// one to a Database, which owns it. A null backend_ is the closed state that later calls test. The
// table collection keeps a reference to the backend, so the backend must be set up before it and
// outlive it.
Database::Database(std::string name, std::string connect, std::unique_ptr<DatabaseBackend> backend)
    : name_(std::move(name)),
      connect_(std::move(connect)),
      backend_(std::move(backend)),
      table_defs_(std::make_unique<dao::TableDefs>(*backend_)) {}

Database::~Database() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; Close() called explicitly does.
  }
}

DatabaseBackend& Database::Backend() {
  if (!backend_) throw ObjectClosed("database " + Quoted(name_));
  return *backend_;
}

TableDefs& Database::TableDefs() {
  // Called only for its throw: after Close table_defs_ is null and must not be dereferenced.
  Backend();
  return *table_defs_;
}

TableDefPtr Database::CreateTableDef(std::string name, int32_t attributes,
                                     std::string source_table_name, std::string connect) {
  Backend();
  // The new definition is not added to table_defs_; the caller fills in its fields and then
  // appends it.
  auto table = std::make_shared<TableDef>(std::move(name), attributes);
  if (!source_table_name.empty()) table->SetSourceTableName(std::move(source_table_name));
  if (!connect.empty()) table->SetConnect(std::move(connect));
  return table;
}

void Database::Execute(std::string_view sql, std::optional<int32_t> options) {
  Backend().Execute(sql, options.value_or(0));
}

void Database::SetProgress(sql::ProgressFn progress) { Backend().SetProgress(std::move(progress)); }

void Database::Close() {
  if (!backend_) return;
  // Goes first, since it refers to the backend.
  table_defs_.reset();
  // Moving the backend out marks the handle closed before the backend's Close runs, so even if
  // that throws, a second Close returns at once.
  std::unique_ptr<DatabaseBackend> backend = std::move(backend_);
  backend->Close();
}

DatabasePtr Workspace::OpenDatabase(const std::string& name, bool /*exclusive*/, bool /*read_only*/,
                                    std::string_view connect) {
  const sql::ConnectString parsed = sql::ParseConnect(connect);
  if (sql::IsTextDriver(parsed)) {
    return std::make_shared<Database>(name, std::string(sql::kTextConnect),
                                      MakeTextBackend(text::TextFolder::Open(name)));
  }
  // Only a string with neither driver nor database goes on to the Jet file.
  if (!parsed.driver.empty() || !parsed.database.empty()) {
    throw InvalidConnect(connect, "no installable driver of that name");
  }
  return std::make_shared<Database>(name, "", MakeJetBackend(jet::JetDatabase::Open(name)));
}

DatabasePtr Workspace::CreateDatabase(const std::string& path, std::string_view locale,
                                      std::optional<int32_t> options) {
  jet::OpenOptions open;
  if (options) {
    // The mask leaves out dbEncrypt: options 66 (64 + 2) give version 64, and the encryption bit
    // is tested separately below. Both version bits together give 96, which matches neither format
    // and is refused. Zero keeps the default in OpenOptions.
    const int32_t version = *options & dbVersionMask;
    if (version == dbVersion30)
      open.version = jet::format::Version::kJet3;
    else if (version == dbVersion40)
      open.version = jet::format::Version::kJet4;
    else if (version != 0)
      throw NotSupported("creating a database of version option " + std::to_string(version) +
                         " (Jet 3 and Jet 4 files only)");
    if ((*options & dbEncrypt) != 0) throw NotSupported("encrypted databases");
  }
  return std::make_shared<Database>(path, "",
                                    MakeJetBackend(jet::JetDatabase::Create(path, locale, open)));
}

DBEngine& DBEngine::Instance() {
  static DBEngine engine;
  return engine;
}

Workspace& DBEngine::Workspaces(int16_t index) {
  if (index != 0) throw ItemNotFound("workspace " + std::to_string(index));
  return default_workspace_;
}

}  // namespace varnoq::dao
