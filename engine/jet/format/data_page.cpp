// Encoding and decoding of data page headers and slots, and row packing.
#include "engine/jet/format/data_page.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"

namespace varnoq::jet::format::data_page {

void EncodeHeader(const Header& header, PageSpan page) {
  page[kPageType] = kPageTypeData;
  page[kMarker] = kPageMarker;
  StoreLE16(page, kFreeSpace, header.free_space);
  StoreLE32(page, kOwner, header.owner);
  StoreLE32(page, kUnused, 0);
  StoreLE16(page, kSlotCount, header.slot_count);
}

Header DecodeHeader(ConstPageSpan page, uint32_t page_number) {
  if (page[kPageType] != kPageTypeData) throw CorruptPage(page_number, "not a data page");
  const Header header{.owner = LoadLE32(page, kOwner),
                      .free_space = LoadLE16(page, kFreeSpace),
                      .slot_count = LoadLE16(page, kSlotCount)};
  if (header.slot_count > kMaxSlots || kSlots + kSlotSize * size_t{header.slot_count} > kPageSize)
    throw CorruptPage(page_number,
                      "slot count " + std::to_string(header.slot_count) + " does not fit the page");
  return header;
}

Slot DecodeSlot(ConstPageSpan page, const Header& header, size_t slot_idx, uint32_t page_number) {
  assert(slot_idx < header.slot_count);
  const uint16_t entry = LoadLE16(page, kSlots + kSlotSize * slot_idx);
  const size_t start = entry & kSlotOffsetMask;
  const size_t end = slot_idx == 0
                         ? kPageSize
                         : (LoadLE16(page, kSlots + kSlotSize * (slot_idx - 1)) & kSlotOffsetMask);
  const size_t table_end = kSlots + kSlotSize * size_t{header.slot_count};
  const Slot slot{.offset = static_cast<uint16_t>(start),
                  .length = static_cast<uint16_t>(end >= start ? end - start : 0),
                  .deleted = (entry & kSlotDeleted) != 0,
                  .overflow = (entry & kSlotOverflow) != 0};
  // A deleted slot's bounds matter to no one; a live one must sit in the row area.
  if (!slot.deleted && (start < table_end || end < start || end > kPageSize))
    throw CorruptPage(page_number, "row " + std::to_string(slot_idx) + " has bounds " +
                                       std::to_string(start) + ".." + std::to_string(end) +
                                       " outside the row area");
  return slot;
}

void InitPage(PageSpan page, uint32_t owner) {
  std::fill(page.begin(), page.end(), 0);
  EncodeHeader(Header{.owner = owner}, page);
}

namespace {

// Where the lowest row body starts: the end of the room left for new rows.
size_t RowsStart(ConstPageSpan page, uint16_t count) {
  return count == 0 ? kPageSize
                    : (LoadLE16(page, kSlots + kSlotSize * (count - 1u)) & kSlotOffsetMask);
}

}  // namespace

// Room is measured from the slots themselves rather than the free-space field,
// so a page whose field is wrong can never make a row overwrite the slot table.
// A last slot that is damaged (readers skip a deleted one without looking at
// its offset) leaves no room: its offset may lie past the page end, or above
// the row before it, where a new row would overwrite rows already there.
size_t RoomForRow(ConstPageSpan page) {
  const uint16_t count = LoadLE16(page, kSlotCount);
  if (count >= kMaxSlots) return 0;
  const size_t rows_start = RowsStart(page, count);
  if (rows_start > kPageSize ||
      (count > 0 && rows_start > RowsStart(page, static_cast<uint16_t>(count - 1))))
    return 0;
  const size_t table_end = kSlots + kSlotSize * (size_t{count} + 1);
  return rows_start > table_end ? rows_start - table_end : 0;
}

bool HasRoom(ConstPageSpan page, size_t length) { return length > 0 && length <= RoomForRow(page); }

std::span<uint8_t> AppendRowSpace(PageSpan page, size_t length, uint8_t& slot) {
  assert(HasRoom(page, length));
  const uint16_t count = LoadLE16(page, kSlotCount);
  const size_t start = RowsStart(page, count) - length;
  StoreLE16(page, kSlots + kSlotSize * count, static_cast<uint16_t>(start));
  StoreLE16(page, kSlotCount, static_cast<uint16_t>(count + 1));
  StoreLE16(page, kFreeSpace, static_cast<uint16_t>(start - kSlots - kSlotSize * (count + 1u)));
  slot = static_cast<uint8_t>(count);
  return page.subspan(start, length);
}

uint8_t AppendRow(PageSpan page, std::span<const uint8_t> row) {
  uint8_t slot = 0;
  std::span<uint8_t> body = AppendRowSpace(page, row.size(), slot);
  std::memcpy(body.data(), row.data(), row.size());
  return slot;
}

}  // namespace varnoq::jet::format::data_page
