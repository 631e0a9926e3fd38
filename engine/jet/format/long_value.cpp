// Encoding and decoding of long-value headers and chained rows.
#include "engine/jet/format/long_value.h"

#include <algorithm>
#include <cassert>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"

namespace varnoq::jet::format::long_value {

// Writes the 12 header bytes only; the bytes of an inline value are not copied here.
void EncodeHeader(const Header& header, std::span<uint8_t> out) {
  assert(header.length <= kMaxLength && out.size() >= kHeaderSize);
  StoreLE24(out, kLength, header.length);
  out[kKind] = header.kind;
  // An inline header gets a zero pointer whatever `header.pointer` holds.
  StoreLE32(out, kPointer, header.kind == kKindInline ? 0 : EncodeRowPointer(header.pointer));
  StoreLE32(out, kUnused, 0);
}

Header DecodeHeader(std::span<const uint8_t> field, uint32_t page_number) {
  // Must precede the loads below, and keeps field.size() - kHeaderSize from wrapping.
  if (field.size() < kHeaderSize)
    throw CorruptPage(page_number, "long value field of " + std::to_string(field.size()) +
                                       " bytes is shorter than its header");
  const Header header{.length = LoadLE24(field, kLength),
                      .kind = field[kKind],
                      .pointer = DecodeRowPointer(LoadLE32(field, kPointer))};
  if (header.kind == kKindInline) {
    // The match is exact: a 20-byte inline field must claim 8 bytes. For the other kinds the
    // length is returned without being compared with anything.
    if (header.length != field.size() - kHeaderSize)
      throw CorruptPage(page_number, "inline long value claims " + std::to_string(header.length) +
                                         " bytes but has " +
                                         std::to_string(field.size() - kHeaderSize));
  } else if (header.kind != kKindSingle && header.kind != kKindChain) {
    throw CorruptPage(page_number, "unknown long value kind " + std::to_string(header.kind));
  }
  return header;
}

// The chunk is a view into `row`, not a copy, so it lasts only as long as those bytes. A row of
// exactly 4 bytes gives an empty chunk.
ChainRow DecodeChainRow(std::span<const uint8_t> row, uint32_t page_number) {
  if (row.size() < kChainChunk)
    throw CorruptPage(page_number, "chained long value row shorter than its pointer");
  return ChainRow{.next = DecodeRowPointer(LoadLE32(row, kChainNext)),
                  .chunk = row.subspan(kChainChunk)};
}

void EncodeChainRow(RowPointer next, std::span<const uint8_t> chunk, std::span<uint8_t> row) {
  // The size must be exact because a row stores no chunk length: DecodeChainRow takes everything
  // after the pointer as chunk.
  assert(row.size() == kChainChunk + chunk.size());
  StoreLE32(row, kChainNext, EncodeRowPointer(next));
  std::copy(chunk.begin(), chunk.end(), row.begin() + kChainChunk);
}

}  // namespace varnoq::jet::format::long_value
