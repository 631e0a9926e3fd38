#include "engine/common/case_fold.h"

#include <gtest/gtest.h>

namespace varnoq {
namespace {

TEST(CaseFold, FoldsLettersOfSeveralScripts) {
  struct Case {
    const char* a;
    const char* b;
  };
  const Case kEqual[] = {
      {"Orders#CSV", "orders#csv"},
      {"\xC3\x84PFEL", "\xC3\xA4pfel"},                          // Ä / ä
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ / при
      {"\xCE\xA3", "\xCF\x82"},                                  // Σ / final ς
      {"\xC5\x81"
       "od\xC5\xBA",
       "\xC5\x82"
       "od\xC5\xBA"},                    // Łódź-like pairs
      {"\xE1\xBA\xA0", "\xE1\xBA\xA1"},  // Vietnamese Ạ / ạ
      {"\xC7\x8D", "\xC7\x8E"},          // Ǎ / ǎ
      {"\xD4\xB1", "\xD5\xA1"},          // Armenian Ա / ա
      {"\xEF\xBC\xA1", "\xEF\xBD\x81"},  // full-width Ａ / ａ
      {"\xC2\xB5", "\xCE\xBC"},          // micro sign / mu
      {"\xE1\xBA\x9E", "\xC3\x9F"},      // capital sharp s / ß
      {"\xE2\x84\xAA", "k"},             // kelvin sign
      {"\xD3\x81", "\xD3\x82"},          // Cyrillic Ӂ / ӂ
  };
  for (const Case& c : kEqual) {
    SCOPED_TRACE(c.a);
    EXPECT_TRUE(EqualsNoCase(c.a, c.b));
  }
  EXPECT_FALSE(EqualsNoCase("a", "b"));
  // Letters that are not pairs stay apart: dotless i, multiplication sign.
  EXPECT_FALSE(EqualsNoCase("\xC4\xB1", "i"));
  EXPECT_FALSE(EqualsNoCase("\xC3\x97", "\xC3\xB7"));
  EXPECT_LT(CompareNoCase("apple", "Banana"), 0);
  EXPECT_GT(CompareNoCase("abc", "AB"), 0);
}

}  // namespace
}  // namespace varnoq
