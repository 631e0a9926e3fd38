// A Jet 4 data page: a fixed header, then a slot table growing up from it
// while row bodies grow down from the page end, slot 0 ending at the page end
// and slot i ending where slot i-1 starts (a row has no length field).
//   offset size  field
//        0    1  page type, kPageTypeData
//        1    1  kPageMarker
//        2    2  free bytes: kEmptyFreeSpace - sum(row length + 2)
//        4    4  owner: TDEF page of the table, kOwnerLongValues on a
//                long-value page, 0 on a page of usage-map rows (1 on page 1)
//        8    4  zero as we write it; readers ignore it
//       12    2  number of slots
//       14  2*n  slots: row start offset (kSlotOffsetMask) and flag bits
// Data pages hold table rows, usage-map rows and long-value rows alike.
#pragma once

#include <cstdint>
#include <span>

#include "engine/jet/format/page.h"

namespace varnoq::jet::format::data_page {

inline constexpr size_t kPageType = 0, kMarker = 1, kFreeSpace = 2, kOwner = 4, kUnused = 8,
                        kSlotCount = 12, kSlots = 14;
inline constexpr size_t kSlotSize = 2;
inline constexpr uint16_t kSlotDeleted = 0x8000, kSlotOverflow = 0x4000, kSlotOffsetMask = 0x1FFF;
inline constexpr uint16_t kEmptyFreeSpace = kPageSize - kSlots;  // 4082
// A row slot number is one byte in every row pointer.
inline constexpr size_t kMaxSlots = 255;
// The largest table row Jet 4 accepts.
inline constexpr size_t kMaxRowSize = 4060;
// The largest row of any kind: a lone row on an empty page.
inline constexpr size_t kMaxAnyRowSize = kEmptyFreeSpace - kSlotSize;
// "LVAL" as the four bytes of the owner field.
inline constexpr uint32_t kOwnerLongValues = 0x4C41564C;

struct Header {
  uint32_t owner = 0;
  uint16_t free_space = kEmptyFreeSpace;
  uint16_t slot_count = 0;
  friend bool operator==(const Header&, const Header&) = default;
};

// Writes bytes [0, kSlots); the slots and rows are the caller's.
void EncodeHeader(const Header& header, PageSpan page);
// Throws CorruptPage if this is not a data page or its slot table cannot fit.
Header DecodeHeader(ConstPageSpan page, uint32_t page_number);

// One slot of a decoded page.
struct Slot {
  uint16_t offset = 0;  // start of the row body
  uint16_t length = 0;
  bool deleted = false;   // kSlotDeleted
  bool overflow = false;  // kSlotOverflow: the body is a 4-byte pointer to the row
  // Jet 3 only: a live row that only a pointer reaches, skipped when a page
  // is walked (its pointer's slot yields it).
  bool moved_here = false;
  friend bool operator==(const Slot&, const Slot&) = default;
};

// Slot `slot_idx` of a page whose header decoded as `header`. Throws
// CorruptPage if the slot's bounds leave the row area or run backwards.
// Requires: slot_idx < header.slot_count.
Slot DecodeSlot(ConstPageSpan page, const Header& header, size_t slot_idx, uint32_t page_number);

// --- Writing -----------------------------------------------------------------
// Makes `page` an empty data page of `owner`.
void InitPage(PageSpan page, uint32_t owner);
// True if a row of `length` bytes and its slot fit on the page, which must be
// one built by InitPage/AppendRow.
bool HasRoom(ConstPageSpan page, size_t length);
// The most bytes a row appended now could have (0 if no slot is left).
size_t RoomForRow(ConstPageSpan page);
// Appends a row and returns its slot number. Requires: HasRoom(page, row.size()).
uint8_t AppendRow(PageSpan page, std::span<const uint8_t> row);
// Reserves a row of `length` bytes, returning its bytes for the caller to fill.
// Requires: HasRoom(page, length); `slot` receives the slot number.
std::span<uint8_t> AppendRowSpace(PageSpan page, size_t length, uint8_t& slot);

// --- Jet 3 -------------------------------------------------------------------
// A Jet 3 data page: the slots and rows of a Jet 4 page on a 2 KB page, with
// no unused word before the slot count.
//   offset size  field
//        0    1  page type, kPageTypeData
//        1    1  kPageMarker
//        2    2  free bytes: jet3::kEmptyFreeSpace - sum(row length + 2)
//        4    4  owner, as on a Jet 4 page
//        8    2  number of slots
//       10  2*n  slots: row start offset (kSlotOffsetMask) and flag bits
// The two flag bits make three kinds of slot: a deleted one carries both (kSlotDeletedFlags) and
// its row has no bytes, starting where the one before it starts; kSlotOverflow alone marks a 4-byte
// pointer to the row's new place, and kSlotMovedHere alone marks that place, a live row only a
// pointer reaches. Access does not clear a page's free area, so a page read back equals one we
// write only up to its free space.
namespace jet3 {

inline constexpr size_t kSlotCount = 8, kSlots = 10;
inline constexpr uint16_t kSlotFlags = 0xC000, kSlotDeletedFlags = 0xC000, kSlotMovedHere = 0x8000;
inline constexpr uint16_t kEmptyFreeSpace = kJet3PageSize - kSlots;  // 2038
// The largest row of any kind: a lone row on an empty page. No reference file
// shows a longer table row than 290 bytes, so no smaller table-row limit is
// known; the tables layer sets its own.
inline constexpr size_t kMaxAnyRowSize = kEmptyFreeSpace - kSlotSize;

// What a Jet 3 slot holds.
enum class SlotKind : uint8_t {
  kRow,        // a live row
  kDeleted,    // kSlotDeletedFlags, no bytes
  kPointer,    // kSlotOverflow: the body is a 4-byte pointer to the row
  kMovedHere,  // kSlotMovedHere: a live row reached only through a pointer
};

struct Slot {
  uint16_t offset = 0;  // start of the row body
  uint16_t length = 0;
  SlotKind kind = SlotKind::kRow;
  friend bool operator==(const Slot&, const Slot&) = default;
};

// As the Jet 4 functions above, on a Jet 3 page. A fresh Header's free_space
// is Jet 4's: give kEmptyFreeSpace for an empty Jet 3 page.
void EncodeHeader(const Header& header, Jet3PageSpan page);
// Throws CorruptPage if this is not a data page or its slot table cannot fit.
Header DecodeHeader(Jet3ConstPageSpan page, uint32_t page_number);
// Throws CorruptPage if a row's bounds leave the row area or run backwards, or
// a pointer slot is not 4 bytes long. Requires: slot_idx < header.slot_count.
Slot DecodeSlot(Jet3ConstPageSpan page, const Header& header, size_t slot_idx,
                uint32_t page_number);
void InitPage(Jet3PageSpan page, uint32_t owner);
bool HasRoom(Jet3ConstPageSpan page, size_t length);
size_t RoomForRow(Jet3ConstPageSpan page);
// Requires: HasRoom(page, row.size()).
uint8_t AppendRow(Jet3PageSpan page, std::span<const uint8_t> row);
// Requires: HasRoom(page, length); `slot` receives the slot number.
std::span<uint8_t> AppendRowSpace(Jet3PageSpan page, size_t length, uint8_t& slot);

// The largest table row we write. Jet 4's limit is its kMaxRowSize; Jet 3's
// is taken as the same margin below its page size, since no file settles it.
inline constexpr size_t kMaxRowSize = data_page::kMaxRowSize - (kPageSize - kJet3PageSize);  // 2012

}  // namespace jet3

// --- Either format -----------------------------------------------------------
// The functions above for a page of `version` held in a Page (page.h). A Jet 3
// slot decodes as a Jet 4 Slot: deleted, overflow for a pointer, moved_here
// for the row a pointer reaches.
inline uint16_t EmptyFreeSpace(Version version) {
  return version == Version::kJet3 ? jet3::kEmptyFreeSpace : kEmptyFreeSpace;
}
inline size_t MaxRowSize(Version version) {
  return version == Version::kJet3 ? jet3::kMaxRowSize : kMaxRowSize;
}
inline size_t MaxAnyRowSize(Version version) {
  return version == Version::kJet3 ? jet3::kMaxAnyRowSize : kMaxAnyRowSize;
}
inline Header DecodeHeader(Version version, ConstPageSpan page, uint32_t page_number) {
  return version == Version::kJet3 ? jet3::DecodeHeader(Jet3Part(page), page_number)
                                   : DecodeHeader(page, page_number);
}
Slot DecodeSlot(Version version, ConstPageSpan page, const Header& header, size_t slot_idx,
                uint32_t page_number);
inline void InitPage(Version version, PageSpan page, uint32_t owner) {
  if (version == Version::kJet3)
    jet3::InitPage(Jet3Part(page), owner);
  else
    InitPage(page, owner);
}
inline bool HasRoom(Version version, ConstPageSpan page, size_t length) {
  return version == Version::kJet3 ? jet3::HasRoom(Jet3Part(page), length) : HasRoom(page, length);
}
inline size_t RoomForRow(Version version, ConstPageSpan page) {
  return version == Version::kJet3 ? jet3::RoomForRow(Jet3Part(page)) : RoomForRow(page);
}
inline uint8_t AppendRow(Version version, PageSpan page, std::span<const uint8_t> row) {
  return version == Version::kJet3 ? jet3::AppendRow(Jet3Part(page), row) : AppendRow(page, row);
}
inline std::span<uint8_t> AppendRowSpace(Version version, PageSpan page, size_t length,
                                         uint8_t& slot) {
  return version == Version::kJet3 ? jet3::AppendRowSpace(Jet3Part(page), length, slot)
                                   : AppendRowSpace(page, length, slot);
}

}  // namespace varnoq::jet::format::data_page
