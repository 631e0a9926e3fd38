// schema.ini reading. Each line is first checked by hand: inih joins an
// indented line to the value above it, cuts lines past its buffer and does not
// report line numbers to its handler, so indented and over-long lines are
// refused here (comment lines are kept from inih instead), and the sections
// and lines of the entries are noted in order. inih then splits the entries
// (key, value, inline comments), and the handler pairs each with the line
// noted for it.
#include "engine/text/schema_ini.h"

#include <ini.h>

#include <charconv>
#include <memory>
#include <set>

#include "engine/common/case_fold.h"
#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/common/utf.h"

namespace varnoq::text {
namespace {

// inih's line buffer holds 200 bytes, the line break and the terminator included.
constexpr size_t kMaxLineBytes = 196;
// Read compares this cap with the file's stamped size before it allocates the buffer, so a huge
// file put in place of a schema.ini costs no memory.
constexpr uint64_t kMaxSchemaBytes = uint64_t{16} << 20;

// One key=value line. Parse notes the section and line number first, leaving key and value empty;
// OnEntry fills those two during the inih run.
struct Entry {
  std::string section;
  int line = 0;
  std::string key;
  std::string value;
};

// Handed to inih as its user pointer. `next` is the index of the noted entry that the next handler
// call belongs to, so the pairing rests purely on order.
struct ParseState {
  std::vector<Entry>* entries;
  size_t next = 0;
};

// The section inih passes is ignored because the entry already has the one Parse read. Returning 0
// makes inih report the current line as an error; 1 means it was accepted.
int OnEntry(void* user, const char* /*section*/, const char* name, const char* value) {
  auto* state = static_cast<ParseState*>(user);
  // More calls than noted lines would mean that inih and Parse disagree on what an entry is, so
  // stop rather than write past the vector.
  if (state->next >= state->entries->size()) return 0;
  Entry& entry = (*state->entries)[state->next++];
  entry.key = name;
  entry.value = value;
  return 1;
}

// Returns a view into the caller's text, which must outlive it. A CR is stripped at the end but
// not at the front, which takes care of the one left by a CR LF line break.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// ASCII letters only and independent of the C locale; bytes of multi-byte UTF-8 characters pass
// through unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Only `a` is folded, so `lower` must already be in lower case: SameWord("ANSI", "ansi") is true,
// but a capital in the second argument could not match.
bool SameWord(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != lower[i]) return false;
  }
  return true;
}

// True if `text` is exactly one UTF-8 character.
bool IsOneCharacter(std::string_view text) {
  if (text.empty()) return false;
  // DecodeUtf8 moves `pos` past the first character; if that is not the end of the text, more
  // follows.
  size_t pos = 0;
  DecodeUtf8(text, pos);
  return pos == text.size();
}

// The whole text must be decimal digits that fit in 32 bits. "12x" stops before the end, "-1" and
// " 5" do not start with a digit, and 4294967296 overflows: each gives nullopt.
std::optional<uint32_t> ParseCount(std::string_view text) {
  uint32_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// Turns the entries of one section into a TableFormat. Apply is called for each entry in file
// order and checks what one line can show; Finish is called once at the end and checks what
// depends on several keys, so the order of keys in the file does not matter. Problems are thrown
// with the section and line.
class SectionBuilder {
 public:
  SectionBuilder(std::string_view display_name, std::string section) : display_name_(display_name) {
    format_.section = std::move(section);
  }

  void Apply(const Entry& entry) {
    const std::string key = CaseFold(entry.key);
    // Both spellings of the text delimiter count as one key, so a section giving each of them once
    // is still refused as a duplicate.
    if (!seen_keys_.insert(key == "textdelimeter" ? "textdelimiter" : key).second) {
      Fail(entry.line, "the key '" + entry.key + "' is given twice");
    }
    const std::string_view value = entry.value;
    if (key == "format") {
      format_line_ = entry.line;
      ApplyFormat(entry.line, value);
    } else if (key == "fixedformat") {
      // Nothing is stored for this key: RaggedEdge is the one accepted value, and the check serves
      // to refuse files that ask for something else.
      if (SameWord(value, "truefixedlength")) {
        Fail(entry.line, "FixedFormat=TrueFixedLength is not supported; use RaggedEdge");
      }
      if (!SameWord(value, "raggededge")) Fail(entry.line, "FixedFormat must be RaggedEdge");
    } else if (key == "colnameheader") {
      if (SameWord(value, "true")) {
        format_.header = true;
      } else if (SameWord(value, "false")) {
        format_.header = false;
      } else {
        Fail(entry.line, "ColNameHeader must be True or False, not '" + entry.value + "'");
      }
    } else if (key == "maxscanrows") {
      const std::optional<uint32_t> rows = ParseCount(value);
      if (!rows) Fail(entry.line, "MaxScanRows must be a whole number, not '" + entry.value + "'");
      format_.max_scan_rows = *rows;
    } else if (key == "characterset") {
      ApplyCharacterSet(entry.line, value);
    } else if (key == "datetimeformat") {
      format_.date_format = DatePattern::FromFormat(value);
      if (!format_.date_format) {
        Fail(entry.line, "DateTimeFormat '" + entry.value +
                             "' needs one year (yy or yyyy), month and day and only the letters "
                             "y m d h n s");
      }
    } else if (key == "decimalsymbol") {
      // IsOneCharacter comes first because it rejects an empty value, which makes value[0] valid
      // in the tests after it. A digit or sign here could not be told from the number around it.
      if (!IsOneCharacter(value) || (value[0] >= '0' && value[0] <= '9') || value == "-" ||
          value == "+") {
        Fail(entry.line, "DecimalSymbol must be one character other than a digit or sign");
      }
      format_.numbers.decimal_symbol = std::string(value);
      decimal_line_ = entry.line;
    } else if (key == "currencysymbol") {
      // A digit in the symbol would run into the digits of the amount it stands beside.
      if (value.empty() || value.find_first_of("0123456789") != std::string_view::npos) {
        Fail(entry.line, "CurrencySymbol must be text without digits");
      }
      format_.numbers.currency_symbol = std::string(value);
    } else if (key == "textdelimiter" || key == "textdelimeter") {
      quote_line_ = entry.line;
      if (SameWord(value, "none")) {
        // With no quote set, Finish also skips its comparison of quote and field delimiter.
        format_.quote.reset();
      } else if (IsOneCharacter(value) && value != "\r" && value != "\n") {
        format_.quote = std::string(value);
      } else {
        Fail(entry.line, "TextDelimiter must be one character or none");
      }
    } else if (key.size() > 3 && key.compare(0, 3, "col") == 0 &&
               key.find_first_not_of("0123456789", 3) == std::string::npos) {
      // `key` is "col" followed by digits alone, so "col12" passes "12" on. Zero, or a number too
      // large for 32 bits, still gets here and is refused in ApplyColumn.
      ApplyColumn(entry, key.substr(3));
    }
    // Other keys (NumberDigits, CurrencyPosFormat, ...) only matter when
    // writing text files; they are ignored.
  }

  // Moves the format out, so the builder must not be used afterwards.
  TableFormat Finish() {
    // ApplyColumn sizes the vector to the highest number given, so its last slot is always filled.
    // With Col1 and Col3 alone, slot 1 is empty and the error says "Col2 is missing" at Col3's
    // line.
    for (size_t col_idx = 0; col_idx < columns_.size(); ++col_idx) {
      if (!columns_[col_idx].has_value()) {
        const int line = FirstColumnLineAfter(col_idx);
        Fail(line, "Col" + std::to_string(col_idx + 1) + " is missing");
      }
      format_.columns.push_back(*columns_[col_idx]);
    }
    // These clashes are tested here because either side may come first in the section, or be a
    // default. DecimalSymbol=, is refused with CSVDelimited but accepted with Delimited(;).
    if (format_.layout == Layout::kDelimited) {
      if (format_.quote && *format_.quote == format_.delimiter) {
        // A line of 0 means the key was not given, so the quote is the default one and the Format
        // line is the one to point at.
        Fail(quote_line_ ? quote_line_ : format_line_,
             "the text delimiter cannot be the field delimiter");
      }
      if (format_.numbers.decimal_symbol == format_.delimiter) {
        Fail(decimal_line_ ? decimal_line_ : format_line_,
             "DecimalSymbol cannot be the field delimiter");
      }
    } else {
      if (format_.columns.empty()) {
        Fail(format_line_, "a FixedLength file needs Col1, Col2, ... entries with widths");
      }
      // Without separators, the widths are all that tells where a field ends, so each column must
      // have one.
      for (const ColumnSpec& column : format_.columns) {
        if (!column.width) Fail(column.line, "a FixedLength column needs a Width");
      }
    }
    return std::move(format_);
  }

 private:
  // Being [[noreturn]] lets callers use a value right after the check that guards it, and lets
  // ParseType end without a return.
  [[noreturn]] void Fail(int line, std::string_view what) const {
    throw TextFormat(
        std::string(display_name_) + " [" + format_.section + "] line " + std::to_string(line),
        what);
  }

  int FirstColumnLineAfter(size_t col_idx) const {
    for (size_t idx = col_idx + 1; idx < columns_.size(); ++idx) {
      if (columns_[idx]) return columns_[idx]->line;
    }
    return 0;
  }

  void ApplyFormat(int line, std::string_view value) {
    if (SameWord(value, "csvdelimited")) {
      format_.layout = Layout::kDelimited;
      format_.delimiter = ",";
    } else if (SameWord(value, "tabdelimited")) {
      format_.layout = Layout::kDelimited;
      format_.delimiter = "\t";
    } else if (SameWord(value, "fixedlength")) {
      format_.layout = Layout::kFixedLength;
    } else if (value.size() > 10 && SameWord(value.substr(0, 10), "delimited(") &&
               value.back() == ')') {
      // "delimited(" is 10 bytes and the closing bracket 1, so "Delimited(;)" with its 12 bytes
      // gives substr(10, 1), the ";". "Delimited()" gives an empty view, which IsOneCharacter
      // refuses.
      const std::string_view delimiter = value.substr(10, value.size() - 11);
      if (!IsOneCharacter(delimiter) || delimiter == "\"" || delimiter == "\r" ||
          delimiter == "\n") {
        Fail(line, "Delimited(x) takes one character other than '\"'");
      }
      format_.layout = Layout::kDelimited;
      format_.delimiter = std::string(delimiter);
    } else {
      Fail(line, "Format must be CSVDelimited, TabDelimited, Delimited(x) or FixedLength, not '" +
                     std::string(value) + "'");
    }
  }

  void ApplyCharacterSet(int line, std::string_view value) {
    if (SameWord(value, "ansi")) {
      format_.code_page = kCodePage1252;
    } else if (SameWord(value, "oem")) {
      format_.code_page = kCodePage437;
    } else if (SameWord(value, "unicode")) {
      // The named sets are tried first; anything else must be a number such as 1252, and one that
      // IsSupportedCodePage rejects is reported here, before a data file is opened with it.
      format_.code_page = kCodePageUtf16Le;
    } else if (const std::optional<uint32_t> number = ParseCount(value)) {
      if (!IsSupportedCodePage(*number)) {
        Fail(line, "code page " + std::string(value) + " is not supported");
      }
      format_.code_page = *number;
    } else {
      Fail(line, "CharacterSet must be ANSI, OEM, Unicode or a code page number, not '" +
                     std::string(value) + "'");
    }
  }

  // Coln=name type [Width n] [Precision n] [Scale n]; a name with blanks is quoted.
  void ApplyColumn(const Entry& entry, std::string_view number_text) {
    const std::optional<uint32_t> number = ParseCount(number_text);
    // The upper limit also bounds the resize at the end of this method: without it, an entry like
    // Col4000000000 would ask for that many slots.
    if (!number || *number == 0 || *number > kMaxFields) {
      Fail(entry.line, "column numbers run from Col1 to Col" + std::to_string(kMaxFields));
    }
    std::string_view rest = Trim(entry.value);
    ColumnSpec column;
    column.line = entry.line;
    // In `"Unit Price" Currency` the closing quote is at 11, so the name is the 10 characters
    // after the first quote and the rest becomes `Currency`. The next quote ends the name; there
    // is no way to escape one inside it.
    if (!rest.empty() && rest.front() == '"') {
      const size_t close = rest.find('"', 1);
      if (close == std::string_view::npos)
        Fail(entry.line, "the column name's quote is not closed");
      column.name = std::string(rest.substr(1, close - 1));
      rest = Trim(rest.substr(close + 1));
    } else {
      const size_t blank = rest.find_first_of(" \t");
      // With no blank found, `blank` is npos and substr takes all that is left.
      column.name = std::string(rest.substr(0, blank));
      rest = blank == std::string_view::npos ? std::string_view() : Trim(rest.substr(blank));
    }
    // Trimmed just for this test: blanks inside the quotes stay part of a name that has other
    // characters. An empty value such as `Col1=` also ends here.
    if (Trim(column.name).empty()) Fail(entry.line, "the column has no name");

    std::vector<std::string_view> words;
    while (!rest.empty()) {
      const size_t blank = rest.find_first_of(" \t");
      words.push_back(rest.substr(0, blank));
      rest = blank == std::string_view::npos ? std::string_view() : Trim(rest.substr(blank));
    }
    if (words.empty()) Fail(entry.line, "the column '" + column.name + "' has no type");
    // The first word after the name must be the type. An unquoted name with a blank, as in
    // `Col1=Unit Price Currency`, therefore fails with "unknown type 'Price'".
    column.type = ParseType(entry.line, words[0]);
    // After the type, words come in pairs. `Amount Decimal Precision 10 Scale 2` leaves Decimal,
    // Precision, 10, Scale, 2, so the loop looks at words 1 and 3 and reads the numbers at 2 and
    // 4.
    for (size_t word_idx = 1; word_idx < words.size(); word_idx += 2) {
      const std::string_view word = words[word_idx];
      if (word_idx + 1 >= words.size()) {
        Fail(entry.line, "'" + std::string(word) + "' needs a number after it");
      }
      const std::optional<uint32_t> amount = ParseCount(words[word_idx + 1]);
      if (!amount) {
        Fail(entry.line, "'" + std::string(word) + "' needs a number, not '" +
                             std::string(words[word_idx + 1]) + "'");
      }
      if (SameWord(word, "width")) {
        if (*amount == 0 || *amount > 32766) Fail(entry.line, "Width runs from 1 to 32766");
        column.width = static_cast<int32_t>(*amount);
      } else if (SameWord(word, "precision") && FactsOf(column.type).scaled) {
        // For a type that is not scaled, Precision and Scale fall through to the "unexpected"
        // error. The range check comes before the cast, which would otherwise cut the number to 8
        // bits.
        if (*amount == 0 || *amount > kMaxDecimalPrecision)
          Fail(entry.line, "Precision runs from 1 to " + std::to_string(kMaxDecimalPrecision));
        column.precision = static_cast<uint8_t>(*amount);
      } else if (SameWord(word, "scale") && FactsOf(column.type).scaled) {
        if (*amount > kMaxDecimalPrecision)
          Fail(entry.line, "Scale runs from 0 to " + std::to_string(kMaxDecimalPrecision));
        column.scale = static_cast<uint8_t>(*amount);
      } else {
        Fail(entry.line, "unexpected '" + std::string(word) + "' after the type");
      }
    }
    // Checked after the loop, since Scale may be written before Precision, and either may be left
    // at the default of ColumnSpec.
    if (FactsOf(column.type).scaled && column.scale > column.precision) {
      Fail(entry.line, "Scale cannot be more than Precision");
    }
    if (column.type == FieldType::kText && column.width && *column.width > kMaxTextSize) {
      Fail(entry.line, "a Text column holds at most " + std::to_string(kMaxTextSize) +
                           " characters; declare it Memo");
    }
    // Columns may be listed in any order; the vector grows to the highest number seen and leaves
    // gaps empty for Finish to report.
    if (columns_.size() < *number) columns_.resize(*number);
    // The duplicate test on keys compares their text, so Col1 and Col01 both get past it; they
    // meet here, as the same number.
    if (columns_[*number - 1])
      Fail(entry.line, "Col" + std::to_string(*number) + " is given twice");
    columns_[*number - 1] = std::move(column);
  }

  FieldType ParseType(int line, std::string_view word) const {
    struct Name {
      std::string_view name;
      FieldType type;
    };
    // Several words map to one type, as "short" and "integer" do. The names must stay in lower
    // case for SameWord to match them.
    static constexpr Name kTypes[] = {
        {"bit", FieldType::kBoolean},   {"byte", FieldType::kByte},
        {"short", FieldType::kInteger}, {"integer", FieldType::kInteger},
        {"long", FieldType::kLong},     {"currency", FieldType::kCurrency},
        {"single", FieldType::kSingle}, {"double", FieldType::kDouble},
        {"float", FieldType::kDouble},  {"datetime", FieldType::kDateTime},
        {"date", FieldType::kDateTime}, {"text", FieldType::kText},
        {"char", FieldType::kText},     {"memo", FieldType::kMemo},
        {"longchar", FieldType::kMemo}, {"decimal", FieldType::kDecimal},
    };
    for (const Name& name : kTypes) {
      if (SameWord(word, name.name)) return name.type;
    }
    Fail(line, "unknown type '" + std::string(word) + "'");
  }

  // A view, not a copy: the text given to the constructor must outlive the builder, as Parse's own
  // argument does.
  std::string_view display_name_;
  TableFormat format_;
  std::set<std::string> seen_keys_;
  std::vector<std::optional<ColumnSpec>> columns_;
  // Lines of the Format, TextDelimiter and DecimalSymbol entries for the errors of Finish; 0 means
  // the key was not given.
  int format_line_ = 0;
  int quote_line_ = 0;
  int decimal_line_ = 0;
};

}  // namespace

// With a declared format, each call builds a new list; otherwise callers share one constant list,
// whose initialization as a function-local static is thread-safe.
std::shared_ptr<const std::vector<DatePattern>> TableFormat::DatePatterns() const {
  // A declared DateTimeFormat decides for its file, beside ISO.
  if (date_format)
    return std::make_shared<const std::vector<DatePattern>>(
        std::vector<DatePattern>{DatePattern::Iso(), *date_format});
  // The same for every file: made once, shared by every pass over every part.
  static const auto guessed =
      std::make_shared<const std::vector<DatePattern>>(DatePattern::Guessed());
  return guessed;
}

SchemaIni SchemaIni::Read(const std::filesystem::path& path, std::string_view display_name,
                          const TextFileOpener& opener) {
  FileReader reader(path, std::string(display_name), opener);
  // A schema.ini of a few hundred sections is some tens of kilobytes.
  if (reader.Stamp().size > kMaxSchemaBytes) {
    throw TextFormat(path.string(), "it is larger than " + std::to_string(kMaxSchemaBytes >> 20) +
                                        " MB, so it is not a schema.ini");
  }
  std::string text(static_cast<size_t>(reader.Stamp().size), '\0');
  // The count returned by ReadAt becomes the length, so a read shorter than the stamped size
  // leaves no zero bytes at the end for Parse to trip over.
  text.resize(reader.ReadAt(0, text));
  return Parse(text, display_name);
}

namespace {

// The text of a schema.ini as UTF-8: UTF-16 after its byte-order mark (as a
// Windows editor saves "Unicode"), else UTF-8 if it is valid, else 1252.
std::string DecodeSchemaText(std::string_view raw, std::string_view display_name) {
  const bool utf16_le = raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE';
  const bool utf16_be = raw.size() >= 2 && raw[0] == '\xFE' && raw[1] == '\xFF';
  if (utf16_le || utf16_be) {
    std::string text;
    const std::unique_ptr<CodePageDecoder> decoder = CodePageDecoder::Create(
        utf16_le ? kCodePageUtf16Le : kCodePageUtf16Be, std::string(display_name));
    // The two bytes of the mark are skipped, as they have already decided the byte order.
    decoder->Decode(raw.substr(2), text);
    decoder->Finish(text);
    return text;
  }
  // Text in 1252 with accented letters is rarely valid UTF-8: "é" is the single byte E9, which in
  // UTF-8 must be followed by two continuation bytes. Plain ASCII is the same either way.
  return IsValidUtf8(raw) ? std::string(raw) : Cp1252ToUtf8(raw);
}

}  // namespace

SchemaIni SchemaIni::Parse(std::string_view raw, std::string_view display_name) {
  std::string text = DecodeSchemaText(raw, display_name);
  // Left in place, the mark would come before the '[' of the first section, and that line would
  // not be recognized as one.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // Lines may end with a CR alone; inih splits lines at LF only, so such a
  // file would otherwise read as one line and lose every entry.
  for (size_t pos = 0; pos < text.size(); ++pos) {
    // A CR before an LF is kept and trimmed off later, so CR LF still counts as one line break and
    // line numbers stay right.
    if (text[pos] == '\r' && (pos + 1 == text.size() || text[pos + 1] != '\n')) text[pos] = '\n';
  }
  const std::string where = std::string(display_name);
  const auto fail = [&](std::string_view section, int line, std::string_view what) {
    std::string place = where;
    if (!section.empty()) place += " [" + std::string(section) + "]";
    throw TextFormat(place + " line " + std::to_string(line), what);
  };

  // The sections and the entry lines, in order.
  std::vector<Entry> entries;
  // Kept apart from the entries so that a section without entries still gets its TableFormat, and
  // so that a repeated name can be reported with its first line.
  std::vector<std::pair<std::string, int>> sections;  // name, line
  std::string section;
  // One line goes in for each line of the text, so the line number inih returns for an error is
  // also the line in the file.
  std::string for_inih;  // the text less its comments, line for line
  for_inih.reserve(text.size());
  size_t line_begin = 0;
  for (int line_no = 1; line_begin < text.size(); ++line_no) {
    size_t line_end = text.find('\n', line_begin);
    if (line_end == std::string::npos) line_end = text.size();
    const std::string_view raw_line(text.data() + line_begin, line_end - line_begin);
    // Steps over the LF; after a last line without one this is past the end of the text, which
    // ends the loop.
    line_begin = line_end + 1;
    const std::string_view line = Trim(raw_line);
    // A comment may be indented or long: inih gets an empty line in its
    // place, so it can neither join the line above nor be cut into pieces
    // that look like entries.
    const bool comment = !line.empty() && (line.front() == ';' || line.front() == '#');
    if (!comment) for_inih.append(raw_line);
    for_inih.push_back('\n');
    if (line.empty() || comment) continue;
    if (raw_line.front() == ' ' || raw_line.front() == '\t') {
      fail(section, line_no, "an indented line is not allowed (it would join the line above)");
    }
    if (raw_line.size() > kMaxLineBytes) {
      fail(section, line_no, "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes");
    }
    if (line.front() == '[') {
      // A file name may hold ']': the name runs to the last one, unless what
      // follows the first is a comment.
      size_t close = line.find(']');
      if (close == std::string_view::npos) fail(section, line_no, "the section name has no ']'");
      const std::string_view after = Trim(line.substr(close + 1));
      // In `[a]b.csv]` the text after the first ']' is not a comment, so the last ']' closes and
      // the name is "a]b.csv". In `[a.csv] ; see [b]` the first one stays, and the name is
      // "a.csv".
      if (after.empty() || (after.front() != ';' && after.front() != '#')) close = line.rfind(']');
      section = std::string(Trim(line.substr(1, close - 1)));
      if (section.empty()) fail(section, line_no, "the section has no name");
      for (const auto& [name, name_line] : sections) {
        // The map built below is keyed by the folded name and emplace keeps the first of two equal
        // keys, so without this check a second section could be dropped silently.
        if (EqualsNoCase(name, section)) {
          fail(section, line_no,
               "a second section for the same file (the first is on line " +
                   std::to_string(name_line) + ")");
        }
      }
      sections.emplace_back(section, line_no);
      continue;
    }
    if (line.find_first_of("=:") == std::string_view::npos) {
      fail(section, line_no, "expected key=value");
    }
    if (section.empty()) fail(section, line_no, "an entry before the first [file] section");
    // Must be reached exactly once for each line that inih will pass to OnEntry, or keys and
    // values would land on the wrong lines.
    entries.push_back(Entry{section, line_no, {}, {}});
  }

  ParseState state{&entries, 0};
  const int error_line = ini_parse_string(for_inih.c_str(), &OnEntry, &state);
  // Catches lines that pass the checks above but not inih's, such as one whose only '=' is inside
  // an inline comment.
  if (error_line > 0) fail("", error_line, "the line cannot be read as key=value");
  // A negative result means that inih itself failed, with no line to name. Fewer calls than noted
  // entries means the pairing cannot be relied on, so nothing is built from it.
  if (error_line < 0 || state.next != entries.size()) {
    fail("", 0, "the file could not be read as a schema.ini");
  }

  SchemaIni schema;
  size_t entry_idx = 0;
  for (const auto& [name, name_line] : sections) {
    SectionBuilder builder(display_name, name);
    // Entries are in file order and section names are unique, so those of one section stand
    // together and one index walks through them all. A section with none goes straight to Finish.
    while (entry_idx < entries.size() && entries[entry_idx].section == name) {
      builder.Apply(entries[entry_idx]);
      ++entry_idx;
    }
    schema.sections_.emplace(CaseFold(name), builder.Finish());
  }
  return schema;
}

// The name is folded as the keys were, so case does not matter. A file without a section gets a
// default TableFormat, and the result is a copy the caller may change.
TableFormat SchemaIni::FormatFor(std::string_view file_name) const {
  const auto found = sections_.find(CaseFold(file_name));
  return found == sections_.end() ? TableFormat{} : found->second;
}

}  // namespace varnoq::text
