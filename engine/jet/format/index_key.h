// The key bytes of an index entry: each indexed column's value encoded so
// that comparing keys as unsigned bytes orders them as the values sort. A key
// over several columns is the column keys one after another, in the index's
// column order. Only ascending columns are written here.
//   column value   bytes
//   null           kNullFlag, nothing else
//   Long           kValueFlag, then the value most significant byte first
//                  with its sign bit flipped (so -1 sorts below 0)
//   Text           kValueFlag, then the "General" (legacy, sort version 0)
//                  sort code of each character, kEndText, the records of
//                  the characters that write no code (below) if any,
//                  kEndExtra
// Text is compared without case: 'A' and 'a' write the same code and nothing
// records the case. Before encoding, a value is cut to its first
// kMaxTextChars characters, then trailing spaces are dropped ("ab " and "ab"
// are the same key). The apostrophe and the hyphen write no code; they are
// recorded after the text instead, so "co-op" sorts after "coop" and before
// "coopa":
//   3 bytes  kEndText kEndText kEndText, once
//   then for each such character, in text order:
//   2 bytes  big-endian kUnprintedPositionFlag | (kUnprintedPositionBase +
//            kUnprintedPositionStep * p), where p is the number of
//            characters before it that wrote a code
//   1 byte   kUnprintedMidfix
//   1 byte   kApostropheRecord or kHyphenRecord
// Characters covered: U+0020..U+007E, printable ASCII, space included. Any
// other character (control characters, DEL, everything beyond ASCII) makes
// AppendText throw: its codes are not established well enough to write a key
// Jet would find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace varnoq::jet::format::index_key {

inline constexpr uint8_t kNullFlag = 0x00, kValueFlag = 0x7F;
inline constexpr uint8_t kEndText = 0x01, kEndExtra = 0x00;
inline constexpr uint16_t kUnprintedPositionFlag = 0x8000, kUnprintedPositionBase = 7,
                          kUnprintedPositionStep = 4;
inline constexpr uint8_t kUnprintedMidfix = 0x06, kApostropheRecord = 0x80, kHyphenRecord = 0x82;
// Text is indexed up to this many characters (the longest Text column).
inline constexpr size_t kMaxTextChars = 255;
// The longest key Jet stores whole. It shortens longer ones and appends a
// digest, which we do not write, so a longer key is refused.
inline constexpr size_t kMaxKeySize = 510;

// Each Append... adds one column's key to `key`. Those that take a value
// throw Error kErrInvalidArgument ("not yet sortable") when `key` would grow
// past kMaxKeySize, leaving `key` as it was.
void AppendNull(std::vector<uint8_t>& key);
void AppendLong(int32_t value, std::vector<uint8_t>& key);
// `utf8` is the column's value. Also throws kErrInvalidArgument for a
// character outside U+0020..U+007E among the characters that are encoded.
// Requires: valid UTF-8.
void AppendText(std::string_view utf8, std::vector<uint8_t>& key);

}  // namespace varnoq::jet::format::index_key
