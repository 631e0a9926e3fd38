// Little-endian integer and float coding over byte spans: the only place the
// Jet layer turns bytes into numbers and back. Every multi-byte field of the
// file format goes through these helpers, never through a cast.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnoq::jet::format {

// Requires (for all loads and stores): offset + width <= bytes.size().
inline uint16_t LoadLE16(std::span<const uint8_t> bytes, size_t offset) {
  // The standard assert compiles to nothing when NDEBUG is defined, so the caller must already
  // have made sure that the field lies inside the span.
  assert(offset + 2 <= bytes.size());
  // Both bytes promote to int, so the shift by 8 loses nothing before the cast narrows the result:
  // 34 12 loads as 0x1234.
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The top byte of the result is zero, so a loaded value passes StoreLE24's range check unchanged.
inline uint32_t LoadLE24(std::span<const uint8_t> bytes, size_t offset) {
  assert(offset + 3 <= bytes.size());
  return uint32_t{bytes[offset]} | (uint32_t{bytes[offset + 1]} << 8) |
         (uint32_t{bytes[offset + 2]} << 16);
}

inline uint32_t LoadLE32(std::span<const uint8_t> bytes, size_t offset) {
  assert(offset + 4 <= bytes.size());
  // Each byte is widened to uint32_t first; as a plain int, a byte of 0x80 or more shifted by 24
  // would reach the sign bit.
  return uint32_t{bytes[offset]} | (uint32_t{bytes[offset + 1]} << 8) |
         (uint32_t{bytes[offset + 2]} << 16) | (uint32_t{bytes[offset + 3]} << 24);
}

// Joins two 32-bit halves, low half first. The two inner loads do the range checks, the second
// covering all eight bytes.
inline uint64_t LoadLE64(std::span<const uint8_t> bytes, size_t offset) {
  return uint64_t{LoadLE32(bytes, offset)} | (uint64_t{LoadLE32(bytes, offset + 4)} << 32);
}

inline double LoadDouble(std::span<const uint8_t> bytes, size_t offset) {
  // Copies the bit pattern without converting the number: 00 00 00 00 00 00 F0 3F loads as 1.0.
  return std::bit_cast<double>(LoadLE64(bytes, offset));
}

inline float LoadFloat(std::span<const uint8_t> bytes, size_t offset) {
  return std::bit_cast<float>(LoadLE32(bytes, offset));
}

inline void StoreLE16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
  assert(offset + 2 <= bytes.size());
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLE24(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  assert(offset + 3 <= bytes.size());
  // A larger value would lose its top byte without a trace, since just three bytes are written.
  assert(value <= 0xFFFFFF);
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
  bytes[offset + 2] = static_cast<uint8_t>(value >> 16);
}

inline void StoreLE32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  assert(offset + 4 <= bytes.size());
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
  bytes[offset + 2] = static_cast<uint8_t>(value >> 16);
  bytes[offset + 3] = static_cast<uint8_t>(value >> 24);
}

inline void StoreLE64(std::span<uint8_t> bytes, size_t offset, uint64_t value) {
  // The cast keeps the low 32 bits; the shift below supplies the high ones.
  StoreLE32(bytes, offset, static_cast<uint32_t>(value));
  StoreLE32(bytes, offset + 4, static_cast<uint32_t>(value >> 32));
}

// Stores the exact bits, so negative zero and NaN payloads go into the page as they are.
inline void StoreDouble(std::span<uint8_t> bytes, size_t offset, double value) {
  StoreLE64(bytes, offset, std::bit_cast<uint64_t>(value));
}

inline void StoreFloat(std::span<uint8_t> bytes, size_t offset, float value) {
  StoreLE32(bytes, offset, std::bit_cast<uint32_t>(value));
}

// Index entries are the one place the format stores integers most
// significant byte first.
inline uint32_t LoadBE24(std::span<const uint8_t> bytes, size_t offset) {
  assert(offset + 3 <= bytes.size());
  return (uint32_t{bytes[offset]} << 16) | (uint32_t{bytes[offset + 1]} << 8) |
         uint32_t{bytes[offset + 2]};
}

inline uint32_t LoadBE32(std::span<const uint8_t> bytes, size_t offset) {
  assert(offset + 4 <= bytes.size());
  return (uint32_t{bytes[offset]} << 24) | LoadBE24(bytes, offset + 1);
}

// With the most significant byte first, comparing bytes from left to right orders entries as
// unsigned numbers: 0x0000FF (00 00 FF) sorts before 0x000100 (00 01 00).
inline void StoreBE24(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  assert(offset + 3 <= bytes.size());
  assert(value <= 0xFFFFFF);
  bytes[offset] = static_cast<uint8_t>(value >> 16);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
  bytes[offset + 2] = static_cast<uint8_t>(value);
}

inline void StoreBE32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  assert(offset + 4 <= bytes.size());
  bytes[offset] = static_cast<uint8_t>(value >> 24);
  // The top byte is already written; the mask drops it because StoreBE24 asserts that its value
  // fits 24 bits.
  StoreBE24(bytes, offset + 1, value & 0xFFFFFF);
}

}  // namespace varnoq::jet::format
