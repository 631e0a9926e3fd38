// The read-out box's text and line index, headless: the lines a text breaks
// into however it arrives, the text kept byte for byte, and what the index
// sees before and after it indexes.
#include "app/line_indexed_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnoq::app {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<std::string> Lines(const LineIndexedText& text) {
  std::vector<std::string> lines;
  std::string scratch;
  for (size_t line = 0; line < text.LineCount(); ++line)
    lines.emplace_back(text.Line(line, scratch));
  return lines;
}

struct BreakCase {
  std::string text;
  std::vector<std::string> lines;
};

TEST(LineIndexedText, BreaksAtLfCrLfAndALoneCrHoweverTheTextArrives) {
  const std::string wrapping(400, 'w');
  const BreakCase cases[] = {
      {"", {""}},
      {"one line", {"one line"}},
      {"\r\n\r\n Table: a#csv\r\n     Field Name: id",
       {"", "", " Table: a#csv", "     Field Name: id"}},
      {"LF\nonly\n", {"LF", "only", ""}},
      {"a lone CR\rbreaks\r\rtoo\r", {"a lone CR", "breaks", "", "too", ""}},
      {"\r", {"", ""}},
      {"\r\n", {"", ""}},
      {"\n\r", {"", "", ""}},
      {"\r\r\n\n", {"", "", "", ""}},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\nnext",
       {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "next"}},
      {"tab\there\r\n" + wrapping + "\r\nafter", {"tab\there", wrapping, "after"}},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.text);
    LineIndexedText text;
    text.Append(c.text);
    EXPECT_EQ(text.IndexAdded(), !c.text.empty());
    EXPECT_EQ(text.Text(), c.text);
    EXPECT_THAT(Lines(text), ElementsAreArray(c.lines));
    // In two additions cut at every byte (between CR and LF, inside a
    // character), each indexed as it comes: the same lines at the end.
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE(cut);
      text.Clear();
      text.Append(c.text.substr(0, cut));
      text.IndexAdded();
      text.Append(c.text.substr(cut));
      text.IndexAdded();
      EXPECT_EQ(text.Text(), c.text);
      EXPECT_EQ(text.IndexedBytes(), c.text.size());
      EXPECT_THAT(Lines(text), ElementsAreArray(c.lines));
    }
  }
}

// A long text is stored in pieces: a CR LF and a character straddle the
// places where pieces meet, and one line spans three pieces.
TEST(LineIndexedText, KeepsALongTextWholeAcrossItsPieces) {
  const std::string a(65535, 'a'), b = std::string(65534, 'b') + "\xC3\xA9", c(70000, 'c');
  const std::string whole = a + "\r\n" + b + c + "\r\nend";
  for (const size_t cut : {size_t{0}, size_t{65536}, size_t{131072}, size_t{131073}}) {
    SCOPED_TRACE(cut);
    LineIndexedText text;
    text.Append(whole.substr(0, cut));
    text.IndexAdded();
    text.Append(whole.substr(cut));
    text.IndexAdded();
    EXPECT_EQ(text.Size(), whole.size());
    EXPECT_EQ(text.Text(), whole);
    EXPECT_THAT(Lines(text), ElementsAre(a, b + c, "end"));
  }
  LineIndexedText text;
  text.Append(whole);
  EXPECT_TRUE(text.IsPrefixOf(whole));
  EXPECT_TRUE(text.IsPrefixOf(whole + "\r\nmore"));
  EXPECT_FALSE(text.IsPrefixOf(whole.substr(0, whole.size() - 1)));
  std::string changed = whole;
  changed[70000] = 'x';  // in the second piece
  EXPECT_FALSE(text.IsPrefixOf(changed));
  changed = whole;
  changed.back() = 'x';  // its last byte, in the last piece
  EXPECT_FALSE(text.IsPrefixOf(changed));
}

TEST(LineIndexedText, IndexesWhatWasAddedOnlyWhenAsked) {
  LineIndexedText text;
  EXPECT_THAT(Lines(text), ElementsAre(""));
  EXPECT_TRUE(text.IsPrefixOf(""));
  text.Append("first");
  EXPECT_THAT(Lines(text), ElementsAre(""));
  EXPECT_TRUE(text.IndexAdded());
  text.Append("\r\nsecond");
  EXPECT_EQ(text.Text(), "first\r\nsecond");
  EXPECT_THAT(Lines(text), ElementsAre("first"));
  EXPECT_TRUE(text.IndexAdded());
  EXPECT_FALSE(text.IndexAdded());
  EXPECT_THAT(Lines(text), ElementsAre("first", "second"));

  text.Clear();
  EXPECT_EQ(text.Size(), 0u);
  EXPECT_EQ(text.Text(), "");
  EXPECT_EQ(text.IndexedBytes(), 0u);
  EXPECT_THAT(Lines(text), ElementsAre(""));
  EXPECT_FALSE(text.IndexAdded());
}

}  // namespace
}  // namespace varnoq::app
