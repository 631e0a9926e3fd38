/*
 * Checks the conversions between UTF-8 and UTF-16, the lengths and cuts counted in UTF-16 units,
 * and the scan for a leading run of ASCII. Malformed input gets most of the cases. One table holds
 * the sequence reader, the decoder and the validity check to the same verdict on the same bytes,
 * so a change to one of them that the others do not follow fails here.
 */
#include "engine/common/utf.h"

#include <gtest/gtest.h>

namespace varnoq {
namespace {

TEST(Utf, RoundTripsAcrossPlanes) {
  // The literal is split before the e because a hex escape takes in every hex digit that follows
  // it.
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e, \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
      "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  EXPECT_EQ(wide.size(), Utf16Length(text));
  EXPECT_EQ(wide.back(), 0xDE00);  // the emoji is a surrogate pair
}

TEST(Utf, RejectsMalformedUtf8) {
  // In order: an overlong '/', the surrogate U+D800, U+110000, a character cut short and a lone
  // continuation byte.
  const char* const kBad[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97", "\x80"};
  for (const char* bad : kBad) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsValidUtf8(bad));
  }
  // U+FFFD written out is valid text, so finding one does not mean the input was bad.
  EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD plain"));
}

TEST(Utf, PrefixNeverSplitsACharacter) {
  const std::string text =
      "ab\xF0\x9F\x98\x80"
      "c";  // a b <pair> c = 5 units
  // The third unit would be half of the pair, so the prefix ends after two; a limit of four takes
  // the pair whole.
  EXPECT_EQ(Utf16Prefix(text, 3), "ab");
  EXPECT_EQ(Utf16Prefix(text, 4), "ab\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16Prefix(text, 99), text);
}

TEST(Utf, AsciiPrefixStopsAtTheFirstByteItMust) {
  // The scan takes 32, 8 and then single bytes at a time: a stop at every
  // position of a long text meets each of them, and each boundary.
  for (const bool stop_at_nul : {false, true}) {
    for (const char stop : {'\x80', '\xFF', '\0'}) {
      for (size_t at = 0; at < 80; ++at) {
        std::string text(80, 'a');
        text[at] = stop;
        SCOPED_TRACE(testing::Message() << "stop " << int(uint8_t(stop)) << " at " << at
                                        << (stop_at_nul ? " nul stops" : ""));
        const bool stops = stop != '\0' || stop_at_nul;
        EXPECT_EQ(AsciiPrefix(text, stop_at_nul), stops ? at : text.size());
        // With no stop in the view the answer is its length. Lengths from 0 to 79 leave tails of
        // each kind, such as 43 = 32 + 8 + 3.
        EXPECT_EQ(AsciiPrefix(std::string_view(text).substr(0, at), stop_at_nul), at);
        // NUL counts as ASCII here, whatever stop_at_nul says.
        EXPECT_EQ(IsAscii(text), stop == '\0');
      }
    }
  }
}

TEST(Utf, SequencesAreCharactersCutOrInvalid) {
  using Kind = Utf8Sequence::Kind;
  struct Case {
    const char* bytes;
    Kind kind;
    char32_t cp;  // kChar
  };
  // A sequence is cut when more bytes could still complete it, and invalid when nothing that
  // follows could.
  const Case kCases[] = {
      {"A", Kind::kChar, U'A'},
      {"\xC3\xA9", Kind::kChar, U'\u00E9'},
      {"\xEF\xBF\xBD", Kind::kChar, U'\uFFFD'},
      {"\xF0\x9F\x98\x80", Kind::kChar, U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", Kind::kChar, U'\U0010FFFF'},
      {"\xE2\x82", Kind::kCut, 0},
      {"\xF0", Kind::kCut, 0},
      {"\xED", Kind::kCut, 0},          // could still be U+D000
      {"\xED\xA0", Kind::kInvalid, 0},  // only a surrogate begins so
      {"\xE0\x9F", Kind::kInvalid, 0},  // only an overlong form
      {"\xF0\x8F", Kind::kInvalid, 0},
      {"\xF4\x90", Kind::kInvalid, 0},  // past U+10FFFF
      {"\xC0\xAF", Kind::kInvalid, 0},
      {"\xC1", Kind::kInvalid, 0},
      {"\xF5\x80\x80\x80", Kind::kInvalid, 0},
      {"\x80", Kind::kInvalid, 0},
      {"\xE2(\xAC", Kind::kInvalid, 0},
  };
  for (const Case& c : kCases) {
    const std::string_view bytes = c.bytes;
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    const Utf8Sequence sequence = ReadUtf8Sequence(bytes, 0);
    EXPECT_EQ(sequence.kind, c.kind);
    size_t pos = 0;
    const char32_t decoded = DecodeUtf8(bytes, pos);
    if (c.kind == Kind::kChar) {
      EXPECT_EQ(sequence.cp, c.cp);
      EXPECT_EQ(sequence.size, bytes.size());
      EXPECT_EQ(decoded, c.cp);
      EXPECT_EQ(pos, bytes.size());
    } else {
      EXPECT_EQ(decoded, U'\uFFFD');  // a bad byte is one replacement character
      // Only one byte is passed even when more belong together: E2 82 moves the position to 1, not
      // 2.
      EXPECT_EQ(pos, 1u);
    }
    EXPECT_EQ(IsValidUtf8(bytes), c.kind == Kind::kChar);
  }
}

TEST(Utf, SurrogatePairsAtThePlaneEdges) {
  // U+FFFF is the last character of one unit, U+10000 the first that needs two and U+10FFFF the
  // last there is.
  for (const char32_t cp : {U'\uFFFF', U'\U00010000', U'\U0001F600', U'\U0010FFFF'}) {
    SCOPED_TRACE(static_cast<uint32_t>(cp));
    std::u16string units;
    ForEachUtf16Unit(cp, [&](char16_t unit) { units.push_back(unit); });
    ASSERT_EQ(units.size(), Utf16Units(cp));
    if (units.size() == 1) {
      EXPECT_EQ(units[0], cp);
      continue;
    }
    EXPECT_TRUE(IsHighSurrogate(units[0]));
    EXPECT_TRUE(IsLowSurrogate(units[1]));
    EXPECT_EQ(CombineSurrogates(units[0], units[1]), cp);
  }
}

}  // namespace
}  // namespace varnoq
