// Line-based reading: a fixed-length file's lines, cut at their declared
// widths, and a line read whole (a fixed-length file's header). A line ends
// at CR, LF or CR LF, as in delimited files; blank lines are skipped.
#include <string_view>

#include "engine/common/error.h"
#include "engine/common/utf.h"
#include "engine/text/tokenizer.h"

namespace varnoq::text {

// Gathers one line, without its line end, copying from piece to piece until CR or LF turns up.
// Blank lines also come back as true, so the callers skip them.
bool Tokenizer::ReadLine(Record& rec) {
  rec.Clear();
  rec.line = line_;
  bool any = false;
  for (;;) {
    if (pos_ == chunk_.size()) {
      // Checked before another piece is taken, so text with no line end cannot grow without bound.
      if (rec.text.size() > max_record_bytes_) ThrowTooLong(rec, false, 0);
      // Text that ends without a line end still counts as a line: "a\nb" gives "a", then "b", then
      // false.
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
    // The view stays valid only while rec.text is unchanged, so the field is made after the whole
    // line is in.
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
      // Widths count UTF-16 units, but a character is never split: with one unit left, a two-unit
      // character still goes in whole. A short line leaves its last fields empty: widths 3 and 2
      // cut "ab" into "ab" and "".
      while (pos < text.size() && units < width) {
        units += static_cast<int32_t>(Utf16Units(DecodeUtf8(text, pos)));
      }
      size_t first = begin;
      size_t last = pos;
      while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
      while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
      rec.fields.push_back(RawField{.data = rec.text.data() + first, .size = last - first});
    }
    // Blanks past the last width are tolerated; anything else there is refused rather than
    // dropped.
    if (!IsBlankText(text.substr(pos))) {
      throw TextFormatAt(file_name_, rec.line,
                         "the line is longer than its declared column widths");
    }
    return true;
  }
  return false;
}

}  // namespace varnoq::text
