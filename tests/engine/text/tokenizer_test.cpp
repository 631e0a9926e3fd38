/*
 * Checks how the tokenizer turns the bytes of a delimited or fixed-length text file into records
 * of fields. ReadAll writes the bytes to a temporary file, reads them back through RecordStream in
 * pieces of a chosen size, and returns strings in which a leading '*' marks a quoted field. Most
 * tests repeat this over several piece sizes, because a quote, line break or multi-byte character
 * cut by a boundary must not change the result. The limit test chains FileReader, Decoder and
 * Tokenizer itself, since it has to pass its own record limit.
 */
#include "engine/text/tokenizer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/text/record_stream.h"
#include "tests/support/temp_dir.h"

namespace varnoq::text {
namespace {

using varnoq::test_support::TempDir;

// A field as the test writes it: its text, and '*' in front for a quoted one.
using Rows = std::vector<std::vector<std::string>>;

// Every piece size a boundary could fall in, and the normal one.
constexpr size_t kChunkSizes[] = {1, 2, 3, 5, 64, kDefaultChunkBytes};

// An Error thrown while reading passes through to the caller, which is how the failure tests see
// it. If lines is given, it gets one line number per returned row, in the same order. A plain
// field starting with '*' would look quoted here, so inputs must avoid that character.
Rows ReadAll(const TempDir& dir, std::string_view bytes, const Dialect& dialect, size_t chunk,
             std::vector<uint64_t>* lines = nullptr) {
  const auto path = dir.Write("t.csv", bytes);
  RecordStream stream(path, "t.csv", Encoding{}, dialect, chunk);
  Rows rows;
  Record record;
  while (stream.Next(record)) {
    std::vector<std::string> row;
    for (size_t field_idx = 0; field_idx < record.fields.size(); ++field_idx) {
      // The same Record goes back into Next, so the text is copied out first.
      row.push_back((record.fields[field_idx].quoted ? "*" : "") +
                    std::string(record.Field(field_idx)));
    }
    rows.push_back(row);
    if (lines != nullptr) lines->push_back(record.line);
  }
  return rows;
}

struct SplitCase {
  const char* name;
  std::string input;
  Rows expected;
  // The defaults let a case stop after its expected rows; one that sets the quote must spell out
  // the delimiter too.
  std::string delimiter = ",";
  std::string quote = "\"";
};

// Some inputs sit right beside a rule's edge. In MultiByteDelimiter, C2 A7 shares its first byte
// with the delimiter C2 A6, so matching on one byte would wrongly split before "z". With a tab as
// delimiter, the spaces around it are still trimmed, but the tab after "b" ends a field and leaves
// an empty third one. A line of blanks gives no record, while a line holding just "" gives one
// with an empty quoted field.
const SplitCase kSplitCases[] = {
    {"Simple", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
    {"CrLfAndLoneCr", "a,b\r\n1,2\r3,4", {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
    {"LastLineWithoutBreak", "a\nb", {{"a"}, {"b"}}},
    {"QuotedDelimiter", "\"x,y\",z\n", {{"*x,y", "z"}}},
    {"DoubledQuotes", "\"say \"\"hi\"\"\",2\n", {{"*say \"hi\"", "2"}}},
    {"CopiedFieldsAmongOthers",
     "ab,\"c\"\"d\",e,\"f\" g,h\n\"i\"\"\",j\n",
     {{"ab", "*c\"d", "e", "*f g", "h"}, {"*i\"", "j"}}},
    {"LineBreaksInQuotes", "\"l1\r\nl2\nl3\",x\n", {{"*l1\r\nl2\nl3", "x"}}},
    {"UnquotedTrimmed", "  a b  ,\t c\t\n", {{"a b", "c"}}},
    {"QuotedBlanksKept", "\" a \",\"  \"\n", {{"* a ", "*  "}}},
    {"QuotedBlanksKeptAtTheEnd", "x,\"a \"", {{"x", "*a "}}},
    {"BlanksAroundQuotesIgnored", "  \"a\"  , \"b\"\n", {{"*a", "*b"}}},
    {"TextAfterClosingQuoteKept", "\"a\" b ,c\n", {{"*a b", "c"}}},
    {"QuoteInsideUnquotedIsData", "ab\"c,d\n", {{"ab\"c", "d"}}},
    {"EmptyAndQuotedEmpty", "a,,\"\",\n", {{"a", "", "*", ""}}},
    {"BlankLinesSkipped", "\n\na\n   \n\r\n\t\nb\n\n", {{"a"}, {"b"}}},
    {"QuotedEmptyLineIsARecord", "a\n\"\"\n", {{"a"}, {"*"}}},
    {"TrailingCtrlZIgnored", "a,b\r\n\x1A", {{"a", "b"}}},
    {"OnlyTheLastCtrlZIsDropped", "a\x1A\x1A", {{"a\x1A"}}},
    {"TabDelimitedKeepsSpacesAsBlanks", "a \t b\t\n", {{"a", "b", ""}}, "\t"},
    {"MultiByteDelimiter", "x\xC2\xA6y\xC2\xA6\xC2\xA7z\n", {{"x", "y", "\xC2\xA7z"}}, "\xC2\xA6"},
    {"NoTextDelimiter", "\"a\",b\"\n", {{"\"a\"", "b\""}}, ",", ""},
    {"SingleQuoteDelimiter", "'a,b',\"c\"\n", {{"*a,b", "\"c\""}}, ",", "'"},
    {"Utf8Text",
     "\xC3\xA9t\xC3\xA9,\xF0\x9F\x98\x80\n",
     {{"\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"}}},
};

// GoogleTest finds this by argument-dependent lookup, so failures show the case name instead of a
// dump of the struct's bytes.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitRecords : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitRecords, AtEveryPieceSize) {
  const SplitCase& c = GetParam();
  TempDir dir;
  Dialect dialect;
  dialect.delimiter = c.delimiter;
  dialect.quote = c.quote;
  for (const size_t chunk : kChunkSizes) {
    SCOPED_TRACE(chunk);
    // EXPECT rather than ASSERT lets the remaining piece sizes run after a mismatch, and the trace
    // tells which sizes failed.
    EXPECT_EQ(ReadAll(dir, c.input, dialect, chunk), c.expected);
  }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SplitRecords, testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tokenizer, CountsLinesInsideQuotesAndSkippedLines) {
  TempDir dir;
  std::vector<uint64_t> lines;
  const Rows rows = ReadAll(dir, "h\r\n\"a\r\nb\rc\nd\"\r\n\r\nlast\n", Dialect{}, 2, &lines);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(lines, (std::vector<uint64_t>{1, 2, 7}));
}

// Plain fields are read by a shorter path than the others, and a field that
// a piece ends under by the longer one: random text of the bytes that matter
// must split the same way, lines and errors included, whatever the pieces.
// Long quoted values with line breaks and doubled quotes at every place in
// a sixteen-byte block come from the second alphabet, whose quotes are rare.
TEST(Tokenizer, SplitsRandomTextTheSameAtEveryPieceSize) {
  TempDir dir;
  // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  const std::vector<std::string> short_fields = {"a",  "b",  " ",  "\t", ",",       ",",
                                                 "\"", "\"", "\r", "\n", "\xC3\xA9"};
  std::vector<std::string> long_quoted(24, "a");
  for (const char* rare : {"\"", "\r", "\n", "\r\n", ",", " ", "\xC3\xA9"})
    long_quoted.push_back(rare);
  const auto transcript = [&](const std::filesystem::path& path, size_t chunk) {
    std::string text;
    try {
      RecordStream stream(path, "t.csv", Encoding{}, Dialect{}, chunk);
      Record record;
      while (stream.Next(record)) {
        text += std::to_string(record.line) + ":";
        for (size_t field_idx = 0; field_idx < record.fields.size(); ++field_idx) {
          text += record.fields[field_idx].quoted ? "*[" : "[";
          text += std::string(record.Field(field_idx)) + "]";
        }
        text += "\n";
      }
    } catch (const Error& e) {
      // Records read before the error stay in the text, so the error must also come after the same
      // records at each piece size.
      text += std::string("error: ") + e.what();
    }
    return text;
  };
  const auto check = [&](const std::vector<std::string>& alphabet, size_t max_size, int rounds,
                         const std::string& start) {
    for (int round = 0; round < rounds; ++round) {
      std::string bytes = start;
      // Up to max_size - 1 bytes are added, possibly none; a two-byte entry can overshoot the size
      // by one.
      const size_t size = start.size() + random() % max_size;
      while (bytes.size() < size) bytes += alphabet[random() % alphabet.size()];
      const auto path = dir.Write("t.csv", bytes);
      // Reading byte by byte serves as the reference, so this compares piece sizes with one
      // another, not with a known answer.
      const std::string expected = transcript(path, 1);
      for (const size_t chunk : {size_t{3}, size_t{7}, size_t{29}, kDefaultChunkBytes})
        ASSERT_EQ(transcript(path, chunk), expected) << "piece size " << chunk << ": " << bytes;
    }
  };
  check(short_fields, 40, 2000, "");
  // The start opens a quote in the second field, so the random text begins inside a quoted value.
  check(long_quoted, 120, 1000, "x,\"");
}

TEST(Tokenizer, UnclosedQuoteNamesTheLineItOpenedOn) {
  TempDir dir;
  for (const size_t chunk : kChunkSizes) {
    SCOPED_TRACE(chunk);
    try {
      ReadAll(dir, "a,b\n1,2\n3,\"open\nmore\nlines", Dialect{}, chunk);
      // Reached only if ReadAll returns normally; FAIL then leaves the whole test, skipping the
      // other sizes.
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), kErrTextFormat);
      EXPECT_NE(std::string(e.what()).find("t.csv line 3"), std::string::npos) << e.what();
    }
  }
}

TEST(Tokenizer, RefusesARecordOverItsLimitWhateverItHolds) {
  TempDir dir;
  constexpr size_t kLimit = 1000;
  // Blanks after a closing quote add nothing to the field, yet they must count towards the limit,
  // or a one-letter value could be followed by endless input.
  const std::string blanks(2 * kLimit, ' ');
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } kCases[] = {
      {"LongValue", "h\n" + std::string(2 * kLimit, 'x') + "\n", "t.csv line 2"},
      {"UnclosedQuote", "h\n\"" + std::string(2 * kLimit, 'x'), "not closed within 1000 bytes"},
      {"BlanksAfterAQuote", "h\n\"a\"" + blanks + "\n", "t.csv line 2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.Write("t.csv", c.bytes);
    FileReader reader(path, "t.csv");
    Decoder decoder(reader, Encoding{}, 64);
    Tokenizer tokenizer(decoder, Dialect{}, "t.csv", kLimit);
    // Declared outside the try block so that its buffer can still be measured after the throw.
    Record record;
    try {
      while (tokenizer.Next(record)) {
      }
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), kErrTextFormat);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The buffer never grew to twice the limit on the way.
    EXPECT_LE(record.text.capacity(), kLimit + 2 * 64);
  }
}

TEST(Tokenizer, CutsFixedLengthLinesAtCharacterWidths) {
  TempDir dir;
  Dialect dialect;
  dialect.delimiter.clear();
  dialect.quote.clear();
  // Counted in characters, blanks included: "ab 1234xy" is cut into "ab ", "1234" and "xy", and
  // trimming then makes the first "ab".
  dialect.widths = {3, 4, 2};
  const std::string input =
      "ab 1234xy\r\n"
      "\xC3\xA9\xC3\xA9\xC3\xA9  5 z\n"  // three two-byte characters fill the first width
      "\n"
      "x\n";  // a short line: the missing fields are empty
  for (const size_t chunk : kChunkSizes) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(ReadAll(dir, input, dialect, chunk),
              (Rows{{"ab", "1234", "xy"}, {"\xC3\xA9\xC3\xA9\xC3\xA9", "5", "z"}, {"x", "", ""}}));
  }
  try {
    // The widths add up to nine characters, which the first line fills exactly, so the error has
    // to name the second.
    ReadAll(dir, "ab 1234xy\nab 1234xyTOO LONG\n", dialect, 64);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrTextFormat);
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace varnoq::text
