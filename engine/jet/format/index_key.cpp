// Index key encoding for Long and Text columns.
#include "engine/jet/format/index_key.h"

#include <array>
#include <cstdio>
#include <string>

#include "engine/common/error.h"
#include "engine/common/utf.h"
#include "engine/jet/format/coding.h"

namespace varnoq::jet::format::index_key {

namespace {

// How one printable ASCII character sorts: the one or two code bytes it
// writes in the text, or (apostrophe and hyphen) the record code it leaves
// after the text instead.
struct CharCode {
  uint8_t first = 0;
  uint8_t second = 0;  // 0: a one-byte code
  bool unprinted = false;
};

inline constexpr char32_t kFirstCovered = 0x20, kLastCovered = 0x7E;

// Punctuation and symbols, listed in the order they sort; all sort before
// the digits, and the digits before the letters.
struct Symbol {
  char c;
  uint16_t code;  // above 0xFF: two bytes, high byte first
};
inline constexpr Symbol kSymbols[] = {
    {' ', 0x07},   {'!', 0x09},   {'"', 0x0A},   {'#', 0x0C},   {'$', 0x0E},   {'%', 0x10},
    {'&', 0x12},   {'(', 0x14},   {')', 0x16},   {'*', 0x18},   {',', 0x1A},   {'.', 0x1C},
    {'/', 0x1E},   {':', 0x20},   {';', 0x22},   {'?', 0x24},   {'@', 0x26},   {'[', 0x27},
    {'\\', 0x29},  {']', 0x2A},   {'^', 0x2B02}, {'_', 0x2B03}, {'`', 0x2B07}, {'{', 0x2B09},
    {'|', 0x2B0B}, {'}', 0x2B0D}, {'~', 0x2B0F}, {'+', 0x2C},   {'<', 0x2E},   {'=', 0x30},
    {'>', 0x32},
};
// '0'..'9' take every other code from here.
inline constexpr uint8_t kFirstDigitCode = 0x36;
// 'a'..'z', and 'A'..'Z' alike; the steps between them are uneven.
inline constexpr std::array<uint8_t, 26> kLetterCodes = {
    0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59, 0x5B, 0x5C, 0x5E, 0x60,
    0x62, 0x64, 0x66, 0x68, 0x69, 0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78};

constexpr std::array<CharCode, kLastCovered - kFirstCovered + 1> MakeCodes() {
  std::array<CharCode, kLastCovered - kFirstCovered + 1> codes{};
  for (const Symbol& symbol : kSymbols) {
    CharCode& code = codes[static_cast<size_t>(symbol.c) - kFirstCovered];
    if (symbol.code > 0xFF) {
      code.first = static_cast<uint8_t>(symbol.code >> 8);
      code.second = static_cast<uint8_t>(symbol.code);
    } else {
      code.first = static_cast<uint8_t>(symbol.code);
    }
  }
  for (size_t digit = 0; digit < 10; ++digit)
    codes['0' + digit - kFirstCovered].first = static_cast<uint8_t>(kFirstDigitCode + 2 * digit);
  for (size_t letter = 0; letter < kLetterCodes.size(); ++letter) {
    codes['a' + letter - kFirstCovered].first = kLetterCodes[letter];
    codes['A' + letter - kFirstCovered].first = kLetterCodes[letter];
  }
  codes['\'' - kFirstCovered] = CharCode{.first = kApostropheRecord, .unprinted = true};
  codes['-' - kFirstCovered] = CharCode{.first = kHyphenRecord, .unprinted = true};
  return codes;
}

inline constexpr auto kCodes = MakeCodes();

// Every covered character has a code; a zero would be a gap in the lists.
constexpr bool AllCovered() {
  for (const CharCode& code : kCodes)
    if (code.first == 0) return false;
  return true;
}
static_assert(AllCovered());

Error NotYetSortable(std::string_view what) {
  return InvalidArgument(std::string(what) + " is not yet sortable in an index key");
}

void CheckRoom(const std::vector<uint8_t>& key, size_t adding) {
  if (key.size() + adding > kMaxKeySize)
    throw NotYetSortable("a key of " + std::to_string(key.size() + adding) + " bytes (over " +
                         std::to_string(kMaxKeySize) + ")");
}

}  // namespace

void AppendNull(std::vector<uint8_t>& key) {
  CheckRoom(key, 1);
  key.push_back(kNullFlag);
}

void AppendLong(int32_t value, std::vector<uint8_t>& key) {
  CheckRoom(key, 5);
  key.push_back(kValueFlag);
  const size_t at = key.size();
  key.resize(at + 4);
  format::StoreBE32(key, at, static_cast<uint32_t>(value) ^ 0x80000000u);
}

void AppendText(std::string_view utf8, std::vector<uint8_t>& key) {
  std::string_view text = Utf16Prefix(utf8, kMaxTextChars);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);

  std::vector<uint8_t> out{kValueFlag};
  std::vector<uint8_t> unprinted;
  uint16_t coded = 0;  // characters that wrote a code so far
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = DecodeUtf8(text, pos);
    if (c < kFirstCovered || c > kLastCovered) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
      throw NotYetSortable("character " + std::string(name) + " of " + Quoted(utf8));
    }
    const CharCode& code = kCodes[c - kFirstCovered];
    if (code.unprinted) {
      const uint16_t position =
          kUnprintedPositionFlag |
          static_cast<uint16_t>(kUnprintedPositionBase + kUnprintedPositionStep * coded);
      unprinted.insert(unprinted.end(),
                       {static_cast<uint8_t>(position >> 8), static_cast<uint8_t>(position),
                        kUnprintedMidfix, code.first});
      continue;
    }
    out.push_back(code.first);
    if (code.second != 0) out.push_back(code.second);
    ++coded;
  }
  out.push_back(kEndText);
  if (!unprinted.empty()) {
    out.insert(out.end(), {kEndText, kEndText, kEndText});
    out.insert(out.end(), unprinted.begin(), unprinted.end());
  }
  out.push_back(kEndExtra);

  CheckRoom(key, out.size());
  key.insert(key.end(), out.begin(), out.end());
}

}  // namespace varnoq::jet::format::index_key
