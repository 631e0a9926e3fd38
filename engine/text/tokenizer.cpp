// The tokenizer: a state machine over the decoder's pieces. Plain runs of
// text end at one of three bytes (CR, LF and the delimiter or the quote),
// found sixteen bytes at a time. A field is a view of the piece where it lies
// whole in it; only the others are copied to the record's text, so a value
// costs no copy and no allocation. State lives in locals while a record is
// read; only the position and line count carry from one record to the next.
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
#include "engine/common/utf.h"

namespace varnoq::text {
namespace {

enum class State : uint8_t { kFieldStart, kUnquoted, kQuoted, kQuoteSeen, kAfterQuote };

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

// The whole state machine, from pos_, after the fields read so far.
bool Tokenizer::ReadFields(Record& rec) {
  State state = State::kFieldStart;
  // The current field's text is read where it lies in the piece, from
  // field_start, until the piece ends under it or its text stops being a run
  // of the piece (a doubled quote, text after the closing quote). Then its
  // text so far is copied to rec.text and it goes on there, from field_begin.
  bool in_text = false;
  const char* field_start = nullptr;
  const char* closing_quote = nullptr;  // of a quoted field in the piece
  size_t field_begin = 0;
  size_t trim_floor = 0;  // in rec.text, trailing blanks are trimmed down to here, not below
  bool field_quoted = false;
  size_t piece_fields = 0;                  // the fields from here on may lie in the piece
  bool any_in_text = rec.text.size() != 0;  // ReadPlainFields copied one
  uint64_t quote_line = 0;
  const std::string& delimiter = dialect_.delimiter;
  const std::string& quote = dialect_.quote;
  const bool has_quote = !quote.empty();

  const auto push = [&](const RawField& field) {
    rec.fields.push_back(field);
    if (rec.fields.size() > kMaxRecordFields) [[unlikely]] {
      throw TextFormatAt(
          file_name_, rec.line,
          "the record has more than " + std::to_string(kMaxRecordFields) + " fields");
    }
  };
  // Ends the current field; an unquoted one in the piece ends at `stop`.
  const auto end_field = [&](const char* stop) {
    if (in_text) {
      size_t size = rec.text.size();
      while (size > trim_floor && blank_[Byte(rec.text[size - 1])]) --size;
      rec.text.resize(size);
      push(RawField{.size = size - field_begin,
                    .offset = field_begin,
                    .quoted = field_quoted,
                    .in_text = true});
      any_in_text = true;
      return;
    }
    if (field_quoted) {
      stop = closing_quote;  // the blanks inside quotes are kept
    } else {
      while (stop > field_start && blank_[Byte(stop[-1])]) --stop;
    }
    push(RawField{.data = field_start,
                  .size = static_cast<size_t>(stop - field_start),
                  .quoted = field_quoted});
  };
  const auto start_field = [&](const char* at) {
    in_text = false;
    field_start = at;
    field_quoted = false;
  };
  // Copies the fields read from the piece to rec.text.
  const auto copy_piece_fields = [&] {
    for (size_t field_idx = piece_fields; field_idx < rec.fields.size(); ++field_idx) {
      RawField& field = rec.fields[field_idx];
      if (field.in_text) continue;
      field.offset = rec.text.size();
      field.in_text = true;
      rec.text.append(field.data, field.size);
      any_in_text = true;
    }
    piece_fields = rec.fields.size();
  };
  // Moves the current field's text so far, [field_start, to), to rec.text.
  // The fields before it go first, so that the current field's text is
  // always the end of rec.text and grows there.
  const auto move_to_text = [&](const char* to) {
    copy_piece_fields();
    field_begin = trim_floor = rec.text.size();
    rec.text.append(field_start, static_cast<size_t>(to - field_start));
    in_text = true;
  };
  // Before the piece is let go: the fields read from it, and the current
  // field's text so far, are copied to rec.text.
  const auto leave_piece = [&](const char* end) {
    copy_piece_fields();
    if (in_text) return;
    switch (state) {
      case State::kUnquoted:
      case State::kQuoted:
        move_to_text(end);
        break;
      case State::kQuoteSeen:
        move_to_text(closing_quote);
        break;
      case State::kAfterQuote: {
        move_to_text(closing_quote);
        trim_floor = rec.text.size();
        const char* const blanks = closing_quote + quote.size();
        rec.text.append(blanks, static_cast<size_t>(end - blanks));
        break;
      }
      case State::kFieldStart:
        break;
    }
  };
  // The record is read: the fields in rec.text get their views.
  const auto finish = [&] {
    if (any_in_text) {
      for (RawField& field : rec.fields) {
        if (field.in_text) field.data = rec.text.data() + field.offset;
      }
    }
    return true;
  };
  // Consumes the CR, LF or CR LF at p. A CR is never the last byte of a piece
  // unless the file ends there, so its LF is always in sight.
  const auto line_break = [&](const char* p, const char* end) {
    ++line_;
    if (*p++ == '\r' && p < end && *p == '\n') ++p;
    return p;
  };
  // Ends the field and the record at the line break at p.
  const auto end_record = [&](const char* p, const char* end, const char* base) {
    end_field(p);
    p = line_break(p, end);
    pos_ = static_cast<size_t>(p - base);
    return finish();
  };

  for (;;) {
    if (pos_ == chunk_.size()) {
      leave_piece(chunk_.data() + chunk_.size());
      if (rec.text.size() > max_record_bytes_)
        ThrowTooLong(rec, state == State::kQuoted, quote_line);
      if (!Refill(rec.text)) {
        switch (state) {
          case State::kFieldStart:
            if (rec.fields.empty()) return false;  // nothing more, or only blanks
            start_field(nullptr);
            end_field(nullptr);  // the empty field after a final delimiter
            return finish();
          case State::kQuoted:
            throw TextFormatAt(file_name_, quote_line, "the quote that opens here is never closed");
          case State::kQuoteSeen:
            trim_floor = rec.text.size();  // the closing quote: keep the blanks inside
            end_field(nullptr);
            return finish();
          default:
            end_field(nullptr);
            return finish();
        }
      }
    }
    const char* const base = chunk_.data();
    const char* p = base + pos_;
    const char* const end = base + chunk_.size();
    switch (state) {
      case State::kFieldStart: {
        while (p < end && blank_[Byte(*p)]) ++p;
        if (p == end) break;
        start_field(p);
        if (has_quote && IsAt(p, end, quote)) {
          p += quote.size();
          field_start = p;
          state = State::kQuoted;
          field_quoted = true;
          quote_line = line_;
        } else if (IsAt(p, end, delimiter)) {
          end_field(p);
          p += delimiter.size();
        } else if (*p == '\r' || *p == '\n') {
          if (!rec.fields.empty()) return end_record(p, end, base);  // an empty last field
          p = line_break(p, end);
          rec.line = line_;  // a blank line: skipped
        } else {
          state = State::kUnquoted;
        }
        break;
      }
      case State::kUnquoted: {
        for (;;) {
          const char* const run = p;
          p = FindStop(p, end, unquoted_stop_);
          if (in_text) rec.text.append(run, static_cast<size_t>(p - run));
          if (p == end) break;
          if (*p == '\r' || *p == '\n') return end_record(p, end, base);
          if (IsAt(p, end, delimiter)) {
            end_field(p);
            p += delimiter.size();
            // A plain value next, the common case, starts here as kFieldStart
            // would start it.
            if (p < end && plain_start_[Byte(*p)]) {
              start_field(p);
              continue;
            }
            state = State::kFieldStart;
            break;
          }
          // A lead byte that begins some other character.
          if (in_text) rec.text.push_back(*p);
          ++p;
        }
        break;
      }
      case State::kQuoted: {
        const char* const run = p;
        p = FindStop(p, end, quoted_stop_);
        if (in_text) rec.text.append(run, static_cast<size_t>(p - run));
        if (p == end) break;
        if (*p == '\r' || *p == '\n') {
          // A line break inside quotes is data, but still a line of the file.
          const char* const after = line_break(p, end);
          if (in_text) rec.text.append(p, static_cast<size_t>(after - p));
          p = after;
        } else if (IsAt(p, end, quote)) {
          closing_quote = p;
          p += quote.size();
          state = State::kQuoteSeen;
        } else {
          if (in_text) rec.text.push_back(*p);
          ++p;
        }
        break;
      }
      case State::kQuoteSeen:
        if (IsAt(p, end, quote)) {
          // A doubled quote stands for one, which the piece does not hold.
          if (!in_text) move_to_text(closing_quote);
          rec.text.append(quote);
          p += quote.size();
          state = State::kQuoted;
        } else {
          if (in_text) trim_floor = rec.text.size();
          state = State::kAfterQuote;
        }
        break;
      case State::kAfterQuote: {
        // In rec.text, blanks go into the value as they come, so the record's
        // size limit counts them; end_field() trims them back to the closing
        // quote.
        const char* const blanks = p;
        while (p < end && blank_[Byte(*p)]) ++p;
        if (in_text) rec.text.append(blanks, static_cast<size_t>(p - blanks));
        if (p == end) break;
        if (*p == '\r' || *p == '\n') return end_record(p, end, base);
        if (IsAt(p, end, delimiter)) {
          end_field(p);
          p += delimiter.size();
          state = State::kFieldStart;
        } else {
          // Text after the closing quote is kept, with the blanks before it.
          if (!in_text) {
            move_to_text(closing_quote);
            trim_floor = rec.text.size();
            const char* const after_quote = closing_quote + quote.size();
            rec.text.append(after_quote, static_cast<size_t>(p - after_quote));
          }
          state = State::kUnquoted;
        }
        break;
      }
    }
    pos_ = static_cast<size_t>(p - base);
  }
}

bool Tokenizer::ReadLine(Record& rec) {
  rec.Clear();
  rec.line = line_;
  bool any = false;
  for (;;) {
    if (pos_ == chunk_.size()) {
      if (rec.text.size() > max_record_bytes_) ThrowTooLong(rec, false, 0);
      if (!Refill(rec.text)) return any;
    }
    any = true;
    const char* const base = chunk_.data();
    const char* p = base + pos_;
    const char* const end = base + chunk_.size();
    const char* const run = p;
    while (p < end && *p != '\r' && *p != '\n') ++p;
    rec.text.append(run, static_cast<size_t>(p - run));
    if (p < end) {
      ++line_;
      if (*p++ == '\r' && p < end && *p == '\n') ++p;
      pos_ = static_cast<size_t>(p - base);
      return true;
    }
    pos_ = static_cast<size_t>(p - base);
  }
}

namespace {

bool IsBlankText(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

bool Tokenizer::NextLine(Record& rec) {
  while (ReadLine(rec)) {
    if (IsBlankText(rec.text)) continue;
    const std::string_view text = rec.text;
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    rec.fields.push_back(RawField{.data = rec.text.data() + first, .size = last + 1 - first});
    return true;
  }
  return false;
}

bool Tokenizer::NextFixed(Record& rec) {
  while (ReadLine(rec)) {
    if (IsBlankText(rec.text)) continue;
    const std::string_view text = rec.text;
    size_t pos = 0;
    for (const int32_t width : dialect_.widths) {
      const size_t begin = pos;
      int32_t units = 0;
      while (pos < text.size() && units < width) {
        units += static_cast<int32_t>(Utf16Units(DecodeUtf8(text, pos)));
      }
      size_t first = begin;
      size_t last = pos;
      while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
      while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
      rec.fields.push_back(RawField{.data = rec.text.data() + first, .size = last - first});
    }
    if (!IsBlankText(text.substr(pos))) {
      throw TextFormatAt(file_name_, rec.line,
                         "the line is longer than its declared column widths");
    }
    return true;
  }
  return false;
}

}  // namespace varnoq::text
