// UTF-8 <-> UTF-16 conversion and counting. The engine keeps text as UTF-8;
// lengths that the file format and users count ("characters") are UTF-16
// code units, so a character outside the BMP counts as two.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace varnoq {

// The scans, the sequence reader and the surrogate helpers below are inline:
// they sit in the loops that encode and check text, where a call per
// character would cost more than the work.

// The length of the leading run of ASCII bytes (below 0x80) of `text`; with
// `stop_at_nul`, a zero byte ends the run too.
inline size_t AsciiPrefix(std::string_view text, bool stop_at_nul = false) {
  const auto* const s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t pos = 0;
#if defined(__SSE2__)
  // Thirty-two bytes at a time, then eight, then one: most text is ASCII,
  // and long values gain most.
  const __m128i zero = _mm_setzero_si128();
  for (; pos + 32 <= n; pos += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos + 16));
    __m128i stops = _mm_or_si128(low, high);  // a byte's top bit
    if (stop_at_nul) {
      stops =
          _mm_or_si128(stops, _mm_or_si128(_mm_cmpeq_epi8(low, zero), _mm_cmpeq_epi8(high, zero)));
    }
    if (_mm_movemask_epi8(stops) != 0) break;
  }
#endif
  constexpr uint64_t kLow = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  for (; pos + 8 <= n; pos += 8) {
    uint64_t word;
    std::memcpy(&word, s + pos, 8);
    // (word - kLow) & ~word has a top bit set where some byte is zero.
    const uint64_t stops = word | (stop_at_nul ? (word - kLow) & ~word : 0);
    if ((stops & kHigh) != 0) break;
  }
  while (pos < n && s[pos] < 0x80 && (!stop_at_nul || s[pos] != 0)) ++pos;
  return pos;
}

// True if every byte of `text` is ASCII.
inline bool IsAscii(std::string_view text) { return AsciiPrefix(text) == text.size(); }

// One UTF-8 sequence as it starts at some byte: a whole well-formed
// character, the start of one that the end of the text cuts off (more bytes
// could still complete it), or bytes that begin none.
struct Utf8Sequence {
  enum class Kind : uint8_t { kChar, kCut, kInvalid };
  Kind kind = Kind::kInvalid;
  uint8_t size = 0;  // kChar: its length in bytes, 1 to 4
  char32_t cp = 0;   // kChar: the code point
};

// Reads the sequence at `pos`. Well-formed means no overlong form, no
// surrogate and nothing past U+10FFFF; a cut sequence is one whose bytes up
// to the end of `text` are each as a well-formed character's would be.
// Requires: pos < text.size().
inline Utf8Sequence ReadUtf8Sequence(std::string_view text, size_t pos) {
  using Kind = Utf8Sequence::Kind;
  const auto* const s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  const uint8_t b0 = s[pos];
  if (b0 < 0x80) return {Kind::kChar, 1, b0};
  size_t len;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
  } else {
    return {};
  }
  size_t idx = 1;
  for (; idx < len && pos + idx < n; ++idx) {
    const uint8_t b = s[pos + idx];
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
    // The second byte already shows an overlong form, a surrogate or a code
    // point past U+10FFFF, so a cut sequence is only called cut if it could
    // still be valid.
    if (idx == 1) {
      if (len == 3 && ((b0 == 0xE0 && b < 0xA0) || (b0 == 0xED && b >= 0xA0))) return {};
      if (len == 4 && ((b0 == 0xF0 && b < 0x90) || (b0 == 0xF4 && b >= 0x90))) return {};
    }
  }
  if (idx < len) return {Kind::kCut, 0, 0};
  return {Kind::kChar, static_cast<uint8_t>(len), cp};
}

inline constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
inline constexpr bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The code point a surrogate pair stands for.
// Requires: IsHighSurrogate(high) and IsLowSurrogate(low).
inline constexpr char32_t CombineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// How many UTF-16 code units `cp` takes: 2 outside the BMP, else 1.
inline constexpr size_t Utf16Units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

// Calls `emit` with each UTF-16 code unit of `cp`, in order: the code point
// itself in the BMP, else its surrogate pair. Requires: cp <= U+10FFFF.
template <typename Emit>
inline void ForEachUtf16Unit(char32_t cp, Emit&& emit) {
  if (cp < 0x10000) {
    emit(static_cast<char16_t>(cp));
    return;
  }
  const char32_t offset = cp - 0x10000;
  emit(static_cast<char16_t>(0xD800 + (offset >> 10)));
  emit(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

// True if `bytes` is well-formed UTF-8 (no overlongs, no surrogates, <= U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Requires: valid UTF-8 (invalid sequences become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view utf8);
// Appends the UTF-16 form of `utf8` to `out`.
void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out);

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
void AppendUtf16AsUtf8(std::u16string_view utf16, std::string& out);

// Appends one code point as UTF-8.
void AppendCodePoint(char32_t cp, std::string& out);

// Number of UTF-16 code units of valid UTF-8 text.
size_t Utf16Length(std::string_view utf8);

// The longest prefix of `utf8` that has at most `units` UTF-16 code units and
// does not split a character.
std::string_view Utf16Prefix(std::string_view utf8, size_t units);

// Decodes one code point at `pos`, advancing it. Requires: pos < utf8.size().
// Invalid bytes decode as U+FFFD, consuming one byte.
char32_t DecodeUtf8(std::string_view utf8, size_t& pos);

// A character as messages name it: "U+00E9", "U+1F600".
std::string CodePointName(char32_t code_point);

}  // namespace varnoq
