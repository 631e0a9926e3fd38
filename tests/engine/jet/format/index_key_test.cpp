/*
 * Checks the index keys for Long and text columns: known bytes, texts that must share a key, sort
 * order, and refusals. LongKey and TextKey build a key from nothing for the comparisons. The
 * refusal test calls the append functions on a key that already holds bytes, to see that an error
 * leaves it unchanged. The functions here take no order argument, and text is UTF-8.
 */
#include "engine/jet/format/index_key.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/common/error.h"

namespace varnoq::jet::format::index_key {
namespace {

// Gives five bytes: the 7F flag and the value, high byte first.
std::vector<uint8_t> LongKey(int32_t value) {
  std::vector<uint8_t> key;
  AppendLong(value, key);
  return key;
}

// Lets an error from AppendText through, which the message check further down relies on.
std::vector<uint8_t> TextKey(std::string_view text) {
  std::vector<uint8_t> key;
  AppendText(text, key);
  return key;
}

TEST(IndexKey, LongKeysHaveKnownBytesAndSortAsTheValues) {
  struct Known {
    int32_t value;
    std::vector<uint8_t> bytes;
  };
  // Flipping the sign bit makes unsigned byte order follow signed order: INT_MIN becomes 00 00 00
  // 00, -1 becomes 7F FF FF FF and 0 becomes 80 00 00 00.
  const Known known[] = {
      {0, {0x7F, 0x80, 0x00, 0x00, 0x00}},
      {2, {0x7F, 0x80, 0x00, 0x00, 0x02}},  // MSysObjects' own Id in the Jet-made file
      {0x0F000001, {0x7F, 0x8F, 0x00, 0x00, 0x01}},
      {-1, {0x7F, 0x7F, 0xFF, 0xFF, 0xFF}},
      {INT_MIN, {0x7F, 0x00, 0x00, 0x00, 0x00}},  // an Access-made MSysACEs has one
      {INT_MAX, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Known& k : known) EXPECT_EQ(LongKey(k.value), k.bytes) << k.value;

  const int32_t ascending[] = {INT_MIN, -65536, -256, -1, 0, 1, 255, 256, 0x0F000000, INT_MAX};
  std::vector<uint8_t> before = {kNullFlag};  // null sorts first
  for (int32_t value : ascending) {
    const std::vector<uint8_t> key = LongKey(value);
    EXPECT_LT(before, key) << value;
    before = key;
  }
}

// Text keys as the reference files hold them (the Jet-made empty database and
// an Access-made one), and two the files have no example of.
TEST(IndexKey, TextKeysHaveKnownBytes) {
  struct Known {
    std::string_view text;
    std::vector<uint8_t> bytes;
  };
  // A key is the flag, the weights of the characters, 01, any further sections, and 00. In "aé"
  // the bytes after that 01 are 02 for the plain a and 0E for the accent. A hyphen or apostrophe
  // has a four-byte record instead, whose second byte is 07 plus 4 for each weighted character
  // before it: 07 in "-1", and in "a'b-" 0B for the apostrophe and 0F for the hyphen.
  const Known known[] = {
      {"Tables", {0x7F, 0x6D, 0x4A, 0x4C, 0x5E, 0x51, 0x6B, 0x01, 0x00}},
      {"MSysObjects",
       {0x7F, 0x60, 0x6B, 0x76, 0x6B, 0x64, 0x4C, 0x5B, 0x51, 0x4D, 0x6D, 0x6B, 0x01, 0x00}},
      {"Core User", {0x7F, 0x4D, 0x64, 0x69, 0x51, 0x07, 0x6F, 0x6B, 0x51, 0x69, 0x01, 0x00}},
      {"Table1", {0x7F, 0x6D, 0x4A, 0x4C, 0x5E, 0x51, 0x38, 0x01, 0x00}},
      // The hyphen writes no code; its record comes after the text.
      {"-1", {0x7F, 0x38, 0x01, 0x01, 0x01, 0x01, 0x80, 0x07, 0x06, 0x82, 0x00}},
      {"", {0x7F, 0x01, 0x00}},
      // One block of records for all such characters, each at its position.
      {"a'b-",
       {0x7F, 0x4A, 0x4C, 0x01, 0x01, 0x01, 0x01, 0x80, 0x0B, 0x06, 0x80, 0x80, 0x0F, 0x06, 0x82,
        0x00}},
      {"^~", {0x7F, 0x2B, 0x02, 0x2B, 0x0F, 0x01, 0x00}},  // two-byte codes
      // Beyond ASCII: an accent is a secondary byte after the text.
      {"a\xC3\xA9", {0x7F, 0x4A, 0x51, 0x01, 0x02, 0x0E, 0x00}},
  };
  for (const Known& k : known) EXPECT_EQ(TextKey(k.text), k.bytes) << k.text;
}

TEST(IndexKey, TextKeysIgnoreCaseTrailingSpacesAndWhatIsPastTheIndexedLength) {
  const std::string indexed(kMaxTextChars, 'a');
  struct Same {
    std::string a, b;
  };
  // The text is cut to kMaxTextChars first and trimmed afterwards. In the last case the cut drops
  // the b and leaves a space at the end, which then goes as well. The emoji would be refused by
  // itself, but the cut removes it before it is looked at.
  const Same same[] = {
      {"CORE USER", "Core User"},
      {"ab  ", "ab"},
      {indexed + "b", indexed},
      {indexed + "\xF0\x9F\x98\x80", indexed},  // not covered, but cut off first
      {indexed.substr(1) + " b", indexed.substr(1)},
  };
  for (const Same& s : same) EXPECT_EQ(TextKey(s.a), TextKey(s.b)) << s.a;

  // Only trailing spaces are ignored; a leading or inner space and a hyphen or apostrophe still
  // change the key.
  const Same differ[] = {{"a b", "ab"}, {" ab", "ab"}, {"co-op", "coop"}, {"it's", "its"}};
  for (const Same& d : differ) EXPECT_NE(TextKey(d.a), TextKey(d.b)) << d.a;
}

TEST(IndexKey, TextKeysSortAsJetSortsNames) {
  // The hyphen only breaks ties here. After the same four weights and an 01, "coop" ends with 00
  // while "co-op" goes on with another 01, and "coopa" has the weight 4A in place of the first 01.
  // So "co-op" falls between the two.
  const std::string_view ascending[] = {"",
                                        "!",
                                        "+",
                                        "0",
                                        "1",
                                        "10",
                                        "9",
                                        "a",
                                        "a b",
                                        "ab",
                                        "ab-",
                                        "abc",
                                        "b",
                                        "coop",
                                        "co-op",
                                        "coopa",
                                        "MSysACEs",
                                        "MSysDb",
                                        "MSysObjects",
                                        "MSysQueries",
                                        "MSysRelationships",
                                        "Relationships",
                                        "Tables",
                                        "z"};
  // Comparing neighbours is enough, since the order of byte vectors is transitive.
  for (size_t idx = 1; idx < std::size(ascending); ++idx)
    EXPECT_LT(TextKey(ascending[idx - 1]), TextKey(ascending[idx]))
        << ascending[idx - 1] << " < " << ascending[idx];
}

TEST(IndexKey, RefusesWhatItCannotEncodeAndLeavesTheKeyAsItWas) {
  struct Refused {
    const char* name;
    std::vector<uint8_t> key_before;
    std::string text;
  };
  const std::vector<uint8_t> long_key = LongKey(7);
  // In the last case "a" needs four bytes, 7F 4A 01 00, where two are left.
  const Refused refused[] = {
      {"BeyondTheBmp", {}, "\xF0\x9F\x98\x80"},
      {"MarkTakingTheWeightBeforeIt", long_key, "\xE3\x82\xAB\xE3\x83\xBC"},  // カー
      {"ExpansionBeforeAHyphen", long_key, "Ma\xC3\x9F-1"},
      {"KeyOverTheLimit", {}, std::string(254, '~')},  // 1 + 508 + 2 bytes
      {"KeyPushedOverByEarlierColumns", std::vector<uint8_t>(kMaxKeySize - 2, 0x7F), "a"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> key = r.key_before;
    try {
      AppendText(r.text, key);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), kErrInvalidArgument);
      EXPECT_NE(std::string(e.what()).find("not yet sortable"), std::string::npos) << e.what();
    }
    // Bytes written before the refusal must be gone again, and the earlier columns still there.
    EXPECT_EQ(key, r.key_before);
  }

  // The message has to name the ß that cannot be keyed before a hyphen, not the hyphen, and quote
  // the whole text.
  try {
    TextKey("Ma\xC3\x9F-1");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("U+00DF"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("'Ma\xC3\x9F-1'"), std::string::npos) << e.what();
  }

  // A Long needs five bytes and four are left, so the key would be one byte too long.
  std::vector<uint8_t> full(kMaxKeySize - 4, 0x7F);
  EXPECT_THROW(AppendLong(1, full), Error);
  EXPECT_EQ(full.size(), kMaxKeySize - 4);
  // The longest key accepted is kMaxKeySize bytes.
  EXPECT_EQ(TextKey(std::string(253, '~') + "a").size(), kMaxKeySize);
}

}  // namespace
}  // namespace varnoq::jet::format::index_key
