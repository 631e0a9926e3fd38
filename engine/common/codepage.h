// Code-page text to UTF-8. Code page 1252 is decoded by our own table, so
// every one of its 256 bytes maps (0x81, 0x8D, 0x8F, 0x90 and 0x9D become
// U+0081 and so on, as Windows maps them); UTF-8 and UTF-16 are converted
// here too; every other code page goes through glibc's iconv. Nothing depends
// on the machine's locale.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnoq {

inline constexpr uint32_t kCodePage437 = 437;
inline constexpr uint32_t kCodePageUtf16Le = 1200;
inline constexpr uint32_t kCodePageUtf16Be = 1201;
inline constexpr uint32_t kCodePage1252 = 1252;
inline constexpr uint32_t kCodePageUtf8 = 65001;

// The code point of one byte of code page 1252.
char32_t Cp1252CodePoint(uint8_t byte);
// Appends the UTF-8 form of code page 1252 bytes to `out`.
void AppendCp1252AsUtf8(std::string_view bytes, std::string& out);
std::string Cp1252ToUtf8(std::string_view bytes);
// The code page 1252 byte of a code point; -1 if 1252 has none.
int Cp1252ByteOf(char32_t code_point);
// Appends the code page 1252 form of UTF-8 text to `out`, every character or
// none: returns the length of the prefix of `utf8` converted, which is
// utf8.size() when all of it was. What stops it is a character 1252 lacks
// or a byte that begins no UTF-8 character.
size_t AppendUtf8AsCp1252(std::string_view utf8, std::string& out);
// The first character of valid UTF-8 text that code page 1252 lacks.
std::optional<char32_t> FirstOutsideCp1252(std::string_view utf8);

// True if CodePageDecoder::Create accepts `code_page`.
bool IsSupportedCodePage(uint32_t code_page);

// The length of the longest prefix of `bytes` that is whole, valid UTF-8.
// `incomplete` is set when what follows it is the start of a valid sequence
// cut by the end of `bytes` (more input may complete it), cleared when it is
// invalid or there is nothing left. `non_ascii` is set if the prefix holds a
// byte of 0x80 or more.
size_t ValidUtf8Prefix(std::string_view bytes, bool& incomplete, bool& non_ascii);

// Decodes a stream of bytes in one code page to UTF-8, a piece at a time: a
// character cut by the end of one piece is completed by the next.
class CodePageDecoder {
 public:
  // `where` names the input (a file name) in error messages.
  // Throws Error 3274 if the code page is not supported.
  static std::unique_ptr<CodePageDecoder> Create(uint32_t code_page, std::string where);

  virtual ~CodePageDecoder() = default;
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  uint32_t CodePage() const { return code_page_; }
  // Appends the UTF-8 of `bytes` to `out`. Throws Error 3274 naming the byte
  // offset (counted from the first byte given to this decoder) if the bytes
  // are not valid in the code page.
  virtual void Decode(std::string_view bytes, std::string& out) = 0;
  // Ends the stream. Throws Error 3274 if it ended inside a character.
  virtual void Finish(std::string& out) = 0;

 protected:
  CodePageDecoder(uint32_t code_page, std::string where)
      : code_page_(code_page), where_(std::move(where)) {}
  // Throws the error for an invalid byte at `offset`.
  [[noreturn]] void ThrowInvalid(uint64_t offset, std::string_view what) const;

  uint32_t code_page_;
  std::string where_;
};

}  // namespace varnoq
