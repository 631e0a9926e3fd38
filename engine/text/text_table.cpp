// The learning pass. Steps, in order:
//   1. the encoding from the BOM, CharacterSet or the bytes;
//   2. the header row, if ColNameHeader allows one;
//   3. every data row: the widest row sets the field count, and each value
//      of a column not declared in schema.ini is shown to the guesser (only
//      the first MaxScanRows rows, if that is set);
//   4. if the bytes proved not to be UTF-8 after UTF-8 text had been read,
//      the pass starts again in code page 1252;
//   5. names: Coln entries, then header cells, then F<n>, made unique.
// A large UTF-8 delimited file is learned in parts on threads of their own
// instead (LearnInParts and its stages), when it can be.
#include "engine/text/text_table.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <limits>
#include <optional>
#include <utility>

#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/common/strings.h"
#include "engine/common/threads.h"
#include "engine/text/field_names.h"
#include "engine/text/record_stream.h"
#include "engine/text/text_cursor.h"

namespace varnoq::text {
namespace {

ColumnType DeclaredType(const ColumnSpec& declared) {
  ColumnType column;
  column.type = declared.type;
  column.declared = true;
  column.size = DefaultFieldSize(declared.type);
  if (declared.type == FieldType::kText && declared.width) column.size = *declared.width;
  if (declared.type == FieldType::kDecimal) {
    column.precision = declared.precision;
    column.scale = declared.scale;
  }
  return column;
}

// The header row's cells; a blank one names nothing.
std::vector<std::optional<std::string>> HeaderNames(const Record& record) {
  std::vector<std::optional<std::string>> names;
  for (size_t field_idx = 0; field_idx < record.fields.size(); ++field_idx) {
    const std::string_view cell = record.Field(field_idx);
    names.emplace_back(cell.find_first_not_of(" \t") == std::string_view::npos
                           ? std::nullopt
                           : std::optional<std::string>(cell));
  }
  return names;
}

std::atomic<size_t> min_part_bytes{0};  // 0: kDefaultMinPartBytes

size_t MinPartBytes() {
  const size_t set = min_part_bytes.load();
  return set != 0 ? set : kDefaultMinPartBytes;
}

std::atomic<size_t> row_part_bytes{0};  // 0: kDefaultRowPartBytes

// The pieces a file learned ahead is read in: several threads learn ahead
// at once, each holding one.
constexpr size_t kAheadChunkBytes = size_t{32} << 10;

// A part's pass gives up on a record longer than this: it may have started
// inside a quoted value, and the single pass reads a real one.
constexpr size_t kPartRecordBytes = size_t{4} << 20;

// How many of the bytes in [from, to) are `byte`.
uint64_t CountInFile(FileReader& reader, uint64_t from, uint64_t to, char byte) {
  std::vector<char> buffer(size_t{64} << 10);
  uint64_t count = 0;
  for (uint64_t at = from; at < to;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
    const size_t got = reader.ReadAt(at, std::span(buffer.data(), want));
    count += CountByte(std::string_view(buffer.data(), got), byte);
    if (got < want) break;
    at += got;
  }
  return count;
}

// Where the first line after byte `from` starts: past its CR, LF or CR LF,
// outside quotes as far as an even count of `quote` bytes says (`inside`:
// the text before `from` holds an odd count; `quote` 0: none); the file's
// size if no such line end follows.
uint64_t NextLineStart(FileReader& reader, uint64_t from, char quote, bool inside) {
  char buffer[16384];
  uint64_t at = from;
  for (;;) {
    const size_t got = reader.ReadAt(at, buffer);
    for (size_t idx = 0; idx < got; ++idx) {
      if (quote != 0 && buffer[idx] == quote) inside = !inside;
      if (inside) continue;
      if (buffer[idx] == '\n') return at + idx + 1;
      if (buffer[idx] != '\r') continue;
      if (idx + 1 < got) return at + idx + 1 + (buffer[idx + 1] == '\n' ? 1 : 0);
      char next = 0;
      return at + idx + 1 + (reader.ReadAt(at + idx + 1, std::span(&next, 1)) == 1 && next == '\n');
    }
    if (got < sizeof buffer) return at + got;
    at += got;
  }
}

}  // namespace

void SetMinPartBytes(size_t bytes) { min_part_bytes.store(bytes); }

void SetRowPartBytes(size_t bytes) { row_part_bytes.store(bytes); }

size_t RowPartBytes(uint64_t file_bytes) {
  const size_t set = row_part_bytes.load();
  if (set != 0) return set;
  const uint64_t spread = file_bytes / (2 * EngineThreads());
  return static_cast<size_t>(std::clamp<uint64_t>(spread, kMinRowPartBytes, kDefaultRowPartBytes));
}

size_t AheadTableBytes() { return 64 * MinPartBytes(); }

namespace {

std::atomic<uint64_t> guess_file_bytes{0};  // 0: the defaults
std::atomic<size_t> guess_sample_bytes{0};

}  // namespace

void SetGuessBytes(uint64_t file_bytes, size_t sample_bytes) {
  guess_file_bytes.store(file_bytes);
  guess_sample_bytes.store(sample_bytes);
}

Dialect DialectOf(const TableFormat& format) {
  Dialect dialect;
  if (format.layout == Layout::kFixedLength) {
    dialect.delimiter.clear();
    dialect.quote.clear();
    for (const ColumnSpec& column : format.columns)
      dialect.widths.push_back(column.width.value_or(1));
    return dialect;
  }
  dialect.delimiter = format.delimiter;
  dialect.quote = format.quote.value_or(std::string());
  return dialect;
}

TextFileTable::TextFileTable(std::string name, std::filesystem::path path, std::string file_name,
                             TableFormat format, size_t chunk_bytes, TextFileOpener opener)
    : TextFileTable(std::move(name), std::move(path), std::move(file_name),
                    std::make_shared<const TableFormat>(std::move(format)), chunk_bytes,
                    std::move(opener)) {}

TextFileTable::TextFileTable(std::string name, std::filesystem::path path, std::string file_name,
                             std::shared_ptr<const TableFormat> format, size_t chunk_bytes,
                             TextFileOpener opener)
    : name_(std::move(name)),
      path_(path.native()),
      file_name_(std::move(file_name)),
      format_(std::move(format)),
      chunk_bytes_(chunk_bytes),
      opener_(std::move(opener)) {}

std::vector<FieldDef> TextFileTable::Fields() { return Learned()->fields; }

uint64_t TextFileTable::LineAt(uint64_t offset) const {
  // Read again, only for a file whose encoding turned out otherwise: lines
  // end at LF, CR LF or a lone CR, as the tokenizer counts them.
  FileReader reader(path_, file_name_, opener_);
  std::vector<char> buffer(size_t{64} << 10);
  uint64_t line = 1;
  bool after_cr = false;
  for (uint64_t at = 0; at < offset;) {
    const size_t got = reader.ReadAt(
        at, std::span<char>(buffer.data(),
                            static_cast<size_t>(std::min<uint64_t>(buffer.size(), offset - at))));
    if (got == 0) break;
    for (size_t idx = 0; idx < got; ++idx) {
      const char c = buffer[idx];
      if (c == '\n' && !after_cr) ++line;
      if (c == '\r') ++line;
      after_cr = c == '\r';
    }
    at += got;
  }
  return line;
}

std::string TextFileTable::EncodingNote() {
  const uint64_t line = Learned()->first_line_not_utf8;
  if (line == 0) return {};
  return file_name_ + ": line " + std::to_string(line) +
         " is not UTF-8; the file is read in code page 1252";
}

std::shared_ptr<const TableLayout> TextFileTable::Learned() {
  if (on_first_ask_) std::call_once(asked_, on_first_ask_, false);
  std::shared_ptr<const TableLayout> layout;
  {
    const std::lock_guard lock(learn_mutex_);
    if (!layout_) {
      // An error met ahead is met once, as if now; the next call tries again.
      if (ahead_error_) std::rethrow_exception(std::exchange(ahead_error_, nullptr));
      auto learned = std::make_shared<const TableLayout>(Learn(/*ahead=*/false));
      // Learned again after being let go: what was learned first may have
      // been used already (a table made from its fields), and must still
      // describe the file.
      if (forgotten_stamp_ && !(learned->stamp == *forgotten_stamp_)) throw TableChanged(path_);
      layout_ = std::move(learned);
    }
    layout = layout_;
  }
  if (on_use_) on_use_();
  return layout;
}

bool TextFileTable::Forget() {
  const std::lock_guard lock(learn_mutex_);
  if (!layout_) return true;
  if (layout_.use_count() > 1) return false;
  if (!forgotten_stamp_) forgotten_stamp_ = layout_->stamp;
  layout_.reset();
  return true;
}

void TextFileTable::LearnAhead(bool for_rows) {
  std::error_code ignored;
  const uint64_t size = std::filesystem::file_size(path_, ignored);
  if (size >= AheadTableBytes()) return;  // learned in parts when asked
  if (for_rows && Guessable(size)) {
    GuessAhead();
    return;
  }
  {
    const std::lock_guard lock(learn_mutex_);
    if (layout_ || ahead_error_ || forgotten_stamp_ || guessed_) return;
    try {
      layout_ = std::make_shared<const TableLayout>(Learn(/*ahead=*/true));
    } catch (...) {
      ahead_error_ = std::current_exception();
      return;
    }
  }
  if (on_use_) on_use_();
}

std::unique_ptr<RowCursor> TextFileTable::OpenRows() { return OpenPart(Learned(), kWholeFile); }

size_t TextFileTable::RowParts() { return std::max<size_t>(Learned()->parts.size(), 1); }

std::unique_ptr<RowCursor> TextFileTable::OpenRowPart(size_t part_idx) {
  std::shared_ptr<const TableLayout> layout = Learned();
  assert(part_idx < std::max<size_t>(layout->parts.size(), 1));
  return OpenPart(std::move(layout), part_idx);
}

std::unique_ptr<TextCursor> TextFileTable::OpenPart(std::shared_ptr<const TableLayout> layout,
                                                    size_t part_idx) const {
  StreamStart start;
  uint64_t end = TextCursor::kToTheEnd;
  if (part_idx != kWholeFile && !layout->parts.empty()) {
    start.offset = layout->parts[part_idx].offset;
    start.line = layout->parts[part_idx].line;
    if (part_idx + 1 < layout->parts.size()) end = layout->parts[part_idx + 1].offset;
    start.read_to = end;
  }
  // A part is read in pieces of its own size, not the whole file's: most
  // in one read, a part being a few records more than RowPartBytes.
  const size_t chunk_bytes = part_idx == kWholeFile || layout->parts.empty()
                                 ? chunk_bytes_
                                 : std::min(chunk_bytes_, 2 * RowPartBytes(layout->stamp.size));
  auto stream = std::make_unique<RecordStream>(path_, file_name_, layout->encoding,
                                               DialectOf(*format_), chunk_bytes, opener_, start);
  if (!(stream->Stamp() == layout->stamp)) throw TableChanged(path_);
  return std::make_unique<TextCursor>(std::move(stream), std::move(layout), *format_, file_name_,
                                      path_,
                                      /*header=*/part_idx == 0 || part_idx == kWholeFile, end);
}

bool TextFileTable::GuessesFormat() const {
  return format_->layout == Layout::kDelimited && format_->max_scan_rows == 0;
}

bool TextFileTable::Guessable(uint64_t size) const {
  const uint64_t file_bytes = guess_file_bytes.load();
  return GuessesFormat() && size >= (file_bytes != 0 ? file_bytes : kDefaultGuessFileBytes);
}

std::optional<GuessedRows> TextFileTable::GuessRows() {
  // Asked for its rows, whether they are then read by a guess or not: the
  // tables after it are guessed ahead.
  if (on_first_ask_) std::call_once(asked_, on_first_ask_, true);
  if (!GuessesFormat()) return std::nullopt;
  {
    // Fields learned, or learned once, are what the rows are read by.
    const std::lock_guard lock(learn_mutex_);
    if (layout_ || ahead_error_ || forgotten_stamp_) return std::nullopt;
    guessed_ = true;  // not to be learned ahead meanwhile
  }
  std::shared_ptr<const TableLayout> layout;
  {
    // A guess being made ahead is waited for, and used.
    const std::lock_guard lock(guess_mutex_);
    layout = guess_ahead_ ? std::move(*guess_ahead_) : Guess(/*ahead=*/false);
    guess_ahead_.reset();
  }
  if (!layout) return std::nullopt;
  try {
    GuessedRows guessed;
    guessed.fields = layout->fields;
    guessed.parts = std::max<size_t>(layout->parts.size(), 1);
    guessed.rows = OpenPart(layout, 0);
    guessed.open_part = [this, layout](size_t part_idx) { return OpenPart(layout, part_idx); };
    return guessed;
  } catch (const Error&) {
    return std::nullopt;  // learning the fields meets it again, in its place
  }
}

void TextFileTable::GuessAhead() {
  const std::lock_guard guess_lock(guess_mutex_);
  {
    const std::lock_guard lock(learn_mutex_);
    if (layout_ || ahead_error_ || forgotten_stamp_ || guessed_) return;
  }
  if (guess_ahead_) return;
  try {
    guess_ahead_ = Guess(/*ahead=*/true);
  } catch (...) {
    // Out of memory, say: GuessRows guesses again, and meets it in its place.
  }
}

std::shared_ptr<const TableLayout> TextFileTable::Guess(bool ahead) const {
  const size_t sample_bytes = guess_sample_bytes.load();
  try {
    FileReader probe(path_, file_name_, opener_);
    const uint64_t size = probe.Stamp().size;
    if (!Guessable(size)) return nullptr;
    const Encoding encoding = DetectEncoding(probe, format_->code_page);
    const size_t sample = sample_bytes != 0
                              ? sample_bytes
                              : static_cast<size_t>(std::clamp<uint64_t>(
                                    size / 8, kMinGuessSampleBytes, kMaxGuessSampleBytes));
    std::optional<TableLayout> start = LearnStart(encoding, sample);
    if (!start) return nullptr;
    if (EngineThreads() > 1) {
      // Parts RowPartBytes apart, each starting on the first line after its
      // cut; a part that does not end where the next starts throws.
      if (PartCount(encoding, size) == 0) return nullptr;
      const uint64_t body = size - std::min(size, encoding.bom_size);
      std::optional<std::vector<uint64_t>> starts = PartStarts(
          encoding, probe, static_cast<size_t>(body / RowPartBytes(size)), /*ahead=*/ahead);
      if (!starts) return nullptr;
      // Lines are counted by the learning pass only: a row's line is the
      // guess's to say only if it fails, and then the fields are learned.
      for (const uint64_t offset : *starts) start->parts.push_back(RowPart{offset, 0});
    }
    return std::make_shared<const TableLayout>(std::move(*start));
  } catch (const Error&) {
    return nullptr;  // learning the fields meets it again, in its place
  }
}

std::optional<TableLayout> TextFileTable::LearnStart(const Encoding& encoding,
                                                     size_t sample_bytes) const {
  const size_t declared = format_->columns.size();
  RecordStream stream(path_, file_name_, encoding, DialectOf(*format_), chunk_bytes_, opener_);
  TypeInference inference(format_->numbers, format_->DatePatterns());
  Record record;
  std::vector<std::optional<std::string>> header_names;
  size_t field_count = declared;
  bool header = false;
  if (format_->header && stream.Next(record)) {
    header = true;
    header_names = HeaderNames(record);
    field_count = std::max(field_count, record.fields.size());
  }
  while (stream.Offset() < sample_bytes && field_count <= kMaxFields && stream.Next(record)) {
    field_count = std::max(field_count, record.fields.size());
    inference.ObserveRecord(record, declared);
  }
  // A file read in code page 1252 after UTF-8 text says so on the line where
  // that starts, which only a whole pass finds.
  const Encoding decided = stream.Source().Decided();
  if (field_count > kMaxFields || stream.Source().NeedsRestart() ||
      decided.code_page != (encoding.utf8_or_1252 ? kCodePageUtf8 : encoding.code_page))
    return std::nullopt;
  // A column with no value yet would be Text, which every later value fits
  // whatever a whole pass makes of them.
  for (size_t field_idx = declared; field_idx < field_count; ++field_idx) {
    if (!inference.Seen(field_idx)) return std::nullopt;
  }
  return MakeLayout(decided, stream.Stamp(), header, header_names, field_count, inference);
}

// What one part's own pass learned.
struct TextFileTable::PartScan {
  std::unique_ptr<RecordStream> stream;
  std::optional<TypeInference> inference;
  std::vector<std::optional<std::string>> header_names;
  bool header = false;
  size_t width = 0;
  uint64_t rows = 0;
  uint64_t end = 0;    // where the record after its last starts
  uint64_t lines = 0;  // line breaks read
  // Records after each RowPartBytes of it, lines counted from its own.
  std::vector<RowPart> marks;
  bool ok = false;
};

// The stages, each a function below: where the parts start, each part's pass
// (a part per thread), the parts set straight where a cut fell inside a
// record, the checks that every part was read whole from the same file, and
// the parts' findings merged into one layout.
std::optional<TableLayout> TextFileTable::LearnInParts(const Encoding& encoding,
                                                       FileReader& probe) const {
  std::optional<std::vector<uint64_t>> starts =
      PartStarts(encoding, probe, PartCount(encoding, probe.Stamp().size));
  if (!starts) return std::nullopt;
  std::vector<PartScan> scans(starts->size());
  RunParts(scans.size(),
           [&](size_t part_idx) { scans[part_idx] = ScanPart(encoding, *starts, part_idx); });
  if (!AlignParts(encoding, *starts, scans)) return std::nullopt;
  const std::optional<FileStamp> stamp = CheckParts(scans);
  if (!stamp) return std::nullopt;
  return MergeParts(encoding, *stamp, *starts, scans);
}

size_t TextFileTable::PartCount(const Encoding& encoding, uint64_t size) const {
  const size_t threads = EngineThreads();
  if (format_->layout != Layout::kDelimited || format_->max_scan_rows != 0 ||
      encoding.code_page != kCodePageUtf8 || threads < 2) {
    return 0;
  }
  const uint64_t body = size - std::min(size, encoding.bom_size);
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(threads, body / MinPartBytes()));
  return wanted < 2 ? 0 : wanted;
}

// Parts start on the line after an even cut. A cut inside a quoted value
// starts its part inside that value: the part before it then does not end
// there, and the file is learned in one pass instead.
// The quotes before each cut, counted a part per thread, tell whether the
// cut is inside a quoted value if the file quotes as most do; the part then
// starts on the first line break after the value.
std::optional<std::vector<uint64_t>> TextFileTable::PartStarts(const Encoding& encoding,
                                                               FileReader& probe, size_t wanted,
                                                               bool ahead) const {
  const uint64_t size = probe.Stamp().size;
  if (wanted < 2) return std::nullopt;
  const uint64_t body = size - std::min(size, encoding.bom_size);
  const Dialect dialect = DialectOf(*format_);
  const char quote = dialect.quote.size() == 1 ? dialect.quote[0] : '\0';
  std::vector<uint64_t> cuts;
  for (size_t part_idx = 0; part_idx <= wanted; ++part_idx)
    cuts.push_back(encoding.bom_size + body * part_idx / wanted);
  std::vector<uint64_t> quotes(wanted, 0);
  if (quote != '\0') {
    // A run of parts per thread, each counted on its own.
    const size_t runs = ahead ? 1 : std::min(wanted, EngineThreads());
    std::atomic<bool> failed = false;
    const auto count = [&](size_t run_idx) {
      try {
        FileReader reader(path_, file_name_, opener_);
        for (size_t part_idx = wanted * run_idx / runs; part_idx < wanted * (run_idx + 1) / runs;
             ++part_idx)
          quotes[part_idx] = CountInFile(reader, cuts[part_idx], cuts[part_idx + 1], quote);
      } catch (...) {
        failed = true;
      }
    };
    RunParts(runs, count);
    if (failed) return std::nullopt;
  }
  std::vector<uint64_t> starts{encoding.bom_size};
  try {
    uint64_t quotes_before = 0;
    for (size_t part_idx = 1; part_idx < wanted; ++part_idx) {
      quotes_before += quotes[part_idx - 1];
      const uint64_t start = NextLineStart(probe, cuts[part_idx], quote, quotes_before % 2 == 1);
      if (start > starts.back() && start < size) starts.push_back(start);
    }
  } catch (const Error&) {
    return std::nullopt;
  }
  return starts;
}

// A part's pass reads from its start up to the first record at or past the
// next part's start; any error leaves it not ok, and the single pass meets
// that error again, in its place.
TextFileTable::PartScan TextFileTable::ScanPart(const Encoding& encoding,
                                                const std::vector<uint64_t>& starts,
                                                size_t part_idx) const {
  assert(part_idx < starts.size());
  PartScan scan;
  const size_t declared = format_->columns.size();
  const uint64_t limit =
      part_idx + 1 < starts.size() ? starts[part_idx + 1] : std::numeric_limits<uint64_t>::max();
  try {
    scan.stream = std::make_unique<RecordStream>(
        path_, file_name_, encoding, DialectOf(*format_), chunk_bytes_, opener_,
        StreamStart{starts[part_idx], 1, kPartRecordBytes});
    scan.inference.emplace(format_->numbers, format_->DatePatterns());
    RecordStream& stream = *scan.stream;
    Record record;
    if (part_idx == 0 && format_->header && stream.Next(record)) {
      scan.header = true;
      scan.header_names = HeaderNames(record);
      scan.width = record.fields.size();
    }
    const size_t row_part_bytes = RowPartBytes(stream.Stamp().size);
    uint64_t mark = starts[part_idx] + row_part_bytes;
    while (stream.Offset() < limit && stream.Next(record)) {
      const size_t width = record.fields.size();
      scan.width = std::max(scan.width, width);
      ++scan.rows;
      if (width > kMaxFields) return scan;
      scan.inference->ObserveRecord(record, declared);
      if (stream.Offset() >= mark && stream.Offset() < limit) {
        scan.marks.push_back(RowPart{stream.Offset(), stream.Line()});
        mark = stream.Offset() + row_part_bytes;
      }
    }
    scan.end = stream.Offset();
    scan.lines = stream.Line() - 1;
    scan.ok =
        !stream.Source().NeedsRestart() && stream.Source().Decided().code_page == kCodePageUtf8;
  } catch (...) {
    scan.ok = false;
  }
  return scan;
}

// A cut inside a record (a quoted line break) starts its part in the middle
// of it: that part is learned again, on this thread, from where the part
// before it really ended. A part left with no rows goes.
bool TextFileTable::AlignParts(const Encoding& encoding, std::vector<uint64_t>& starts,
                               std::vector<PartScan>& scans) const {
  assert(starts.size() == scans.size());
  for (size_t part_idx = 1; part_idx < scans.size();) {
    const PartScan& before = scans[part_idx - 1];
    if (!before.ok) return false;
    if (before.end == starts[part_idx]) {
      ++part_idx;
      continue;
    }
    starts[part_idx] = before.end;
    scans[part_idx] = ScanPart(encoding, starts, part_idx);
    if (scans[part_idx].ok && scans[part_idx].rows == 0) {
      const bool last = part_idx + 1 == scans.size();
      if (last && scans[part_idx].end != starts[part_idx]) return false;
      starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(part_idx));
      scans.erase(scans.begin() + static_cast<std::ptrdiff_t>(part_idx));
    }
  }
  return true;
}

std::optional<FileStamp> TextFileTable::CheckParts(const std::vector<PartScan>& scans) const {
  assert(!scans.empty());
  for (const PartScan& scan : scans) {
    if (!scan.ok || scan.width > kMaxFields) return std::nullopt;
    if (!(scan.stream->Stamp() == scans[0].stream->Stamp())) return std::nullopt;
  }
  const FileStamp stamp = scans[0].stream->Stamp();
  try {
    scans.back().stream->CheckReadWhole(stamp, path_);
  } catch (const Error&) {
    return std::nullopt;  // changed while it was read: the single pass says so, or reads it anew
  }
  return stamp;
}

TableLayout TextFileTable::MergeParts(const Encoding& encoding, const FileStamp& stamp,
                                      const std::vector<uint64_t>& starts,
                                      std::vector<PartScan>& scans) const {
  assert(!scans.empty() && starts.size() == scans.size());
  TypeInference& inference = *scans[0].inference;
  size_t field_count = format_->columns.size();
  std::vector<RowPart> parts;
  uint64_t line = 1;
  for (size_t part_idx = 0; part_idx < scans.size(); ++part_idx) {
    if (part_idx > 0) inference.Merge(*scans[part_idx].inference);
    field_count = std::max(field_count, scans[part_idx].width);
    parts.push_back(RowPart{starts[part_idx], line});
    for (const RowPart& mark : scans[part_idx].marks)
      parts.push_back(RowPart{mark.offset, line + mark.line - 1});
    line += scans[part_idx].lines;
  }
  Encoding decided = encoding;
  decided.utf8_or_1252 = false;
  TableLayout layout =
      MakeLayout(decided, stamp, scans[0].header, scans[0].header_names, field_count, inference);
  layout.parts = std::move(parts);
  return layout;
}

TableLayout TextFileTable::Learn(bool ahead) const {
  const bool fixed = format_->layout == Layout::kFixedLength;
  const size_t declared = format_->columns.size();
  const Dialect dialect = DialectOf(*format_);
  Encoding encoding;
  {
    FileReader probe(path_, file_name_, opener_);
    encoding = DetectEncoding(probe, format_->code_page);
    if (!ahead) {
      if (std::optional<TableLayout> layout = LearnInParts(encoding, probe))
        return std::move(*layout);
    }
  }
  const size_t chunk_bytes = ahead ? std::min(chunk_bytes_, kAheadChunkBytes) : chunk_bytes_;
  // Where the first pass found the file is not UTF-8 after UTF-8 text.
  std::optional<uint64_t> not_utf8_at;
  for (;;) {
    RecordStream stream(path_, file_name_, encoding, dialect, chunk_bytes, opener_);
    TypeInference inference(format_->numbers, format_->DatePatterns());
    Record record;
    std::vector<std::optional<std::string>> header_names;
    size_t field_count = declared;
    bool header = false;
    // Where parts of the rows start, as learning in parts notes them, so
    // the rows can still be read a part per thread; none once a record is
    // longer than a part's pass takes.
    bool mark_parts = !fixed && format_->max_scan_rows == 0 &&
                      encoding.code_page == kCodePageUtf8 && EngineThreads() >= 2;
    std::vector<RowPart> parts{RowPart{encoding.bom_size, 1}};
    const size_t row_part_bytes = RowPartBytes(stream.Stamp().size);
    uint64_t next_mark = encoding.bom_size + row_part_bytes;
    std::optional<RowPart> pending;  // a part that starts once a record follows
    // Once the decoder finds that the bytes are not UTF-8 after all, the text
    // it gave so far may end inside a quote or a long record: what the
    // tokenizer says about that belongs to the wrong encoding.
    try {
      if (format_->header) {
        if (fixed) {
          header = stream.NextLine(record);
        } else if (stream.Next(record)) {
          header = true;
          header_names = HeaderNames(record);
          field_count = std::max(field_count, record.fields.size());
          if (field_count > kMaxFields) throw TooManyFields(file_name_, field_count);
        }
      }
      uint64_t data_rows = 0;
      for (uint64_t record_at = stream.Offset(); stream.Next(record); record_at = stream.Offset()) {
        const size_t width = record.fields.size();
        if (width > field_count) {
          field_count = width;
          if (field_count > kMaxFields) throw TooManyFields(file_name_, field_count);
        }
        if (format_->max_scan_rows == 0 || data_rows < format_->max_scan_rows)
          inference.ObserveRecord(record, declared);
        ++data_rows;
        if (mark_parts) {
          mark_parts = stream.Offset() - record_at <= kPartRecordBytes;
          if (pending) parts.push_back(*std::exchange(pending, std::nullopt));
          if (stream.Offset() >= next_mark) {
            pending = RowPart{stream.Offset(), stream.Line()};
            next_mark = stream.Offset() + row_part_bytes;
          }
        }
      }
    } catch (const Error&) {
      if (!stream.Source().NeedsRestart()) throw;
    }
    if (stream.Source().NeedsRestart()) {
      not_utf8_at = stream.Source().FirstNotUtf8();
      encoding = Encoding{kCodePage1252, encoding.bom_size, false};
      continue;
    }
    stream.CheckReadWhole(stream.Stamp(), path_);

    TableLayout layout = MakeLayout(stream.Source().Decided(), stream.Stamp(), header, header_names,
                                    field_count, inference);
    if (!not_utf8_at && stream.Source().Utf8TextBefore())
      not_utf8_at = stream.Source().FirstNotUtf8();
    if (not_utf8_at) layout.first_line_not_utf8 = LineAt(*not_utf8_at);
    if (mark_parts && parts.size() > 1 && stream.Source().Decided().code_page == kCodePageUtf8)
      layout.parts = std::move(parts);
    return layout;
  }
}

TableLayout TextFileTable::MakeLayout(const Encoding& encoding, const FileStamp& stamp, bool header,
                                      const std::vector<std::optional<std::string>>& header_names,
                                      size_t field_count, const TypeInference& inference) const {
  const size_t declared = format_->columns.size();
  TableLayout layout;
  layout.encoding = encoding;
  layout.stamp = stamp;
  layout.header = header;
  std::vector<std::optional<std::string>> raw_names(field_count);
  for (size_t field_idx = 0; field_idx < field_count; ++field_idx) {
    if (field_idx < declared) {
      raw_names[field_idx] = format_->columns[field_idx].name;
    } else if (field_idx < header_names.size()) {
      raw_names[field_idx] = header_names[field_idx];
    }
    layout.columns.push_back(field_idx < declared ? DeclaredType(format_->columns[field_idx])
                                                  : inference.Result(field_idx));
  }
  const std::vector<std::string> names = MakeFieldNames(raw_names);
  for (size_t field_idx = 0; field_idx < field_count; ++field_idx) {
    const ColumnType& column = layout.columns[field_idx];
    FieldDef field;
    field.name = names[field_idx];
    field.type = column.type;
    field.size = column.size;
    if (column.type == FieldType::kDecimal) {
      field.precision = column.precision;
      field.scale = column.scale;
    }
    layout.fields.push_back(std::move(field));
  }
  return layout;
}

}  // namespace varnoq::text
