/*
 * Checks the 17-byte Decimal form, a sign byte and four 32-bit words, against literal bytes, and
 * that damaged fields are refused.
 */
#include "engine/jet/format/numeric_value.h"

#include <gtest/gtest.h>

#include "engine/common/error.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::format::numeric_value {
namespace {

TEST(NumericValue, KnownBytesMostSignificantWordFirst) {
  Decimal value =
      testing::MakeDecimal(/*negative=*/true, 0x0000000100000002ull, /*scale=*/2, /*precision=*/20);
  // Words are stored from high to low but each is little-endian, so the magnitude 2, 1, 3, lowest
  // word first, is written as the words 0, 3, 1, 2.
  value.magnitude[2] = 3;
  std::vector<uint8_t> bytes(kSize);
  EncodeNumeric(value, bytes);
  EXPECT_EQ(bytes,
            (std::vector<uint8_t>{kNegative, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(DecodeNumeric(bytes, 20, 2, 1), value);
}

TEST(NumericValue, NegativeZeroHasNoSign) {
  std::vector<uint8_t> bytes(kSize);
  EncodeNumeric(testing::MakeDecimal(true, 0, 0), bytes);
  EXPECT_EQ(bytes[kSign], 0);
}

TEST(NumericValue, RejectsDamage) {
  std::vector<uint8_t> bytes(kSize, 0);
  bytes[kSign] = 0x01;
  EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeNumeric(bytes, 18, 0, 1); }),
            kErrUnrecognizedFormat);
  // Clearing the sign leaves the top word as the only fault.
  bytes[kSign] = 0;
  bytes[kMagnitude] = 1;  // more than 96 bits
  EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeNumeric(bytes, 18, 0, 1); }),
            kErrUnrecognizedFormat);
}

}  // namespace
}  // namespace varnoq::jet::format::numeric_value
