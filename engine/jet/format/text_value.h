// How Text and Memo values are stored: UCS-2 LE, or the compressed form.
// Compressed form (only in columns flagged kColumnCompressedUnicode):
//   FF FE, then runs of one-byte units (code units 0x01-0xFF stored as their
//   low byte) alternating with runs of two-byte UCS-2 units, each 0x00 byte
//   switching between the two; the value starts in one-byte mode.
// We never write a 0x00 byte inside a two-byte run (one reader splits runs at
// every 0x00 byte), so a value holding U+0000 or a unit with a zero byte
// outside 0x01-0xFF (U+0100, U+3000, ...) is stored uncompressed. Readers
// take any value starting FF FE as compressed, so a value whose first unit is
// U+FEFF is stored compressed whatever its length.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnoq::jet::format::text_value {

inline constexpr uint8_t kCompressedMarker0 = 0xFF, kCompressedMarker1 = 0xFE;
inline constexpr uint8_t kModeToggle = 0x00;
// Access compresses a Memo value whenever its compressed form, the marker
// included, takes at most this many bytes.
inline constexpr size_t kMaxCompressedMemoBytes = 4096;

// Appends the stored form of `utf8` to `out` and returns its length in UTF-16
// units. Compresses when `compress` is set, the value can be compressed, and
// the compressed form is shorter than plain UCS-2 and takes at most
// `max_compressed_bytes`. A leading U+FEFF that neither form can keep is
// dropped (and not counted). Requires: valid UTF-8.
size_t EncodeText(std::string_view utf8, bool compress, size_t max_compressed_bytes,
                  std::vector<uint8_t>& out);

// EncodeText of text whose bytes are all 0x01-0x7F (AsciiPrefix with
// stop_at_nul says so): the common case, in one step.
inline size_t EncodeAsciiText(std::string_view ascii, bool compress, size_t max_compressed_bytes,
                              std::vector<uint8_t>& out) {
  const size_t units = ascii.size();
  const auto* bytes = reinterpret_cast<const uint8_t*>(ascii.data());
  if (compress && units + 2 <= max_compressed_bytes && units + 2 < 2 * units) {
    const uint8_t marker[2] = {kCompressedMarker0, kCompressedMarker1};
    out.insert(out.end(), marker, marker + 2);
    out.insert(out.end(), bytes, bytes + units);
  } else {
    const size_t at = out.size();
    out.resize(at + 2 * units);
    uint8_t* dest = out.data() + at;
    for (size_t idx = 0; idx < units; ++idx) *dest++ = bytes[idx], *dest++ = 0;
  }
  return units;
}

// Appends the UTF-8 form of a stored value to `out`. A trailing odd byte of
// an uncompressed value is ignored; unpaired surrogates become U+FFFD.
void DecodeText(std::span<const uint8_t> stored, std::string& out);

}  // namespace varnoq::jet::format::text_value
