// One text file as a table. Its first Fields() call makes one streaming pass
// over the whole file and keeps what it learned (fields, column types,
// encoding) with the file's size and modification time; OpenRows() streams the
// rows in a second pass and refuses a file that changed in between.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/text/column_type.h"
#include "engine/text/decoder.h"
#include "engine/text/file_reader.h"
#include "engine/text/table_format.h"
#include "engine/text/text_folder.h"
#include "engine/text/tokenizer.h"

namespace varnoq::text {

// What the pass over a file learned.
struct TableLayout {
  Encoding encoding;
  FileStamp stamp;
  std::vector<FieldDef> fields;
  std::vector<ColumnType> columns;  // one per field
  bool header = false;              // the first record is the header row
};

// The tokenizer settings of a format.
Dialect DialectOf(const TableFormat& format);

class TextFileTable final : public TextTable {
 public:
  // `file_name` is the file's UTF-8 name, for messages.
  TextFileTable(std::string name, std::filesystem::path path, std::string file_name,
                TableFormat format, size_t chunk_bytes = kDefaultChunkBytes,
                TextFileOpener opener = {});

  const std::string& Name() const override { return name_; }
  const std::filesystem::path& Path() const override { return path_; }
  const std::vector<FieldDef>& Fields() override;
  std::unique_ptr<RowCursor> OpenRows() override;

  // The layout, learning it first if need be. Throws as Fields() does.
  std::shared_ptr<const TableLayout> Learned();

 private:
  TableLayout Learn() const;

  std::string name_;
  std::filesystem::path path_;
  std::string file_name_;
  TableFormat format_;
  size_t chunk_bytes_;
  TextFileOpener opener_;
  std::shared_ptr<const TableLayout> layout_;
};

}  // namespace varnoq::text
