// Message texts for every error number of error.h, and the one function that
// words a description from an error's words and place: a place filled in on
// the way up changes the fields, and the text is written again from them.
#include "engine/common/error.h"

#include <filesystem>
#include <new>

namespace varnoq {

// Quotes inside the text are not escaped: it's becomes 'it's'. The result is for people to read,
// not for parsing back.
std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

// Takes a finished description: with `stop_` false, Describe adds no full stop, and with no place
// set the text comes out as it was given.
Error::Error(int32_t number, std::string description)
    : stop_(false), words_(std::move(description)), info_{number, {}} {
  Describe();
}

// Keeps words and place apart instead of joining them, so that Filled and Renamed can change
// either later and have the sentence written afresh.
Error::Error(int32_t number, ErrorKind kind, std::string words, ErrorPlace place)
    : kind_(kind), words_(std::move(words)), place_(std::move(place)), info_{number, {}} {
  Describe();
}

// The sentence less what a copy was doing: the words with the parts of the
// place that this kind of error names in its sentence.
std::string Error::Core() const {
  switch (kind_) {
    case ErrorKind::kPlain:
      break;
    case ErrorKind::kTextFormat: {
      std::string text = "Text file not in the expected format: " + place_.file;
      if (place_.line != 0) text += " line " + std::to_string(place_.line);
      return text + ": " + words_;
    }
    case ErrorKind::kValueMisfit: {
      // A table name takes precedence over file and line, so an error made by ValueMisfitAt
      // changes its opening once Filled gives it a table.
      std::string text = place_.table.empty() ? place_.file + " line " + std::to_string(place_.line)
                                              : "table " + Quoted(place_.table);
      text += ": the value " + Quoted(value_) + " of field " + Quoted(place_.field) +
              " does not fit its type " + type_name_;
      if (!words_.empty()) text += " (" + words_ + ")";
      return text;
    }
    case ErrorKind::kDatabaseFormat: {
      // Each part appears only if it is known, from the outermost in. CorruptPage knows just the
      // page; after Filled adds the file x.mdb it reads "Unrecognized database format 'x.mdb':
      // Damaged page 7: " and then the words. The page is an optional, so page 0 can be named too.
      std::string text;
      if (!place_.file.empty())
        text += "Unrecognized database format " + Quoted(place_.file) + ": ";
      if (!place_.table.empty()) text += "table " + Quoted(place_.table) + ": ";
      if (place_.page) text += "Damaged page " + std::to_string(*place_.page) + ": ";
      return text + words_;
    }
    case ErrorKind::kInvalidName:
      if (!place_.table.empty())
        return words_ + " (the name of the text table " + Quoted(place_.table) + ")";
      break;
  }
  return words_;
}

// Adds what the copy was doing, in a fixed order, to what Core says. `row` serves both endings: it
// is a line number beside `row_file` and a row number beside `row_table`.
std::string Error::Sentence() const {
  std::string text = Core();
  if (!place_.into.empty()) text += " (copying into table " + Quoted(place_.into) + ")";
  if (!place_.row_file.empty())
    text += " (line " + std::to_string(place_.row) + " of " + Quoted(place_.row_file) + ")";
  if (!place_.row_table.empty())
    text += " (row " + std::to_string(place_.row) + " of table " + Quoted(place_.row_table) + ")";
  return text;
}

// The short form for a caller that shows file and line by itself: when both are known, text-format
// and misfit errors leave the place out. Other kinds, and errors lacking either, give the Core
// text. The endings that Sentence adds are absent in both cases.
std::string Error::Fault() const {
  if (place_.line != 0 && !place_.file.empty()) {
    if (kind_ == ErrorKind::kTextFormat) return words_;
    if (kind_ == ErrorKind::kValueMisfit) {
      std::string text = "the value " + Quoted(value_) + " does not fit " + type_name_;
      if (!words_.empty()) text += " (" + words_ + ")";
      return text;
    }
  }
  return Core();
}

// The description is stored text, not worked out on demand, so whatever changes the words, the
// value, the type name or the place must call this afterwards or the old sentence remains.
void Error::Describe() {
  info_.description = Sentence();
  if (stop_) info_.description += '.';
}

// Returns a copy in which `place` fills only the fields still empty or zero. What was set nearest
// the failure wins: an error for page 7 filled with a place of page 9 keeps page 7. It can
// therefore be applied at several levels on the way up. A new field of ErrorPlace needs its line
// here.
Error Error::Filled(const ErrorPlace& place) const {
  Error error = *this;
  ErrorPlace& own = error.place_;
  if (own.file.empty()) own.file = place.file;
  if (own.line == 0) own.line = place.line;
  if (own.field.empty()) own.field = place.field;
  if (own.table.empty()) own.table = place.table;
  if (!own.page) own.page = place.page;
  if (own.into.empty()) own.into = place.into;
  if (own.row_file.empty()) own.row_file = place.row_file;
  if (own.row_table.empty()) own.row_table = place.row_table;
  if (own.row == 0) own.row = place.row;
  error.Describe();
  return error;
}

// Replaces each occurrence of `from`, also inside a longer word, in the texts the sentence is
// built from, then rebuilds it; number, line, row and page stay. Requires a non-empty `from`,
// since an empty one matches at every position.
Error Error::Renamed(std::string_view from, std::string_view to) const {
  const auto rename = [&](std::string& text) {
    // The search resumes after the inserted text, so a `to` that contains `from`, such as "a"
    // replaced by "aa", is not matched again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  Error error = *this;
  // Every text that Core, Sentence or Fault prints is listed; one left out would go on showing the
  // old name.
  for (std::string* text :
       {&error.words_, &error.value_, &error.type_name_, &error.place_.file, &error.place_.field,
        &error.place_.table, &error.place_.into, &error.place_.row_file, &error.place_.row_table})
    rename(*text);
  error.Describe();
  return error;
}

namespace {
// An error whose words are all it says.
Error Plain(int32_t number, std::string words) {
  // Core ignores the place for this kind, but Sentence still adds the copy's table and row if
  // Filled supplies them.
  return Error(number, ErrorKind::kPlain, std::move(words));
}
}  // namespace

// Like the other functions below that make an error, this one returns it without throwing, so the
// caller can still add a place before the throw.
Error InvalidArgument(std::string_view what) {
  return Plain(kErrInvalidArgument, "Invalid procedure call or argument: " + std::string(what));
}

Error ItemNotFound(std::string_view name) {
  return Plain(kErrItemNotFound, "Item " + Quoted(name) + " not found in this collection");
}

Error ObjectNotFound(std::string_view name, std::string_view where) {
  return Plain(kErrObjectNotFound,
               "Could not find the object " + Quoted(name) + " in " + Quoted(where));
}

Error FileNotFound(std::string_view path) {
  return Plain(kErrFileNotFound, "Could not find file " + Quoted(path));
}

Error NotAFolder(std::string_view path) {
  return Plain(kErrNotAFolder, Quoted(path) + " is not a valid path to a folder");
}

// Shares its number with CannotOpenFolder and CannotCreate; only the wording tells the three
// apart.
Error CannotOpen(std::string_view path, std::string_view reason) {
  return Plain(kErrCannotOpen,
               "Cannot open or read the file " + Quoted(path) + ": " + std::string(reason));
}

Error CannotOpenFolder(std::string_view path, std::string_view reason) {
  return Plain(kErrCannotOpen,
               "Cannot open or read the folder " + Quoted(path) + ": " + std::string(reason));
}

Error CannotCreate(std::string_view path, std::string_view reason) {
  return Plain(kErrCannotOpen,
               "Cannot create the file " + Quoted(path) + ": " + std::string(reason));
}

Error DiskIo(std::string_view path, std::string_view reason) {
  return Plain(kErrDiskIo, "Disk error on " + Quoted(path) + ": " + std::string(reason));
}

Error DiskFull(std::string_view path, std::string_view reason) {
  return Plain(kErrDiskFull, "Not enough space for " + Quoted(path) + ": " + std::string(reason));
}

// The line stays 0, so the message names `where` alone unless Filled supplies a line. The
// code-page decoders report through this one, giving a byte offset in the words instead.
Error TextFormat(std::string_view where, std::string_view what) {
  ErrorPlace place;
  place.file = where;
  return Error(kErrTextFormat, ErrorKind::kTextFormat, std::string(what), std::move(place));
}

Error TextFormatAt(std::string_view file, uint64_t line, std::string_view what) {
  ErrorPlace place;
  place.file = file;
  place.line = line;
  return Error(kErrTextFormat, ErrorKind::kTextFormat, std::string(what), std::move(place));
}

Error Error::Misfit(ErrorPlace place, std::string_view value, std::string_view type_name,
                    std::string_view hint) {
  // The hint becomes the words, which Core and Fault put in parentheses, or leave out if it is
  // empty.
  Error error(kErrConversion, ErrorKind::kValueMisfit, std::string(hint), std::move(place));
  error.value_ = value;
  error.type_name_ = type_name;
  // The constructor has already written a description, but before the value and type name were
  // set; without this call it would show both as empty.
  error.Describe();
  return error;
}

// For a value known by its table; with no file or line in the place, Fault gives the same text as
// Core.
Error ValueMisfit(std::string_view table, std::string_view field, std::string_view value,
                  std::string_view type_name, std::string_view hint) {
  ErrorPlace place;
  place.field = field;
  place.table = table;
  return Error::Misfit(std::move(place), value, type_name, hint);
}

// For a value read from a text file. With file and line set, Fault can shorten the message to the
// value and its type.
Error ValueMisfitAt(std::string_view file, uint64_t line, std::string_view field,
                    std::string_view value, std::string_view type_name, std::string_view hint) {
  ErrorPlace place;
  place.file = file;
  place.line = line;
  place.field = field;
  return Error::Misfit(std::move(place), value, type_name, hint);
}

Error TableChanged(std::string_view path) {
  return Plain(kErrTableChanged, "The file " + Quoted(path) +
                                     " changed while it was being read, or after its fields were "
                                     "read; show or import it again");
}

// The limit of 255 is only worded here; the caller does the counting and decides when to refuse.
Error TooManyFields(std::string_view table, size_t count) {
  return Plain(kErrTooManyFields, "Too many fields defined in " + Quoted(table) + ": " +
                                      std::to_string(count) + " fields, at most 255 are allowed");
}

// Has a kind of its own so that a table filled in later is named after the reason, as the text
// table the name came from.
Error InvalidName(std::string_view name, std::string_view why) {
  return Error(kErrInvalidName, ErrorKind::kInvalidName,
               Quoted(name) + " isn't a valid name: " + std::string(why));
}

Error TableExists(std::string_view name) {
  return Plain(kErrTableExists, "Table " + Quoted(name) + " already exists");
}

Error SourcesClash(std::string_view first_source, std::string_view second_source,
                   std::string_view table) {
  // An empty `second_source` means that the name is taken by a table already in the database, not
  // by another text file. Both cases carry the same number.
  if (second_source.empty())
    return Plain(kErrTableExists, "The text table " + Quoted(first_source) +
                                      " would be the table " + Quoted(table) +
                                      ", a name the database holds already; rename its file");
  return Plain(kErrTableExists, "The text tables " + Quoted(first_source) + " and " +
                                    Quoted(second_source) + " would both be the table " +
                                    Quoted(table) + "; rename one of their files");
}

Error DuplicateField(std::string_view table, std::string_view field) {
  return Plain(kErrDuplicateField,
               "Can't define field " + Quoted(field) + " more than once in table " + Quoted(table));
}

Error NoFields(std::string_view table) {
  return Plain(kErrNoFields, "No field defined in table " + Quoted(table) + "; cannot append it");
}

Error RecordTooLarge(std::string_view table, size_t bytes, size_t limit) {
  return Plain(kErrRecordTooLarge, "Record too large in table " + Quoted(table) + ": " +
                                       std::to_string(bytes) + " bytes, at most " +
                                       std::to_string(limit) + " fit in a row");
}

Error FieldTooSmall(std::string_view table, std::string_view field, std::string_view detail) {
  return Plain(kErrFieldTooSmall, "The field " + Quoted(field) + " of table " + Quoted(table) +
                                      " is too small for the data: " + std::string(detail));
}

Error InvalidFieldType(std::string_view field, int32_t type) {
  return Plain(kErrInvalidFieldType,
               "Invalid field data type " + std::to_string(type) + " for field " + Quoted(field));
}

Error DatabaseExists(std::string_view path) {
  return Plain(kErrDatabaseExists, "Database " + Quoted(path) + " already exists");
}

Error UnrecognizedFormat(std::string_view path, std::string_view what) {
  ErrorPlace place;
  place.file = path;
  return Error(kErrUnrecognizedFormat, ErrorKind::kDatabaseFormat, std::string(what),
               std::move(place));
}

// Has the same number as UnrecognizedFormat but knows only the page. The file and table join the
// sentence when a caller that knows them uses Filled.
Error CorruptPage(uint32_t page_number, std::string_view what) {
  ErrorPlace place;
  place.page = page_number;
  return Error(kErrUnrecognizedFormat, ErrorKind::kDatabaseFormat, std::string(what),
               std::move(place));
}

Error NotSupported(std::string_view what) {
  return Plain(kErrOperationNotSupported,
               "Operation is not supported for this type of object: " + std::string(what));
}

Error ObjectClosed(std::string_view what) {
  return Plain(kErrObjectClosed,
               "Object invalid or no longer set: " + std::string(what) + " is closed");
}

Error InvalidConnect(std::string_view connect, std::string_view why) {
  return Plain(kErrInvalidConnect,
               "Could not use the connect string " + Quoted(connect) + ": " + std::string(why));
}

Error TableInUse(std::string_view table) {
  return Plain(kErrTableInUse,
               "Couldn't lock table " + Quoted(table) + "; it is already being written to");
}

namespace {
// A statement as refusals quote it.
std::string QuotedStatement(std::string_view sql) {
  // The limit is in bytes of UTF-8, not in characters.
  constexpr size_t kShown = 200;
  if (sql.size() <= kShown) return Quoted(sql);
  size_t cut = kShown;
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back to where one begins. If
  // a two-byte character lies at 199 and 200, the byte at 200 is a continuation, the cut moves to
  // 199 and the character is dropped whole. Reading sql[cut] is in range because the text is
  // longer than kShown.
  while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80)
    --cut;  // whole characters
  return Quoted(std::string(sql.substr(0, cut)) + "...");
}
}  // namespace

Error SqlNotAStatement(std::string_view sql) {
  return Plain(
      kErrSqlNotAStatement,
      "Invalid SQL statement; expected 'SELECT * INTO ... FROM ...': " + QuotedStatement(sql));
}

Error SqlSelectSyntax(std::string_view sql, std::string_view what) {
  return Plain(kErrSqlSelectSyntax, "Syntax error in the SELECT statement (" + std::string(what) +
                                        "): " + QuotedStatement(sql));
}

Error SqlFromSyntax(std::string_view sql, std::string_view what) {
  return Plain(kErrSqlFromSyntax,
               "Syntax error in FROM clause (" + std::string(what) + "): " + QuotedStatement(sql));
}

Error SqlTrailing(std::string_view sql) {
  return Plain(kErrSqlTrailing,
               "Characters found after end of SQL statement: " + QuotedStatement(sql));
}

// The name is quoted in full while the statement may be shortened, so the name at fault shows even
// if it lies past the cut.
Error SqlBracketing(std::string_view sql, std::string_view name) {
  return Plain(kErrSqlBracketing,
               "Invalid bracketing of name " + Quoted(name) + " in " + QuotedStatement(sql));
}

Error SqlSelectQuery(std::string_view sql) {
  return Plain(kErrSqlSelectQuery,
               "Cannot execute a select query; only SELECT ... INTO makes a "
               "table: " +
                   QuotedStatement(sql));
}

Error InputTableNotFound(std::string_view table) {
  return Plain(kErrInputTableNotFound, "Cannot find the input table or query " + Quoted(table) +
                                           ". Make sure it exists and that its name is spelled "
                                           "correctly");
}

Error PathFileAccess(std::string_view path, std::string_view reason) {
  return Plain(kErrPathFileAccess,
               "Path/File access error on " + Quoted(path) + ": " + std::string(reason));
}

Error OutOfMemory() { return Plain(kErrOutOfMemory, "Out of memory"); }

Error Reserved(std::string_view what) {
  return Plain(kErrReserved, "Reserved error: " + std::string(what));
}

// Turns whatever is being handled into an Error, so a caller needs one catch (...) instead of a
// list. Call it only from inside a handler: with no exception in flight, the bare throw ends the
// program through std::terminate.
Error CurrentExceptionAsError() {
  try {
    throw;
  } catch (const Error& e) {
    // Returned as it is, with its number, kind and place, so Filled still works on it.
    return e;
  } catch (const std::bad_alloc&) {
    // This handler and the next must stand before std::exception, the base of both, or their own
    // numbers would be lost to the general one.
    return OutOfMemory();
  } catch (const std::filesystem::filesystem_error& e) {
    // Only the first path is named, even for an operation such as a rename that has two.
    return DiskIo(e.path1().string(), e.code().message());
  } catch (const std::exception& e) {
    return Reserved(e.what());
  } catch (...) {
    // Reached by a thrown object that matches no handler above, which has no text to pass on.
    return Reserved("unknown failure");
  }
}

}  // namespace varnoq
