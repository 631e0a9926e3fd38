/*
 * Checks the Jet 3 index keys: fixed byte strings for known values, the sort order of whole keys,
 * and the values that are refused. Each value is wrapped in an Append closure that still lacks its
 * order and target, so the same value can be keyed ascending, descending, or behind the bytes of
 * earlier columns. KeyOf runs such a closure on an empty key. The refusal test calls the closure
 * itself, since it needs a key that already holds bytes.
 */
#include "engine/jet/format/index_key_jet3.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/common/error.h"

namespace varnoq::jet::format::index_key::jet3 {
namespace {

constexpr Order kAsc = Order::kAscending, kDesc = Order::kDescending;

using Append = std::function<void(Order, std::vector<uint8_t>&)>;

// Starts from an empty vector, so the result is the key of one column alone, flag byte included.
// An error from the append function passes through to the caller.
std::vector<uint8_t> KeyOf(const Append& append, Order order) {
  std::vector<uint8_t> key;
  append(order, key);
  return key;
}

// Takes Windows-1252 bytes, not UTF-8. The closure owns a copy of the string because it is run
// after the argument is gone, and std::string keeps an embedded NUL.
Append Text(std::string cp1252) {
  return [cp1252](Order order, std::vector<uint8_t>& key) { AppendText(cp1252, order, key); };
}

// Returns its argument unchanged. It gives a braced byte list the array type, which the auto of
// first_guid could not deduce.
std::array<uint8_t, kGuidSize> Guid(const std::array<uint8_t, kGuidSize>& bytes) { return bytes; }

// Keys Access 97 wrote in its index-codes reference file, copied here so that
// a clone without the reference folder still checks the rule. Each value was
// in an ascending and a descending index; where both keys are given, the
// descending one is the other inverted, flag aside.
struct Known {
  const char* name;
  // The value is already bound in here; only the order and the key are passed at the call.
  Append append;
  Order order;
  // The whole key, with the leading flag: 7F for an ascending value, 80 for a descending one, and
  // 00 or FF for a null, which has no further bytes.
  std::vector<uint8_t> bytes;
};

TEST(IndexKeyJet3, FixedSizeValuesHaveTheKeysAccess97Wrote) {
  const auto null = [](Order order, std::vector<uint8_t>& key) { AppendNull(order, key); };
  // This and the helpers below bind a value now and take the order later, which gives functions
  // with different value types the one Append signature.
  const auto boolean = [](bool v) { return [v](Order o, auto& key) { AppendBoolean(v, o, key); }; };
  const auto byte = [](uint8_t v) { return [v](Order o, auto& key) { AppendByte(v, o, key); }; };
  const auto integer = [](int16_t v) {
    return [v](Order o, auto& key) { AppendInteger(v, o, key); };
  };
  const auto long_ = [](int32_t v) { return [v](Order o, auto& key) { AppendLong(v, o, key); }; };
  const auto currency = [](int64_t v) {
    return [v](Order o, auto& key) { AppendCurrency(v, o, key); };
  };
  // Floating-point keys start from the IEEE bits, high byte first. A negative value has all its
  // bits inverted, a positive one just its sign bit flipped, so that plain byte order follows
  // numeric order. For example -23.0 is C0 37 00 and so on, and its key bytes are 3F C8 FF and so
  // on.
  const auto single = [](float v) { return [v](Order o, auto& key) { AppendSingle(v, o, key); }; };
  // Also used for the date/time case below, which is keyed as a plain double.
  const auto double_ = [](double v) {
    return [v](Order o, auto& key) { AppendDouble(v, o, key); };
  };
  const auto guid = [](std::array<uint8_t, kGuidSize> v) {
    return [v](Order o, auto& key) { AppendGuid(v, o, key); };
  };
  // The first three fields of a GUID are little-endian in these bytes and are turned round in the
  // key: 7b 9b c4 0f becomes 0F C4 9B 7B. The last eight bytes keep their order. A 09 stands after
  // the first eight bytes and an 08 after the last eight.
  const auto first_guid = Guid({0x7b, 0x9b, 0xc4, 0x0f, 0x56, 0xe6, 0x28, 0x42, 0xae, 0xdc, 0xdf,
                                0x8b, 0xdf, 0x4c, 0x4a, 0x64});
  // Signed integers are written high byte first with the sign bit flipped: -32400 is 0x8170 and
  // gives 01 70. Descending then inverts the result: 31045 is 0x7945, flipped F9 45, inverted 06
  // BA. A Byte is unsigned and needs no flip, so 199 stays C7. True is 00 and False is FF, which
  // puts True first.
  const Known known[] = {
      {"Null", null, kAsc, {0x00}},
      {"NullDescending", null, kDesc, {0xFF}},
      {"True", boolean(true), kAsc, {0x7F, 0x00}},
      {"False", boolean(false), kAsc, {0x7F, 0xFF}},
      {"TrueDescending", boolean(true), kDesc, {0x80, 0xFF}},
      {"FalseDescending", boolean(false), kDesc, {0x80, 0x00}},
      {"Byte", byte(199), kAsc, {0x7F, 0xC7}},
      {"ByteDescending", byte(199), kDesc, {0x80, 0x38}},
      {"ByteZero", byte(0), kAsc, {0x7F, 0x00}},
      {"IntegerNegative", integer(-32400), kAsc, {0x7F, 0x01, 0x70}},
      {"IntegerSmallNegative", integer(-23), kAsc, {0x7F, 0x7F, 0xE9}},
      {"IntegerDescending", integer(31045), kDesc, {0x80, 0x06, 0xBA}},
      {"IntegerOneDescending", integer(1), kDesc, {0x80, 0x7F, 0xFE}},
      {"Long", long_(-349809345), kAsc, {0x7F, 0x6B, 0x26, 0x55, 0x3F}},
      {"LongZero", long_(0), kAsc, {0x7F, 0x80, 0x00, 0x00, 0x00}},
      {"LongDescending", long_(-23), kDesc, {0x80, 0x80, 0x00, 0x00, 0x16}},
      {"LongZeroDescending", long_(0), kDesc, {0x80, 0x7F, 0xFF, 0xFF, 0xFF}},
      {"Currency",
       currency(-0x4DAE063BDC04),
       kAsc,
       {0x7F, 0x7F, 0xFF, 0xB2, 0x51, 0xF9, 0xC4, 0x23, 0xFC}},
      {"CurrencyDescending",
       currency(0x2D1679E0670),
       kDesc,
       {0x80, 0x7F, 0xFF, 0xFD, 0x2E, 0x98, 0x61, 0xF9, 0x8F}},
      {"SingleNegative",
       single(std::bit_cast<float>(0xCFFE8A85u)),
       kAsc,
       {0x7F, 0x30, 0x01, 0x75, 0x7A}},
      {"SingleDescending",
       single(std::bit_cast<float>(0x4D93BE63u)),
       kDesc,
       {0x80, 0x32, 0x6C, 0x41, 0x9C}},
      {"DoubleNegative",
       double_(-23.0),
       kAsc,
       {0x7F, 0x3F, 0xC8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"DoubleZero", double_(0.0), kAsc, {0x7F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"DateTimeDescending",
       double_(903809.0),
       kDesc,
       {0x80, 0x3E, 0xD4, 0x6A, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"Guid",
       guid(first_guid),
       kAsc,
       {0x7F, 0x0F, 0xC4, 0x9B, 0x7B, 0xE6, 0x56, 0x42, 0x28, 0x09, 0xAE, 0xDC, 0xDF, 0x8B, 0xDF,
        0x4C, 0x4A, 0x64, 0x08}},
      // The 09 stays; the 08 becomes F7 like every other byte.
      {"GuidDescending",
       guid(Guid({0x57, 0xa7, 0x18, 0xd0, 0xa6, 0x5d, 0x89, 0x41, 0x9e, 0x30, 0x48, 0x50, 0x31,
                  0xd4, 0xc2, 0x52})),
       kDesc,
       {0x80, 0x2F, 0xE7, 0x58, 0xA8, 0xA2, 0x59, 0xBE, 0x76, 0x09, 0x61, 0xCF, 0xB7, 0xAF, 0xCE,
        0x2B, 0x3D, 0xAD, 0xF7}},
  };
  // The name is printed with a mismatch, since the closure itself has no readable form.
  for (const Known& k : known) EXPECT_EQ(KeyOf(k.append, k.order), k.bytes) << k.name;
}

TEST(IndexKeyJet3, TextKeysHaveTheKeysAccess97Wrote) {
  struct KnownText {
    const char* name;
    std::string cp1252;
    // Empty where only the descending key is known, as for "stuff".
    std::vector<uint8_t> ascending;
    std::vector<uint8_t> descending;  // empty where the file has no descending copy
  };
  // The bytes past 0x7F are octal escapes: unlike \x, one ends after three
  // digits, so a letter after it stays a letter. ƒ has a weight of its own
  // but no slot.
  const std::string mixed_accents = "a\344aa\323aa\203aa\344aa\333a";  // aäaaÓaaƒaaäaaÛa
  // After the flag comes one weight per character, two for an expansion such as Æ, which weighs as
  // a and e. Then come half-byte codes: a 0, one code per slot up to the last accent, a closing 0,
  // and a padding 0 if the count is odd. For aŠa the codes are 0, 2 for the plain a, A for the
  // caron and 0, packed as 02 A0. The final a gets no code because no accent follows it.
  // Descending inverts the padding too, giving FD 5F.
  const KnownText known[] = {
      {"Letters", "AA", {0x7F, 0x60, 0x60, 0x00}, {}},
      {"CapitalIsSmall", "Z", {0x7F, 0x7E, 0x00}, {0x80, 0x81, 0xFF}},
      {"Word", "stuff", {}, {0x80, 0x89, 0x88, 0x87, 0x98, 0x98, 0xFF}},
      {"SpaceInside", "AA AA", {0x7F, 0x60, 0x60, 0x11, 0x60, 0x60, 0x00}, {}},
      {"NoBreakSpaceWeighsAsSpace",
       "a\240a",
       {0x7F, 0x60, 0x11, 0x60, 0x00},
       {0x80, 0x9F, 0xEE, 0x9F, 0xFF}},
      // The letters before À take slots of 2; the codes 0 2 2 3 0 get a padding 0.
      {"AccentAfterLetters",
       "AA\300AA",
       {0x7F, 0x60, 0x60, 0x60, 0x60, 0x60, 0x02, 0x23, 0x00},
       {}},
      // Hyphens take no slot: codes 0 2 2 2 4 0.
      {"HyphenTakesNoSlot", "AAA-\301", {0x7F, 0x60, 0x60, 0x60, 0x1E, 0x60, 0x02, 0x22, 0x40}, {}},
      {"HyphensAround", "-\301-\301-", {0x7F, 0x1E, 0x60, 0x1E, 0x60, 0x1E, 0x04, 0x40}, {}},
      {"HyphenBetween", "-\301A-\301", {0x7F, 0x1E, 0x60, 0x60, 0x1E, 0x60, 0x04, 0x24, 0x00}, {}},
      {"MixedAccents",
       mixed_accents,
       {0x7F, 0x60, 0x60, 0x60, 0x60, 0x72, 0x60, 0x60, 0x32, 0x60, 0x60, 0x60,
        0x60, 0x60, 0x78, 0x60, 0x02, 0x62, 0x24, 0x22, 0x22, 0x62, 0x25, 0x00},
       {0x80, 0x9F, 0x9F, 0x9F, 0x9F, 0x8D, 0x9F, 0x9F, 0xCD, 0x9F, 0x9F, 0x9F,
        0x9F, 0x9F, 0x87, 0x9F, 0xFD, 0x9D, 0xDB, 0xDD, 0xDD, 0x9D, 0xDA, 0xFF}},
      {"Caron",
       "a\212a",
       {0x7F, 0x60, 0x76, 0x60, 0x02, 0xA0},
       {0x80, 0x9F, 0x89, 0x9F, 0xFD, 0x5F}},
      {"YWithDiaeresis",
       "a\237a",
       {0x7F, 0x60, 0x7D, 0x60, 0x02, 0x60},
       {0x80, 0x9F, 0x82, 0x9F, 0xFD, 0x9F}},
      {"ZWithCaronWeighsAsAControl",
       "a\216a",
       {0x7F, 0x60, 0x10, 0x60, 0x00},
       {0x80, 0x9F, 0xEF, 0x9F, 0xFF}},
      {"SuperscriptTwoIsTwo",
       "a\262a",
       {0x7F, 0x60, 0x58, 0x60, 0x00},
       {0x80, 0x9F, 0xA7, 0x9F, 0xFF}},
      {"AeExpands",
       "a\306a",
       {0x7F, 0x60, 0x60, 0x66, 0x60, 0x00},
       {0x80, 0x9F, 0x9F, 0x99, 0x9F, 0xFF}},
      {"SharpSExpands",
       "a\337a",
       {0x7F, 0x60, 0x76, 0x76, 0x60, 0x00},
       {0x80, 0x9F, 0x89, 0x89, 0x9F, 0xFF}},
      {"QuestionMark", "q?q", {0x7F, 0x74, 0x26, 0x74, 0x00}, {0x80, 0x8B, 0xD9, 0x8B, 0xFF}},
  };
  for (const KnownText& k : known) {
    SCOPED_TRACE(k.name);
    // A real key has at least its flag byte, so an empty vector can stand for a key that is not
    // known.
    if (!k.ascending.empty()) {
      EXPECT_EQ(KeyOf(Text(k.cp1252), kAsc), k.ascending);
    }
    if (!k.descending.empty()) {
      EXPECT_EQ(KeyOf(Text(k.cp1252), kDesc), k.descending);
    }
  }
}

TEST(IndexKeyJet3, TextKeysHaveNoCase) {
  EXPECT_EQ(KeyOf(Text("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), kAsc),
            KeyOf(Text("abcdefghijklmnopqrstuvwxyz"), kAsc));
  // Accented letters must fold as well, in their weight and in their accent code.
  EXPECT_EQ(KeyOf(Text("\xC9t\xC9"), kDesc), KeyOf(Text("\xE9T\xE9"), kDesc));  // ÉtÉ, éTé
  EXPECT_NE(KeyOf(Text("a b"), kAsc), KeyOf(Text("ab"), kAsc));
  EXPECT_NE(KeyOf(Text("\xE9"), kAsc), KeyOf(Text("e"), kAsc));
  // Both texts have the same letters and one accent; only the place of the accent differs. The
  // literal is split because \x takes every hex digit that follows, and the e would become part of
  // the escape.
  EXPECT_NE(KeyOf(Text("\xE9"
                       "e"),
                  kAsc),
            KeyOf(Text("e\xE9"), kAsc));
}

// Values in ascending order give ascending keys, and descending keys the other
// way round; a null sorts first in an ascending column and last in a
// descending one.
TEST(IndexKeyJet3, KeysSortAsTheValues) {
  // Binds each value of a list to one append function. T is deduced from both arguments and must
  // agree, so the vector's element type has to be exactly the function's parameter type. Copying
  // into a T also turns the proxies of vector<bool> into real bools.
  const auto numbers = []<typename T>(void (*append)(T, Order, std::vector<uint8_t>&),
                                      std::vector<T> values) {
    std::vector<Append> list;
    for (const T value : values)
      list.push_back(
          [append, value](Order o, std::vector<uint8_t>& key) { append(value, o, key); });
    return list;
  };
  const float inf_f = std::numeric_limits<float>::infinity();
  const double inf = std::numeric_limits<double>::infinity();
  struct Sorted {
    const char* name;
    // Must be strictly ascending in key order, without two values of equal key, because neighbours
    // are compared with < and >.
    std::vector<Append> ascending;
  };
  // Several text neighbours show how the parts of a key rank. After the weights of a and b, "ab"
  // goes on with 00, "áb" with the accent byte 04 and "ab-" with the hyphen weight 1E, so they
  // sort in that order. "co-op" comes before "coop" because 1E is less than the weight of a
  // letter. Booleans begin with true, whose key byte is 00.
  const Sorted cases[] = {
      {"Boolean", numbers(AppendBoolean, std::vector<bool>{true, false})},
      {"Byte", numbers(AppendByte, std::vector<uint8_t>{0, 1, 0x7F, 0x80, 0xFF})},
      {"Integer", numbers(AppendInteger, std::vector<int16_t>{SHRT_MIN, -256, -1, 0, 1, SHRT_MAX})},
      {"Long", numbers(AppendLong, std::vector<int32_t>{INT_MIN, -65536, -1, 0, 255, INT_MAX})},
      {"Currency",
       numbers(AppendCurrency, std::vector<int64_t>{LLONG_MIN, -10000, -1, 0, 1, LLONG_MAX})},
      {"Single", numbers(AppendSingle, std::vector<float>{-inf_f, -3.4e38f, -1.0f, -1e-45f, 0.0f,
                                                          1e-45f, 0.5f, 1.0f, 3.4e38f, inf_f})},
      {"Double", numbers(AppendDouble, std::vector<double>{-inf, -1e308, -23.0, -1.1, -5e-324, 0.0,
                                                           5e-324, 0.00035, 1.1, 1e308, inf})},
      {"Text",
       {Text(""),
        Text("!"),
        Text("-"),
        Text("0"),
        Text("1"),
        Text("10"),
        Text("9"),
        Text("a"),
        Text("a b"),
        Text("ab"),
        Text("\xE1"
             "b"),
        Text("ab-"),
        Text("abc"),
        Text("\xC6"),
        Text("b"),
        Text("co-op"),
        Text("coop"),
        Text("z"),
        Text("\xDE"),
        Text("\xD8")}},
  };
  for (const Sorted& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from the null key makes the first comparison check that null sorts below the
    // smallest value.
    std::vector<uint8_t> ascending_before = KeyOf(AppendNull, kAsc);
    std::vector<uint8_t> descending_before;
    for (size_t idx = 0; idx < c.ascending.size(); ++idx) {
      SCOPED_TRACE(idx);
      const std::vector<uint8_t> ascending = KeyOf(c.ascending[idx], kAsc);
      const std::vector<uint8_t> descending = KeyOf(c.ascending[idx], kDesc);
      // Vectors compare byte by byte as unsigned values, and a key that is a prefix of another
      // sorts first.
      EXPECT_LT(ascending_before, ascending);
      // The first value has no descending key before it; an empty vector is less than any key, so
      // the comparison would fail.
      if (idx > 0) {
        EXPECT_GT(descending_before, descending);
      }
      ascending_before = ascending;
      descending_before = descending;
    }
    // The flags decide this one: 80 for a descending value against FF for a descending null.
    EXPECT_LT(descending_before, KeyOf(AppendNull, kDesc));
  }
}

TEST(IndexKeyJet3, RefusesWhatTheKeysDoNotSettleAndLeavesTheKeyAsItWas) {
  struct Refused {
    const char* name;
    // Stands for the columns already in the key. A refused value must leave exactly these bytes.
    std::vector<uint8_t> key_before;
    Append append;
    const char* names;  // in the message
  };
  // A key that is not empty shows whether a refusal keeps earlier columns; with an empty one, a
  // function that cleared the key would pass too.
  std::vector<uint8_t> long_key;
  AppendLong(7, kAsc, long_key);
  const auto nan = [](Order o, auto& key) { AppendDouble(std::nan(""), o, key); };
  // Negative zero equals zero but has its sign bit set. Keyed like other negatives it would give
  // 7F FF FF FF against 80 00 00 00 for zero, two keys for equal values.
  const auto negative_zero = [](Order o, auto& key) { AppendSingle(-0.0f, o, key); };
  const auto long_one = [](Order o, auto& key) { AppendLong(1, o, key); };
  // The limit cases are one byte over 255. The 254 letters need a flag and an end byte, 256 in
  // all; "ab" adds 4 bytes to 252, and a Long adds 5 to 251. In the accent cases the message names
  // the character before the accent, not the accent: "1é" reports U+0031. The quoted text is UTF-8
  // although the input is Windows-1252, so A0 appears as C2 A0.
  const Refused refused[] = {
      {"Nul", {}, Text(std::string("a\0b", 3)), "U+0000"},
      {"Substitute", long_key, Text("a\x1A"), "U+001A"},
      {"TrailingSpace", {}, Text("ab "), "U+0020 of 'ab '"},
      {"TrailingTab", {}, Text("ab\t"), "U+0009"},
      {"TrailingNoBreakSpace", {}, Text("ab\xA0"), "U+00A0 of 'ab\xC2\xA0'"},
      {"AccentAfterADigit", long_key, Text("1\xE9"), "U+0031"},
      {"AccentLongAfterADigit", {}, Text("No 5 caf\xE9"), "U+0035"},
      {"AccentAfterSuperscriptOne", {}, Text("\xB9\xE0"), "U+00B9"},
      {"AccentAfterAnExpansion", {}, Text("\xC6\xC9"), "U+00C6 of '\xC3\x86\xC3\x89'"},
      {"AccentAfterOe", long_key,
       Text("\x9C"
            "d\xE8"),
       "U+0153"},
      {"TextOverTheLimit", {}, Text(std::string(254, 'x')), "256 bytes (over 255)"},
      {"PushedOverByEarlierColumns", std::vector<uint8_t>(kMaxKeySize - 3, 0x7F), Text("ab"),
       "256 bytes"},
      {"LongPushedOver", std::vector<uint8_t>(kMaxKeySize - 4, 0x7F), long_one, "256 bytes"},
      {"NaN", long_key, nan, "NaN"},
      {"NegativeZero", {}, negative_zero, "negative zero"},
  };
  for (const Refused& r : refused) {
    // The refusals must not depend on the order, so each case runs both ways.
    for (const Order order : {kAsc, kDesc}) {
      SCOPED_TRACE(std::string(r.name) + (order == kAsc ? " ascending" : " descending"));
      std::vector<uint8_t> key = r.key_before;
      try {
        r.append(order, key);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(e.Number(), kErrInvalidArgument);
        const std::string& message = e.Info().description;
        EXPECT_NE(message.find("not yet sortable"), std::string::npos) << message;
        EXPECT_NE(message.find(r.names), std::string::npos) << message;
      }
      // Stands after the try block so that it checks the key whether or not an error came.
      EXPECT_EQ(key, r.key_before);
    }
  }

  // What is next to the refusals is keyed: a digit, space or expansion where
  // no accent follows, an accent before a digit, and a key of exactly the
  // limit.
  for (const char* fine : {"1e", "a 1",
                           "\xE9"
                           "1",
                           "\xC6"
                           "a",
                           " a",
                           "\xDF"
                           "e"}) {
    EXPECT_NO_THROW(KeyOf(Text(fine), kAsc)) << fine;
  }
  // One flag byte, 253 weights and one end byte make 255, the longest key accepted.
  EXPECT_EQ(KeyOf(Text(std::string(253, 'x')), kDesc).size(), kMaxKeySize);
}

}  // namespace
}  // namespace varnoq::jet::format::index_key::jet3
