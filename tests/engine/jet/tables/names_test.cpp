/*
 * Runs CheckName over two lists of names, one it must accept without throwing and one for which it
 * must throw kErrInvalidName. The lists meet at the same limits from either side, so a shifted
 * rule fails in one of them, and a failure prints the name.
 */
#include "engine/jet/tables/names.h"

#include <gtest/gtest.h>

#include "engine/common/error.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::tables {
namespace {

TEST(CheckName, AcceptsWhatJetAccepts) {
  // Length counts UTF-16 units: 32 letters, a surrogate pair and 30 letters are exactly 64. U+00C2
  // is C3 82 in UTF-8, so its second byte must not pass for a C1 control.
  const std::string accepted[] = {"a",
                                  "Orders",
                                  "orders#csv",
                                  "Grüße Привет 日本",
                                  "with space",
                                  "trailing ",
                                  "x\U0001F60A",
                                  "it's",
                                  "past C1 \u00A0\u00C2",
                                  std::string(64, 'n'),
                                  std::string(32, 'n') + "\U0001F60A" + std::string(30, 'n')};
  for (const std::string& name : accepted) EXPECT_NO_THROW(CheckName(name)) << name;
}

TEST(CheckName, RejectsWhatJetRejects) {
  // 63 letters and an emoji are 64 characters but 65 units, one too many. The explicit length 5
  // keeps the zero byte and the x behind it.
  const std::string rejected[] = {"",
                                  std::string(65, 'n'),
                                  std::string(63, 'n') + "\U0001F60A",
                                  " lead",
                                  "a.b",
                                  "a!b",
                                  "a`b",
                                  "a[b",
                                  "a]b",
                                  "tab\tin",
                                  std::string("nul\0x", 5),
                                  "del\x7F",
                                  "c1\u0081",
                                  "c1\u008D end",
                                  "\xFF\xFE"};
  for (const std::string& name : rejected)
    EXPECT_EQ(testing::ErrorNumberOf([&] { CheckName(name); }), kErrInvalidName) << name;
}

}  // namespace
}  // namespace varnoq::jet::tables
