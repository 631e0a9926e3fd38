// Encoding and decoding of stored text.
#include "engine/jet/format/text_value.h"

#include <cstring>

#include "engine/common/utf.h"

namespace varnoq::jet::format::text_value {
namespace {

// Converts text between UTF-8 and the stored bytes of a value. Encoding hands pure ASCII to
// EncodeAsciiText; other text is walked twice by ForEachUnit, first to measure it and choose a
// form, then to write into space sized from that measurement, so both passes must count alike.
// Decoding tells the form from the first two bytes and passes the units of either form through one
// step that joins surrogates. Both directions append to the caller's buffer.
constexpr char16_t kByteOrderMark = 0xFEFF;

bool FitsOneByte(char16_t unit) { return unit >= 0x01 && unit <= 0xFF; }
// Also true of U+0001 to U+00FF, whose high byte is zero, so EncodeText asks FitsOneByte first.
bool HasZeroByte(char16_t unit) { return (unit & 0xFF) == 0 || (unit >> 8) == 0; }

// Calls `emit` with each UTF-16 unit of valid UTF-8.
template <typename Emit>
void ForEachUnit(std::string_view utf8, Emit&& emit) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    const uint8_t byte = static_cast<uint8_t>(utf8[pos]);
    if (byte < 0x80) {
      emit(static_cast<char16_t>(byte));
      ++pos;
      continue;
    }
    // DecodeUtf8 has to advance `pos`, as nothing else on this path does.
    ForEachUtf16Unit(DecodeUtf8(utf8, pos), emit);
  }
}

}  // namespace

size_t EncodeText(std::string_view utf8, bool compress, size_t max_compressed_bytes,
                  std::vector<uint8_t>& out) {
  const size_t at = out.size();
  // The leading run of bytes 0x01-0x7F: characters that are one byte in
  // UTF-8 and one byte in the compressed form alike.
  const size_t ascii = AsciiPrefix(utf8, /*stop_at_nul=*/true);
  // Empty text takes this path too, since both lengths are 0.
  if (ascii == utf8.size()) return EncodeAsciiText(utf8, compress, max_compressed_bytes, out);
  // First pass: length, whether the compressed form exists and its size.
  // The ASCII prefix is one-byte units in either form.
  const std::string_view rest = utf8.substr(ascii);
  size_t units = ascii;
  bool compressible = true;
  bool one_byte_mode = true;
  size_t compressed_size = 2 + ascii;
  bool leading_bom = false;
  ForEachUnit(rest, [&](char16_t unit) {
    // `units` is 0 here only when there is no ASCII prefix, so a later U+FEFF is ordinary text.
    if (units == 0) leading_bom = unit == kByteOrderMark;
    ++units;
    if (FitsOneByte(unit)) {
      // Each change of mode costs one toggle byte. "abcd" and U+4E2D take 2 + 4 + 1 + 2 = 9 bytes
      // against 10 uncompressed; with "ab" it is 7 against 6, and plain wins.
      if (!one_byte_mode) ++compressed_size, one_byte_mode = true;
      ++compressed_size;
    } else {
      if (HasZeroByte(unit)) compressible = false;
      if (one_byte_mode) ++compressed_size, one_byte_mode = false;
      compressed_size += 2;
    }
  });
  const bool use_compressed =
      compressible &&
      ((compress && compressed_size <= max_compressed_bytes && compressed_size < 2 * units) ||
       leading_bom);
  if (use_compressed) {
    out.resize(at + compressed_size);
    uint8_t* dest = out.data() + at;
    *dest++ = kCompressedMarker0;
    *dest++ = kCompressedMarker1;
    std::memcpy(dest, utf8.data(), ascii);
    dest += ascii;
    // The first pass left this at the mode the text ended in; a value starts in one-byte mode.
    one_byte_mode = true;
    ForEachUnit(rest, [&](char16_t unit) {
      if (FitsOneByte(unit)) {
        if (!one_byte_mode) *dest++ = kModeToggle, one_byte_mode = true;
        *dest++ = static_cast<uint8_t>(unit);
      } else {
        if (one_byte_mode) *dest++ = kModeToggle, one_byte_mode = false;
        *dest++ = static_cast<uint8_t>(unit);
        *dest++ = static_cast<uint8_t>(unit >> 8);
      }
    });
    return units;
  }
  // Plain UCS-2, without a leading U+FEFF that would read as the marker.
  const size_t stored_units = leading_bom ? units - 1 : units;
  out.resize(at + 2 * stored_units);
  uint8_t* dest = out.data() + at;
  for (size_t char_idx = 0; char_idx < ascii; ++char_idx)
    *dest++ = static_cast<uint8_t>(utf8[char_idx]), *dest++ = 0;
  bool first = true;
  ForEachUnit(rest, [&](char16_t unit) {
    // A leading U+FEFF implies an empty ASCII prefix, so the first unit of `rest` is the first of
    // the text.
    const bool drop = first && leading_bom;
    first = false;
    if (drop) return;
    *dest++ = static_cast<uint8_t>(unit);
    *dest++ = static_cast<uint8_t>(unit >> 8);
  });
  return stored_units;
}

void DecodeText(std::span<const uint8_t> stored, std::string& out) {
  char16_t pending_high = 0;  // a high surrogate waiting for its low half
  const auto emit = [&](char16_t unit) {
    if (pending_high != 0) {
      if (IsLowSurrogate(unit)) {
        AppendCodePoint(CombineSurrogates(pending_high, unit), out);
        pending_high = 0;
        return;
      }
      // The high surrogate had no partner; the current unit is still handled below, and may itself
      // start a new pair.
      AppendCodePoint(0xFFFD, out);
      pending_high = 0;
    }
    if (IsHighSurrogate(unit)) {
      pending_high = unit;
    } else if (IsLowSurrogate(unit)) {
      AppendCodePoint(0xFFFD, out);
    } else if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else {
      AppendCodePoint(unit, out);
    }
  };
  if (stored.size() >= 2 && stored[0] == kCompressedMarker0 && stored[1] == kCompressedMarker1) {
    bool one_byte_mode = true;
    size_t pos = 2;
    while (pos < stored.size()) {
      // Tested only where a unit starts: in two-byte mode a zero low byte switches mode, while a
      // zero high byte is read as part of its unit.
      if (stored[pos] == kModeToggle) {
        one_byte_mode = !one_byte_mode;
        ++pos;
      } else if (one_byte_mode) {
        emit(stored[pos++]);
      } else if (pos + 1 < stored.size()) {
        emit(static_cast<char16_t>(stored[pos] | (stored[pos + 1] << 8)));
        pos += 2;
      } else {
        // Half a unit is left at the end of a two-byte run; it is ignored.
        break;
      }
    }
  } else {
    for (size_t pos = 0; pos + 1 < stored.size(); pos += 2)
      emit(static_cast<char16_t>(stored[pos] | (stored[pos + 1] << 8)));
  }
  if (pending_high != 0) AppendCodePoint(0xFFFD, out);
}

}  // namespace varnoq::jet::format::text_value
