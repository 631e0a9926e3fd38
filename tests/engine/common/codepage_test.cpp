/*
 * Checks the conversion of code page bytes to UTF-8, the errors for bytes that cannot be
 * converted, and the scan for a valid UTF-8 prefix. The decoder tests go through one helper that
 * cuts the input into pieces, so the same bytes must give the same text or error wherever a cut
 * falls. Expected text is spelled as UTF-8 bytes.
 */
#include "engine/common/codepage.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/common/error.h"
#include "engine/common/utf.h"

namespace varnoq {
namespace {

TEST(Codepage, Cp1252MapsEveryByteToItsOwnCharacter) {
  // A set drops repeats, so 256 entries prove that no two bytes share a character.
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) seen.insert(Cp1252CodePoint(static_cast<uint8_t>(byte)));
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(Cp1252CodePoint(0x80), 0x20ACu);
  EXPECT_EQ(Cp1252CodePoint(0x9F), 0x0178u);
  for (const uint8_t undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_EQ(Cp1252CodePoint(undefined), undefined);
  }
  EXPECT_EQ(Cp1252ToUtf8("\x93q\x94 \xE9"), "\xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA9");
}

// Feeds `bytes` to a decoder one piece of `piece` bytes at a time.
std::string DecodeInPieces(uint32_t code_page, std::string_view bytes, size_t piece) {
  // One decoder serves all the pieces, since it must carry an unfinished character from one call
  // to the next.
  auto decoder = CodePageDecoder::Create(code_page, "f.txt");
  std::string out;
  for (size_t pos = 0; pos < bytes.size(); pos += piece)
    decoder->Decode(bytes.substr(pos, piece), out);
  // Only here can the decoder know that no more bytes follow, so a character still incomplete
  // becomes an error.
  decoder->Finish(out);
  return out;
}

TEST(Codepage, DecodersCompleteCharactersCutBetweenPieces) {
  struct Case {
    uint32_t code_page;
    std::string bytes;
    std::string expected;
  };
  // The UTF-16 strings give their length because they contain zero bytes. In the little-endian
  // one, 3D D8 00 DE are the units D83D DE00, the surrogate pair for U+1F600.
  const Case kCases[] = {
      {kCodePageUtf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {kCodePageUtf16Le, std::string("a\0=\xD8\x00\xDE", 6), "a\xF0\x9F\x98\x80"},
      {kCodePageUtf16Be, std::string("\0a\xD8=\xDE\x00", 6), "a\xF0\x9F\x98\x80"},
      {kCodePage437, "\x80\xE1\xB0", "\xC3\x87\xC3\x9F\xE2\x96\x91"},
      {932, "a\x82\xA0\x93\xFA", "a\xE3\x81\x82\xE6\x97\xA5"},  // Shift-JIS: a, hiragana a, sun
      {850, "\x9B", "\xC3\xB8"},
  };
  for (const Case& c : kCases) {
    // Size 1 cuts inside every multibyte character, while 64 passes each input whole.
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{64}}) {
      SCOPED_TRACE(std::to_string(c.code_page) + " piece " + std::to_string(piece));
      EXPECT_EQ(DecodeInPieces(c.code_page, c.bytes, piece), c.expected);
    }
  }
}

TEST(Codepage, InvalidBytesAreErrorsNamingTheOffset) {
  struct Case {
    uint32_t code_page;
    std::string bytes;
    const char* part;
  };
  // The offset is that of the broken character's first byte, counted from the start of the input:
  // in "ab\xC3(" it is 2, not the 3 of the bracket, even when bytes arrive singly.
  const Case kCases[] = {
      {kCodePageUtf8, "ab\xC3(", "offset 2"},
      {kCodePageUtf8, "ab\xE2\x82", "offset 2"},    // cut by the end
      {kCodePageUtf8, "\xED\xA0\x80", "offset 0"},  // a surrogate
      {kCodePageUtf16Le, std::string("a\0\x00\xDC", 4), "surrogate"},
      {932, "a\x82", "cuts off"},
      {1253, "a\xAA", "offset 1"},  // a byte the page leaves undefined
  };
  for (const Case& c : kCases) {
    for (const size_t piece : {size_t{1}, size_t{64}}) {
      SCOPED_TRACE(std::to_string(c.code_page) + " piece " + std::to_string(piece));
      try {
        DecodeInPieces(c.code_page, c.bytes, piece);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(e.Number(), kErrTextFormat);
        EXPECT_NE(std::string(e.what()).find("f.txt"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.part), std::string::npos) << e.what();
      }
    }
  }
}

TEST(Codepage, KnowsWhichCodePagesItCanRead) {
  for (const uint32_t supported : {437u, 850u, 1200u, 1201u, 1250u, 1251u, 1252u, 65001u, 28591u}) {
    EXPECT_TRUE(IsSupportedCodePage(supported)) << supported;
  }
  EXPECT_FALSE(IsSupportedCodePage(99999));
  EXPECT_THROW(CodePageDecoder::Create(99999, "f.txt"), Error);
}

TEST(Codepage, ValidUtf8PrefixTellsCutFromInvalid) {
  bool cut = false;
  bool non_ascii = false;
  EXPECT_EQ(ValidUtf8Prefix("abc", cut, non_ascii), 3u);
  EXPECT_FALSE(non_ascii);
  // E2 82 could still become a three-byte character, so the prefix ends before it and `cut` is
  // set.
  EXPECT_EQ(ValidUtf8Prefix("ab\xE2\x82", cut, non_ascii), 2u);
  EXPECT_TRUE(cut);
  // The bracket can never follow E2, so this is invalid, not cut. `cut` was left true by the call
  // before, so the scan must clear it itself.
  EXPECT_EQ(ValidUtf8Prefix("\xC3\xA9"
                            "ab\xE2(",
                            cut, non_ascii),
            4u);
  EXPECT_FALSE(cut);
  EXPECT_TRUE(non_ascii);
  EXPECT_EQ(ValidUtf8Prefix("x\xED\xA0", cut, non_ascii), 1u);  // could only become a surrogate
  EXPECT_FALSE(cut);
  EXPECT_EQ(ValidUtf8Prefix("0123456789abcdef\xF0\x9F\x98", cut, non_ascii), 16u);
  EXPECT_TRUE(cut);
}

}  // namespace
}  // namespace varnoq
