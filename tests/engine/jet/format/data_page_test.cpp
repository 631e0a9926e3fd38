/*
 * Checks data pages by building them with InitPage and AppendRow, then comparing raw bytes and
 * decoded values with what was put in. DecodeHeader runs before DecodeSlot, which takes the
 * decoded header as an argument. The damage test changes a sound page and expects the decoders to
 * refuse it with kErrUnrecognizedFormat.
 */
#include "engine/jet/format/data_page.h"

#include <gtest/gtest.h>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::format::data_page {
namespace {

TEST(DataPage, PacksRowsFromTheEnd) {
  Page page{};
  InitPage(page, 42);
  const std::vector<uint8_t> first(10, 0xAA);
  const std::vector<uint8_t> second(3, 0xBB);
  EXPECT_EQ(AppendRow(page, first), 0);
  EXPECT_EQ(AppendRow(page, second), 1);
  // Known bytes: header fields and slot offsets at their places.
  EXPECT_EQ(page[kPageType], kPageTypeData);
  EXPECT_EQ(page[kMarker], kPageMarker);
  EXPECT_EQ(LoadLE32(page, kOwner), 42u);
  EXPECT_EQ(LoadLE16(page, kSlotCount), 2);
  EXPECT_EQ(LoadLE16(page, kSlots), kPageSize - 10);
  EXPECT_EQ(LoadLE16(page, kSlots + 2), kPageSize - 13);
  // A row costs its own length plus two bytes for its slot, here 12 and 5, so 17 bytes in all.
  EXPECT_EQ(LoadLE16(page, kFreeSpace), kEmptyFreeSpace - (10 + 2) - (3 + 2));
  EXPECT_EQ(page[kPageSize - 1], 0xAA);
  EXPECT_EQ(page[kPageSize - 11], 0xBB);

  const Header header = DecodeHeader(page, 7);
  EXPECT_EQ(header, (Header{.owner = 42, .free_space = kEmptyFreeSpace - 17, .slot_count = 2}));
  EXPECT_EQ(DecodeSlot(page, header, 0, 7), (Slot{.offset = kPageSize - 10, .length = 10}));
  EXPECT_EQ(DecodeSlot(page, header, 1, 7), (Slot{.offset = kPageSize - 13, .length = 3}));
}

TEST(DataPage, RoomEndsAtTheSlotLimitAndTheFreeBytes) {
  Page page{};
  InitPage(page, 1);
  EXPECT_EQ(RoomForRow(page), kMaxAnyRowSize);
  EXPECT_TRUE(HasRoom(page, kMaxAnyRowSize));
  EXPECT_FALSE(HasRoom(page, kMaxAnyRowSize + 1));
  const std::vector<uint8_t> tiny(1, 0);
  // One-byte rows cost three bytes each, so this reaches the slot limit; the full page below runs
  // out of bytes instead.
  for (size_t row_idx = 0; row_idx < kMaxSlots; ++row_idx) AppendRow(page, tiny);
  EXPECT_EQ(RoomForRow(page), 0u);
  EXPECT_FALSE(HasRoom(page, 1));

  Page full{};
  InitPage(full, 1);
  AppendRow(full, std::vector<uint8_t>(kMaxAnyRowSize, 1));
  EXPECT_EQ(LoadLE16(full, kFreeSpace), 0);
  EXPECT_EQ(RoomForRow(full), 0u);
}

TEST(DataPage, RejectsDamage) {
  Page good{};
  InitPage(good, 5);
  AppendRow(good, std::vector<uint8_t>(100, 1));
  AppendRow(good, std::vector<uint8_t>(50, 2));
  struct Case {
    const char* name;
    size_t offset;
    uint16_t value;
  };
  // Slot 1 is the one damaged among the row cases. Slot 0 starts at kPageSize - 100, so moving
  // slot 1 to kPageSize - 20 would put its start above its end and make its length negative.
  const Case cases[] = {
      {"not a data page", kPageType, 0x0202},
      {"slot count past the page", kSlotCount, 3000},
      {"slot count past 255", kSlotCount, 256},
      {"row inside the slot table", kSlots + 2, 10},
      {"row running backwards", kSlots + 2, kPageSize - 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page = good;
    // The page type is a single byte; a 16-bit store would also change the byte after it.
    if (c.offset == kPageType)
      page[kPageType] = 0x02;
    else
      StoreLE16(page, c.offset, c.value);
    // Damage may show in the header or only in a slot, so both are decoded under one expectation.
    EXPECT_EQ(testing::ErrorNumberOf([&] {
                const Header header = DecodeHeader(page, 9);
                for (size_t slot_idx = 0; slot_idx < header.slot_count; ++slot_idx)
                  DecodeSlot(page, header, slot_idx, 9);
              }),
              kErrUnrecognizedFormat);
  }
}

TEST(DataPage, DeletedAndOverflowFlagsDecode) {
  Page page{};
  InitPage(page, 5);
  AppendRow(page, std::vector<uint8_t>(4, 1));
  // The flag shares the 16-bit slot word with the row offset, so the decoder has to strip it
  // before working out the length, which must stay 4.
  StoreLE16(page, kSlots, static_cast<uint16_t>(LoadLE16(page, kSlots) | kSlotOverflow));
  const Header header = DecodeHeader(page, 1);
  const Slot slot = DecodeSlot(page, header, 0, 1);
  EXPECT_TRUE(slot.overflow);
  EXPECT_FALSE(slot.deleted);
  EXPECT_EQ(slot.length, 4);
}

}  // namespace
}  // namespace varnoq::jet::format::data_page
