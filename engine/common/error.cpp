// Message texts for every error number of error.h.
#include "engine/common/error.h"

#include <filesystem>
#include <new>

namespace varnoq {

std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

Error InvalidArgument(std::string_view what) {
  return Error(kErrInvalidArgument,
               "Invalid procedure call or argument: " + std::string(what) + ".");
}

Error ItemNotFound(std::string_view name) {
  return Error(kErrItemNotFound, "Item " + Quoted(name) + " not found in this collection.");
}

Error ObjectNotFound(std::string_view name, std::string_view where) {
  return Error(kErrObjectNotFound,
               "Could not find the object " + Quoted(name) + " in " + Quoted(where) + ".");
}

Error FileNotFound(std::string_view path) {
  return Error(kErrFileNotFound, "Could not find file " + Quoted(path) + ".");
}

Error NotAFolder(std::string_view path) {
  return Error(kErrNotAFolder, Quoted(path) + " is not a valid path to a folder.");
}

Error CannotOpen(std::string_view path, std::string_view reason) {
  return Error(kErrCannotOpen,
               "Cannot open or read the file " + Quoted(path) + ": " + std::string(reason) + ".");
}

Error CannotOpenFolder(std::string_view path, std::string_view reason) {
  return Error(kErrCannotOpen,
               "Cannot open or read the folder " + Quoted(path) + ": " + std::string(reason) + ".");
}

Error CannotCreate(std::string_view path, std::string_view reason) {
  return Error(kErrCannotOpen,
               "Cannot create the file " + Quoted(path) + ": " + std::string(reason) + ".");
}

Error DiskIo(std::string_view path, std::string_view reason) {
  return Error(kErrDiskIo, "Disk error on " + Quoted(path) + ": " + std::string(reason) + ".");
}

Error DiskFull(std::string_view path, std::string_view reason) {
  return Error(kErrDiskFull,
               "Not enough space for " + Quoted(path) + ": " + std::string(reason) + ".");
}

Error TextFormat(std::string_view where, std::string_view what) {
  return Error(kErrTextFormat, "Text file not in the expected format: " + std::string(where) +
                                   ": " + std::string(what) + ".");
}

Error TextFormatAt(std::string_view file, uint64_t line, std::string_view what) {
  Error error = TextFormat(std::string(file) + " line " + std::to_string(line), what);
  return Error(error.Number(), error.Info().description,
               ErrorPlace{std::string(file), line, "", std::string(what)});
}

Error ValueMisfit(std::string_view where, std::string_view field, std::string_view value,
                  std::string_view type_name, std::string_view hint) {
  std::string text = std::string(where) + ": the value " + Quoted(value) + " of field " +
                     Quoted(field) + " does not fit its type " + std::string(type_name);
  if (!hint.empty()) text += " (" + std::string(hint) + ")";
  text += ".";
  return Error(kErrConversion, text);
}

Error ValueMisfitAt(std::string_view file, uint64_t line, std::string_view field,
                    std::string_view value, std::string_view type_name, std::string_view hint) {
  const Error error = ValueMisfit(std::string(file) + " line " + std::to_string(line), field, value,
                                  type_name, hint);
  std::string what = "the value " + Quoted(value) + " does not fit " + std::string(type_name);
  if (!hint.empty()) what += " (" + std::string(hint) + ")";
  return Error(error.Number(), error.Info().description,
               ErrorPlace{std::string(file), line, std::string(field), std::move(what)});
}

Error TableChanged(std::string_view path) {
  return Error(kErrTableChanged, "The file " + Quoted(path) +
                                     " changed while it was being read, or after its fields were "
                                     "read; show or import it again.");
}

Error TooManyFields(std::string_view table, size_t count) {
  return Error(kErrTooManyFields, "Too many fields defined in " + Quoted(table) + ": " +
                                      std::to_string(count) + " fields, at most 255 are allowed.");
}

Error InvalidName(std::string_view name, std::string_view why) {
  return Error(kErrInvalidName, Quoted(name) + " isn't a valid name: " + std::string(why) + ".");
}

Error TableExists(std::string_view name) {
  return Error(kErrTableExists, "Table " + Quoted(name) + " already exists.");
}

Error SourcesClash(std::string_view first_source, std::string_view second_source,
                   std::string_view table) {
  if (second_source.empty())
    return Error(kErrTableExists, "The text table " + Quoted(first_source) +
                                      " would be the table " + Quoted(table) +
                                      ", a name the database holds already; rename its file.");
  return Error(kErrTableExists, "The text tables " + Quoted(first_source) + " and " +
                                    Quoted(second_source) + " would both be the table " +
                                    Quoted(table) + "; rename one of their files.");
}

Error DuplicateField(std::string_view table, std::string_view field) {
  return Error(kErrDuplicateField, "Can't define field " + Quoted(field) +
                                       " more than once in table " + Quoted(table) + ".");
}

Error NoFields(std::string_view table) {
  return Error(kErrNoFields, "No field defined in table " + Quoted(table) + "; cannot append it.");
}

Error RecordTooLarge(std::string_view table, size_t bytes, size_t limit) {
  return Error(kErrRecordTooLarge, "Record too large in table " + Quoted(table) + ": " +
                                       std::to_string(bytes) + " bytes, at most " +
                                       std::to_string(limit) + " fit in a row.");
}

Error FieldTooSmall(std::string_view table, std::string_view field, std::string_view detail) {
  return Error(kErrFieldTooSmall, "The field " + Quoted(field) + " of table " + Quoted(table) +
                                      " is too small for the data: " + std::string(detail) + ".");
}

Error InvalidFieldType(std::string_view field, int32_t type) {
  return Error(kErrInvalidFieldType, "Invalid field data type " + std::to_string(type) +
                                         " for field " + Quoted(field) + ".");
}

Error DatabaseExists(std::string_view path) {
  return Error(kErrDatabaseExists, "Database " + Quoted(path) + " already exists.");
}

Error UnrecognizedFormat(std::string_view path, std::string_view what) {
  return Error(kErrUnrecognizedFormat,
               "Unrecognized database format " + Quoted(path) + ": " + std::string(what) + ".");
}

Error CorruptPage(uint32_t page_number, std::string_view what) {
  return Error(kErrUnrecognizedFormat,
               "Damaged page " + std::to_string(page_number) + ": " + std::string(what) + ".");
}

Error NotSupported(std::string_view what) {
  return Error(kErrOperationNotSupported,
               "Operation is not supported for this type of object: " + std::string(what) + ".");
}

Error ObjectClosed(std::string_view what) {
  return Error(kErrObjectClosed,
               "Object invalid or no longer set: " + std::string(what) + " is closed.");
}

Error InvalidConnect(std::string_view connect, std::string_view why) {
  return Error(kErrInvalidConnect, "Could not use the connect string " + Quoted(connect) + ": " +
                                       std::string(why) + ".");
}

Error TableInUse(std::string_view table) {
  return Error(kErrTableInUse,
               "Couldn't lock table " + Quoted(table) + "; it is already being written to.");
}

namespace {
// A statement as refusals quote it.
std::string QuotedStatement(std::string_view sql) {
  constexpr size_t kShown = 200;
  if (sql.size() <= kShown) return Quoted(sql);
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80)
    --cut;  // whole characters
  return Quoted(std::string(sql.substr(0, cut)) + "...");
}
}  // namespace

Error SqlNotAStatement(std::string_view sql) {
  return Error(kErrSqlNotAStatement,
               "Invalid SQL statement; expected 'SELECT * INTO ... FROM ...': " +
                   QuotedStatement(sql) + ".");
}

Error SqlSelectSyntax(std::string_view sql, std::string_view what) {
  return Error(kErrSqlSelectSyntax, "Syntax error in the SELECT statement (" + std::string(what) +
                                        "): " + QuotedStatement(sql) + ".");
}

Error SqlFromSyntax(std::string_view sql, std::string_view what) {
  return Error(kErrSqlFromSyntax, "Syntax error in FROM clause (" + std::string(what) +
                                      "): " + QuotedStatement(sql) + ".");
}

Error SqlTrailing(std::string_view sql) {
  return Error(kErrSqlTrailing,
               "Characters found after end of SQL statement: " + QuotedStatement(sql) + ".");
}

Error SqlBracketing(std::string_view sql, std::string_view name) {
  return Error(kErrSqlBracketing,
               "Invalid bracketing of name " + Quoted(name) + " in " + QuotedStatement(sql) + ".");
}

Error SqlSelectQuery(std::string_view sql) {
  return Error(kErrSqlSelectQuery,
               "Cannot execute a select query; only SELECT ... INTO makes a "
               "table: " +
                   QuotedStatement(sql) + ".");
}

Error InputTableNotFound(std::string_view table) {
  return Error(kErrInputTableNotFound, "Cannot find the input table or query " + Quoted(table) +
                                           ". Make sure it exists and that its name is spelled "
                                           "correctly.");
}

Error PathFileAccess(std::string_view path, std::string_view reason) {
  return Error(kErrPathFileAccess,
               "Path/File access error on " + Quoted(path) + ": " + std::string(reason) + ".");
}

namespace {
std::string WithoutStop(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}
}  // namespace

Error WithPlace(const Error& error, std::string_view place) {
  const std::string text = WithoutStop(error.Info().description) + " (" + std::string(place) + ").";
  if (error.Place()) return Error(error.Number(), text, *error.Place());
  return Error(error.Number(), text);
}

Error AtSourceLine(const Error& error, std::string_view file, uint64_t line) {
  const std::string text = WithoutStop(error.Info().description) + " (line " +
                           std::to_string(line) + " of " + Quoted(file) + ").";
  if (error.Place()) return Error(error.Number(), text, *error.Place());
  return Error(error.Number(), text,
               ErrorPlace{std::string(file), line, "", WithoutStop(error.Info().description)});
}

Error CurrentExceptionAsError() {
  try {
    throw;
  } catch (const Error& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return Error(7, "Out of memory.");
  } catch (const std::filesystem::filesystem_error& e) {
    return DiskIo(e.path1().string(), e.code().message());
  } catch (const std::exception& e) {
    return Error(3000, std::string("Reserved error: ") + e.what() + ".");
  } catch (...) {
    return Error(3000, "Reserved error: unknown failure.");
  }
}

}  // namespace varnoq
