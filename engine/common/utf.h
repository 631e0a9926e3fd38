// UTF-8 <-> UTF-16 conversion and counting. The engine keeps text as UTF-8;
// lengths that the file format and users count ("characters") are UTF-16
// code units, so a character outside the BMP counts as two.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnoq {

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

}  // namespace varnoq
