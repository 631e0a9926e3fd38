// The one exception type of the engine and of the commands above it, and every
// error number it raises. Each number is named once, beside the factory that
// writes its text, so a message is worded in one place only. The numbers are
// the ones users of the classic data-access engine know for the same failure;
// the texts are ours and always name the path, file, line or name at fault.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace varnoq {

struct ErrorInfo {
  int32_t number = 0;
  std::string description;  // UTF-8, shown as it stands
  friend bool operator==(const ErrorInfo&, const ErrorInfo&) = default;
};

// Where in a source file a fault was found, kept beside the description so
// that a front end can show it in a form of its own ("file:line: field 'f':
// what") while the description stays the one sentence DAO callers show.
struct ErrorPlace {
  std::string file;   // the file as messages name it
  uint64_t line = 0;  // from 1
  std::string field;  // empty when the fault is in no one field
  std::string what;   // the fault itself, without file, line or field
  friend bool operator==(const ErrorPlace&, const ErrorPlace&) = default;
};

class Error : public std::exception {
 public:
  Error(int32_t number, std::string description) : info_{number, std::move(description)} {}
  Error(int32_t number, std::string description, ErrorPlace place)
      : info_{number, std::move(description)}, place_(std::move(place)) {}
  const ErrorInfo& Info() const noexcept { return info_; }
  int32_t Number() const noexcept { return info_.number; }
  const char* what() const noexcept override { return info_.description.c_str(); }
  // Set by the factories that know a file and line.
  const std::optional<ErrorPlace>& Place() const noexcept { return place_; }

 private:
  ErrorInfo info_;
  std::optional<ErrorPlace> place_;
};

// Quotes a name or path for a message: 'x'.
std::string Quoted(std::string_view text);

// --- Arguments and collections ---------------------------------------------
inline constexpr int32_t kErrInvalidArgument = 5;
Error InvalidArgument(std::string_view what);

inline constexpr int32_t kErrItemNotFound = 3265;
Error ItemNotFound(std::string_view name);

// --- Files and folders -------------------------------------------------------
// An object a link or statement names that its database or folder lacks.
inline constexpr int32_t kErrObjectNotFound = 3011;
Error ObjectNotFound(std::string_view name, std::string_view where);

inline constexpr int32_t kErrFileNotFound = 3024;
Error FileNotFound(std::string_view path);

inline constexpr int32_t kErrNotAFolder = 3044;
Error NotAFolder(std::string_view path);

inline constexpr int32_t kErrCannotOpen = 3051;
Error CannotOpen(std::string_view path, std::string_view reason);
// The same code for a folder that cannot be listed, and for a file that
// cannot be made.
Error CannotOpenFolder(std::string_view path, std::string_view reason);
Error CannotCreate(std::string_view path, std::string_view reason);

inline constexpr int32_t kErrDiskIo = 3043;
Error DiskIo(std::string_view path, std::string_view reason);

inline constexpr int32_t kErrDiskFull = 3026;
Error DiskFull(std::string_view path, std::string_view reason);

// --- Text files ----------------------------------------------------------------
inline constexpr int32_t kErrTextFormat = 3274;
// `where` names the file (and line, section) at fault; `what` says what is wrong.
Error TextFormat(std::string_view where, std::string_view what);
// The same for a fault at a line of a file; the error carries its place.
Error TextFormatAt(std::string_view file, uint64_t line, std::string_view what);

inline constexpr int32_t kErrConversion = 3421;
// A value that its field's type cannot hold, found while rows are read.
Error ValueMisfit(std::string_view where, std::string_view field, std::string_view value,
                  std::string_view type_name, std::string_view hint);
// The same for a value at a line of a text file; the error carries its place.
Error ValueMisfitAt(std::string_view file, uint64_t line, std::string_view field,
                    std::string_view value, std::string_view type_name, std::string_view hint);

// A file that changed on disk since its fields were learned.
inline constexpr int32_t kErrTableChanged = 3197;
Error TableChanged(std::string_view path);

// --- Table definitions -----------------------------------------------------------
inline constexpr int32_t kErrTooManyFields = 3190;
Error TooManyFields(std::string_view table, size_t count);

inline constexpr int32_t kErrInvalidName = 3125;
Error InvalidName(std::string_view name, std::string_view why);

inline constexpr int32_t kErrTableExists = 3010;
Error TableExists(std::string_view name);
// 3010 before anything is copied: two sources that would make one table, or
// a source named as a table the database holds already (`second_source`
// empty).
Error SourcesClash(std::string_view first_source, std::string_view second_source,
                   std::string_view table);

inline constexpr int32_t kErrDuplicateField = 3191;
Error DuplicateField(std::string_view table, std::string_view field);

inline constexpr int32_t kErrNoFields = 3264;
Error NoFields(std::string_view table);

inline constexpr int32_t kErrRecordTooLarge = 3047;
Error RecordTooLarge(std::string_view table, size_t bytes, size_t limit);

inline constexpr int32_t kErrFieldTooSmall = 3163;
Error FieldTooSmall(std::string_view table, std::string_view field, std::string_view detail);

inline constexpr int32_t kErrInvalidFieldType = 3259;
Error InvalidFieldType(std::string_view field, int32_t type);

// --- Database files --------------------------------------------------------------
inline constexpr int32_t kErrDatabaseExists = 3204;
Error DatabaseExists(std::string_view path);

inline constexpr int32_t kErrUnrecognizedFormat = 3343;
Error UnrecognizedFormat(std::string_view path, std::string_view what);

// A page-level fault found while decoding; the file layer adds the path.
Error CorruptPage(uint32_t page_number, std::string_view what);

inline constexpr int32_t kErrOperationNotSupported = 3251;
Error NotSupported(std::string_view what);

inline constexpr int32_t kErrObjectClosed = 3420;
Error ObjectClosed(std::string_view what);

inline constexpr int32_t kErrInvalidConnect = 3170;
Error InvalidConnect(std::string_view connect, std::string_view why);

// A table that another appender of this process is writing to.
inline constexpr int32_t kErrTableInUse = 3211;
Error TableInUse(std::string_view table);

// --- Statements ------------------------------------------------------------------
// Each quotes the statement it refuses (cut after 200 characters).
inline constexpr int32_t kErrSqlNotAStatement = 3129;
Error SqlNotAStatement(std::string_view sql);

inline constexpr int32_t kErrSqlSelectSyntax = 3141;
Error SqlSelectSyntax(std::string_view sql, std::string_view what);

inline constexpr int32_t kErrSqlFromSyntax = 3131;
Error SqlFromSyntax(std::string_view sql, std::string_view what);

inline constexpr int32_t kErrSqlTrailing = 3142;
Error SqlTrailing(std::string_view sql);

inline constexpr int32_t kErrSqlBracketing = 3126;
Error SqlBracketing(std::string_view sql, std::string_view name);

// A statement that only selects rows has nothing to execute.
inline constexpr int32_t kErrSqlSelectQuery = 3065;
Error SqlSelectQuery(std::string_view sql);

inline constexpr int32_t kErrInputTableNotFound = 3078;
Error InputTableNotFound(std::string_view table);

// `error` with where its fault was found added to the description, for an
// error raised by a step that does not know it; its place stays.
Error WithPlace(const Error& error, std::string_view place);
// `error` raised while storing the row read from `line` of `file` (a row a
// table refused): the description names the line and the file, and the
// error takes that place unless it has one.
Error AtSourceLine(const Error& error, std::string_view file, uint64_t line);

// --- The platform's file system ------------------------------------------------
// A file that could not be tested for or deleted.
inline constexpr int32_t kErrPathFileAccess = 75;
Error PathFileAccess(std::string_view path, std::string_view reason);

// Turns whatever escaped a routine into an Error: Error itself passes through,
// std::bad_alloc and filesystem errors get numbers of their own. Call it inside
// a catch block.
Error CurrentExceptionAsError();

}  // namespace varnoq
