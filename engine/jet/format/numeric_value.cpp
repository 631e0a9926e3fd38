// Encoding and decoding of Numeric values.
#include "engine/jet/format/numeric_value.h"

#include <cassert>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"

namespace varnoq::jet::format::numeric_value {

// Converts Decimal values to and from their 17 stored bytes, reversing the word order both ways
// because magnitude[0] is the least significant word but is stored last.
void EncodeNumeric(const Decimal& value, std::span<uint8_t> out) {
  assert(out.size() == kSize);
  const bool zero = value.magnitude[0] == 0 && value.magnitude[1] == 0 && value.magnitude[2] == 0;
  // A negative zero loses its sign here, so both zeros encode to the same bytes.
  out[kSign] = value.negative && !zero ? kNegative : 0;
  StoreLE32(out, kMagnitude, 0);
  // Word 0 puts magnitude[2] at byte 5; word 2 puts magnitude[0] at bytes 13 to 16, the last.
  for (size_t word_idx = 0; word_idx < 3; ++word_idx)
    StoreLE32(out, kMagnitude + 4 + 4 * word_idx, value.magnitude[2 - word_idx]);
}

Decimal DecodeNumeric(std::span<const uint8_t> in, uint8_t precision, uint8_t scale,
                      uint32_t page_number) {
  // Comes first because the reads below use fixed positions up to byte 16.
  if (in.size() != kSize) throw CorruptPage(page_number, "numeric value of the wrong size");
  if (in[kSign] != 0 && in[kSign] != kNegative)
    throw CorruptPage(page_number, "numeric value with sign byte " + std::to_string(in[kSign]));
  // Decimal has only three words, so a nonzero top word would otherwise be lost silently.
  if (LoadLE32(in, kMagnitude) != 0)
    throw CorruptPage(page_number, "numeric value wider than 96 bits");
  Decimal value{.negative = in[kSign] == kNegative, .precision = precision, .scale = scale};
  for (size_t word_idx = 0; word_idx < 3; ++word_idx)
    value.magnitude[2 - word_idx] = LoadLE32(in, kMagnitude + 4 + 4 * word_idx);
  return value;
}

}  // namespace varnoq::jet::format::numeric_value
