// Memo and OLE values. In the row a value is a 12-byte header, followed by the
// value itself when it is inline:
//   offset size  field
//        0    3  length of the stored value in bytes
//        3    1  kind: kKindInline, kKindSingle (one row of a long-value page)
//                or kKindChain (rows linked through their first 4 bytes)
//        4    4  row pointer of the (first) long-value row; 0 when inline
//        8    4  zeros
// A chained row is [next row pointer:4][chunk]; the last has next = 0 and the
// chunk lengths add up to the header's length. Long-value rows sit on data
// pages whose owner is data_page::kOwnerLongValues.
// Jet 3 (namespace jet3) uses the same header and chained rows; its rows are
// bounded by the 2 KB page instead, and a Memo's bytes are its text in code
// page 1252, one byte a character, with no compression and no marker. Access
// 97 writes kKindChain for some values short enough for kKindSingle, so a
// reader takes either.
#pragma once

#include <cstdint>
#include <span>

#include "engine/jet/format/page.h"

namespace varnoq::jet::format::long_value {

inline constexpr size_t kLength = 0, kKind = 3, kPointer = 4, kUnused = 8, kHeaderSize = 12;
inline constexpr uint8_t kKindInline = 0x80, kKindSingle = 0x40, kKindChain = 0x00;
// The length field has 24 bits.
inline constexpr uint32_t kMaxLength = 0xFFFFFF;
// Jet keeps values of up to this many bytes in the row.
inline constexpr size_t kMaxInline = 64;
// A chained row: the next pointer, then the chunk.
inline constexpr size_t kChainNext = 0, kChainChunk = 4;
// The largest long-value row Jet writes, alone or as one link of a chain.
inline constexpr size_t kMaxRow = 4076;
inline constexpr size_t kMaxChunk = kMaxRow - kChainChunk;

struct Header {
  uint32_t length = 0;
  uint8_t kind = kKindInline;
  RowPointer pointer;  // kKindSingle and kKindChain
  friend bool operator==(const Header&, const Header&) = default;
};

// Requires: header.length <= kMaxLength, out.size() >= kHeaderSize.
void EncodeHeader(const Header& header, std::span<uint8_t> out);
// Decodes the header at the start of a Memo/OLE field. Throws
// CorruptPage(page_number) if the field is shorter than a header, the kind is
// unknown, or an inline value does not match the field's length.
Header DecodeHeader(std::span<const uint8_t> field, uint32_t page_number);

// The next pointer of a chained row and its chunk. Throws CorruptPage if the
// row is shorter than its pointer.
struct ChainRow {
  RowPointer next;
  std::span<const uint8_t> chunk;
};
ChainRow DecodeChainRow(std::span<const uint8_t> row, uint32_t page_number);
// Writes a chained row: `next` (RowPointer{} on the last), then `chunk`.
// Requires: row.size() == kChainChunk + chunk.size(), next.page <= kMaxPointerPage.
void EncodeChainRow(RowPointer next, std::span<const uint8_t> chunk, std::span<uint8_t> row);

namespace jet3 {

// A lone row on an empty Jet 3 data page (10-byte header, one 2-byte slot):
// Access 97 fills whole pages with chain links of this size.
inline constexpr size_t kMaxRow = kJet3PageSize - 10 - 2;   // 2036
inline constexpr size_t kMaxChunk = kMaxRow - kChainChunk;  // 2032

}  // namespace jet3

inline size_t MaxRow(Version version) {
  return version == Version::kJet3 ? jet3::kMaxRow : kMaxRow;
}
inline size_t MaxChunk(Version version) {
  return version == Version::kJet3 ? jet3::kMaxChunk : kMaxChunk;
}

}  // namespace varnoq::jet::format::long_value
