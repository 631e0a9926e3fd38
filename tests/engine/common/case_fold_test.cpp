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
      {"\xC3\x84PFEL", "\xC3\xA4pfel"},                 // Ä / ä
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ / при
      {"\xCE\xA3", "\xCF\x82"},                          // Σ / final ς
      {"\xC5\x81" "od\xC5\xBA", "\xC5\x82" "od\xC5\xBA"},  // Łódź-like pairs
  };
  for (const Case& c : kEqual) {
    SCOPED_TRACE(c.a);
    EXPECT_TRUE(EqualsNoCase(c.a, c.b));
  }
  EXPECT_FALSE(EqualsNoCase("a", "b"));
  EXPECT_LT(CompareNoCase("apple", "Banana"), 0);
  EXPECT_GT(CompareNoCase("abc", "AB"), 0);
}

}  // namespace
}  // namespace varnoq
