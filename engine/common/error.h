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

// Where a fault was found, as fields: the layer that finds a fault fills what
// it knows, and each layer the error passes through fills the fields still
// empty (a decoder the page, the file layer the path, a cursor the table, a
// copy what it was doing). The description is worded from them in one place,
// error.cpp, so no layer edits another's text, and a front end can show a
// place in a form of its own ("file:line: field 'f': what", with Fault()).
struct ErrorPlace {
  // Where the fault is.
  std::string file;   // the text or database file, as messages name it
  uint64_t line = 0;  // the line of a text file, from 1; 0 when none is known
  std::string field;  // empty when the fault is in no one field
  // The table whose stored data is at fault, or the text table whose name a
  // refused name came from.
  std::string table;
  std::optional<uint32_t> page;  // the page of a database file
  // What a copy was doing when the fault stopped it.
  std::string into;       // reading its source, to copy into this table
  std::string row_file;   // storing the row from line `row` of this text file
  std::string row_table;  // storing row `row` of this table
  uint64_t row = 0;
  friend bool operator==(const ErrorPlace&, const ErrorPlace&) = default;
};

// How a description is worded from an error's words and place, each part
// shown only when its field is filled:
//   kPlain           words
//   kTextFormat      Text file not in the expected format: file line n: words
//   kValueMisfit     file line n (or table 't'): the value 'v' of field 'f'
//                    does not fit its type t (words)
//   kDatabaseFormat  Unrecognized database format 'file': table 't':
//                    Damaged page n: words
//   kInvalidName     words (the name of the text table 't')
// and after each, what a copy was doing.
enum class ErrorKind : uint8_t { kPlain, kTextFormat, kValueMisfit, kDatabaseFormat, kInvalidName };

class Error : public std::exception {
 public:
  // An error in the caller's own words, shown as they stand.
  Error(int32_t number, std::string description);
  // An error of `kind` worded from `words` (one sentence without its stop)
  // and `place`; the factories below make these.
  Error(int32_t number, ErrorKind kind, std::string words, ErrorPlace place = {});
  const ErrorInfo& Info() const noexcept { return info_; }
  int32_t Number() const noexcept { return info_.number; }
  const char* what() const noexcept override { return info_.description.c_str(); }
  const ErrorPlace& Place() const noexcept { return place_; }
  // The description without its stop.
  std::string Sentence() const;
  // The fault in words, without a stop. For a fault at a line of a text
  // file, without the file, line and field, which a front end shows beside
  // it; else the sentence without what a copy was doing.
  std::string Fault() const;
  // This error, with each field of its place that is empty taken from
  // `place`, and its description worded again.
  Error Filled(const ErrorPlace& place) const;
  // This error with every mention of `from` in its words and place made `to`
  // (a file that takes another name once the error is raised).
  Error Renamed(std::string_view from, std::string_view to) const;

 private:
  friend Error ValueMisfit(std::string_view, std::string_view, std::string_view, std::string_view,
                           std::string_view);
  friend Error ValueMisfitAt(std::string_view, uint64_t, std::string_view, std::string_view,
                             std::string_view, std::string_view);
  static Error Misfit(ErrorPlace place, std::string_view value, std::string_view type_name,
                      std::string_view hint);
  std::string Core() const;
  void Describe();

  ErrorKind kind_ = ErrorKind::kPlain;
  bool stop_ = true;       // whether the description ends in a stop of its own
  std::string words_;      // for kValueMisfit, the hint
  std::string value_;      // kValueMisfit: the value, as the source spells it
  std::string type_name_;  // kValueMisfit: the type it does not fit
  ErrorPlace place_;
  ErrorInfo info_;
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
// `where` names the file at fault (with the section and line of a schema.ini
// entry) and is the place's file; `what` says what is wrong.
Error TextFormat(std::string_view where, std::string_view what);
// The same for a fault at a line of a text file, which the place holds.
Error TextFormatAt(std::string_view file, uint64_t line, std::string_view what);

inline constexpr int32_t kErrConversion = 3421;
// A value that the type of `field` of `table` cannot hold, found as a row is
// stored; the place holds the table and field. `hint` may be empty.
Error ValueMisfit(std::string_view table, std::string_view field, std::string_view value,
                  std::string_view type_name, std::string_view hint);
// The same for a value read at a line of a text file, which the place holds.
Error ValueMisfitAt(std::string_view file, uint64_t line, std::string_view field,
                    std::string_view value, std::string_view type_name, std::string_view hint);

// A file that changed on disk since its fields were learned.
inline constexpr int32_t kErrTableChanged = 3197;
Error TableChanged(std::string_view path);

// --- Table definitions -----------------------------------------------------------
inline constexpr int32_t kErrTooManyFields = 3190;
Error TooManyFields(std::string_view table, size_t count);

inline constexpr int32_t kErrInvalidName = 3125;
// A copy that takes the name from a text table fills in that table.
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

// A page-level fault found while decoding; the place holds the page, and the
// file layer fills in the path, a table cursor the table.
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

// --- The platform's file system ------------------------------------------------
// A file that could not be tested for or deleted.
inline constexpr int32_t kErrPathFileAccess = 75;
Error PathFileAccess(std::string_view path, std::string_view reason);

// --- Whatever else escapes ----------------------------------------------------
inline constexpr int32_t kErrOutOfMemory = 7;
Error OutOfMemory();

// A failure that has no number of its own: `what` says what it was.
inline constexpr int32_t kErrReserved = 3000;
Error Reserved(std::string_view what);

// Turns whatever escaped a routine into an Error: Error itself passes through,
// std::bad_alloc and filesystem errors get numbers of their own. Call it inside
// a catch block.
Error CurrentExceptionAsError();

}  // namespace varnoq
