// Sort keys of text in the Jet 4 "General" order (legacy, sort version 0), the
// order our files declare for Text indexes. Comparing two keys as unsigned
// bytes orders the texts as Jet sorts them; texts with equal keys (they differ
// only in case, width or kana type, in ignored characters or in trailing
// spaces) are one value to a unique index.
//
// Only the first 255 UTF-16 code units count, and trailing spaces among them
// are dropped. Each remaining code unit contributes up to four parts: primary
// weight bytes, a secondary (accent) byte, a kana flag, or a word-sort record
// (apostrophe, hyphen, dashes and the like sort as if absent, then break ties).
// The key is, in order:
//   primary bytes of every character, then 01
//   secondary bytes, one slot per character with a primary (02 when it has
//     no accent); a combining mark adds its value to the slot before it, or
//     at the start to a slot of its own; trailing bytes <= 02 are dropped
//   only if kana or word-sort characters occur: 01 01, the kana flags (2
//     small, 3 normal; trailing 3s dropped) three to a byte as
//     0x80 | f1 << 4 | f2 << 2 | f3, and, if any kana occur, FF 02 80 FF 80,
//     plus FF when word-sort records follow
//   only if word-sort characters occur: 01, then per character the 16-bit
//     big-endian 0x8000 | (7 + 4 * p), 06 and its code, where p is the number
//     of secondary bytes before it
//   00
// A descending index stores every byte inverted, then one more 00.
//
// The weights of every UTF-16 code unit are measured facts
// (general_sort_table.inc). Some keys the facts do not settle: see
// UnsettledGeneralChar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoq {

// The first character among those that count whose key is not established,
// or nullopt when the whole key of `utf8` is. Not established are: any
// character outside the BMP; the marks whose weight depends on the character
// before them (shadda, the prolonged sound mark, the iteration marks); and a
// character that expands to several weights (ß, æ, the fi ligature...) when a
// word-sort character follows it, since the position of that record is in
// doubt. Requires: valid UTF-8.
std::optional<char32_t> UnsettledGeneralChar(std::string_view utf8);

// Appends the key of `utf8` to `out`: the bytes after an index entry's flag
// byte, up to and including the final 00. Defined for every text, settled or
// not; a writer refuses the unsettled ones first. Allocates nothing beyond the
// growth of `out`. Requires: valid UTF-8.
void AppendGeneralSortKey(std::string_view utf8, std::vector<uint8_t>& out);

// The same bytes as a string, to compare or look names up by: two names with
// equal keys are the same name to an index.
std::string GeneralSortKey(std::string_view utf8);

}  // namespace varnoq
