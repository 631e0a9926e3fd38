// The 17 bytes of a Numeric (Decimal) value; its scale and precision live in
// the column descriptor, not in the value.
//   offset size  field
//        0    1  sign: kNegative when negative, else 0
//        1   16  magnitude, four 32-bit words, most significant word first,
//                each word little endian
#pragma once

#include <cstdint>
#include <span>

#include "engine/common/value.h"

namespace varnoq::jet::format::numeric_value {

inline constexpr size_t kSign = 0, kMagnitude = 1, kSize = 17;
inline constexpr uint8_t kNegative = 0x80;

// Writes the sign and the 96-bit magnitude (the top word is zero).
// Requires: out.size() == kSize.
void EncodeNumeric(const Decimal& value, std::span<uint8_t> out);
// The value with the column's precision and scale. Throws CorruptPage if the
// magnitude needs more than 96 bits or the sign byte is not 0 or kNegative.
Decimal DecodeNumeric(std::span<const uint8_t> in, uint8_t precision, uint8_t scale,
                      uint32_t page_number);

}  // namespace varnoq::jet::format::numeric_value
