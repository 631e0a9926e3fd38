// A folder of delimited text files opened as a database: one table per file
// whose extension is txt, csv, tab or asc. Opening lists the files only; a
// table's fields come from one streaming pass over its file the first time
// they are asked for, and its rows stream through a cursor. The folder keeps
// what the passes learned for the tables used last only, so a folder of
// thousands of files is listed in memory that does not grow with it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/value.h"
#include "engine/text/file_reader.h"

namespace varnoq::text {

// Rows read by fields guessed from the start of their file
// (TextTable::GuessRows). Once rows->Next() has returned false, learning the
// fields from the whole file gives these; rows->Next() throws for a row that
// says otherwise.
struct GuessedRows {
  std::vector<FieldDef> fields;
  // The first part of the rows, typed by `fields`; then parts 1 to parts - 1,
  // each opened by open_part(part_idx), so that threads can read a part
  // each. The guess and open_part belong to the table, which must outlive them.
  std::unique_ptr<RowCursor> rows;
  size_t parts = 1;
  std::function<std::unique_ptr<RowCursor>(size_t part_idx)> open_part;
};

class TextTable {
 public:
  virtual ~TextTable() = default;
  // The table name: the file name with every dot turned into '#'.
  virtual const std::string& Name() const = 0;
  // The real file, never rebuilt from the name.
  virtual std::filesystem::path Path() const = 0;
  // The fields in column order. The first call reads the whole file once
  // (header, schema.ini, types); later calls return what it learned, or
  // learn it again if the folder has let it go since. Throws Error: 3024
  // file gone, 3051 unreadable, 3274 not in the expected format, 3190 too
  // many fields, 3197 if the file changed since its fields were first
  // learned and they had to be learned again.
  virtual std::vector<FieldDef> Fields() = 0;
  // A cursor over every row, typed as Fields() says (learning them first if
  // need be). Throws Error 3197 if the file changed since its fields were
  // learned; the cursor's Next() throws for rows that cannot be read.
  virtual std::unique_ptr<RowCursor> OpenRows() = 0;
  // Parts of the rows that can be read at the same time, each with a cursor
  // of its own: the first (OpenRows()), the second, and so on give exactly the
  // rows OpenRows() gives. Learns the fields first if need be. While a
  // cursor of the table is open, the parts stay the same: open the first part,
  // then ask how many there are.
  virtual size_t RowParts() { return 1; }
  // Requires: part_idx < RowParts(). Throws as OpenRows() does.
  virtual std::unique_ptr<RowCursor> OpenRowPart(size_t part_idx) {
    (void)part_idx;
    return OpenRows();
  }
  // Once the fields are known: a note when the file began as UTF-8 text but
  // a later line is not UTF-8, so the whole file is read in code page 1252
  // ("t.csv: line 3 is not UTF-8; the file is read in code page 1252"), else
  // empty. Learns the fields first if need be; throws as Fields() does.
  virtual std::string EncodingNote() { return {}; }
  // The rows in one pass: fields guessed from the start of the file, without
  // learning them, and cursors over every row typed by them, in parts for
  // the engine's threads. Nothing where that does not pay or cannot be
  // checked (a small file, fields learned already, MaxScanRows, a column
  // with no value at the start, ...).
  virtual std::optional<GuessedRows> GuessRows() { return std::nullopt; }
};

class TextFolder {
 public:
  virtual ~TextFolder() = default;
  // Lists the folder. Throws Error: 3044 if `folder` is not an existing folder,
  // 3051 if it cannot be listed, 3274 naming both files when two file names
  // give one table name (they differ only in case, or their General sort
  // keys are equal: width, kana type, characters without weight), 3274 for a malformed schema.ini (naming its line).
  // Its files are read through `opener` (the real files when it is empty).
  static std::shared_ptr<TextFolder> Open(const std::string& folder,
                                          const TextFileOpener& opener = {});

  virtual const std::string& Folder() const = 0;
  // Tables sorted case-insensitively (CompareNoCase), then by exact name.
  virtual const std::vector<std::shared_ptr<TextTable>>& Tables() const = 0;
  // Case-insensitive look-up; nullptr if there is no such table.
  virtual std::shared_ptr<TextTable> Find(std::string_view name) const = 0;
};

}  // namespace varnoq::text
