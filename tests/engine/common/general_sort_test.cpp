/*
 * Checks the sort key built from UTF-8 text in three ways: against literal bytes, by which pairs
 * of texts share a key, and against keys read from tab-separated reference files. A row of those
 * files passes through ReadTsv and Utf8OfHex to the key builder, and the result is compared as hex
 * text in Mismatches, which reports once at the end. UnsettledGeneralChar decides which rows of
 * keys.tsv are compared at all, so its own table of cases guards against that test skipping too
 * much or too little.
 */
#include "engine/common/general_sort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/common/utf.h"
#include "tests/support/reference_file.h"

namespace varnoq {
namespace {

// Two lowercase digits a byte with nothing between them, the form the reference files use, because
// keys are compared as text. The byte 0x0E gives "0e", not "e".
std::string Hex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

// Starts from an empty vector because the appending form keeps what is already there.
std::string KeyHex(std::string_view utf8) {
  std::vector<uint8_t> key;
  AppendGeneralSortKey(utf8, key);
  return Hex(key);
}

// Keys as the measured files hold them (keys.tsv, access-keys.tsv), so a clone
// without the reference folder still checks the rule.
TEST(GeneralSortKey, HasTheMeasuredBytes) {
  struct Known {
    const char* name;
    std::string_view text;
    // The whole key. The weights of the characters come first, 01 closes them, and 00 ends the
    // key. Accents go after the first 01, one slot a character with 02 for a plain one, and plain
    // slots at the end are left out: aé gives 4a51 01 020e 00, while "a " gives just 4a 01 00.
    std::string_view hex;
  };
  // A hyphen or apostrophe has no weight among the letters but leaves a record at the end, whose
  // position byte is 07 plus 4 for each slot before it: 07 in "-a", 0b in "A-", and 13 after A and
  // U+01C4, which takes two slots (7 + 3 * 4 = 19). Kana flags are packed three to a byte behind
  // the bits 10, with 2 for small and 3 for normal: 3 3 2 gives 10 11 11 10, or be. With no small
  // kana in the text, no flag byte is written.
  const Known known[] = {
      {"Empty", "", "0100"},
      {"Ascii", "MSysObjects", "606b766b644c5b514d6d6b0100"},
      {"SpaceInside", "a a", "4a074a0100"},
      {"TwoByteWeights", "a_", "4a2b030100"},
      {"Accent", "a\xC3\xA9", "4a5101020e00"},  // aé: a's slot 02, é's 0e
      {"CombiningMarkAddsToTheSlotBefore", "A\xCC\x81", "4a010e00"},
      {"CombiningMarkAtTheStart", "\xCC\x81\x61", "4a010c00"},  // U+0301 a
      {"ModifierAlone", "\xE0\xB9\x87", "0100"},                // U+0E47 adds 2 to a slot of 0
      {"ModifierInContext", "a\xE0\xB9\x87\x61", "4a4a010400"},
      {"Expansion", "a\xC3\x9F", "4a6b6b0100"},           // aß as "ass"
      {"TwoSecondaryBytes", "\xC7\x85", "4f7801021400"},  // U+01C5
      {"HyphenFirst", "-a", "4a010101018007068200"},
      {"HyphenLast", "A-", "4a01010101800b068200"},
      {"ApostropheBetween", "a'A", "4a4a01010101800b068000"},
      {"SoftHyphen", "\xC2\xAD", "010101018007068300"},
      {"WordSortPositionCountsSecondaryBytes", "A\xC7\x84-", "4a4f78010202140101018013068200"},
      {"IgnoredCharacter", "\xEF\xBB\xBF\x61", "4a0100"},         // U+FEFF a
      {"SmallKana", "\xE3\x82\xA1", "7f02010101a0ff0280ff8000"},  // ァ
      {"NormalKanaWritesNoFlag", "\xE3\x82\xA2", "7f02010101ff0280ff8000"},
      // アßzアぁ: flags 3 3 2 in one byte.
      {"KanaFlagsPacked", "\xE3\x82\xA2\xC3\x9Fz\xE3\x82\xA2\xE3\x81\x81",
       "7f026b6b787f027f02010101beff0280ff8000"},
      // ぁ U+FFFD 9 あ ぁ: the ignored U+FFFD leaves no trace.
      {"KanaAroundIgnored", "\xE3\x81\x81\xEF\xBF\xBD\x39\xE3\x81\x82\xE3\x81\x81",
       "7f02487f027f02010101aeff0280ff8000"},
      // U+FFFD ｱｱ'ヶ: kana, then word-sort records.
      {"KanaThenWordSort", "\xEF\xBF\xBD\xEF\xBD\xB1\xEF\xBD\xB1'\xE3\x83\xB6",
       "7f027f027f0d010101beff0280ff80ff01800f068000"},
      {"TrailingSpaceDropped", "a ", "4a0100"},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(KeyHex(k.text), k.hex);
    // The form that returns a string must hold the same bytes. Copying them into uint8_t first
    // keeps those from 80 up from being negative where char is signed.
    const std::string key = GeneralSortKey(k.text);
    EXPECT_EQ(Hex({key.begin(), key.end()}), k.hex);
  }
}

// The byte 7f put there first must survive, so a key can be built behind other bytes.
TEST(GeneralSortKey, AppendsAfterWhatIsThere) {
  std::vector<uint8_t> key = {0x7F};
  AppendGeneralSortKey("a", key);
  EXPECT_EQ(Hex(key), "7f4a0100");
}

TEST(GeneralSortKey, FoldsWhatAnIndexCannotTellApart) {
  // A key takes in 255 UTF-16 units at most, and this text fills them exactly, so whatever is
  // added to it must not change the key.
  const std::string counted(255, 'a');
  struct Same {
    const char* name;
    std::string a, b;
  };
  // The cut comes before trailing spaces are dropped: 253 letters and two spaces fill the 255
  // units, the b falls away, and the spaces, now last, go as well. With 254 letters before it, the
  // astral character has room for only one of its two units, so neither is used.
  const Same same[] = {
      {"Case", "CORE USER", "core user"},
      {"CaseWithAccent", "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"},  // Été, éTÉ
      {"FullWidth", "\xEF\xBC\xA1\xEF\xBD\x82", "Ab"},               // Ａｂ
      {"KanaType", "\xE3\x81\x82", "\xE3\x82\xA2"},                  // あ ア
      {"Precomposed", "\xC3\x81", "A\xCC\x81"},                      // Á, A + U+0301
      {"TrailingSpaces", "ab   ", "ab"},
      {"Ignored", "a\xEF\xBB\xBF\x62", "ab"},  // a U+FEFF b
      {"PastTheCountedUnits", counted + "b", counted},
      {"SpacesBeforeTheCut", counted.substr(2) + "  b", counted.substr(2)},
      // An astral character would be units 255 and 256: it is cut whole.
      {"AstralAtTheCut", counted.substr(1) + "\xF0\x9F\x98\x80", counted.substr(1)},
  };
  for (const Same& s : same) EXPECT_EQ(GeneralSortKey(s.a), GeneralSortKey(s.b)) << s.name;

  // These pairs must stay apart. "co-op" and "coo-p" have the same letters and differ only in the
  // position recorded for the hyphen.
  const Same differ[] = {
      {"SpaceInside", "a b", "ab"}, {"LeadingSpace", " ab", "ab"},
      {"Hyphen", "co-op", "coop"},  {"HyphenPosition", "co-op", "coo-p"},
      {"Accent", "\xC3\xA9", "e"},  {"SmallKana", "\xE3\x82\xA1", "\xE3\x82\xA2"},
  };
  for (const Same& d : differ) EXPECT_NE(GeneralSortKey(d.a), GeneralSortKey(d.b)) << d.name;
}

TEST(UnsettledGeneralChar, NamesTheFirstCharacterTheFactsLeaveOpen) {
  struct Case {
    const char* name;
    std::string text;
    // The first character in the text whose key is in doubt, or nullopt when the whole key can be
    // relied on.
    std::optional<char32_t> unsettled;
  };
  // One unit short of the limit. A b or ß takes the last unit, so the astral character or hyphen
  // behind it is cut off and can no longer make the text unsettled.
  const std::string counted(254, 'a');
  // An expansion such as ß is open only when a hyphen or apostrophe comes somewhere after it:
  // "ß-x" is unsettled, "x-ß" is not. In "æー-" the hyphen at the end opens the æ, which is then
  // named before the ー; without the hyphen, the ー is the first one open.
  const Case cases[] = {
      {"Empty", "", std::nullopt},
      {"Ascii", "MSysObjects", std::nullopt},
      {"AsciiWordSort", "it's a co-op", std::nullopt},
      {"AccentsAndKana", "Caf\xC3\xA9 \xE3\x82\xA2\xE3\x82\xA1", std::nullopt},
      {"ModifiersAreSettled", "\xE3\x82\xAB\xE3\x82\x99", std::nullopt},  // カ + U+3099
      {"Astral", "a\xF0\x9F\x98\x80", U'\U0001F600'},
      {"AstralCutOff", counted + "b\xF0\x9F\x98\x80", std::nullopt},
      {"ProlongedSoundMark", "\xE3\x82\xAB\xE3\x83\xBC", U'\u30FC'},  // カー
      {"Shadda", "\xD8\xA8\xD9\x91", U'\u0651'},
      {"IterationMark", "\xE4\xBA\xBA\xE3\x80\x85", U'\u3005'},  // 人々
      {"ExpansionAlone", "\xC3\x9F", std::nullopt},
      {"ExpansionBeforeWordSort", "\xC3\x9F-x", U'\u00DF'},
      {"ExpansionAfterWordSort", "x-\xC3\x9F", std::nullopt},
      {"LigatureBeforeApostrophe", "\xEF\xAC\x81'", U'\uFB01'},     // ﬁ'
      {"FirstOfSeveral", "\xC3\xA6\xE3\x83\xBC-", U'\u00E6'},       // æー-
      {"MarkAfterAnExpansion", "\xC3\xA6\xE3\x83\xBC", U'\u30FC'},  // æー
      {"WordSortCutOff", counted + "\xC3\x9F-", std::nullopt},
      {"TrailingSpaceIsNoWordSort", "\xC3\x9F ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UnsettledGeneralChar(c.text), c.unsettled);
  }
}

// The measured files, read whole; each line split at tabs, header dropped.
std::vector<std::vector<std::string>> ReadTsv(const std::filesystem::path& path) {
  std::ifstream in(path);
  // An ASSERT cannot be used in a function that returns a value. A file that does not open is
  // recorded as a failure here and gives no rows.
  EXPECT_TRUE(in) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    // Splitting this way loses an empty last field, so "a<tab>" gives one field. Callers check the
    // number of fields before they index a row.
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    rows.push_back(std::move(fields));
  }
  return rows;
}

// UTF-8 of space-separated hex code points or UTF-16 units; nullopt when they
// hold a lone surrogate, which UTF-8 cannot carry.
std::optional<std::string> Utf8OfHex(const std::string& hex, bool utf16) {
  std::u16string units;
  std::string utf8;
  std::stringstream stream(hex);
  std::string item;
  while (stream >> item) {
    // std::stoul throws on text that is not hex, which fails the test instead of passing over the
    // item.
    const auto value = static_cast<char32_t>(std::stoul(item, nullptr, 16));
    if (utf16) {
      units.push_back(static_cast<char16_t>(value));
    } else {
      if (value >= 0xD800 && value < 0xE000) return std::nullopt;
      AppendCodePoint(value, utf8);
    }
  }
  if (!utf16) return utf8;
  // Each high surrogate must be followed at once by a low one, and a low one must not turn up by
  // itself: D83D DE00 passes, DE00 alone or D83D at the end gives nullopt.
  for (size_t idx = 0; idx < units.size(); ++idx) {
    const bool high = units[idx] >= 0xD800 && units[idx] < 0xDC00;
    const bool low = units[idx] >= 0xDC00 && units[idx] < 0xE000;
    if (low ||
        (high && (idx + 1 == units.size() || units[idx + 1] < 0xDC00 || units[idx + 1] >= 0xE000)))
      return std::nullopt;
    // Steps over the low half just checked, which the next round would otherwise take for a lone
    // one.
    if (high) ++idx;
  }
  return Utf16ToUtf8(units);
}

// Collects differences and reports the first few and their number.
class Mismatches {
 public:
  void Check(const std::string& what, const std::string& expected, const std::string& actual) {
    ++checked_;
    if (expected == actual) return;
    // The count goes on after the fifth difference and only the text stops growing, so a broken
    // rule does not flood the log.
    if (++count_ <= 5) first_ += "\n  " + what + ": expected " + expected + ", got " + actual;
  }
  void Report(const char* file) const {
    // A run that compared nothing, because the file had no rows or all were skipped, must not
    // pass.
    EXPECT_GT(checked_, 0u) << file;
    EXPECT_EQ(count_, 0u) << count_ << " of " << checked_ << " keys of " << file
                          << " differ:" << first_;
  }

 private:
  size_t checked_ = 0, count_ = 0;
  std::string first_;
};

TEST(GeneralSortKey, ReproducesEveryMeasuredKeyTheFactsSettle) {
  const std::filesystem::path path =
      test_support::ReferencePath(VARNOQ_REFERENCE_DIR, "general-sort/keys.tsv");
  VARNOQ_SKIP_IF_MISSING(path);
  Mismatches mismatches;
  for (const std::vector<std::string>& row : ReadTsv(path)) {
    ASSERT_GE(row.size(), 4u);
    const std::optional<std::string> text = Utf8OfHex(row[1], false);
    // The order matters: the text is looked into only once it is known to be there.
    if (!text || UnsettledGeneralChar(*text)) continue;  // disputed
    mismatches.Check(row[0] + " " + row[1], row[3], KeyHex(*text));
  }
  mismatches.Report("keys.tsv");
}

// The keys Access wrote; a descending key is the ascending one inverted, plus 00.
TEST(GeneralSortKey, ReproducesTheKeysAccessWrote) {
  const std::filesystem::path path =
      test_support::ReferencePath(VARNOQ_REFERENCE_DIR, "general-sort/access-keys.tsv");
  VARNOQ_SKIP_IF_MISSING(path);
  Mismatches mismatches;
  for (const std::vector<std::string>& row : ReadTsv(path)) {
    ASSERT_GE(row.size(), 5u);
    const std::optional<std::string> text = Utf8OfHex(row[3], true);
    // Unlike in keys.tsv, a lone surrogate here is a failure, not a row to skip.
    ASSERT_TRUE(text) << row[3];
    // No row is left out of this comparison, so a character wrongly called unsettled shows up
    // here.
    EXPECT_EQ(UnsettledGeneralChar(*text), std::nullopt) << row[3];
    std::vector<uint8_t> key;
    AppendGeneralSortKey(*text, key);
    if (row[2] == "desc") {
      // The closing 00 is inverted too and becomes ff, which is why a new 00 follows: 4a0100 turns
      // into b5feff00. The cast is needed because ~ works on an int.
      for (uint8_t& byte : key) byte = static_cast<uint8_t>(~byte);
      key.push_back(0x00);
    }
    mismatches.Check(row[2] + " " + row[3], row[4], Hex(key));
  }
  mismatches.Report("access-keys.tsv");
}

}  // namespace
}  // namespace varnoq
