// Encoding and decoding of data page headers and slots, and row packing.
#include "engine/jet/format/data_page.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"

namespace varnoq::jet::format::data_page {

namespace {

// What sets a Jet 3 page apart from a Jet 4 one, for the code both share.
struct Jet4Geometry {
  static constexpr size_t kPageBytes = kPageSize, kSlotCount = data_page::kSlotCount,
                          kSlots = data_page::kSlots;
};
struct Jet3Geometry {
  static constexpr size_t kPageBytes = kJet3PageSize, kSlotCount = jet3::kSlotCount,
                          kSlots = jet3::kSlots;
};
// The fixed extent makes the page size part of the type. G cannot be deduced from such a span, so
// callers of the templates below name the geometry explicitly.
template <class G>
using GeometrySpan = std::span<uint8_t, G::kPageBytes>;
template <class G>
using ConstGeometrySpan = std::span<const uint8_t, G::kPageBytes>;

template <class G>
void EncodeHeaderOf(const Header& header, GeometrySpan<G> page) {
  page[kPageType] = kPageTypeData;
  page[kMarker] = kPageMarker;
  StoreLE16(page, kFreeSpace, header.free_space);
  StoreLE32(page, kOwner, header.owner);
  // Clears whatever lies between the owner and the slot count, so a reused buffer leaves no old
  // bytes there. The slot table and the rows are not touched.
  std::fill(page.begin() + kOwner + 4, page.begin() + G::kSlotCount, uint8_t{0});
  StoreLE16(page, G::kSlotCount, header.slot_count);
}

// Checks the page type and the slot count, but not the marker or the free-space field.
template <class G>
Header DecodeHeaderOf(ConstGeometrySpan<G> page, uint32_t page_number) {
  if (page[kPageType] != kPageTypeData) throw CorruptPage(page_number, "not a data page");
  const Header header{.owner = LoadLE32(page, kOwner),
                      .free_space = LoadLE16(page, kFreeSpace),
                      .slot_count = LoadLE16(page, G::kSlotCount)};
  // Once this holds, each slot entry below slot_count can be read without leaving the page, which
  // BoundsOf relies on.
  if (header.slot_count > kMaxSlots ||
      G::kSlots + kSlotSize * size_t{header.slot_count} > G::kPageBytes)
    throw CorruptPage(page_number,
                      "slot count " + std::to_string(header.slot_count) + " does not fit the page");
  return header;
}

// Where slot `slot_idx`'s row starts and ends, and its entry.
struct SlotBounds {
  // The raw entry, flag bits included; start and end have them masked off.
  uint16_t entry = 0;
  size_t start = 0;
  size_t end = 0;
};

// Rows are packed downwards from the page end, so a row ends where the row of the slot before it
// starts, and slot 0 ends at the page end. In a 4096-byte page with offsets 4000 and 3900, row 0
// is 4000..4096 and row 1 is 3900..4000. A deleted slot's offset therefore still matters as the
// end of its successor.
template <class G>
SlotBounds BoundsOf(ConstGeometrySpan<G> page, size_t slot_idx) {
  const uint16_t entry = LoadLE16(page, G::kSlots + kSlotSize * slot_idx);
  return SlotBounds{.entry = entry,
                    .start = size_t{entry} & kSlotOffsetMask,
                    .end = slot_idx == 0 ? G::kPageBytes
                                         : (LoadLE16(page, G::kSlots + kSlotSize * (slot_idx - 1)) &
                                            kSlotOffsetMask)};
}

// Throws CorruptPage unless a live row's bounds lie in the row area.
template <class G>
void CheckRowBounds(const SlotBounds& bounds, const Header& header, size_t slot_idx,
                    uint32_t page_number) {
  const size_t table_end = G::kSlots + kSlotSize * size_t{header.slot_count};
  // An empty row, with end equal to start, passes. The first test keeps a row from overlapping the
  // slot table.
  if (bounds.start < table_end || bounds.end < bounds.start || bounds.end > G::kPageBytes)
    throw CorruptPage(page_number, "row " + std::to_string(slot_idx) + " has bounds " +
                                       std::to_string(bounds.start) + ".." +
                                       std::to_string(bounds.end) + " outside the row area");
}

// Where the lowest row body starts: the end of the room left for new rows.
template <class G>
size_t RowsStart(ConstGeometrySpan<G> page, uint16_t count) {
  return count == 0 ? G::kPageBytes
                    : (LoadLE16(page, G::kSlots + kSlotSize * (count - 1u)) & kSlotOffsetMask);
}

// Room is measured from the slots themselves rather than the free-space field,
// so a page whose field is wrong can never make a row overwrite the slot table.
// A last slot that is damaged (readers skip a deleted one without looking at
// its offset) leaves no room: its offset may lie past the page end, or above
// the row before it, where a new row would overwrite rows already there.
template <class G>
size_t RoomForRowOf(ConstGeometrySpan<G> page) {
  const uint16_t count = LoadLE16(page, G::kSlotCount);
  // Slot numbers are handed back as uint8_t, so the count is capped here, however many bytes are
  // free.
  if (count >= kMaxSlots) return 0;
  const size_t rows_start = RowsStart<G>(page, count);
  // With one slot, the comparison is against the page end. With offsets 3800 and then 3900, the
  // last row would start above the one before it, so the page reports no room.
  if (rows_start > G::kPageBytes ||
      (count > 0 && rows_start > RowsStart<G>(page, static_cast<uint16_t>(count - 1))))
    return 0;
  // The count is raised by one because a new row also needs a slot entry; the result is what is
  // left for the row body alone.
  const size_t table_end = G::kSlots + kSlotSize * (size_t{count} + 1);
  // Comparing before subtracting keeps the unsigned difference from wrapping when the table
  // already meets the rows.
  return rows_start > table_end ? rows_start - table_end : 0;
}

// Reserves the space and registers the slot, but writes no row bytes. The caller must check the
// room first, as HasRoom does, and then fill the returned span, which points into the page and
// holds old bytes until then.
template <class G>
std::span<uint8_t> AppendRowSpaceOf(GeometrySpan<G> page, size_t length, uint8_t& slot) {
  assert(length > 0 && length <= RoomForRowOf<G>(page));
  const uint16_t count = LoadLE16(page, G::kSlotCount);
  const size_t start = RowsStart<G>(page, count) - length;
  // No flag bits are added, so the new slot reads back as a live, ordinary row.
  StoreLE16(page, G::kSlots + kSlotSize * count, static_cast<uint16_t>(start));
  StoreLE16(page, G::kSlotCount, static_cast<uint16_t>(count + 1));
  // This is the gap between the grown slot table and the new row. A following RoomForRow gives one
  // slot entry less, since it also sets aside the entry of the next row.
  StoreLE16(page, kFreeSpace, static_cast<uint16_t>(start - G::kSlots - kSlotSize * (count + 1u)));
  slot = static_cast<uint8_t>(count);
  return page.subspan(start, length);
}

template <class G>
uint8_t AppendRowOf(GeometrySpan<G> page, std::span<const uint8_t> row) {
  uint8_t slot = 0;
  std::span<uint8_t> body = AppendRowSpaceOf<G>(page, row.size(), slot);
  std::memcpy(body.data(), row.data(), row.size());
  return slot;
}

}  // namespace

void EncodeHeader(const Header& header, PageSpan page) {
  EncodeHeaderOf<Jet4Geometry>(header, page);
}

Header DecodeHeader(ConstPageSpan page, uint32_t page_number) {
  return DecodeHeaderOf<Jet4Geometry>(page, page_number);
}

Slot DecodeSlot(ConstPageSpan page, const Header& header, size_t slot_idx, uint32_t page_number) {
  assert(slot_idx < header.slot_count);
  const SlotBounds bounds = BoundsOf<Jet4Geometry>(page, slot_idx);
  const Slot slot{
      .offset = static_cast<uint16_t>(bounds.start),
      .length = static_cast<uint16_t>(bounds.end >= bounds.start ? bounds.end - bounds.start : 0),
      .deleted = (bounds.entry & kSlotDeleted) != 0,
      .overflow = (bounds.entry & kSlotOverflow) != 0};
  // A deleted slot's bounds matter to no one; a live one must sit in the row area.
  if (!slot.deleted) CheckRowBounds<Jet4Geometry>(bounds, header, slot_idx, page_number);
  return slot;
}

// Zeroes the whole page before the header goes in, so no slots or rows of an earlier use remain.
// The free space is Header's default, while the Jet 3 variant passes its own value.
void InitPage(PageSpan page, uint32_t owner) {
  std::fill(page.begin(), page.end(), 0);
  EncodeHeader(Header{.owner = owner}, page);
}

size_t RoomForRow(ConstPageSpan page) { return RoomForRowOf<Jet4Geometry>(page); }

// A zero length is refused, matching the precondition of AppendRowSpace; a true result means that
// an append of this length fits.
bool HasRoom(ConstPageSpan page, size_t length) { return length > 0 && length <= RoomForRow(page); }

std::span<uint8_t> AppendRowSpace(PageSpan page, size_t length, uint8_t& slot) {
  return AppendRowSpaceOf<Jet4Geometry>(page, length, slot);
}

uint8_t AppendRow(PageSpan page, std::span<const uint8_t> row) {
  return AppendRowOf<Jet4Geometry>(page, row);
}

namespace jet3 {

void EncodeHeader(const Header& header, Jet3PageSpan page) {
  EncodeHeaderOf<Jet3Geometry>(header, page);
}

Header DecodeHeader(Jet3ConstPageSpan page, uint32_t page_number) {
  return DecodeHeaderOf<Jet3Geometry>(page, page_number);
}

Slot DecodeSlot(Jet3ConstPageSpan page, const Header& header, size_t slot_idx,
                uint32_t page_number) {
  assert(slot_idx < header.slot_count);
  const SlotBounds bounds = BoundsOf<Jet3Geometry>(page, slot_idx);
  const uint16_t flags = bounds.entry & kSlotFlags;
  // The flag bits are compared as a whole, unlike in Jet 4, where deleted and overflow are tested
  // separately. A combination that matches none of the three is an ordinary row.
  const SlotKind kind = flags == kSlotDeletedFlags ? SlotKind::kDeleted
                        : flags == kSlotOverflow   ? SlotKind::kPointer
                        : flags == kSlotMovedHere  ? SlotKind::kMovedHere
                                                   : SlotKind::kRow;
  // Returns before the bounds check, so a deleted slot with a damaged offset does not make the
  // page unreadable. Its length stays at the default.
  if (kind == SlotKind::kDeleted)
    return Slot{.offset = static_cast<uint16_t>(bounds.start), .kind = kind};
  CheckRowBounds<Jet3Geometry>(bounds, header, slot_idx, page_number);
  // The subtraction cannot wrap here, because the check above has thrown if end lies before start.
  const Slot slot{.offset = static_cast<uint16_t>(bounds.start),
                  .length = static_cast<uint16_t>(bounds.end - bounds.start),
                  .kind = kind};
  // A pointer row must be exactly as long as a row pointer, so whoever follows it can read it
  // whole.
  if (kind == SlotKind::kPointer && slot.length != kRowPointerBytes)
    throw CorruptPage(page_number, "row " + std::to_string(slot_idx) + " is a pointer of " +
                                       std::to_string(slot.length) + " bytes");
  return slot;
}

void InitPage(Jet3PageSpan page, uint32_t owner) {
  std::fill(page.begin(), page.end(), 0);
  EncodeHeader(Header{.owner = owner, .free_space = kEmptyFreeSpace}, page);
}

size_t RoomForRow(Jet3ConstPageSpan page) { return RoomForRowOf<Jet3Geometry>(page); }

bool HasRoom(Jet3ConstPageSpan page, size_t length) {
  return length > 0 && length <= RoomForRow(page);
}

std::span<uint8_t> AppendRowSpace(Jet3PageSpan page, size_t length, uint8_t& slot) {
  return AppendRowSpaceOf<Jet3Geometry>(page, length, slot);
}

uint8_t AppendRow(Jet3PageSpan page, std::span<const uint8_t> row) {
  return AppendRowOf<Jet3Geometry>(page, row);
}

}  // namespace jet3

// Gives callers one Slot form for both versions. The header must have been decoded for the same
// version, as its slot count bounds slot_idx. For Jet 3 at most one of the three flags is set, and
// an ordinary row has none; the Jet 4 path leaves moved_here at its default.
Slot DecodeSlot(Version version, ConstPageSpan page, const Header& header, size_t slot_idx,
                uint32_t page_number) {
  if (version == Version::kJet4) return DecodeSlot(page, header, slot_idx, page_number);
  const jet3::Slot slot = jet3::DecodeSlot(Jet3Part(page), header, slot_idx, page_number);
  return Slot{.offset = slot.offset,
              .length = slot.length,
              .deleted = slot.kind == jet3::SlotKind::kDeleted,
              .overflow = slot.kind == jet3::SlotKind::kPointer,
              .moved_here = slot.kind == jet3::SlotKind::kMovedHere};
}

}  // namespace varnoq::jet::format::data_page
