// Encoding and decoding of stored text.
#include "engine/jet/format/text_value.h"

#include "engine/common/utf.h"

namespace varnoq::jet::format::text_value {
namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

bool FitsOneByte(char16_t unit) { return unit >= 0x01 && unit <= 0xFF; }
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
    const char32_t cp = DecodeUtf8(utf8, pos);
    if (cp >= 0x10000) {
      emit(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      emit(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      emit(static_cast<char16_t>(cp));
    }
  }
}

void AppendUnit(std::vector<uint8_t>& out, char16_t unit) {
  out.push_back(static_cast<uint8_t>(unit));
  out.push_back(static_cast<uint8_t>(unit >> 8));
}

}  // namespace

size_t EncodeText(std::string_view utf8, bool compress, size_t max_compressed_units,
                  std::vector<uint8_t>& out) {
  // First pass: length, whether the compressed form exists and its size.
  size_t units = 0;
  bool compressible = true;
  bool one_byte_mode = true;
  size_t compressed_size = 2;
  bool leading_bom = false;
  ForEachUnit(utf8, [&](char16_t unit) {
    if (units == 0) leading_bom = unit == kByteOrderMark;
    ++units;
    if (FitsOneByte(unit)) {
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
      ((compress && units <= max_compressed_units && compressed_size < 2 * units) || leading_bom);
  if (use_compressed) {
    out.reserve(out.size() + compressed_size);
    out.push_back(kCompressedMarker0);
    out.push_back(kCompressedMarker1);
    one_byte_mode = true;
    ForEachUnit(utf8, [&](char16_t unit) {
      if (FitsOneByte(unit)) {
        if (!one_byte_mode) out.push_back(kModeToggle), one_byte_mode = true;
        out.push_back(static_cast<uint8_t>(unit));
      } else {
        if (one_byte_mode) out.push_back(kModeToggle), one_byte_mode = false;
        AppendUnit(out, unit);
      }
    });
    return units;
  }
  out.reserve(out.size() + 2 * units);
  bool first = true;
  ForEachUnit(utf8, [&](char16_t unit) {
    const bool drop = first && leading_bom;
    first = false;
    if (!drop) AppendUnit(out, unit);
  });
  return leading_bom ? units - 1 : units;
}

void DecodeText(std::span<const uint8_t> stored, std::string& out) {
  char16_t pending_high = 0;  // a high surrogate waiting for its low half
  const auto emit = [&](char16_t unit) {
    if (pending_high != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        AppendCodePoint(0x10000 + ((char32_t{pending_high} - 0xD800) << 10) + (unit - 0xDC00), out);
        pending_high = 0;
        return;
      }
      AppendCodePoint(0xFFFD, out);
      pending_high = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      pending_high = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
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
      if (stored[pos] == kModeToggle) {
        one_byte_mode = !one_byte_mode;
        ++pos;
      } else if (one_byte_mode) {
        emit(stored[pos++]);
      } else if (pos + 1 < stored.size()) {
        emit(static_cast<char16_t>(stored[pos] | (stored[pos + 1] << 8)));
        pos += 2;
      } else {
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
