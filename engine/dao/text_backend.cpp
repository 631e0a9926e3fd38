// A folder of text files as a database: its tables are the text tables, each
// reading its fields and rows through the text driver. It takes no new tables.
#include "engine/common/error.h"
#include "engine/dao/backends.h"

namespace varnoq::dao {

namespace {

class TextBackend final : public DatabaseBackend {
 public:
  explicit TextBackend(std::shared_ptr<text::TextFolder> folder) : folder_(std::move(folder)) {}

  std::vector<TableDefPtr> ListTableDefs() override {
    std::vector<TableDefPtr> out;
    for (const std::shared_ptr<text::TextTable>& table : Folder().Tables()) {
      auto def = std::make_shared<TableDef>(table->Name());
      def->Attach({.fields = [table] { return table->Fields(); },
                   .rows = [table] { return table->OpenRows(); },
                   .encoding_note = [table] { return table->EncodingNote(); }},
                  "", "");
      out.push_back(std::move(def));
    }
    return out;
  }

  void AppendTableDef(TableDef& table) override {
    throw NotSupported("a text folder takes no new table such as " + Quoted(table.Name()));
  }

  void Execute(std::string_view, int32_t) override {
    throw NotSupported("statements on a text folder");
  }

  void Close() override { folder_.reset(); }

 private:
  text::TextFolder& Folder() {
    if (!folder_) throw ObjectClosed("the text folder");
    return *folder_;
  }
  std::shared_ptr<text::TextFolder> folder_;
};

}  // namespace

std::unique_ptr<DatabaseBackend> MakeTextBackend(std::shared_ptr<text::TextFolder> folder) {
  return std::make_unique<TextBackend>(std::move(folder));
}

}  // namespace varnoq::dao
