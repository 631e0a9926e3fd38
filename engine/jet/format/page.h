// What every Jet 4 page shares: its size, the type byte that opens it, the
// pages whose numbers the format fixes, and the 4-byte page/row pointer that
// names one row slot on one page.
//   offset size  field (every page)
//        0    1  page type, one of the kPageType... values
//        1    1  always kPageMarker on pages Jet writes
// Pointer layout: byte 0 row number, bytes 1-3 page number; read as a
// little-endian uint32 it is (page << 8) | row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnoq::jet::format {

inline constexpr size_t kPageSize = 4096;
// 2 GiB of pages: the largest file Jet 4 readers accept. Jet 3 readers
// accept 1 GiB, the same count of their half-size pages.
inline constexpr uint32_t kMaxPages = 524288;

inline constexpr size_t kPageTypeOffset = 0;
inline constexpr size_t kPageMarkerOffset = 1;
inline constexpr uint8_t kPageMarker = 0x01;

inline constexpr uint8_t kPageTypeHeader = 0x00;
inline constexpr uint8_t kPageTypeData = 0x01;
inline constexpr uint8_t kPageTypeTableDef = 0x02;
inline constexpr uint8_t kPageTypeIndexNode = 0x03;
inline constexpr uint8_t kPageTypeIndexLeaf = 0x04;
inline constexpr uint8_t kPageTypeUsageBitmap = 0x05;

// Pages whose role is fixed in every file.
inline constexpr uint32_t kHeaderPage = 0;
inline constexpr uint32_t kGlobalMapPage = 1;
inline constexpr uint32_t kCatalogTableDefPage = 2;

using Page = std::array<uint8_t, kPageSize>;
using PageSpan = std::span<uint8_t, kPageSize>;
using ConstPageSpan = std::span<const uint8_t, kPageSize>;

// Jet 3 files (Access 95 and 97) have pages of half the size; the type byte
// and the pointers are as above.
inline constexpr size_t kJet3PageSize = 2048;
using Jet3Page = std::array<uint8_t, kJet3PageSize>;
using Jet3PageSpan = std::span<uint8_t, kJet3PageSize>;
using Jet3ConstPageSpan = std::span<const uint8_t, kJet3PageSize>;

// The two formats the engine writes and reads. The version byte of page 0
// tells them apart (header_page.h). In memory a page of either is a Page:
// a Jet 3 page is its first kJet3PageSize bytes, the rest stays zero and is
// never written.
enum class Version : uint8_t { kJet3, kJet4 };

inline constexpr size_t PageSizeOf(Version version) {
  return version == Version::kJet3 ? kJet3PageSize : kPageSize;
}
inline Jet3PageSpan Jet3Part(PageSpan page) { return page.first<kJet3PageSize>(); }
inline Jet3ConstPageSpan Jet3Part(ConstPageSpan page) { return page.first<kJet3PageSize>(); }
// kMaxPages of either size: 1 GB for Jet 3, the most its readers accept.
inline constexpr const char* SizeLimitText(Version version) {
  return version == Version::kJet3 ? "1 GB" : "2 GB";
}

// A row slot on a page, as the 4-byte pointers of the format store it.
struct RowPointer {
  uint32_t page = 0;  // 24 bits
  uint8_t row = 0;
  friend bool operator==(const RowPointer&, const RowPointer&) = default;
};

inline constexpr uint32_t kMaxPointerPage = 0xFFFFFF;
// Bytes of a stored pointer.
inline constexpr size_t kRowPointerBytes = 4;

// Requires: pointer.page <= kMaxPointerPage.
inline constexpr uint32_t EncodeRowPointer(RowPointer pointer) {
  return (pointer.page << 8) | pointer.row;
}

inline constexpr RowPointer DecodeRowPointer(uint32_t value) {
  return RowPointer{.page = value >> 8, .row = static_cast<uint8_t>(value & 0xFF)};
}

}  // namespace varnoq::jet::format
