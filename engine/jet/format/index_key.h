// The key bytes of an index entry: each indexed column's value encoded so
// that comparing keys as unsigned bytes orders them as the values sort. A key
// over several columns is the column keys one after another, in the index's
// column order. Only ascending columns are written here.
//   column value   bytes
//   null           kNullFlag, nothing else
//   Long           kValueFlag, then the value most significant byte first
//                  with its sign bit flipped (so -1 sorts below 0)
//   Text           kValueFlag, then the "General" (legacy, sort version 0)
//                  sort key of the value (engine/common/general_sort.h:
//                  primary weights, accents, kana flags and word-sort
//                  records, ending 00)
// Text is compared as Jet compares it: without case, width or kana type;
// only the first kMaxTextChars UTF-16 code units count, and trailing spaces
// among them are dropped ("ab " and "ab" are the same key). The apostrophe,
// the hyphen and the like sort as if absent, then by where they stand, so
// "co-op" sorts after "coop" and before "coopa".
// Characters covered: every character of the BMP whose key the measured
// weights settle. A character outside the BMP, a mark that takes its weight
// from the character before it, or an expansion (ß, æ) followed by a
// word-sort character makes AppendText throw: Jet might write a different key
// for it, and an index entry Jet would not write is one it cannot find.
// The Jet 3 keys (index_key_jet3.h) share the errors and the integer coding
// at the end of this file.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/common/error.h"

namespace varnoq::jet::format::index_key {

inline constexpr uint8_t kNullFlag = 0x00, kValueFlag = 0x7F;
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
// `utf8` is the column's value. Also throws kErrInvalidArgument, naming the
// character, when UnsettledGeneralChar finds one among the characters that
// count. Requires: valid UTF-8.
void AppendText(std::string_view utf8, std::vector<uint8_t>& key);

// --- Shared by the Jet 4 and Jet 3 keys ----------------------------------------
// The error for a value whose key we do not write: kErrInvalidArgument,
// "<what> is not yet sortable in an index key".
Error NotYetSortable(std::string_view what);
// NotYetSortable naming `character` (as U+XXXX) and the value it is in.
Error NotYetSortableCharacter(char32_t character, std::string_view utf8);
// Throws NotYetSortable, naming the size, when `key` plus `adding` bytes would
// be longer than `max_key_size`.
void CheckRoom(const std::vector<uint8_t>& key, size_t adding, size_t max_key_size);

// Appends the low `width` bytes of `value`, most significant first: how both
// formats store a number in a key (a signed one with its sign bit flipped
// first, so that -1 sorts below 0). Requires: 1 <= width <= 8.
inline void AppendBigEndian(uint64_t value, size_t width, std::vector<uint8_t>& key) {
  assert(width >= 1 && width <= 8);
  // One resize, not a push per byte: keys are built often and a vector grown
  // a byte at a time reallocates more.
  const size_t at = key.size();
  key.resize(at + width);
  for (size_t idx = 0; idx < width; ++idx)
    key[at + idx] = static_cast<uint8_t>(value >> (8 * (width - 1 - idx)));
}

}  // namespace varnoq::jet::format::index_key
