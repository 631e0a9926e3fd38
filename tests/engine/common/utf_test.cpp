#include "engine/common/utf.h"

#include <gtest/gtest.h>

namespace varnoq {
namespace {

TEST(Utf, RoundTripsAcrossPlanes) {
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
  const char* const kBad[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97", "\x80"};
  for (const char* bad : kBad) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsValidUtf8(bad));
  }
  EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD plain"));
}

TEST(Utf, PrefixNeverSplitsACharacter) {
  const std::string text =
      "ab\xF0\x9F\x98\x80"
      "c";  // a b <pair> c = 5 units
  EXPECT_EQ(Utf16Prefix(text, 3), "ab");
  EXPECT_EQ(Utf16Prefix(text, 4), "ab\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16Prefix(text, 99), text);
}

}  // namespace
}  // namespace varnoq
