// Splits decoded text into records of raw fields. Delimited files: a value may
// be wrapped in the text delimiter, inside which delimiters, line breaks and a
// doubled delimiter ("") are data. Fixed-length files: each line is cut at
// the declared widths. Lines end with CR, LF or CR LF. Blank lines are
// skipped. Unquoted values and the blanks around a quoted value are trimmed;
// blanks inside quotes are kept.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text/decoder.h"

namespace varnoq::text {

// A record may hold at most this much text; more means a runaway quote or not
// a text file, and reading it all would not keep memory bounded.
inline constexpr size_t kMaxRecordBytes = size_t{256} << 20;
inline constexpr size_t kMaxRecordFields = 16384;

// A field's text lies in the decoder's piece when the field does (most do),
// else in Record::text: a field that a piece ends under, or whose text is
// not a run of the piece's bytes (a doubled quote, text after a closing one).
struct RawField {
  const char* data = nullptr;  // set once the record is read
  size_t size = 0;
  size_t offset = 0;  // into Record::text, while the record is read
  bool quoted = false;
  bool in_text = false;
};

// A record's text: a byte buffer grown with realloc, which moves a large
// buffer by remapping its pages rather than copying them, so a record near
// the size limit is never held twice while it grows.
class RecordText {
 public:
  RecordText() = default;
  ~RecordText() { std::free(data_); }
  RecordText(const RecordText&) = delete;
  RecordText& operator=(const RecordText&) = delete;

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  char operator[](size_t idx) const { return data_[idx]; }
  operator std::string_view() const { return {data_, size_}; }

  void clear() { size_ = 0; }
  // Shortens the text to `size` bytes. Requires: size <= size().
  void resize(size_t size) { size_ = size; }
  void append(const char* bytes, size_t count) {
    if (size_ + count > capacity_) Grow(size_ + count);
    if (count != 0) std::memcpy(data_ + size_, bytes, count);
    size_ += count;
  }
  void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
  void push_back(char c) {
    if (size_ == capacity_) Grow(size_ + 1);
    data_[size_++] = c;
  }
  // Room for at least `capacity` bytes, exactly that much if it must grow.
  void reserve(size_t capacity);

 private:
  void Grow(size_t needed) { reserve(std::max({needed, 2 * capacity_, size_t{256}})); }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// One record, reused from row to row so reading allocates nothing once the
// buffers have grown. Its fields' views live until the next record is read.
struct Record {
  RecordText text;  // the text of the fields that are not in the piece
  std::vector<RawField> fields;
  uint64_t line = 0;  // the line it starts on, from 1

  std::string_view Field(size_t field_idx) const {
    return std::string_view(fields[field_idx].data, fields[field_idx].size);
  }
  void Clear() {
    text.clear();
    fields.clear();
  }
};

struct Dialect {
  std::string delimiter = ",";  // one character (UTF-8); delimited files only
  std::string quote = "\"";     // one character, or empty for no quoting
  std::vector<int32_t> widths;  // characters (UTF-16 units); non-empty for fixed length
};

class Tokenizer {
 public:
  // Requires: widths, or a delimiter that is one character and differs from
  // the quote.
  // `file_name` names the file in messages; a record of more than
  // `max_record_bytes` of text is refused.
  // `first_line` is the line number of the source's first text.
  Tokenizer(Decoder& source, Dialect dialect, std::string file_name,
            size_t max_record_bytes = kMaxRecordBytes, uint64_t first_line = 1);

  // Reads the next record into `record`; false at the end of the file. Throws
  // Error 3274 for a quote that is never closed (naming the line it opened
  // on), a fixed-length line longer than its widths, or a record over the
  // limits.
  bool Next(Record& record);
  // Reads the next non-blank line whole, as one field (a fixed-length file's
  // header line, which is comma-separated and not cut at the widths).
  bool NextLine(Record& record);

  // Bytes of the source's text consumed: between records, where the next
  // record (or the blank lines before it) starts.
  uint64_t TextConsumed() const { return text_before_ + pos_; }
  // The line the next text is on.
  uint64_t Line() const { return line_; }

 private:
  // The states of the delimited state machine, and a record's read through
  // it (in tokenizer.cpp).
  enum class State : uint8_t { kFieldStart, kUnquoted, kQuoted, kQuoteSeen, kAfterQuote };
  class FieldScan;

  bool NextDelimited(Record& record);
  bool ReadPlainFields(Record& record);
  bool ReadFields(Record& record);
  const char* ReadQuotedOn(Record& record, const char* text, const char* stop, RawField& field,
                           uint64_t& lines);
  bool NextFixed(Record& record);
  // Reads one line's text into record.text; false at the end of the file.
  bool ReadLine(Record& record);
  // Reads the next piece, with room for it in `text`, which is never given
  // much more than the record limit.
  bool Refill(RecordText& text);
  bool IsAt(const char* p, const char* end, const std::string& token) const;
  [[noreturn]] void ThrowTooLong(const Record& record, bool in_quote, uint64_t quote_line) const;

  Decoder& source_;
  Dialect dialect_;
  std::string file_name_;
  size_t max_record_bytes_;
  std::string_view chunk_;
  size_t pos_ = 0;
  uint64_t text_before_ = 0;  // the text of the pieces before chunk_
  bool at_end_ = false;
  uint64_t line_;
  // Besides CR and LF, the byte that ends a run of plain text outside quotes
  // (the delimiter's first) and inside them (the quote's).
  char unquoted_stop_ = '\n';
  char quoted_stop_ = '\n';
  std::array<bool, 256> blank_{};
  // Bytes that start a plain value: neither blank, a line end, nor the
  // delimiter's or the quote's first byte.
  std::array<bool, 256> plain_start_{};
  // One-byte delimiter and quote: plain fields are read by ReadPlainFields.
  bool simple_ = false;
};

}  // namespace varnoq::text
