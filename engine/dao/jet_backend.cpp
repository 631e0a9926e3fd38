// A Jet file as a database. Local tables read their fields and rows from the
// file; links read theirs from the text folder their connect string names,
// opened when they are first asked for.
#include "engine/common/error.h"
#include "engine/dao/backends.h"
#include "engine/dao/connect_string.h"

namespace varnoq::dao {

namespace {

// A link's source, opened on first use and kept by every TableDef listed for it.
class LinkSource {
 public:
  LinkSource(std::string folder, std::string table)
      : folder_(std::move(folder)), table_(std::move(table)) {}
  text::TextTable& Table() {
    if (!text_table_) {
      std::shared_ptr<text::TextFolder> folder = text::TextFolder::Open(folder_);
      text_table_ = folder->Find(table_);
      if (!text_table_) throw ItemNotFound(table_ + "' in folder '" + folder_);
    }
    return *text_table_;
  }

 private:
  std::string folder_;
  std::string table_;
  std::shared_ptr<text::TextTable> text_table_;
};

class JetBackend final : public DatabaseBackend {
 public:
  explicit JetBackend(std::shared_ptr<jet::JetDatabase> file) : file_(std::move(file)) {}

  std::vector<TableDefPtr> ListTableDefs() override {
    std::vector<TableDefPtr> out;
    std::shared_ptr<jet::JetDatabase> file = SharedFile();
    for (jet::TableInfo& info : file->Tables()) {
      auto def = std::make_shared<TableDef>(info.name, info.attributes);
      if (info.is_link) {
        auto source = std::make_shared<LinkSource>(info.link_database, info.link_foreign_name);
        def->Attach({.fields = [source] { return source->Table().Fields(); },
                     .rows = [source] { return source->Table().OpenRows(); }},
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
      const ConnectString connect = ParseConnect(table.Connect());
      if (!IsTextDriver(connect)) {
        throw InvalidConnect(table.Connect(), "only text folders can be linked");
      }
      if (connect.database.empty())
        throw InvalidConnect(table.Connect(), "it names no DATABASE folder");
      if (table.SourceTableName().empty()) {
        throw InvalidArgument("link " + Quoted(table.Name()) + " has no source table name");
      }
      file.CreateLink(table.Name(), connect.database, table.SourceTableName());
    } else {
      file.CreateTable(table.Name(), table.FieldDefs());
    }
  }

  void Execute(std::string_view, int32_t) override {
    File();
    throw NotSupported("SQL statements");
  }

  void Close() override { file_.reset(); }

 private:
  static std::string LinkConnect(const jet::TableInfo& info) {
    std::string connect = info.link_connect.empty() ? "Text;" : info.link_connect;
    // Older writers keep DATABASE= inside Connect itself; show it once.
    if (ParseConnect(connect).database.empty()) {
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
};

}  // namespace

std::unique_ptr<DatabaseBackend> MakeJetBackend(std::shared_ptr<jet::JetDatabase> file) {
  return std::make_unique<JetBackend>(std::move(file));
}

}  // namespace varnoq::dao
