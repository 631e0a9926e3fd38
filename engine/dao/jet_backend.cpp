// A Jet file as a database. Local tables read their fields and rows from the
// file; links read theirs from the text folder their connect string names,
// opened when a link to it is first asked for and shared with the
// database's statements.
#include "engine/common/error.h"
#include "engine/dao/backends.h"
#include "engine/sql/connect_string.h"
#include "engine/sql/executor.h"
#include "engine/sql/linked_tables.h"

namespace varnoq::dao {

namespace {

class JetBackend final : public DatabaseBackend {
 public:
  explicit JetBackend(std::shared_ptr<jet::JetDatabase> file) : file_(std::move(file)) {}

  std::vector<TableDefPtr> ListTableDefs() override {
    std::vector<TableDefPtr> out;
    std::shared_ptr<jet::JetDatabase> file = SharedFile();
    for (jet::TableInfo& info : file->Tables()) {
      const int32_t attributes =
          (info.is_system ? dbSystemObject : 0) | (info.is_link ? dbAttachedTable : 0);
      auto def = std::make_shared<TableDef>(info.name, attributes);
      if (info.is_link) {
        const std::shared_ptr<sql::LinkedTables> links = links_;
        def->Attach({.fields = [links, info] { return links->Table(info)->Fields(); },
                     .rows = [links, info] { return links->Table(info)->OpenRows(); }},
                    LinkConnect(info), info.link_foreign_name);
      } else {
        const std::string name = info.name;
        std::weak_ptr<jet::JetDatabase> weak = file;
        const auto locked = [weak, name] {
          std::shared_ptr<jet::JetDatabase> f = weak.lock();
          if (!f) throw ObjectClosed("the database of table " + Quoted(name));
          return f;
        };
        def->Attach({.fields = [locked, name] { return locked()->Fields(name); },
                     .rows = [locked, name] { return locked()->OpenRows(name); }},
                    "", "");
      }
      out.push_back(std::move(def));
    }
    return out;
  }

  void AppendTableDef(TableDef& table) override {
    jet::JetDatabase& file = File();
    if (!table.Connect().empty()) {
      const sql::ConnectString connect = sql::ParseConnect(table.Connect());
      if (!sql::IsTextDriver(connect)) {
        throw InvalidConnect(table.Connect(), "only text folders can be linked");
      }
      if (connect.database.empty())
        throw InvalidConnect(table.Connect(), "it names no DATABASE folder");
      if (table.SourceTableName().empty()) {
        throw InvalidArgument("link " + Quoted(table.Name()) + " has no source table name");
      }
      sql::CheckTextLinkFolder(connect.database);
      file.CreateLink(table.Name(), sql::kTextConnect, connect.database, table.SourceTableName());
    } else {
      file.CreateTable(table.Name(), table.FieldDefs());
    }
  }

  // Every statement is all or nothing, with or without dbFailOnError: a
  // failed statement never leaves part of its rows behind.
  void Execute(std::string_view sql, int32_t) override {
    sql::Execute(sql, File(), *links_, progress_);
  }
  void SetProgress(sql::ProgressFn progress) override { progress_ = std::move(progress); }

  void Close() override { file_.reset(); }

 private:
  static std::string LinkConnect(const jet::TableInfo& info) {
    std::string connect =
        info.link_connect.empty() ? std::string(sql::kTextConnect) : info.link_connect;
    // Older writers keep DATABASE= inside Connect itself; show it once.
    if (sql::ParseConnect(connect).database.empty()) {
      if (connect.back() != ';') connect += ';';
      connect += "DATABASE=" + info.link_database;
    }
    return connect;
  }
  std::shared_ptr<jet::JetDatabase> SharedFile() {
    if (!file_) throw ObjectClosed("the database");
    return file_;
  }
  jet::JetDatabase& File() { return *SharedFile(); }

  std::shared_ptr<jet::JetDatabase> file_;
  std::shared_ptr<sql::LinkedTables> links_ = std::make_shared<sql::LinkedTables>();
  sql::ProgressFn progress_;
};

}  // namespace

std::unique_ptr<DatabaseBackend> MakeJetBackend(std::shared_ptr<jet::JetDatabase> file) {
  return std::make_unique<JetBackend>(std::move(file));
}

}  // namespace varnoq::dao
