// Damaged files: bytes flipped and files cut short, each read in full
// (open, list, fields, every row). Each case must end in an Error or a clean
// read, never a crash, a hang or another kind of exception.
#include <gtest/gtest.h>

#include <random>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/long_value.h"
#include "engine/jet/format/table_def.h"
#include "engine/jet/format/usage_map.h"
#include "engine/jet/tables/jet_database.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet {
namespace {

using namespace varnoq::jet::testing;

constexpr std::string_view kGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// A small file with every kind of structure: several data pages, inline,
// single-row and chained long values, a wide text, a link.
std::vector<uint8_t> GoodFile(const TempDir& dir) {
  const std::string path = dir.File("good.mdb");
  {
    auto db = JetDatabase::Create(path, kGeneral);
    db->CreateTable("Orders", {{.name = "Id", .type = FieldType::kLong},
                               {.name = "Name", .type = FieldType::kText, .size = 30},
                               {.name = "Ok", .type = FieldType::kBoolean},
                               {.name = "Price", .type = FieldType::kCurrency},
                               {.name = "Exact", .type = FieldType::kDecimal},
                               {.name = "Notes", .type = FieldType::kMemo},
                               {.name = "Blob", .type = FieldType::kLongBinary}});
    db->CreateTable("Small", {{.name = "A", .type = FieldType::kDouble},
                              {.name = "B", .type = FieldType::kGuid}});
    db->CreateLink("Linked", "Text;", "/data", "orders#csv");
    auto appender = db->OpenAppender("Orders");
    std::string long_text;
    for (int char_idx = 0; char_idx < 9000; ++char_idx)
      long_text += static_cast<char>('a' + char_idx % 26);
    const std::vector<uint8_t> blob(5000, 0x5A);
    for (int row_idx = 0; row_idx < 150; ++row_idx) {
      const std::string name = "Grüße " + std::to_string(row_idx);
      const std::string notes =
          row_idx % 50 == 0 ? long_text : (row_idx % 5 == 0 ? std::string(200, 'n') : "tiny");
      const Value row[] = {IntValue(row_idx),
                           TextValue(name),
                           BoolValue(row_idx % 2),
                           CurrencyValue(row_idx * 100),
                           DecimalValue(MakeDecimal(row_idx % 3 == 0, row_idx, 0)),
                           TextValue(notes),
                           row_idx % 40 == 0 ? BinaryValue(blob) : NullValue()};
      appender->Add(row);
    }
    appender->Commit();
    auto small = db->OpenAppender("Small");
    for (int row_idx = 0; row_idx < 5; ++row_idx) {
      const Value row[] = {DoubleValue(row_idx / 3.0),
                           GuidValue(Guid{static_cast<uint8_t>(row_idx)})};
      small->Add(row);
    }
    small->Commit();
  }
  return ReadBytes(path);
}

enum class Outcome { kRead, kError };

// Reads everything; an Error ends the read.
Outcome ReadEverything(std::vector<uint8_t> bytes) {
  try {
    auto db = JetDatabase::Open(
        "damaged.mdb", OpenOptions{.io = std::make_shared<MemoryFileIo>(std::move(bytes))});
    for (const TableInfo& table : db->Tables()) {
      db->Fields(table.name);
      if (table.is_link) continue;
      auto rows = db->OpenRows(table.name);
      while (rows->Next())
        for (size_t field_idx = 0; field_idx < rows->FieldCount(); ++field_idx)
          Render(rows->Get(field_idx));
    }
    return Outcome::kRead;
  } catch (const Error&) {
    return Outcome::kError;
  }
}

TEST(DamagedFiles, FlippedBytesGiveAnErrorOrACleanRead) {
  TempDir dir;
  const std::vector<uint8_t> good = GoodFile(dir);
  ASSERT_EQ(ReadEverything(good), Outcome::kRead);
  std::mt19937 random(20240611);
  int errors = 0;
  int reads = 0;
  for (int case_idx = 0; case_idx < 1500; ++case_idx) {
    std::vector<uint8_t> bytes = good;
    const int flips = 1 + static_cast<int>(random() % 6);
    for (int flip_idx = 0; flip_idx < flips; ++flip_idx) {
      // Half the flips land where the structure is: page headers, slot
      // tables, definitions and usage-map rows near the start of a page.
      const size_t page = random() % (bytes.size() / 4096);
      const size_t offset = random() % 2 ? page * 4096 + random() % 160 : random() % bytes.size();
      bytes[offset] =
          static_cast<uint8_t>(random() % 2 ? random() : bytes[offset] ^ (1u << (random() % 8)));
    }
    SCOPED_TRACE("case " + std::to_string(case_idx));
    (ReadEverything(std::move(bytes)) == Outcome::kError ? errors : reads) += 1;
  }
  // Both kinds of outcome occur, so the loop exercises the checks.
  EXPECT_GT(errors, 100);
  EXPECT_GT(reads, 100);
}

TEST(DamagedFiles, TruncatedFilesGiveAnError) {
  TempDir dir;
  const std::vector<uint8_t> good = GoodFile(dir);
  std::mt19937 random(7);
  for (int case_idx = 0; case_idx < 200; ++case_idx) {
    const size_t length =
        case_idx < 20 ? static_cast<size_t>(case_idx) * 4096 : random() % good.size();
    SCOPED_TRACE("length " + std::to_string(length));
    EXPECT_EQ(ReadEverything(std::vector<uint8_t>(
                  good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length))),
              Outcome::kError);
  }
}

// Pointers aimed at interesting pages: definition chains, usage maps and row
// slots that lead to the header, the global map, themselves, the last page
// or past the end.
TEST(DamagedFiles, PointersToAnyPage) {
  TempDir dir;
  const std::vector<uint8_t> good = GoodFile(dir);
  const uint32_t pages = static_cast<uint32_t>(good.size() / 4096);
  for (uint32_t page = 2; page < pages; ++page) {
    const uint32_t targets[] = {0, 1, 2, 6, page, pages - 1, pages, pages + 1, 0xFFFFFF};
    for (uint32_t target : targets) {
      std::vector<uint8_t> bytes = good;
      const std::span<uint8_t> at(bytes.data() + page * 4096, 4096);
      if (at[0] == 0x02) {
        // The next-page pointer, then the owned-map pointer (row 0 of target).
        for (int byte_idx = 0; byte_idx < 4; ++byte_idx)
          at[4 + byte_idx] = static_cast<uint8_t>(target >> (8 * byte_idx));
        for (int byte_idx = 0; byte_idx < 3; ++byte_idx)
          at[56 + byte_idx] = static_cast<uint8_t>(target >> (8 * byte_idx));
      } else if (at[0] == 0x01 && at[12] > 0) {
        at[14] = static_cast<uint8_t>(target);
        at[15] = static_cast<uint8_t>((target >> 8) & 0x1F);
      }
      ReadEverything(std::move(bytes));
    }
  }
}

// A chain whose last link points back to its first, under a header that
// claims more bytes than the chain holds, would go round until the length is
// filled: an error, not 16 MiB of repeated bytes.
TEST(DamagedFiles, LongValueChainThatLoopsIsAnError) {
  namespace data_page = format::data_page;
  namespace long_value = format::long_value;
  TempDir dir;
  const std::string path = dir.File("loop.mdb");
  const std::vector<uint8_t> blob(10000, 0x5A);  // three chained long-value rows
  {
    auto db = JetDatabase::Create(path, kGeneral);
    db->CreateTable("T", {{.name = "Blob", .type = FieldType::kLongBinary}});
    auto appender = db->OpenAppender("T");
    const Value row[] = {BinaryValue(blob)};
    appender->Add(row);
    appender->Commit();
  }
  std::vector<uint8_t> bytes = ReadBytes(path);
  const auto page_of = [&](uint32_t page_number) {
    return std::span<uint8_t, 4096>(bytes.data() + size_t{page_number} * 4096, 4096);
  };
  const auto row_of = [&](format::RowPointer pointer) {
    const auto page = page_of(pointer.page);
    const data_page::Header header = data_page::DecodeHeader(page, pointer.page);
    const data_page::Slot slot = data_page::DecodeSlot(page, header, pointer.row, pointer.page);
    return std::span<uint8_t>(page).subspan(slot.offset, slot.length);
  };
  // The table's one row: column count, then the OLE field's header.
  std::span<uint8_t> field;
  for (uint32_t page_number = 3; page_number < bytes.size() / 4096; ++page_number) {
    const auto page = page_of(page_number);
    if (page[0] == format::kPageTypeData && page[data_page::kSlotCount] == 1 &&
        format::LoadLE32(page, data_page::kOwner) > 5 &&
        format::LoadLE32(page, data_page::kOwner) != data_page::kOwnerLongValues)
      field = row_of({.page = page_number, .row = 0}).subspan(2, long_value::kHeaderSize);
  }
  ASSERT_FALSE(field.empty());
  ASSERT_EQ(field[long_value::kKind], long_value::kKindChain);
  const uint32_t first = format::LoadLE32(field, long_value::kPointer);
  std::span<uint8_t> link = row_of(format::DecodeRowPointer(first));
  int links = 1;
  for (uint32_t next; (next = format::LoadLE32(link, long_value::kChainNext)) != 0; ++links)
    link = row_of(format::DecodeRowPointer(next));
  ASSERT_EQ(links, 3);
  format::StoreLE32(link, long_value::kChainNext, first);
  format::StoreLE24(field, long_value::kLength, long_value::kMaxLength);

  auto db = JetDatabase::Open("loop.mdb",
                              OpenOptions{.io = std::make_shared<MemoryFileIo>(std::move(bytes))});
  auto rows = db->OpenRows("T");
  EXPECT_EQ(ErrorNumberOf([&] { rows->Next(); }), kErrUnrecognizedFormat);
}

// Rows appended to a page whose last slot is damaged (a deleted slot, which
// readers skip, with an offset past the page end or above the row before it)
// stay inside the page and off the rows already there.
TEST(DamagedFiles, AppendingToADamagedPageKeepsToItsRoom) {
  namespace data_page = format::data_page;
  TempDir dir;
  const std::string path = dir.File("slots.mdb");
  {
    auto db = JetDatabase::Create(path, kGeneral);
    db->CreateTable("T", {{.name = "A", .type = FieldType::kLong}});
    auto appender = db->OpenAppender("T");
    for (int row_idx = 0; row_idx < 3; ++row_idx) {
      const Value row[] = {IntValue(row_idx)};
      appender->Add(row);
    }
    appender->Commit();
  }
  const std::vector<uint8_t> good = ReadBytes(path);
  // Offsets for slots 1 and 2: past the end (both), above the row before.
  const std::pair<uint16_t, uint16_t> damaged_slots[] = {
      {0, data_page::kSlotDeleted | 0x1F00},
      {data_page::kSlotDeleted | 0x1FF0, data_page::kSlotDeleted | 0x1F00},
      {0, data_page::kSlotDeleted | (format::kPageSize - 2)}};
  for (const auto& [slot1, slot2] : damaged_slots) {
    SCOPED_TRACE("slots " + std::to_string(slot1) + " " + std::to_string(slot2));
    std::vector<uint8_t> bytes = good;
    int patched = 0;
    for (size_t page_idx = 3; page_idx < bytes.size() / format::kPageSize; ++page_idx) {
      const std::span<uint8_t> page(bytes.data() + page_idx * format::kPageSize, format::kPageSize);
      const uint32_t owner = format::LoadLE32(page, data_page::kOwner);
      if (page[0] == format::kPageTypeData && owner > 5 && owner != data_page::kOwnerLongValues &&
          format::LoadLE16(page, data_page::kSlotCount) == 3) {
        if (slot1 != 0) format::StoreLE16(page, data_page::kSlots + data_page::kSlotSize, slot1);
        format::StoreLE16(page, data_page::kSlots + 2 * data_page::kSlotSize, slot2);
        ++patched;
      }
    }
    ASSERT_EQ(patched, 1);
    auto db =
        JetDatabase::Open("slots.mdb", OpenOptions{.io = std::make_shared<MemoryFileIo>(bytes)});
    auto appender = db->OpenAppender("T");
    for (int row_idx = 10; row_idx < 13; ++row_idx) {
      const Value row[] = {IntValue(row_idx)};
      appender->Add(row);
    }
    appender->Commit();
    std::vector<std::string> read;
    for (auto rows = db->OpenRows("T"); rows->Next();) read.push_back(Render(rows->Get(0)));
    std::vector<std::string> expected = {"I:0", "I:1", "I:10", "I:11", "I:12"};
    if (slot1 != 0) expected.erase(expected.begin() + 1);  // row 1 deleted too
    EXPECT_EQ(read, expected);
  }
}

// A table whose owned-pages map is a reference map in a row whose length is
// not 1 + 4 * pointers (here a long-value row the damaged definition points
// at) takes rows without overrunning that row, or refuses them with an Error.
TEST(DamagedFiles, UsageMapRowOfAnOddLengthIsStoredWithinIt) {
  namespace long_value = format::long_value;
  namespace table_def = format::table_def;
  TempDir dir;
  const std::string path = dir.File("map.mdb");
  std::vector<uint8_t> blob(70, 0);  // one long-value row: an empty reference map of 70 bytes
  blob[0] = format::usage_map::kTypeReference;
  uint32_t def_page = 0;
  {
    auto db = JetDatabase::Create(path, kGeneral);
    db->CreateTable("T", {{.name = "A", .type = FieldType::kLong},
                          {.name = "B", .type = FieldType::kLongBinary}});
    auto appender = db->OpenAppender("T");
    const Value row[] = {IntValue(1), BinaryValue(blob)};
    appender->Add(row);
    appender->Commit();
    for (auto rows = db->OpenRows("MSysObjects"); rows->Next();)
      if (rows->Get(2).text == "T") def_page = static_cast<uint32_t>(rows->Get(0).integer);
  }
  std::vector<uint8_t> bytes = ReadBytes(path);
  const std::span<uint8_t> definition(bytes.data() + size_t{def_page} * format::kPageSize,
                                      format::kPageSize);
  // The table's one row: [column count:2][A:4][B's long-value header]...
  uint32_t blob_row = 0;
  for (size_t page_idx = 3; page_idx < bytes.size() / format::kPageSize; ++page_idx) {
    const std::span<const uint8_t> page(bytes.data() + page_idx * format::kPageSize,
                                        format::kPageSize);
    if (page[0] == format::kPageTypeData &&
        format::LoadLE32(page, format::data_page::kOwner) == def_page) {
      const size_t row_start = format::LoadLE16(page, format::data_page::kSlots);
      blob_row = format::LoadLE32(page, row_start + 2 + 4 + long_value::kPointer);
    }
  }
  ASSERT_NE(blob_row, 0u);
  format::StoreLE32(definition, table_def::kOwnedMap, blob_row);

  auto db = JetDatabase::Open("map.mdb", OpenOptions{.io = std::make_shared<MemoryFileIo>(bytes)});
  EXPECT_EQ(ErrorNumberOf([&] {
              auto appender = db->OpenAppender("T");
              for (int row_idx = 0; row_idx < 5; ++row_idx) {
                const Value row[] = {IntValue(row_idx), NullValue()};
                appender->Add(row);
              }
              appender->Commit();
            }),
            0);
  // The map lists only the page the new rows went to.
  std::vector<std::string> read;
  for (auto rows = db->OpenRows("T"); rows->Next();) read.push_back(Render(rows->Get(0)));
  EXPECT_EQ(read, (std::vector<std::string>{"I:0", "I:1", "I:2", "I:3", "I:4"}));
}

}  // namespace
}  // namespace varnoq::jet
