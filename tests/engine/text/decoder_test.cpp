/*
 * Checks the decoder that turns a file's bytes into UTF-8 text, using files written to a temporary
 * folder. DecodeAll carries each file through detection, decoding and, when asked for, a second
 * decoding in 1252; two tables of cases then state the text and code page, or the error, that must
 * come out. Both tables run at several read sizes, so a result that depends on where a read ends
 * fails. A separate test drives the decoder directly to check where its pieces may be cut.
 */
#include "engine/text/decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/common/error.h"
#include "tests/support/temp_dir.h"

namespace varnoq::text {
namespace {

using varnoq::test_support::TempDir;

// The small sizes put read boundaries inside UTF-8 sequences, UTF-16 units and CR LF pairs. The
// default size takes each of the case files in one read, which the restart expectation in
// DecodeFiles relies on.
constexpr size_t kChunkSizes[] = {1, 2, 3, 7, kDefaultChunkBytes};

struct Decoded {
  std::string text;
  // Taken from the decoder at the end of the file, because detection's first choice can still give
  // way to 1252 while decoding.
  Encoding decided;
  bool restart = false;
};

// Decodes the whole file the way the learning pass does: it starts again in
// 1252 if the decoder asks for it.
Decoded DecodeAll(const TempDir& dir, std::string_view bytes, std::optional<uint32_t> declared,
                  size_t chunk) {
  const auto path = dir.Write("e.txt", bytes);
  FileReader reader(path, "e.txt");
  Encoding encoding = DetectEncoding(reader, declared);
  Decoded result;
  for (;;) {
    Decoder decoder(reader, encoding, chunk);
    // Declared inside the loop, so text from an attempt that ends in a restart is dropped rather
    // than kept in front of the 1252 text.
    std::string text;
    for (std::string_view piece = decoder.Next(); !piece.empty(); piece = decoder.Next()) {
      text += piece;
    }
    // An empty piece means either the end of the file or a restart request, so this must be asked
    // before the text is accepted.
    if (decoder.NeedsRestart()) {
      result.restart = true;
      encoding = Encoding{kCodePage1252, encoding.bom_size, false};
      continue;
    }
    result.text = text;
    result.decided = decoder.Decided();
    return result;
  }
}

struct EncodingCase {
  const char* name;
  // Bytes holding a NUL are built with an explicit length, since a plain literal would end at the
  // first one. The UTF-16 LE case counts 10: two for the mark, then four units of two bytes, the
  // last two units being the pair D83D DE00 that becomes F0 9F 98 80.
  std::string bytes;
  std::optional<uint32_t> declared;
  std::string expected;  // UTF-8
  uint32_t code_page;
  // Set only where non-ASCII UTF-8 comes before the bad byte. ASCII reads the same in both
  // encodings, so the cut character after "ab" needs no restart even when "ab" was already
  // returned.
  bool restart = false;
};

const EncodingCase kEncodingCases[] = {
    {"PlainAscii", "a,b\r\n", std::nullopt, "a,b\r\n", kCodePageUtf8},
    {"Utf8WithoutBom", "caf\xC3\xA9\n\xE2\x82\xAC", std::nullopt, "caf\xC3\xA9\n\xE2\x82\xAC",
     kCodePageUtf8},
    {"Utf8BomStripped", "\xEF\xBB\xBFid\n", std::nullopt, "id\n", kCodePageUtf8},
    {"Utf8BomBeatsCharacterSet", "\xEF\xBB\xBF\xC3\xA9", kCodePage1252, "\xC3\xA9", kCodePageUtf8},
    {"Utf16LeBom",
     std::string("\xFF\xFE"
                 "a\0\xE9\0=\xD8\x00\xDE",
                 10),
     std::nullopt, "a\xC3\xA9\xF0\x9F\x98\x80", kCodePageUtf16Le},
    {"Utf16BeBom", std::string("\xFE\xFF\0a\0\xE9", 6), std::nullopt, "a\xC3\xA9",
     kCodePageUtf16Be},
    {"UnicodeDeclaredWithoutBom", std::string("x\0\n\0", 4), kCodePageUtf16Le, "x\n",
     kCodePageUtf16Le},
    // Not UTF-8 from the first non-ASCII byte on: 1252 without a restart.
    {"Cp1252Fallback", "\x80 caf\xE9", std::nullopt, "\xE2\x82\xAC caf\xC3\xA9", kCodePage1252},
    // The five bytes glibc refuses map to the C1 controls of the same value.
    {"Cp1252FiveUndefinedBytes", "\x81\x8D\x8F\x90\x9D", std::nullopt,
     "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", kCodePage1252},
    // UTF-8-looking text first, then a byte that is not: read again as 1252.
    {"LateCp1252ByteRestarts", "\xC3\xA9t\xC3\xA9 \xE9x", std::nullopt,
     "\xC3\x83\xC2\xA9t\xC3\x83\xC2\xA9 \xC3\xA9x", kCodePage1252, true},
    {"AnsiDeclared", "\xC3\xA9", kCodePage1252, "\xC3\x83\xC2\xA9", kCodePage1252},
    {"OemDeclared", "\x80\x82\xE1\xB0", kCodePage437, "\xC3\x87\xC3\xA9\xC3\x9F\xE2\x96\x91",
     kCodePage437},
    {"CutCharacterAtTheEndIs1252", "ab\xE2\x82", std::nullopt, "ab\xC3\xA2\xE2\x80\x9A",
     kCodePage1252},
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

class DecodeFiles : public testing::TestWithParam<EncodingCase> {};

TEST_P(DecodeFiles, AtEveryPieceSize) {
  const EncodingCase& c = GetParam();
  TempDir dir;
  for (const size_t chunk : kChunkSizes) {
    SCOPED_TRACE(chunk);
    const Decoded decoded = DecodeAll(dir, c.bytes, c.declared, chunk);
    EXPECT_EQ(decoded.text, c.expected);
    EXPECT_EQ(decoded.decided.code_page, c.code_page);
    // A restart is needed only once UTF-8 text before the bad byte was
    // returned; a piece that holds both switches in place.
    EXPECT_EQ(decoded.restart, c.restart && chunk < kDefaultChunkBytes);
  }
}

// Case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeFiles, testing::ValuesIn(kEncodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A CR at the end of a read has to wait until the next byte is known. In "\r\r\n" the first CR may
// end a piece but the second may not, and the lone CR that ends the file must still come out.
TEST(Decoder, NeverSplitsACrLfBetweenPieces) {
  TempDir dir;
  const std::string input = "a\r\nb\r\r\nc\r\x1A\r\n\r";
  for (const size_t chunk : kChunkSizes) {
    SCOPED_TRACE(chunk);
    const auto path = dir.Write("e.txt", input);
    FileReader reader(path, "e.txt");
    Decoder decoder(reader, Encoding{}, chunk);
    std::string text;
    bool ended_in_cr = false;
    for (std::string_view piece = decoder.Next(); !piece.empty(); piece = decoder.Next()) {
      EXPECT_FALSE(ended_in_cr && piece.front() == '\n') << text.size();
      ended_in_cr = piece.back() == '\r';
      text += piece;
    }
    EXPECT_EQ(text, input);
  }
}

struct BadCase {
  const char* name;
  std::string bytes;
  std::optional<uint32_t> declared;
  // A fragment, not the whole message, so the wording around it can change.
  const char* message_part;
};

// A declared UTF-8 file gets an error where an undeclared one would fall back to 1252. For
// "ok\xFF" the offset is 2, counted from zero over the file, so it must stay 2 even when each read
// holds one byte.
const BadCase kBadCases[] = {
    {"NulByteMeansBinary", std::string("PK\x03\x04\0\0", 6), std::nullopt, "NUL"},
    {"NulInDeclaredUtf8", std::string("a\0", 2), kCodePageUtf8, "NUL"},
    {"InvalidDeclaredUtf8", "ok\xFF", kCodePageUtf8, "offset 2"},
    {"Utf16OddLength",
     "\xFF\xFE"
     "a",
     std::nullopt, "UTF-16"},
    {"Utf16LoneSurrogate",
     std::string("\xFF\xFE\x00\xD8"
                 "a\0",
                 6),
     std::nullopt, "surrogate"},
    {"UndefinedByteInCodePage", "\xAA", 1253, "code page 1253"},
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class RejectFiles : public testing::TestWithParam<BadCase> {};

TEST_P(RejectFiles, WithTextFormatErrorNamingTheFile) {
  const BadCase& c = GetParam();
  TempDir dir;
  for (const size_t chunk : kChunkSizes) {
    SCOPED_TRACE(chunk);
    try {
      DecodeAll(dir, c.bytes, c.declared, chunk);
      // Reached only if decoding succeeded; FAIL also returns, so the remaining sizes are not
      // tried.
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), kErrTextFormat);
      EXPECT_NE(std::string(e.what()).find("e.txt"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RejectFiles, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnoq::text
