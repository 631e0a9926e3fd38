/*
 * Checks how raw header texts become usable column names: one name is cleaned and cut to length by
 * CleanFieldName, and a whole row of them is made unique by MakeFieldNames. The expected values
 * fix which characters are replaced, dropped or trimmed.
 */
#include "engine/text/field_names.h"

#include <gtest/gtest.h>

#include "engine/common/utf.h"

namespace varnoq::text {
namespace {

TEST(FieldNames, CleansEachName) {
  struct Case {
    const char* raw;
    const char* expected;
  };
  const Case kCases[] = {
      {"  Name  ", "Name"},
      {"No.", "No#"},
      {"a`b!c[d]e", "a_b_c_d_e"},
      {"tab\there", "tab_here"},
      {"c1\xC2\x85x", "c1_x"},  // a C1 control (NEL)
      {"", "F3"},
      {"   ", "F3"},
      {"Pr\xC3\xA9nom", "Pr\xC3\xA9nom"},
      {"\xEF\xBB\xBFid", "id"},  // a second byte-order mark
      {"a\xEF\xBB\xBF b", "a b"},
      {"\xEF\xBB\xBF", "F3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.raw);
    // The index counts from zero and the fallback name from one, so index 2 gives "F3" when
    // nothing is left of the text.
    EXPECT_EQ(CleanFieldName(c.raw, 2), c.expected);
  }
}

TEST(FieldNames, CutsAtSixtyFourUtf16Units) {
  std::string long_name(70, 'n');
  EXPECT_EQ(CleanFieldName(long_name, 0), std::string(64, 'n'));
  // A pair that would straddle the limit is left out whole.
  const std::string pairs = std::string(63, 'p') +
                            "\xF0\x9F\x98\x80"
                            "tail";
  // 63 units plus a pair make 65, so the cut falls at 63 and "tail" must not fill the free unit.
  EXPECT_EQ(CleanFieldName(pairs, 0), std::string(63, 'p'));
}

TEST(FieldNames, RenamesRepeatsWithoutRegardToCase) {
  const std::vector<std::optional<std::string>> raw = {
      "id", "ID", std::nullopt, "Id", "F3", "id_2", std::string(64, 'x'), std::string(64, 'X')};
  // Names are settled from left to right. "Id" finds "ID_2" taken and becomes "Id_3"; the later
  // "id_2" meets that same "ID_2" and becomes "id_2_2".
  const std::vector<std::string> names = MakeFieldNames(raw);
  EXPECT_EQ(names[0], "id");
  EXPECT_EQ(names[1], "ID_2");
  EXPECT_EQ(names[2], "F3");
  EXPECT_EQ(names[3], "Id_3");
  EXPECT_EQ(names[4], "F3_2");
  EXPECT_EQ(names[5], "id_2_2");
  EXPECT_EQ(names[6], std::string(64, 'x'));
  EXPECT_EQ(names[7], std::string(62, 'X') + "_2");  // shortened to stay within 64
  for (const std::string& name : names) EXPECT_LE(Utf16Length(name), 64u);
}

}  // namespace
}  // namespace varnoq::text
