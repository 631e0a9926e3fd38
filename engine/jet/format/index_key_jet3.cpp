// Jet 3 index keys: the fixed-size values, and text by the sort table that
// tools/gen_jet3_sort.py derives from the keys Access 97 wrote.
#include "engine/jet/format/index_key_jet3.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <iterator>
#include <optional>
#include <type_traits>

#include "engine/common/codepage.h"
#include "engine/common/error.h"

namespace varnoq::jet::format::index_key::jet3 {

namespace {

// What one byte of code page 1252 adds to a text key.
struct SortWeight {
  uint8_t primary_size;  // 0 only for kNoSample
  uint8_t primary[2];
  uint8_t slot;  // its accent code; 0 if it takes no slot
  uint8_t flags;
};
// No key shows this byte.
inline constexpr uint8_t kNoSample = 1;
// No key shows whether this byte takes a slot, or how many: an accented
// letter after it is refused.
inline constexpr uint8_t kSlotInDoubt = 2;
// Weighs as a space: a text ending in it is refused.
inline constexpr uint8_t kSpace = 4;

#include "engine/jet/format/jet3_sort_table.inc"

inline constexpr uint8_t kPlainLetter = 2;  // the code of a letter without an accent

uint8_t ValueFlag(Order order) {
  return order == Order::kAscending ? kValueFlag : kDescendingValueFlag;
}

// Appends a column's flag and then `size` value bytes through `write`,
// inverted for a descending column.
template <typename Write>
void AppendValue(size_t size, Order order, std::vector<uint8_t>& key, Write&& write) {
  CheckRoom(key, 1 + size, kMaxKeySize);
  key.push_back(ValueFlag(order));
  const size_t at = key.size();
  write();
  assert(key.size() == at + size);
  if (order == Order::kDescending)
    for (size_t idx = at; idx < key.size(); ++idx) key[idx] ^= 0xFF;
}

void AppendSigned(int64_t value, size_t width, Order order, std::vector<uint8_t>& key) {
  const uint64_t sign = uint64_t{1} << (8 * width - 1);
  AppendValue(width, order, key,
              [&] { AppendBigEndian(static_cast<uint64_t>(value) ^ sign, width, key); });
}

template <typename Float>
void AppendFloat(Float value, Order order, std::vector<uint8_t>& key) {
  using Bits = std::conditional_t<sizeof(Float) == 4, uint32_t, uint64_t>;
  if (std::isnan(value)) throw NotYetSortable("NaN");
  if (value == 0 && std::signbit(value)) throw NotYetSortable("negative zero");
  const Bits bits = std::bit_cast<Bits>(value);
  const Bits sign = Bits{1} << (8 * sizeof(Bits) - 1);
  const Bits ordered = (bits & sign) != 0 ? static_cast<Bits>(~bits) : (bits | sign);
  AppendValue(sizeof(Bits), order, key, [&] { AppendBigEndian(ordered, sizeof(Bits), key); });
}

[[noreturn]] void ThrowUnsettled(uint8_t byte, std::string_view cp1252) {
  throw NotYetSortableCharacter(Cp1252CodePoint(byte), Cp1252ToUtf8(cp1252));
}

}  // namespace

void AppendNull(Order order, std::vector<uint8_t>& key) {
  CheckRoom(key, 1, kMaxKeySize);
  key.push_back(order == Order::kAscending ? kNullFlag : kDescendingNullFlag);
}

void AppendBoolean(bool value, Order order, std::vector<uint8_t>& key) {
  AppendValue(1, order, key, [&] { key.push_back(value ? 0x00 : 0xFF); });
}

void AppendByte(uint8_t value, Order order, std::vector<uint8_t>& key) {
  AppendValue(1, order, key, [&] { key.push_back(value); });
}

void AppendInteger(int16_t value, Order order, std::vector<uint8_t>& key) {
  AppendSigned(value, 2, order, key);
}

void AppendLong(int32_t value, Order order, std::vector<uint8_t>& key) {
  AppendSigned(value, 4, order, key);
}

void AppendCurrency(int64_t ten_thousandths, Order order, std::vector<uint8_t>& key) {
  AppendSigned(ten_thousandths, 8, order, key);
}

void AppendSingle(float value, Order order, std::vector<uint8_t>& key) {
  AppendFloat(value, order, key);
}

void AppendDouble(double value, Order order, std::vector<uint8_t>& key) {
  AppendFloat(value, order, key);
}

void AppendGuid(std::span<const uint8_t, kGuidSize> stored, Order order,
                std::vector<uint8_t>& key) {
  // Data1 (4 bytes), Data2 and Data3 (2 each) are little-endian in the row.
  static constexpr size_t kDataFirst[8] = {3, 2, 1, 0, 5, 4, 7, 6};
  static constexpr uint8_t kAfterData3 = 0x09, kEnd = 0x08;
  size_t separator = 0;
  AppendValue(std::size(kDataFirst) + 1 + 8 + 1, order, key, [&] {
    for (const size_t idx : kDataFirst) key.push_back(stored[idx]);
    separator = key.size();
    key.push_back(kAfterData3);
    key.insert(key.end(), stored.begin() + 8, stored.end());
    key.push_back(kEnd);
  });
  key[separator] = kAfterData3;  // the one byte a descending key keeps
}

void AppendText(std::string_view cp1252, Order order, std::vector<uint8_t>& key) {
  // First what the key will take, and whether the facts settle it: the
  // primary weights, and the accent codes up to the last one that is not 2.
  size_t primary_size = 0, slots = 0, kept_slots = 0;
  std::optional<uint8_t> in_doubt;  // the first byte of kSlotInDoubt
  for (const char c : cp1252) {
    const uint8_t byte = static_cast<uint8_t>(c);
    const SortWeight& weight = kSortWeights[byte];
    if ((weight.flags & kNoSample) != 0) ThrowUnsettled(byte, cp1252);
    if (weight.slot > kPlainLetter && in_doubt) ThrowUnsettled(*in_doubt, cp1252);
    if ((weight.flags & kSlotInDoubt) != 0 && !in_doubt) in_doubt = byte;
    primary_size += weight.primary_size;
    if (weight.slot != 0) {
      ++slots;
      if (weight.slot != kPlainLetter) kept_slots = slots;
    }
  }
  if (!cp1252.empty() && (kSortWeights[static_cast<uint8_t>(cp1252.back())].flags & kSpace) != 0)
    ThrowUnsettled(static_cast<uint8_t>(cp1252.back()), cp1252);

  // The codes: 0, the kept slots, 0, and a padding 0 to whole bytes.
  const size_t codes = kept_slots + 2;
  AppendValue(primary_size + (codes + 1) / 2, order, key, [&] {
    for (const char c : cp1252) {
      const SortWeight& weight = kSortWeights[static_cast<uint8_t>(c)];
      key.insert(key.end(), weight.primary, weight.primary + weight.primary_size);
    }
    uint8_t high = 0;   // the first code of a byte not yet written
    bool half = false;  // whether `high` holds one
    const auto emit = [&](uint8_t code) {
      if (half)
        key.push_back(static_cast<uint8_t>(high << 4 | code));
      else
        high = code;
      half = !half;
    };
    emit(0);
    size_t written = 0;
    for (const char c : cp1252) {
      const uint8_t slot = kSortWeights[static_cast<uint8_t>(c)].slot;
      if (slot != 0 && written < kept_slots) {
        emit(slot);
        ++written;
      }
    }
    emit(0);
    if (half) emit(0);
  });
}

}  // namespace varnoq::jet::format::index_key::jet3
