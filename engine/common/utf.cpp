// UTF-8 <-> UTF-16 conversion.
#include "engine/common/utf.h"

#include <cstdio>

namespace varnoq {

char32_t DecodeUtf8(std::string_view s, size_t& pos) {
  const Utf8Sequence sequence = ReadUtf8Sequence(s, pos);
  // A sequence cut off by the end of the text is treated like an invalid one. Stepping a single
  // byte keeps callers' loops moving and lets decoding resume at the next byte: E2 82 at the end
  // gives two U+FFFD.
  if (sequence.kind != Utf8Sequence::Kind::kChar) {
    ++pos;
    return 0xFFFD;
  }
  pos += sequence.size;
  return sequence.cp;
}

bool IsValidUtf8(std::string_view s) {
  size_t pos = AsciiPrefix(s);
  while (pos < s.size()) {
    const Utf8Sequence sequence = ReadUtf8Sequence(s, pos);
    if (sequence.kind != Utf8Sequence::Kind::kChar) return false;
    pos += sequence.size;
    // Skips the ASCII run after each multi-byte character, so the sequence reader only sees bytes
    // from 0x80 up.
    pos += AsciiPrefix(s.substr(pos));
  }
  return true;
}

void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    const uint8_t b = static_cast<uint8_t>(utf8[pos]);
    if (b < 0x80) {
      out.push_back(b);
      ++pos;
      continue;
    }
    ForEachUtf16Unit(DecodeUtf8(utf8, pos), [&](char16_t unit) { out.push_back(unit); });
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: no sequence yields more units than it has bytes (four bytes become two
  // units).
  out.reserve(utf8.size());
  AppendUtf8AsUtf16(utf8, out);
  return out;
}

// Surrogates are not checked here; AppendUtf16AsUtf8 replaces them first. U+00E9 becomes C3 A9:
// 0xC0 | 3, then 0x80 | 0x29.
void AppendCodePoint(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16AsUtf8(std::u16string_view utf16, std::string& out) {
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (IsHighSurrogate(cp) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
      cp = CombineSurrogates(cp, utf16[i + 1]);
      // The low half is consumed with its high half; an unpaired high one leaves the next unit for
      // its own turn.
      ++i;
    } else if (IsSurrogate(cp)) {
      cp = 0xFFFD;
    }
    AppendCodePoint(cp, out);
  }
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Only a starting size: a BMP character can take three bytes for its one unit.
  out.reserve(utf16.size());
  AppendUtf16AsUtf8(utf16, out);
  return out;
}

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (const char c : utf8) {
    const uint8_t b = static_cast<uint8_t>(c);
    if ((b & 0xC0) != 0x80) ++units;  // a lead byte starts one character
    if ((b & 0xF8) == 0xF0) ++units;  // four-byte sequences need a surrogate pair
  }
  return units;
}

std::string_view Utf16Prefix(std::string_view utf8, size_t units) {
  size_t pos = 0;
  size_t used = 0;
  while (pos < utf8.size()) {
    // Decoding advances a copy, so a character that does not fit stays out whole: "a" and U+1F600
    // with `units` 2 give "a", as 1 + 2 > 2.
    size_t next = pos;
    const char32_t cp = DecodeUtf8(utf8, next);
    const size_t need = Utf16Units(cp);
    if (used + need > units) break;
    used += need;
    pos = next;
  }
  return utf8.substr(0, pos);
}

std::string CodePointName(char32_t code_point) {
  // Room for "U+", eight hex digits and the final zero.
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  return name;
}

}  // namespace varnoq
