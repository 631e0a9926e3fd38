// Opening a folder: list the files, name their tables, read schema.ini. No
// table file is read here; each learns its fields when first asked.
#include "engine/text/text_folder.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "engine/common/case_fold.h"
#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/common/utf.h"
#include "engine/text/schema_ini.h"
#include "engine/text/text_table.h"

namespace varnoq::text {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSchemaIni = "schema.ini";

bool IsTableExtension(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = file_name.substr(dot + 1);
  if (ext.size() != 3) return false;
  std::string lower(ext);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return lower == "txt" || lower == "csv" || lower == "tab" || lower == "asc";
}

struct Listed {
  std::string name;       // table name
  std::string file_name;  // UTF-8
  fs::path path;
};

class TextFolderImpl final : public TextFolder {
 public:
  TextFolderImpl(std::string folder, std::vector<std::shared_ptr<TextTable>> tables)
      : folder_(std::move(folder)), tables_(std::move(tables)) {
    for (const std::shared_ptr<TextTable>& table : tables_)
      by_name_.emplace(CaseFold(table->Name()), table);
  }

  const std::string& Folder() const override { return folder_; }
  const std::vector<std::shared_ptr<TextTable>>& Tables() const override { return tables_; }
  std::shared_ptr<TextTable> Find(std::string_view name) const override {
    const auto found = by_name_.find(CaseFold(name));
    return found == by_name_.end() ? nullptr : found->second;
  }

 private:
  std::string folder_;
  std::vector<std::shared_ptr<TextTable>> tables_;
  std::map<std::string, std::shared_ptr<TextTable>> by_name_;  // by case-folded name
};

}  // namespace

std::shared_ptr<TextFolder> TextFolder::Open(const std::string& folder,
                                             const TextFileOpener& opener) {
  const fs::path dir(folder);
  std::error_code error;
  if (folder.empty() || !fs::is_directory(dir, error)) throw NotAFolder(folder);

  std::vector<Listed> listed;
  std::vector<fs::path> schema_paths;
  fs::directory_iterator it(dir, error);
  if (error) throw CannotOpenFolder(folder, error.message());
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) throw CannotOpenFolder(folder, error.message());
    std::error_code status_error;
    if (!it->is_regular_file(status_error)) continue;  // folders, devices, broken links
    const std::string raw_name = it->path().filename().native();
    // A name that is not UTF-8 was most likely written in code page 1252.
    std::string file_name = IsValidUtf8(raw_name) ? raw_name : Cp1252ToUtf8(raw_name);
    if (EqualsNoCase(file_name, kSchemaIni)) {
      schema_paths.push_back(it->path());
      continue;
    }
    if (!IsTableExtension(file_name)) continue;
    std::string name = file_name;
    std::replace(name.begin(), name.end(), '.', '#');
    listed.push_back(Listed{std::move(name), std::move(file_name), it->path()});
  }
  if (error) throw CannotOpenFolder(folder, error.message());

  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    const int order = CompareNoCase(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
  });
  for (size_t idx = 1; idx < listed.size(); ++idx) {
    if (EqualsNoCase(listed[idx - 1].name, listed[idx].name)) {
      throw TextFormat(folder, "the files " + Quoted(listed[idx - 1].file_name) + " and " +
                                   Quoted(listed[idx].file_name) + " would both be the table " +
                                   Quoted(listed[idx].name) +
                                   " (table names ignore case); rename one of them");
    }
  }

  SchemaIni schema;
  if (schema_paths.size() > 1) {
    throw TextFormat(folder, "it holds more than one schema.ini (names differing only in case)");
  }
  if (!schema_paths.empty()) schema = SchemaIni::Read(schema_paths.front(), kSchemaIni, opener);

  std::vector<std::shared_ptr<TextTable>> tables;
  tables.reserve(listed.size());
  for (Listed& entry : listed) {
    TableFormat format = schema.FormatFor(entry.file_name);
    tables.push_back(std::make_shared<TextFileTable>(std::move(entry.name), std::move(entry.path),
                                                     std::move(entry.file_name), std::move(format),
                                                     kDefaultChunkBytes, opener));
  }
  return std::make_shared<TextFolderImpl>(folder, std::move(tables));
}

}  // namespace varnoq::text
