// One text file as a table. Its first Fields() call makes one streaming pass
// over the whole file and keeps what it learned (fields, column types,
// encoding) with the file's size and modification time; OpenRows() streams the
// rows in a second pass and refuses a file that changed in between.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/text/column_type.h"
#include "engine/text/decoder.h"
#include "engine/text/file_reader.h"
#include "engine/text/table_format.h"
#include "engine/text/text_folder.h"
#include "engine/text/tokenizer.h"
#include "engine/text/type_inference.h"

namespace varnoq::text {

class TextCursor;

// A part of a file's rows that can be read on its own: it starts on a
// record, at this byte and line, and ends where the next part starts.
struct RowPart {
  uint64_t offset = 0;
  uint64_t line = 1;
};

// A file learned in parts has a part of its rows start after about this many
// bytes each, so rows can be read a part per thread, each part small enough
// to be held whole while the parts before it are written, and large enough
// that opening it and handing its rows over cost little beside reading them.
// A file too small to give each engine thread two parts that far apart has
// them closer, down to kMinRowPartBytes: a folder of files of a few hundred
// KB is read a file at a time, each by all the threads. Unless set otherwise
// for the process (0 restores this).
inline constexpr size_t kDefaultRowPartBytes = size_t{128} << 10;
inline constexpr size_t kMinRowPartBytes = size_t{32} << 10;
void SetRowPartBytes(size_t bytes);
// How far apart the parts of the rows of a file of `file_bytes` start.
size_t RowPartBytes(uint64_t file_bytes);

// What the pass over a file learned.
struct TableLayout {
  Encoding encoding;
  FileStamp stamp;
  std::vector<FieldDef> fields;
  std::vector<ColumnType> columns;  // one per field
  bool header = false;              // the first record is the header row
  // Where each part of its rows starts, in order, the first at the start of
  // the file: set for a UTF-8 delimited file learned while the engine has
  // threads to read its rows with, learned in parts or in one pass.
  std::vector<RowPart> parts;
  // The line the first byte that is not UTF-8 is on, when UTF-8 text came
  // before it and the file is read in code page 1252; 0 otherwise.
  uint64_t first_line_not_utf8 = 0;
};

// A UTF-8 delimited file is learned in parts, at once, when each part would
// be at least this long, unless set otherwise for the process (0 restores
// this).
inline constexpr size_t kDefaultMinPartBytes = size_t{64} << 10;
void SetMinPartBytes(size_t bytes);
// A file smaller than this is learned ahead, in one pass on a thread of its
// own, once a table before it in its folder is asked for; a larger one is
// learned in parts when it is asked for.
size_t AheadTableBytes();

// A delimited file at least this long is imported in one pass over it, by
// fields guessed from its first eighth, at least 64 KB and at most 2 MB of
// it (GuessRows); unless set otherwise for the process (0, 0 restores these;
// a file size of UINT64_MAX turns guessing off).
inline constexpr uint64_t kDefaultGuessFileBytes = uint64_t{256} << 10;
inline constexpr size_t kMinGuessSampleBytes = size_t{64} << 10;
inline constexpr size_t kMaxGuessSampleBytes = size_t{2} << 20;
void SetGuessBytes(uint64_t file_bytes, size_t sample_bytes);

// The tokenizer settings of a format.
Dialect DialectOf(const TableFormat& format);

class TextFileTable final : public TextTable {
 public:
  // `file_name` is the file's UTF-8 name, for messages.
  TextFileTable(std::string name, std::filesystem::path path, std::string file_name,
                TableFormat format, size_t chunk_bytes = kDefaultChunkBytes,
                TextFileOpener opener = {});
  // With a format shared with other tables (a folder's tables that no
  // schema.ini section describes share the defaults).
  TextFileTable(std::string name, std::filesystem::path path, std::string file_name,
                std::shared_ptr<const TableFormat> format, size_t chunk_bytes = kDefaultChunkBytes,
                TextFileOpener opener = {});

  const std::string& Name() const override { return name_; }
  std::filesystem::path Path() const override { return path_; }
  std::vector<FieldDef> Fields() override;
  std::unique_ptr<RowCursor> OpenRows() override;
  size_t RowParts() override;
  std::unique_ptr<RowCursor> OpenRowPart(size_t part_idx) override;
  std::string EncodingNote() override;
  // Fields guessed from the file's first bytes, for a delimited file of at
  // least the size SetGuessBytes sets, whose fields are not learned yet and
  // are guessed from every row (no MaxScanRows). Each column has the
  // narrowest type that its values there allow: a whole pass gives that
  // type exactly when every later value fits it too, and reading one that
  // does not throws (as does a row wider than the guess, or a byte that is
  // not UTF-8). Nothing where a column has no value there, or the start of
  // the file is not read as a whole pass would read it.
  std::optional<GuessedRows> GuessRows() override;

  // The layout, learning it first if need be. Throws as Fields() does.
  std::shared_ptr<const TableLayout> Learned();
  // Lets the layout go, unless a cursor or a caller still holds it; the next
  // use learns it again, and refuses a file that changed in between (3197).
  // Returns false if the layout is still held, and so kept.
  bool Forget();

  // Learns the fields of a file too small to be learned in parts now, on
  // the calling thread, for a later Fields(): what it learns, or the error
  // it meets, is what that call gives. Does nothing once they are known.
  // With `for_rows` (the tables are being imported, each by GuessRows
  // first), a file whose rows GuessRows reads in one pass is not learned
  // but guessed ahead, for GuessRows to use.
  void LearnAhead(bool for_rows = false);
  // `asked` runs once, when the fields or rows are first asked for (not by
  // LearnAhead), told whether by GuessRows; set before the table is shared
  // between threads.
  void SetOnFirstAsk(std::function<void(bool for_rows)> asked) { on_first_ask_ = std::move(asked); }
  // `used` runs after each use of the layout that finds or learns it, with
  // no lock of the table held; set before the table is shared.
  void SetOnUse(std::function<void()> used) { on_use_ = std::move(used); }

 private:
  // In parts when it can be, unless `ahead`: a thread that learns ahead
  // makes a single pass, the other threads being busy with the tables
  // around it.
  TableLayout Learn(bool ahead) const;
  // The line of the file that byte `offset` is on. Throws as reading does.
  uint64_t LineAt(uint64_t offset) const;
  TableLayout MakeLayout(const Encoding& encoding, const FileStamp& stamp, bool header,
                         const std::vector<std::optional<std::string>>& header_names,
                         size_t field_count, const TypeInference& inference) const;
  // The file learned in parts on threads of their own, or nothing when it
  // cannot be (too small, not UTF-8, a part that does not start on a record,
  // any error: the single pass then finds it as it is).
  // `probe` is the file open for its encoding.
  std::optional<TableLayout> LearnInParts(const Encoding& encoding, FileReader& probe) const;
  // What one part's own pass learned (defined in text_table.cpp).
  struct PartScan;
  // The stages of LearnInParts, in order:
  // How many parts a file of `size` bytes is learned in; 0 if it is not
  // learned in parts.
  size_t PartCount(const Encoding& encoding, uint64_t size) const;
  // Where each of `wanted` parts starts, the first at the start of the text;
  // nothing if `wanted` is less than 2 or the file could not be read.
  // `ahead`: on the calling thread alone.
  std::optional<std::vector<uint64_t>> PartStarts(const Encoding& encoding, FileReader& probe,
                                                  size_t wanted, bool ahead = false) const;
  // Part `part_idx`'s own pass. Never throws: a part that meets an error,
  // or a record too long or too wide, comes back not ok.
  // Requires: part_idx < starts.size().
  PartScan ScanPart(const Encoding& encoding, const std::vector<uint64_t>& starts,
                    size_t part_idx) const;
  // Reads again each part that does not start where the part before it
  // ended, and drops a part left with no rows. False if a part is not ok.
  // Requires: a scan for each start.
  bool AlignParts(const Encoding& encoding, std::vector<uint64_t>& starts,
                  std::vector<PartScan>& scans) const;
  // The file's stamp, if every part is ok, all read the same file, and the
  // file was read whole; nothing otherwise. Requires: at least one scan.
  std::optional<FileStamp> CheckParts(const std::vector<PartScan>& scans) const;
  // The layout the parts learned, their type guesses merged into the first's.
  // Requires: scans that CheckParts accepted, one for each start.
  TableLayout MergeParts(const Encoding& encoding, const FileStamp& stamp,
                         const std::vector<uint64_t>& starts, std::vector<PartScan>& scans) const;
  // Part `part_idx`, or every row.
  static constexpr size_t kWholeFile = ~size_t{0};
  std::unique_ptr<TextCursor> OpenPart(std::shared_ptr<const TableLayout> layout,
                                       size_t part_idx) const;
  // The layout of the records that start in the first `sample_bytes` of
  // the file, read as `encoding`; nothing if a guessed column has no value
  // there, or those bytes are not read as a whole pass would read them.
  // Throws as reading does.
  std::optional<TableLayout> LearnStart(const Encoding& encoding, size_t sample_bytes) const;
  // Whether GuessRows guesses the fields of files of this format (delimited,
  // every row scanned), and of this file, `size` bytes long.
  bool GuessesFormat() const;
  bool Guessable(uint64_t size) const;
  // The layout GuessRows reads the rows by: the fields guessed from the
  // start of the file and, on more than one thread, where its parts start;
  // nothing if the file is not guessed, or any error (learning the fields
  // meets it again, in its place). `ahead`: made ahead, on one thread.
  std::shared_ptr<const TableLayout> Guess(bool ahead) const;
  // Makes the guess ahead, unless the fields are known or asked for.
  void GuessAhead();

  std::string name_;
  // As a string: a path object keeps each of its components too, which for
  // thousands of tables adds up.
  std::string path_;
  std::string file_name_;
  std::shared_ptr<const TableFormat> format_;  // shared with other tables of the folder
  size_t chunk_bytes_;
  TextFileOpener opener_;
  std::mutex learn_mutex_;  // a Learned() waits for a LearnAhead() under way
  std::shared_ptr<const TableLayout> layout_;
  // The file as it was first learned, once the layout has been let go.
  std::optional<FileStamp> forgotten_stamp_;
  std::exception_ptr ahead_error_;  // what LearnAhead() met, for the next Learned()
  bool guessed_ = false;            // GuessRows() was asked: LearnAhead() does nothing
  // Held while a guess is made: GuessRows() waits for one made ahead.
  std::mutex guess_mutex_;
  // Made ahead, until GuessRows() takes it: no layout when there is no guess.
  std::optional<std::shared_ptr<const TableLayout>> guess_ahead_;
  std::function<void(bool for_rows)> on_first_ask_;
  std::function<void()> on_use_;
  std::once_flag asked_;
};

}  // namespace varnoq::text
