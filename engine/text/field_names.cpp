// Field naming.
#include "engine/text/field_names.h"

#include <set>

#include "engine/common/case_fold.h"
#include "engine/common/utf.h"

namespace varnoq::text {

// Turns raw header cells into legal, distinct names in two stages. Each cell is first cleaned on
// its own, with the column index used only for the fallback name. MakeFieldNames then goes through
// the columns in order and numbers a name whose case-folded form is already taken, so the earlier
// column keeps the plain name.
std::string CleanFieldName(std::string_view raw, size_t column_idx) {
  // A byte-order mark is never part of a name: a file that begins with two
  // leaves the second in its first field's.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Declared outside the branch because raw may become a view into it and is read until the end of
  // the byte loop.
  std::string without_marks;
  if (raw.find(kByteOrderMark) != std::string_view::npos) {
    for (size_t at = 0; at < raw.size();) {
      if (raw.substr(at, kByteOrderMark.size()) == kByteOrderMark) {
        at += kByteOrderMark.size();
      } else {
        without_marks += raw[at++];
      }
    }
    raw = without_marks;
  }
  while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
  std::string name;
  name.reserve(raw.size());
  for (const char c : raw) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (c == '.') {
      name += '#';
    } else if (c == '`' || c == '!' || c == '[' || c == ']' || byte < 0x20 || byte == 0x7F) {
      name += '_';
    } else {
      name += c;
    }
  }
  // C1 controls (U+0080-U+009F) are control characters too.
  std::string cleaned;
  cleaned.reserve(name.size());
  size_t pos = 0;
  while (pos < name.size()) {
    const size_t start = pos;
    // Advances pos past one character. The byte loop above cannot catch these controls: U+0085 is
    // the two bytes C2 85, both above 0x7F.
    const char32_t cp = DecodeUtf8(name, pos);
    if (cp >= 0x80 && cp <= 0x9F) {
      cleaned += '_';
    } else {
      cleaned.append(name, start, pos - start);
    }
  }
  if (cleaned.empty()) return "F" + std::to_string(column_idx + 1);
  return std::string(Utf16Prefix(cleaned, kMaxNameLength));
}

std::vector<std::string> MakeFieldNames(const std::vector<std::optional<std::string>>& raw) {
  std::vector<std::string> names;
  names.reserve(raw.size());
  std::set<std::string> taken;  // case-folded
  for (size_t column_idx = 0; column_idx < raw.size(); ++column_idx) {
    const std::string base = raw[column_idx] ? CleanFieldName(*raw[column_idx], column_idx)
                                             : "F" + std::to_string(column_idx + 1);
    std::string name = base;
    // Each try starts from base, so suffixes do not pile up: "a", "A", "a" become "a", "A_2",
    // "a_3". A base of 64 units is cut to 62 before "_2" is added.
    for (size_t copy = 2; taken.count(CaseFold(name)) != 0; ++copy) {
      const std::string suffix = "_" + std::to_string(copy);
      name = std::string(Utf16Prefix(base, kMaxNameLength - suffix.size())) + suffix;
    }
    taken.insert(CaseFold(name));
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace varnoq::text
