// The key bytes of a Jet 3 index entry (the files of Access 95 and 97: text in
// code page 1252, sort order 0x0409). As in Jet 4 each indexed column adds a
// flag and its value's bytes, comparing keys as unsigned bytes orders them as
// the values sort, and a key over several columns is the column keys one after
// another. A column may be descending: its flag changes and every value byte
// is inverted (XOR FF), nothing added.
//   column value   ascending                           descending
//   null           kNullFlag (00), nothing else        kDescendingNullFlag (FF)
//   any other      kValueFlag (7F), value bytes        kDescendingValueFlag (80),
//                                                      value bytes inverted
// Value bytes, ascending:
//   Boolean        00 true, FF false (true sorts first); never null
//   Byte           the byte
//   Integer, Long, the value most significant byte first with its sign bit
//   Currency       flipped: 2, 4 and 8 bytes (Currency: its int64 count of
//                  ten-thousandths)
//   Single,        the IEEE bits most significant byte first, the sign bit set
//   Double,        for a positive value and every bit inverted for a negative
//   DateTime       one (4, 8 and 8 bytes; DateTime: the stored double)
//   GUID           Data1, Data2 and Data3 most significant byte first (8
//                  bytes), 09, the last 8 bytes as stored, 08; a descending
//                  key inverts all of them but the 09
//   Text           below
// Null and Long ascending are the bytes index_key.h's Jet 4 AppendNull and
// AppendLong write, from the same flags and AppendBigEndian; the other
// encoders have no Jet 4 counterpart here (Jet 4 text keys are another sort).
//
// Text is keyed by its code page 1252 bytes, as the row stores them:
//   the primary weights of each byte in turn (jet3_sort_table.inc: one byte
//     for most, two for Æ æ Œ œ ß); case does not count at all, so "ABC" and
//     "abc" are one value to a unique index
//   then 4-bit accent codes, high nibble first: 0; one code per byte that takes
//     an accent slot, that is per letter: 2 for none, 3 grave, 4 acute,
//     5 circumflex, 6 diaeresis, 7 tilde, 8 ring, 9 cedilla, A caron; trailing
//     2s dropped; 0; and one more 0 if that leaves half a byte. Without
//     accents this is the single byte 00.
// Punctuation, spaces, control characters and digits take no slot; Ž and ž
// weigh as control characters (0x10) and take none either. These are the
// keys Access 97 wrote for every byte between letters and for strings mixing
// accents, hyphens and spaces. Where those keys show nothing, AppendText
// throws rather than guess, since an entry Jet would not write is one it
// cannot find:
//   the bytes 00 and 1A (no key holds them);
//   a text ending in a space, TAB or no-break space (all three weigh the
//     same; whether trailing ones are dropped, as Jet 4 drops spaces, is
//     unseen);
//   an accented letter anywhere after a digit (0-9, ¹ ² ³) or after Æ æ Œ œ ß:
//     whether those take a slot, or two, would move its code.
// The longest key Jet 3 writes whole is unseen too (the longest in the files
// is 28 bytes): we refuse keys past kMaxKeySize, half the Jet 4 limit as the
// page is half the size. A Text value of 254 bytes or more is therefore
// refused, and how Jet 3 keys one past its 255 characters is never asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/jet/format/index_key.h"

namespace varnoq::jet::format::index_key::jet3 {

inline constexpr uint8_t kDescendingNullFlag = 0xFF, kDescendingValueFlag = 0x80;
inline constexpr size_t kMaxKeySize = 255;
inline constexpr size_t kGuidSize = 16;

enum class Order : uint8_t { kAscending, kDescending };

// Each Append... adds one column's key to `key`. All throw Error
// kErrInvalidArgument ("not yet sortable") when `key` would grow past
// kMaxKeySize, and those that refuse a value throw the same; `key` is then as
// it was.
void AppendNull(Order order, std::vector<uint8_t>& key);
void AppendBoolean(bool value, Order order, std::vector<uint8_t>& key);
void AppendByte(uint8_t value, Order order, std::vector<uint8_t>& key);
void AppendInteger(int16_t value, Order order, std::vector<uint8_t>& key);
void AppendLong(int32_t value, Order order, std::vector<uint8_t>& key);
void AppendCurrency(int64_t ten_thousandths, Order order, std::vector<uint8_t>& key);
// Single, Double and DateTime. Also refuse NaN and negative zero: whether
// negative zero takes the key of zero or the bits' own is unseen, and no
// column value is NaN.
void AppendSingle(float value, Order order, std::vector<uint8_t>& key);
void AppendDouble(double value, Order order, std::vector<uint8_t>& key);
// `stored` is the GUID's 16 bytes as a row holds them (Data1, Data2 and Data3
// little-endian).
void AppendGuid(std::span<const uint8_t, kGuidSize> stored, Order order, std::vector<uint8_t>& key);
// `cp1252` is the value's bytes in code page 1252. Also refuses the values the
// file comment lists, naming the character.
void AppendText(std::string_view cp1252, Order order, std::vector<uint8_t>& key);

}  // namespace varnoq::jet::format::index_key::jet3
