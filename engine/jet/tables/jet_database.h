// A Jet 4 database file (.mdb), as the object model above sees it: the
// catalog's tables in catalog order, creating tables and links, appending rows
// through an appender with Commit/Abort, and reading rows back through the
// same cursor interface as the text driver's.
//
// One JetDatabase exists per file per process: Create and Open return the
// object that is already open for that file (found by path, keyed by device
// and inode), so every handle naming the same file writes through one set of
// pages, usage maps and catalog.
//
// After every CreateTable, CreateLink, Appender::Commit and Close the file on
// disk is whole: readers that open it then see every committed row.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/value.h"

namespace varnoq::jet {

namespace pages {
class FileIo;  // engine/jet/pages: whole-file I/O, swappable for fault injection
}

// DAO's TableDef.Attributes bits.
inline constexpr int32_t kAttrSystemObject = static_cast<int32_t>(0x80000002u);
inline constexpr int32_t kAttrAttachedTable = 0x40000000;

struct TableInfo {
  std::string name;
  int32_t attributes = 0;       // kAttrSystemObject, kAttrAttachedTable or 0
  bool is_link = false;
  std::string link_database;    // a link's source folder or file (catalog column Database)
  std::string link_connect;     // a link's driver part, e.g. "Text;" (catalog column Connect)
  std::string link_foreign_name;  // the source table (catalog column ForeignName)
};

struct OpenOptions {
  // Tests inject faults through their own FileIo; null means the real file.
  std::shared_ptr<pages::FileIo> io;
  // The most pages the file may grow to; the format's limit is 2 GiB.
  uint32_t page_limit = 524288;
};

class Appender {
 public:
  virtual ~Appender() = default;
  // Adds one row; `values` has one entry per field in column order. Rows are
  // not part of the table until Commit. Throws Error: 3163 a value too long
  // for its field (naming table and field), 3047 a row past the row size,
  // 3026 the page limit or a full disk.
  virtual void Add(std::span<const Value> values) = 0;
  // Makes every row added so far part of the table and writes the file whole.
  virtual void Commit() = 0;
  // Drops the rows added since the last Commit and gives back their pages.
  // The destructor aborts what was not committed.
  virtual void Abort() = 0;
};

class JetDatabase {
 public:
  virtual ~JetDatabase() = default;

  // Creates a new file with the system catalog. `locale` is a DAO locale
  // string such as ";LANGID=0x0409;CP=1252;COUNTRY=0" (empty means that one).
  // Throws Error 3204 if anything exists at `path` (left untouched), 3044 if
  // its folder does not exist, 3051/3043 for I/O failures.
  static std::shared_ptr<JetDatabase> Create(const std::string& path, std::string_view locale,
                                             OpenOptions options = {});
  // Opens an existing file, or returns the object already open for it.
  // Throws Error 3024 if there is no file, 3343 if it is not a Jet 4 database
  // or is damaged, 3051 if it cannot be read.
  static std::shared_ptr<JetDatabase> Open(const std::string& path, OpenOptions options = {});

  virtual const std::string& Path() const = 0;

  // Every catalog table (Type 1) and link (Type 6), in the order their catalog
  // rows were inserted: the system tables first.
  virtual std::vector<TableInfo> Tables() = 0;
  // The fields of a local table in column order. Throws 3265 if there is no
  // such table (links have no fields here: the caller asks their source).
  virtual std::vector<FieldDef> Fields(std::string_view table) = 0;

  // Writes a new table. Throws Error 3125 invalid table or field name, 3010 a
  // table (or link) of that name exists, 3191 duplicate field, 3264 no
  // fields, 3190 more than 255 fields, 3259 an unknown type, 3047 a row of
  // the widest fixed values would not fit a page.
  virtual void CreateTable(std::string_view name, const std::vector<FieldDef>& fields) = 0;
  // Writes a link to a text table. Throws Error 3125, 3010 as above, 3170 if
  // `folder` holds ';' (a connect string cannot carry it).
  virtual void CreateLink(std::string_view name, std::string_view folder,
                          std::string_view source_table) = 0;

  // Throws 3265 for an unknown or linked table.
  virtual std::unique_ptr<Appender> OpenAppender(std::string_view table) = 0;
  // Every committed row of a local table. Throws 3265 for an unknown table.
  virtual std::unique_ptr<RowCursor> OpenRows(std::string_view table) = 0;

  // Writes everything and releases the file; later calls throw. Idempotent.
  virtual void Close() = 0;
};

}  // namespace varnoq::jet
