// The tokenizer: a state machine over the decoder's pieces. Plain runs of
// text end at one of three bytes (CR, LF and the delimiter or the quote),
// found sixteen bytes at a time. A field is a view of the piece where it lies
// whole in it; only the others are copied to the record's text, so a value
// costs no copy and no allocation. State lives in locals while a record is
// read (FieldScan's, all inlined); only the position and line count carry
// from one record to the next. Fixed-length files and whole lines are read in
// tokenizer_lines.cpp.
//
// Delimited states and what moves between them:
//   kFieldStart  blanks skipped; quote -> kQuoted; delimiter -> empty field;
//                line break -> end of record; other text -> kUnquoted
//   kUnquoted    text to the delimiter or the line break; trailing blanks trimmed
//   kQuoted      everything is data up to a quote -> kQuoteSeen
//   kQuoteSeen   a second quote is one quote of data -> kQuoted; else -> kAfterQuote
//   kAfterQuote  blanks ignored up to the delimiter or line break; other text
//                joins the value (with the blanks before it) -> kUnquoted
#include "engine/text/tokenizer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "engine/common/error.h"

namespace varnoq::text {
namespace {

inline uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

// The first byte in [p, end) that is a CR, an LF or `stop`; end if none.
// Sixteen bytes at a time where SSE2 is there, which long values gain most
// from.
inline const char* FindStop(const char* p, const char* end, char stop) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i other = _mm_set1_epi8(stop);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_cmpeq_epi8(bytes, other));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p != '\r' && *p != '\n' && *p != stop) ++p;
  return p;
}

}  // namespace

Tokenizer::Tokenizer(Decoder& source, Dialect dialect, std::string file_name,
                     size_t max_record_bytes, uint64_t first_line)
    : source_(source),
      dialect_(std::move(dialect)),
      file_name_(std::move(file_name)),
      max_record_bytes_(max_record_bytes),
      line_(first_line) {
  // A fixed-length dialect has neither a delimiter nor a quote.
  assert(!dialect_.widths.empty() ||
         (!dialect_.delimiter.empty() && dialect_.delimiter != dialect_.quote));
  // Without a delimiter or quote the run stops at line ends only.
  if (!dialect_.delimiter.empty()) unquoted_stop_ = dialect_.delimiter[0];
  if (!dialect_.quote.empty()) quoted_stop_ = dialect_.quote[0];
  blank_[Byte(' ')] = true;
  blank_[Byte('\t')] = true;
  // A blank that is the delimiter or the quote is no longer a blank.
  if (dialect_.delimiter.size() == 1) blank_[Byte(dialect_.delimiter[0])] = false;
  if (dialect_.quote.size() == 1) blank_[Byte(dialect_.quote[0])] = false;
  plain_start_.fill(true);
  for (const char c : {' ', '\t', '\r', '\n'}) plain_start_[Byte(c)] = false;
  if (!dialect_.delimiter.empty()) plain_start_[Byte(dialect_.delimiter[0])] = false;
  if (!dialect_.quote.empty()) plain_start_[Byte(dialect_.quote[0])] = false;
  const auto not_a_line_end = [](const std::string& token) {
    return token.empty() || (token[0] != '\r' && token[0] != '\n');
  };
  simple_ = dialect_.widths.empty() && dialect_.delimiter.size() == 1 &&
            dialect_.quote.size() <= 1 && not_a_line_end(dialect_.delimiter) &&
            not_a_line_end(dialect_.quote);
}

void RecordText::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

bool Tokenizer::Refill(RecordText& text) {
  if (at_end_) return false;
  text_before_ += chunk_.size();
  chunk_ = source_.Next();
  pos_ = 0;
  if (chunk_.empty()) {
    at_end_ = true;
    return false;
  }
  // Appends double the capacity, which near the limit would take a record
  // to twice the limit before it is refused. Past half the limit the buffer
  // goes straight to the limit plus this piece: a record that grows past it
  // is refused at the end of the piece.
  const size_t need = text.size() + chunk_.size();
  if (need > text.capacity() && 2 * text.capacity() > max_record_bytes_)
    text.reserve(std::max(need, max_record_bytes_ + chunk_.size()));
  return true;
}

// Pieces hold whole characters, so a token never straddles two of them.
bool Tokenizer::IsAt(const char* p, const char* end, const std::string& token) const {
  return !token.empty() && *p == token[0] && token.size() <= static_cast<size_t>(end - p) &&
         (token.size() == 1 || std::memcmp(p, token.data(), token.size()) == 0);
}

void Tokenizer::ThrowTooLong(const Record& record, bool in_quote, uint64_t quote_line) const {
  const std::string limit = max_record_bytes_ % (size_t{1} << 20) == 0
                                ? std::to_string(max_record_bytes_ >> 20) + " MB"
                                : std::to_string(max_record_bytes_) + " bytes";
  if (in_quote) {
    throw TextFormatAt(file_name_, quote_line,
                       "the quote that opens here is not closed within " + limit);
  }
  throw TextFormatAt(file_name_, record.line,
                     "the record that starts here is longer than " + limit);
}

bool Tokenizer::Next(Record& record) {
  return dialect_.widths.empty() ? NextDelimited(record) : NextFixed(record);
}

bool Tokenizer::NextDelimited(Record& rec) {
  rec.Clear();
  rec.line = line_;
  if (simple_) {
    if (pos_ == chunk_.size()) Refill(rec.text);
    if (ReadPlainFields(rec)) return true;
  }
  return ReadFields(rec);
}

// Most fields are plain: unquoted, or quoted without text after the closing
// quote, and inside the piece. This reads them with the state in registers.
// At the first field that is not, or that the piece ends under, it stops
// before that field and leaves the rest of the record to ReadFields(). True
// if it read the whole record.
bool Tokenizer::ReadPlainFields(Record& rec) {
  const char* const base = chunk_.data();
  const char* const end = base + chunk_.size();
  const char* p = base + pos_;
  const char delimiter = dialect_.delimiter[0];
  const bool has_quote = !dialect_.quote.empty();
  const char quote = has_quote ? dialect_.quote[0] : '\0';
  std::vector<RawField>& fields = rec.fields;
  bool any_in_text = false;
  const auto stop_before = [&](const char* field_at) {
    pos_ = static_cast<size_t>(field_at - base);
    return false;
  };
  const auto end_record = [&](const char* at) {
    ++line_;
    if (*at++ == '\r' && at < end && *at == '\n') ++at;
    pos_ = static_cast<size_t>(at - base);
    if (any_in_text) {
      for (RawField& field : fields) {
        if (field.in_text) field.data = rec.text.data() + field.offset;
      }
    }
    return true;
  };
  // Blanks are rare: a byte above the space is tested without the table.
  const auto blank = [&](char c) { return Byte(c) <= ' ' && blank_[Byte(c)]; };
  for (;;) {
    const char* const field_at = p;
    while (p < end && blank(*p)) ++p;
    if (p == end || fields.size() == kMaxRecordFields) return stop_before(field_at);
    const char c = *p;
    if (has_quote && c == quote) {
      const char* const text = p + 1;
      const char* closing = FindStop(text, end, quote);
      if (closing == end) return stop_before(field_at);
      RawField field{.data = text, .quoted = true};
      uint64_t lines = 0;
      if (*closing != quote || (closing + 1 < end && closing[1] == quote)) {
        closing = ReadQuotedOn(rec, text, closing, field, lines);
        if (closing == nullptr) return stop_before(field_at);
        any_in_text = any_in_text || field.in_text;
      } else {
        field.size = static_cast<size_t>(closing - text);
      }
      p = closing + 1;
      while (p < end && blank(*p)) ++p;
      if (p == end || (*p != delimiter && *p != '\r' && *p != '\n')) {
        if (field.in_text) rec.text.resize(field.offset);
        return stop_before(field_at);
      }
      line_ += lines;
      fields.push_back(field);
      if (*p != delimiter) return end_record(p);
      ++p;
      continue;
    }
    if (c == delimiter) {
      fields.push_back(RawField{.data = p});
      ++p;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (fields.empty()) return stop_before(field_at);  // a blank line
      fields.push_back(RawField{.data = p});             // the empty field after a final delimiter
      return end_record(p);
    }
    const char* const text = p;
    p = FindStop(p, end, delimiter);
    if (p == end) return stop_before(field_at);
    const char* trimmed = p;
    while (blank(trimmed[-1])) --trimmed;  // text[0] is not blank
    fields.push_back(RawField{.data = text, .size = static_cast<size_t>(trimmed - text)});
    if (*p != delimiter) return end_record(p);
    ++p;
  }
}

// A quoted value with a line break or a doubled quote at `stop`, its text
// from `text`: reads on to its closing quote, which it returns, counting its
// line breaks into `lines` and copying a value with a doubled quote to
// rec.text. Null, with rec.text as it was, if the piece ends first.
const char* Tokenizer::ReadQuotedOn(Record& rec, const char* text, const char* stop,
                                    RawField& field, uint64_t& lines) {
  const char* const end = chunk_.data() + chunk_.size();
  const char quote = dialect_.quote[0];
  const char* run = text;  // not yet copied
  const size_t text_before = rec.text.size();
  bool copied = false;
  for (;;) {
    if (stop == end) {
      rec.text.resize(text_before);
      return nullptr;
    }
    const char* scan = stop + 1;
    if (*stop != quote) {
      ++lines;
      if (*stop == '\r' && scan < end && *scan == '\n') ++scan;
    } else if (scan == end) {
      rec.text.resize(text_before);
      return nullptr;  // a doubled quote or not
    } else if (*scan == quote) {
      rec.text.append(run, static_cast<size_t>(scan - run));
      copied = true;
      run = ++scan;
    } else {
      break;
    }
    stop = FindStop(scan, end, quote);
  }
  if (copied) {
    rec.text.append(run, static_cast<size_t>(stop - run));
    field.size = rec.text.size() - text_before;
    field.offset = text_before;
    field.in_text = true;
  } else {
    field.size = static_cast<size_t>(stop - text);
  }
  return stop;
}

// One record's read through the state machine: the state and the current
// field, and one step for each state. Its members would be locals of
// ReadFields() but for the steps that share them; every member function is
// inlined into ReadFields()' loop, so they stay in registers all the same.
//
// The current field's text is read where it lies in the piece, from
// field_start_, until the piece ends under it or its text stops being a run of
// the piece (a doubled quote, text after the closing quote). Then its text so
// far is copied to rec_.text and it goes on there, from field_begin_.
class Tokenizer::FieldScan {
 public:
  // Reads on after the fields that ReadPlainFields() read, if any.
  FieldScan(Tokenizer& tokenizer, Record& rec)
      : tok_(tokenizer),
        rec_(rec),
        delimiter_(tokenizer.dialect_.delimiter),
        quote_(tokenizer.dialect_.quote),
        any_in_text_(rec.text.size() != 0) {}

  State CurrentState() const { return state_; }

  // Each step reads from p, short of end, in its state. It returns true once
  // the record is read, p past its line break; else p is where it stopped
  // (end, or where another state takes over).
  [[gnu::always_inline]] inline bool FieldStart(const char*& p, const char* end);
  [[gnu::always_inline]] inline bool Unquoted(const char*& p, const char* end);
  [[gnu::always_inline]] inline bool Quoted(const char*& p, const char* end);
  [[gnu::always_inline]] inline bool QuoteSeen(const char*& p, const char* end);
  [[gnu::always_inline]] inline bool AfterQuote(const char*& p, const char* end);

  // At the end of the piece: copies what is read from it to rec_.text and
  // reads the next. False at the end of the file. Throws for a record over
  // the size limit.
  [[gnu::always_inline]] inline bool NextPiece();
  // At the end of the file: ends the record, and says whether there was one.
  // Throws for a quote that is never closed.
  [[gnu::always_inline]] inline bool EndOfFile();
  // The record is read: the fields in rec_.text get their views.
  [[gnu::always_inline]] inline bool Finish();

 private:
  [[gnu::always_inline]] inline void Push(const RawField& field);
  // Ends the current field; an unquoted one in the piece ends at `stop`.
  [[gnu::always_inline]] inline void EndField(const char* stop);
  [[gnu::always_inline]] inline void StartField(const char* at);
  // Copies the fields read from the piece to rec_.text.
  [[gnu::always_inline]] inline void CopyPieceFields();
  // Moves the current field's text so far, [field_start_, to), to rec_.text.
  [[gnu::always_inline]] inline void MoveToText(const char* to);
  // Consumes the CR, LF or CR LF at p; returns what follows.
  [[gnu::always_inline]] inline const char* LineBreak(const char* p, const char* end);
  // Ends the field and the record at the line break at p.
  [[gnu::always_inline]] inline bool EndRecord(const char*& p, const char* end);

  Tokenizer& tok_;
  Record& rec_;
  const std::string& delimiter_;
  const std::string& quote_;
  State state_ = State::kFieldStart;
  bool in_text_ = false;
  const char* field_start_ = nullptr;
  const char* closing_quote_ = nullptr;  // of a quoted field in the piece
  size_t field_begin_ = 0;
  size_t trim_floor_ = 0;  // in rec_.text, trailing blanks are trimmed down to here, not below
  bool field_quoted_ = false;
  size_t piece_fields_ = 0;  // the fields from here on may lie in the piece
  bool any_in_text_;         // a field is in rec_.text
  uint64_t quote_line_ = 0;
};

void Tokenizer::FieldScan::Push(const RawField& field) {
  rec_.fields.push_back(field);
  if (rec_.fields.size() > kMaxRecordFields) [[unlikely]] {
    throw TextFormatAt(tok_.file_name_, rec_.line,
                       "the record has more than " + std::to_string(kMaxRecordFields) + " fields");
  }
}

void Tokenizer::FieldScan::EndField(const char* stop) {
  if (in_text_) {
    size_t size = rec_.text.size();
    while (size > trim_floor_ && tok_.blank_[Byte(rec_.text[size - 1])]) --size;
    rec_.text.resize(size);
    Push(RawField{.size = size - field_begin_,
                  .offset = field_begin_,
                  .quoted = field_quoted_,
                  .in_text = true});
    any_in_text_ = true;
    return;
  }
  if (field_quoted_) {
    stop = closing_quote_;  // the blanks inside quotes are kept
  } else {
    while (stop > field_start_ && tok_.blank_[Byte(stop[-1])]) --stop;
  }
  Push(RawField{.data = field_start_,
                .size = static_cast<size_t>(stop - field_start_),
                .quoted = field_quoted_});
}

void Tokenizer::FieldScan::StartField(const char* at) {
  in_text_ = false;
  field_start_ = at;
  field_quoted_ = false;
}

void Tokenizer::FieldScan::CopyPieceFields() {
  for (size_t field_idx = piece_fields_; field_idx < rec_.fields.size(); ++field_idx) {
    RawField& field = rec_.fields[field_idx];
    if (field.in_text) continue;
    field.offset = rec_.text.size();
    field.in_text = true;
    rec_.text.append(field.data, field.size);
    any_in_text_ = true;
  }
  piece_fields_ = rec_.fields.size();
}

// The fields before it go first, so that the current field's text is always
// the end of rec_.text and grows there.
void Tokenizer::FieldScan::MoveToText(const char* to) {
  CopyPieceFields();
  field_begin_ = trim_floor_ = rec_.text.size();
  rec_.text.append(field_start_, static_cast<size_t>(to - field_start_));
  in_text_ = true;
}

bool Tokenizer::FieldScan::Finish() {
  if (any_in_text_) {
    for (RawField& field : rec_.fields) {
      if (field.in_text) field.data = rec_.text.data() + field.offset;
    }
  }
  return true;
}

// A CR is never the last byte of a piece unless the file ends there, so its
// LF is always in sight.
const char* Tokenizer::FieldScan::LineBreak(const char* p, const char* end) {
  ++tok_.line_;
  if (*p++ == '\r' && p < end && *p == '\n') ++p;
  return p;
}

bool Tokenizer::FieldScan::EndRecord(const char*& p, const char* end) {
  EndField(p);
  p = LineBreak(p, end);
  return true;
}

// Before the piece is let go, the fields read from it and the current field's
// text so far are copied to rec_.text.
bool Tokenizer::FieldScan::NextPiece() {
  const char* const end = tok_.chunk_.data() + tok_.chunk_.size();
  CopyPieceFields();
  if (!in_text_) {
    switch (state_) {
      case State::kUnquoted:
      case State::kQuoted:
        MoveToText(end);
        break;
      case State::kQuoteSeen:
        MoveToText(closing_quote_);
        break;
      case State::kAfterQuote: {
        MoveToText(closing_quote_);
        trim_floor_ = rec_.text.size();
        const char* const blanks = closing_quote_ + quote_.size();
        rec_.text.append(blanks, static_cast<size_t>(end - blanks));
        break;
      }
      case State::kFieldStart:
        break;
    }
  }
  if (rec_.text.size() > tok_.max_record_bytes_)
    tok_.ThrowTooLong(rec_, state_ == State::kQuoted, quote_line_);
  return tok_.Refill(rec_.text);
}

bool Tokenizer::FieldScan::EndOfFile() {
  switch (state_) {
    case State::kFieldStart:
      if (rec_.fields.empty()) return false;  // nothing more, or only blanks
      StartField(nullptr);
      EndField(nullptr);  // the empty field after a final delimiter
      return Finish();
    case State::kQuoted:
      throw TextFormatAt(tok_.file_name_, quote_line_, "the quote that opens here is never closed");
    case State::kQuoteSeen:
      trim_floor_ = rec_.text.size();  // the closing quote: keep the blanks inside
      EndField(nullptr);
      return Finish();
    default:
      EndField(nullptr);
      return Finish();
  }
}

bool Tokenizer::FieldScan::FieldStart(const char*& p, const char* end) {
  while (p < end && tok_.blank_[Byte(*p)]) ++p;
  if (p == end) return false;
  StartField(p);
  if (!quote_.empty() && tok_.IsAt(p, end, quote_)) {
    p += quote_.size();
    field_start_ = p;
    state_ = State::kQuoted;
    field_quoted_ = true;
    quote_line_ = tok_.line_;
  } else if (tok_.IsAt(p, end, delimiter_)) {
    EndField(p);
    p += delimiter_.size();
  } else if (*p == '\r' || *p == '\n') {
    if (!rec_.fields.empty()) return EndRecord(p, end);  // an empty last field
    p = LineBreak(p, end);
    rec_.line = tok_.line_;  // a blank line: skipped
  } else {
    state_ = State::kUnquoted;
  }
  return false;
}

bool Tokenizer::FieldScan::Unquoted(const char*& p, const char* end) {
  for (;;) {
    const char* const run = p;
    p = FindStop(p, end, tok_.unquoted_stop_);
    if (in_text_) rec_.text.append(run, static_cast<size_t>(p - run));
    if (p == end) return false;
    if (*p == '\r' || *p == '\n') return EndRecord(p, end);
    if (tok_.IsAt(p, end, delimiter_)) {
      EndField(p);
      p += delimiter_.size();
      // A plain value next, the common case, starts here as kFieldStart
      // would start it.
      if (p < end && tok_.plain_start_[Byte(*p)]) {
        StartField(p);
        continue;
      }
      state_ = State::kFieldStart;
      return false;
    }
    // A lead byte that begins some other character.
    if (in_text_) rec_.text.push_back(*p);
    ++p;
  }
}

bool Tokenizer::FieldScan::Quoted(const char*& p, const char* end) {
  const char* const run = p;
  p = FindStop(p, end, tok_.quoted_stop_);
  if (in_text_) rec_.text.append(run, static_cast<size_t>(p - run));
  if (p == end) return false;
  if (*p == '\r' || *p == '\n') {
    // A line break inside quotes is data, but still a line of the file.
    const char* const after = LineBreak(p, end);
    if (in_text_) rec_.text.append(p, static_cast<size_t>(after - p));
    p = after;
  } else if (tok_.IsAt(p, end, quote_)) {
    closing_quote_ = p;
    p += quote_.size();
    state_ = State::kQuoteSeen;
  } else {
    if (in_text_) rec_.text.push_back(*p);
    ++p;
  }
  return false;
}

bool Tokenizer::FieldScan::QuoteSeen(const char*& p, const char* end) {
  if (tok_.IsAt(p, end, quote_)) {
    // A doubled quote stands for one, which the piece does not hold.
    if (!in_text_) MoveToText(closing_quote_);
    rec_.text.append(quote_);
    p += quote_.size();
    state_ = State::kQuoted;
  } else {
    if (in_text_) trim_floor_ = rec_.text.size();
    state_ = State::kAfterQuote;
  }
  return false;
}

// In rec_.text, blanks go into the value as they come, so the record's size
// limit counts them; EndField() trims them back to the closing quote.
bool Tokenizer::FieldScan::AfterQuote(const char*& p, const char* end) {
  const char* const blanks = p;
  while (p < end && tok_.blank_[Byte(*p)]) ++p;
  if (in_text_) rec_.text.append(blanks, static_cast<size_t>(p - blanks));
  if (p == end) return false;
  if (*p == '\r' || *p == '\n') return EndRecord(p, end);
  if (tok_.IsAt(p, end, delimiter_)) {
    EndField(p);
    p += delimiter_.size();
    state_ = State::kFieldStart;
  } else {
    // Text after the closing quote is kept, with the blanks before it.
    if (!in_text_) {
      MoveToText(closing_quote_);
      trim_floor_ = rec_.text.size();
      const char* const after_quote = closing_quote_ + quote_.size();
      rec_.text.append(after_quote, static_cast<size_t>(p - after_quote));
    }
    state_ = State::kUnquoted;
  }
  return false;
}

// The whole state machine, from pos_, after the fields read so far. The loop
// is here, and each state's step is inlined into it.
bool Tokenizer::ReadFields(Record& rec) {
  FieldScan scan(*this, rec);
  for (;;) {
    if (pos_ == chunk_.size() && !scan.NextPiece()) return scan.EndOfFile();
    const char* const base = chunk_.data();
    const char* p = base + pos_;
    const char* const end = base + chunk_.size();
    bool read = false;
    switch (scan.CurrentState()) {
      case State::kFieldStart:
        read = scan.FieldStart(p, end);
        break;
      case State::kUnquoted:
        read = scan.Unquoted(p, end);
        break;
      case State::kQuoted:
        read = scan.Quoted(p, end);
        break;
      case State::kQuoteSeen:
        read = scan.QuoteSeen(p, end);
        break;
      case State::kAfterQuote:
        read = scan.AfterQuote(p, end);
        break;
    }
    pos_ = static_cast<size_t>(p - base);
    if (read) return scan.Finish();
  }
}

}  // namespace varnoq::text
