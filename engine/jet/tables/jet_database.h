// A Jet 4 database file (.mdb), as the object model above sees it: the
// catalog's tables in catalog order, creating tables and links, appending rows
// through an appender with Commit/Abort, and reading rows back through the
// same cursor interface as the text driver's.
//
// A JetDatabase is a handle. Every handle on one file in this process shares
// one open-file object (found by path, keyed by device and inode), so every
// handle naming the same file writes through one set of pages, usage maps and
// catalog; the file is released when its last handle, appender and cursor
// are gone. Handles, appenders and cursors are for one thread at a time.
//
// After every CreateTable, CreateLink, Appender::Commit and Close the file on
// disk is whole: readers that open it then see every committed row. A write
// that fails (full disk, page limit) leaves the file as it was before it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/value.h"
#include "engine/jet/format/page.h"
#include "engine/jet/tables/encoded_batch.h"

namespace varnoq::jet {

namespace pages {
class FileIo;  // engine/jet/pages: whole-file I/O, swappable for fault injection
}

struct TableInfo {
  std::string name;
  bool is_system = false;  // a system table: its catalog flags say so
  bool is_link = false;
  std::string link_database;      // a link's source folder or file (catalog column Database)
  std::string link_connect;       // a link's driver part as written (catalog column Connect)
  std::string link_foreign_name;  // the source table (catalog column ForeignName)
};

struct OpenOptions {
  // Tests inject faults through their own FileIo standing for the file at
  // the path given (for Create it must be empty); null means the real file,
  // created or opened here.
  std::shared_ptr<pages::FileIo> io = nullptr;
  // The most pages the file may grow to; 0 takes FilePageLimit().
  uint32_t page_limit = 0;
  // The format of a new file; none takes NewFileVersion(). Open reads it
  // from the file.
  std::optional<format::Version> version = std::nullopt;
};

// The format of a file created without one of its own: Jet 4, unless set
// otherwise for the whole process (a user who asked for Jet 3 files).
format::Version NewFileVersion();
void SetNewFileVersion(format::Version version);

// The most pages a file opened or created without a limit of its own may grow
// to: the format's 2 GiB, unless set lower (a test reaching the limit without
// writing 2 GiB). Files already open keep the limit they were opened with.
uint32_t FilePageLimit();
void SetFilePageLimit(uint32_t pages);

class Appender {
 public:
  virtual ~Appender() = default;
  // Adds one row; `values` has one entry per field in column order. Rows are
  // not part of the table until Commit. Throws Error: 3163 a value too long
  // for its field (naming table and field), 3421 a value that does not
  // convert to its field's type, 3047 a row past the row size, 3026 the page
  // limit or a full disk, 5 a wrong number of values. A failed Add adds no
  // row; the rows before it stay pending.
  virtual void Add(std::span<const Value> values) = 0;
  // Makes every row added so far part of the table and writes the file whole.
  // Throws Error 3026/3043; the file then stays as at the last Commit and
  // the pending rows are dropped, as by Abort.
  virtual void Commit() = 0;
  // Drops the rows added since the last Commit and gives back their pages.
  // The destructor aborts what was not committed.
  virtual void Abort() = 0;
};

// A table being made together with its rows, as SELECT ... INTO makes one:
// nothing of it is part of the file until Commit, which writes its
// definition, its catalog row and every row added in one step. Dropping it
// uncommitted gives back every page it took; the file stays as it was.
class NewTable {
 public:
  virtual ~NewTable() = default;
  // Adds one row, as Appender::Add does (and throws what it throws). Throws
  // 3420 once committed.
  virtual void Add(std::span<const Value> values) = 0;
  // An encoder of rows for this table. It may be used on any thread while
  // rows are added, and must not outlive the table.
  virtual std::unique_ptr<BatchEncoder> Encoder() const = 0;
  // Adds row `row_idx` of `batch`, made by one of this table's encoders,
  // exactly as Add adds the values it was made from; what Add throws for the
  // values, Encode threw. Throws 3026 as Add does, 3420 once committed.
  virtual void AddEncoded(const EncodedBatch& batch, size_t row_idx) = 0;
  // Makes the table and its rows part of the file and writes the file whole.
  // Throws Error 3010 if a table or link of that name was made meanwhile,
  // 3026/3043 if the file cannot be written; the file then stays as it was
  // and the table is gone, as if dropped. Throws 3420 if called twice.
  virtual void Commit() = 0;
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
  // Opens an existing file of either format (a new handle on the object
  // already open for it, if there is one). Throws Error 3024 if there is no
  // file, 3343 if it is not a Jet database or is damaged, 3051 if it cannot
  // be read.
  static std::shared_ptr<JetDatabase> Open(const std::string& path, OpenOptions options = {});

  virtual const std::string& Path() const = 0;

  // Every catalog table (Type 1) and link (Type 6), in the order their catalog
  // rows were inserted: the system tables first.
  virtual std::vector<TableInfo> Tables() = 0;
  // The table or link of that name, regardless of case; nothing if there is
  // none. Found without listing the others.
  virtual std::optional<TableInfo> FindTable(std::string_view name) = 0;
  // The fields of a local table in column order; empty for a link (the caller
  // asks its source). Throws 3265 if there is no such table, 3343 if its
  // definition is damaged or has a column of a type this engine cannot read
  // (naming the table, column and type; the file's other tables still read).
  virtual std::vector<FieldDef> Fields(std::string_view table) = 0;

  // Writes a new table. Throws Error 3125 invalid table or field name, 3010 a
  // table (or link) of that name exists, 3191 duplicate field, 3264 no
  // fields, 3190 more than 255 fields, 3259 an unknown type, 5 a Text or
  // Binary size past 255 or a Decimal precision past 28, 3047 if the fixed
  // part of a row would not fit a page, 3026 at the page limit or on a full
  // disk, 3251 for a file this engine cannot write.
  virtual void CreateTable(std::string_view name, const std::vector<FieldDef>& fields) = 0;
  // Writes a link to the table `source_table` of `folder`, its catalog
  // columns Connect, Database and ForeignName holding `connect` (the
  // driver's part, which the caller knows), `folder` and `source_table` as
  // given. Throws Error 3125, 3010 as above, 5 for an empty source table.
  virtual void CreateLink(std::string_view name, std::string_view connect, std::string_view folder,
                          std::string_view source_table) = 0;

  // Starts a table of that name and fields that is written only with its
  // rows (see NewTable). Throws what CreateTable throws for the name and the
  // fields; the file is not touched until Commit.
  virtual std::unique_ptr<NewTable> BeginTable(std::string_view name,
                                               const std::vector<FieldDef>& fields) = 0;

  // One appender per table at a time. Throws 3265 for an unknown or linked
  // table, 3211 if the table already has an appender, 3251 for a system
  // table or a file this engine cannot write (one whose tables have indexes).
  // The appender keeps the file open; dropping it aborts what it has not
  // committed.
  virtual std::unique_ptr<Appender> OpenAppender(std::string_view table) = 0;
  // Every row of a local table committed when the cursor opens (system tables
  // too). Throws 3265 for an unknown table, 3343 as Fields does; Next()
  // throws 3343 for a damaged row. Text is UTF-8; text and binary views live
  // until the next Next().
  // SourceName() is the table name and SourceLine() the row number from 1.
  virtual std::unique_ptr<RowCursor> OpenRows(std::string_view table) = 0;

  // Flushes the file to the device and releases this handle; later calls on
  // it throw 3420. Idempotent.
  virtual void Close() = 0;
};

}  // namespace varnoq::jet
