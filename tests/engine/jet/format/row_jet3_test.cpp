// Jet 3 data pages and rows: built ones, and every row of the Access 97
// reference files decoded and built again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/row.h"
#include "tests/engine/jet/jet3_reference.h"
#include "tests/engine/jet/jet_test_support.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet::format::row {
namespace {

namespace dp = data_page;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

Cell Present(const std::vector<uint8_t>& bytes) { return Cell{.present = true, .bytes = bytes}; }

// Long (fixed 0), Text (var 0), Boolean, Text (var 1).
Layout SmallLayout() {
  return Layout{.column_count = 4,
                .var_count = 2,
                .fixed_size = 4,
                .columns = {
                    {.type = ColumnType::kLong, .number = 0, .fixed = true, .length = 4},
                    {.type = ColumnType::kText, .number = 1, .length = 50, .var_index = 0},
                    {.type = ColumnType::kBoolean, .number = 2, .fixed = true, .length = 1},
                    {.type = ColumnType::kText, .number = 3, .length = 255, .var_index = 1},
                }};
}

std::vector<uint8_t> Build(const Layout& layout, const std::vector<Cell>& cells) {
  std::vector<uint8_t> out{0xEE};  // a row need not start the vector
  jet3::RowBuilder builder(layout);
  builder.Reset(out);
  for (size_t column_idx = 0; column_idx < cells.size(); ++column_idx)
    builder.Add(column_idx, cells[column_idx]);
  const size_t size = builder.Size();
  EXPECT_EQ(builder.Finish().size(), size);
  EXPECT_EQ(out.size(), size + 1);
  return {out.begin() + 1, out.end()};
}

std::vector<Cell> Decoded(const Layout& layout, std::span<const uint8_t> row) {
  std::vector<Cell> cells(layout.columns.size());
  jet3::DecodeRow(layout, row, 7, cells);
  return cells;
}

void ExpectCells(const std::vector<Cell>& got, const std::vector<Cell>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t column_idx = 0; column_idx < got.size(); ++column_idx) {
    SCOPED_TRACE("column " + std::to_string(column_idx));
    EXPECT_EQ(got[column_idx].present, want[column_idx].present);
    EXPECT_TRUE(std::ranges::equal(got[column_idx].bytes, want[column_idx].bytes));
  }
}

TEST(RowJet3, HasOneByteCountsAndOffsets) {
  const Layout layout = SmallLayout();
  const std::vector<uint8_t> id = {1, 2, 3, 4}, a = Bytes("ab"), c = Bytes("xyz");
  const std::vector<Cell> cells = {Present(id), Present(a), Cell{.present = true, .bytes = {}},
                                   Present(c)};
  const std::vector<uint8_t> row = Build(layout, cells);
  // count, fixed area, "ab" "xyz", EOD 10, offsets 7 5, var count 2, mask.
  const std::vector<uint8_t> want = {4, 1, 2, 3, 4, 'a', 'b', 'x', 'y', 'z', 10, 7, 5, 2, 0x0F};
  EXPECT_EQ(row, want);
  ExpectCells(Decoded(layout, row), cells);
}

// Values whose positions pass 256 need the jump table; a row just short of
// 257 bytes has none, and the byte that makes it longer brings an unused jump.
TEST(RowJet3, JumpTableSaysWhereOffsetsPass256) {
  const Layout layout = SmallLayout();
  const std::vector<uint8_t> id(4, 9);
  struct Case {
    size_t first, second;  // value lengths
    std::vector<uint8_t> jumps;
  };
  // The row has 1 + 4 + values + 4 trailer bytes + jumps + 1 mask byte.
  const Case cases[] = {
      {100, 147, {0xFF}},        // 258 bytes, the EOD at 252: one jump, unused
      {100, 146, {}},            // 256 bytes: none
      {200, 300, {0x02}},        // offset 1 at 205, the EOD at 505
      {600, 10, {0x01, 0x01}},   // both boundaries inside value 0
      {300, 205, {0x01, 0xFF}},  // the EOD at 510, the row 517 bytes long
      {10, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.second));
    const std::vector<uint8_t> first(c.first, 'a'), second(c.second, 'b');
    const std::vector<Cell> cells = {Present(id), Present(first), Cell{},
                                     c.second == 0 ? Cell{} : Present(second)};
    const std::vector<uint8_t> row = Build(layout, cells);
    const size_t jumps = jet3::JumpCount(row.size());
    const std::vector<uint8_t> got(row.end() - 2 - static_cast<ptrdiff_t>(jumps), row.end() - 2);
    std::vector<uint8_t> want(c.jumps.rbegin(), c.jumps.rend());  // jump 0 is the last byte
    EXPECT_EQ(got, want);
    ExpectCells(Decoded(layout, row), cells);
  }
}

TEST(RowJet3, RejectsDamage) {
  const Layout layout = SmallLayout();
  const std::vector<uint8_t> id(4, 1), first(300, 'a'), second = Bytes("b");
  const std::vector<uint8_t> row =
      Build(layout, {Present(id), Present(first), Cell{}, Present(second)});
  const size_t count_at = row.size() - 2;  // one mask byte
  struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Damage cases[] = {
      {"Empty", [](std::vector<uint8_t>& r) { r.clear(); }},
      {"MaskPastTheRow",
       [](std::vector<uint8_t>& r) {
         r.resize(3);
         r[0] = 0xFF;
       }},
      {"VarCountTooHigh", [&](std::vector<uint8_t>& r) { r[count_at] = 0xF0; }},
      {"JumpPastTheEod", [&](std::vector<uint8_t>& r) { r[count_at - 1] = 3; }},
      {"EodPastItsEntry", [&](std::vector<uint8_t>& r) { r[count_at - 4] = 0xFF; }},
      {"OffsetInTheColumnCount", [&](std::vector<uint8_t>& r) { r[count_at - 2] = 0; }},
      {"Truncated", [](std::vector<uint8_t>& r) { r.erase(r.end() - 260, r.end()); }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> damaged = row;
    c.damage(damaged);
    std::vector<Cell> cells(layout.columns.size());
    EXPECT_EQ(testing::ErrorNumberOf([&] { jet3::DecodeRow(layout, damaged, 7, cells); }),
              kErrUnrecognizedFormat);
  }
}

TEST(DataPageJet3, AppendsRowsFromThePageEnd) {
  Jet3Page page{};
  page.fill(0xAB);
  dp::jet3::InitPage(page, 0x1D);
  EXPECT_EQ(LoadLE16(page, dp::kFreeSpace), 2038);
  const std::vector<uint8_t> first(40, 1), second(54, 2);
  EXPECT_EQ(dp::jet3::AppendRow(page, first), 0);
  EXPECT_EQ(dp::jet3::AppendRow(page, second), 1);
  // As Access 97 wrote a page of two rows of these lengths.
  const std::vector<uint8_t> header = {0x01, 0x01, 0x94, 0x07, 0x1d, 0x00, 0x00,
                                       0x00, 0x02, 0x00, 0xd8, 0x07, 0xa2, 0x07};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), page.begin()));
  const dp::Header decoded = dp::jet3::DecodeHeader(page, 31);
  EXPECT_EQ(decoded, (dp::Header{.owner = 0x1D, .free_space = 0x794, .slot_count = 2}));
  EXPECT_EQ(dp::jet3::DecodeSlot(page, decoded, 1, 31),
            (dp::jet3::Slot{.offset = 0x7A2, .length = 54}));
  // A lone row may fill an empty page.
  dp::jet3::InitPage(page, 3);
  EXPECT_EQ(dp::jet3::RoomForRow(page), dp::jet3::kMaxAnyRowSize);
  EXPECT_FALSE(dp::jet3::HasRoom(page, dp::jet3::kMaxAnyRowSize + 1));
  const std::vector<uint8_t> full(dp::jet3::kMaxAnyRowSize, 3);
  dp::jet3::AppendRow(page, full);
  EXPECT_EQ(LoadLE16(page, dp::kFreeSpace), 0);
  EXPECT_EQ(dp::jet3::RoomForRow(page), 0u);
}

TEST(DataPageJet3, RejectsDamage) {
  Jet3Page page{};
  dp::jet3::InitPage(page, 3);
  const std::vector<uint8_t> row(10, 1), pointer(4, 0);
  dp::jet3::AppendRow(page, row);
  dp::jet3::AppendRow(page, row);
  struct Damage {
    const char* name;
    std::function<void(Jet3Page&)> damage;
  };
  const Damage cases[] = {
      {"IndexPageType", [](Jet3Page& p) { p[kPageTypeOffset] = kPageTypeIndexLeaf; }},
      {"SlotCountPastThePage", [](Jet3Page& p) { StoreLE16(p, dp::jet3::kSlotCount, 1020); }},
      {"RowOverTheSlots", [](Jet3Page& p) { StoreLE16(p, dp::jet3::kSlots + 2, 12); }},
      {"RowPastThePage", [](Jet3Page& p) { StoreLE16(p, dp::jet3::kSlots, 0x900); }},
      {"PointerOfTenBytes",
       [](Jet3Page& p) { StoreLE16(p, dp::jet3::kSlots + 2, 0x7EC | dp::kSlotOverflow); }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    Jet3Page damaged = page;
    c.damage(damaged);
    EXPECT_EQ(testing::ErrorNumberOf([&] {
                const dp::Header header = dp::jet3::DecodeHeader(damaged, 5);
                for (size_t slot_idx = 0; slot_idx < header.slot_count; ++slot_idx)
                  dp::jet3::DecodeSlot(damaged, header, slot_idx, 5);
              }),
              kErrUnrecognizedFormat);
  }
}

// --- The Access 97 reference files ---------------------------------------------
using testing::Jet3File;
using testing::Jet3Table;
using testing::Jet3TableAt;

// What the checks of one file found.
struct Counts {
  size_t rows = 0, deleted = 0, pointers = 0, moved_here = 0, with_jumps = 0;
};

// The row bytes we build from `cells`: Access's own bytes, except that a null
// fixed column keeps the bytes it had before (index-codes holds a null Long
// as FF FF FF FF) where we write zeros.
void ExpectRebuilt(const Layout& layout, std::span<const uint8_t> row,
                   const std::vector<Cell>& cells) {
  std::vector<uint8_t> want(row.begin(), row.end());
  for (size_t column_idx = 0; column_idx < cells.size(); ++column_idx) {
    const LayoutColumn& column = layout.columns[column_idx];
    if (column.fixed && !cells[column_idx].present && column.type != ColumnType::kBoolean)
      std::fill_n(want.begin() + jet3::kFixedArea + column.fixed_offset, column.length, 0);
  }
  jet3::RowBuilder builder(layout);
  std::vector<uint8_t> out;
  builder.Reset(out);
  // Backwards, so that Finish has to put the variable values in order.
  for (size_t column_idx = cells.size(); column_idx-- > 0;)
    builder.Add(column_idx, cells[column_idx]);
  EXPECT_TRUE(std::ranges::equal(builder.Finish(), want));
}

// Every slot of every data page decodes; its page's free space is what its
// slots leave; every row of a table decodes to cells that build the same
// bytes again, and every pointer names a moved row.
Counts CheckFile(const Jet3File& file) {
  Counts counts;
  std::map<uint32_t, Jet3Table> tables;
  for (uint32_t number = 0; number < file.PageCount(); ++number) {
    const Jet3ConstPageSpan page = file.PageAt(number);
    if (page[kPageTypeOffset] != kPageTypeData) continue;
    SCOPED_TRACE("page " + std::to_string(number));
    const dp::Header header = dp::jet3::DecodeHeader(page, number);
    size_t used = 0;
    for (size_t slot_idx = 0; slot_idx < header.slot_count; ++slot_idx) {
      SCOPED_TRACE("slot " + std::to_string(slot_idx));
      const dp::jet3::Slot slot = dp::jet3::DecodeSlot(page, header, slot_idx, number);
      used += slot.length + dp::kSlotSize;
      const std::span<const uint8_t> body = std::span(page).subspan(slot.offset, slot.length);
      if (slot.kind == dp::jet3::SlotKind::kDeleted) {
        ++counts.deleted;
        EXPECT_EQ(slot.length, 0);
        continue;
      }
      if (slot.kind == dp::jet3::SlotKind::kPointer) {
        ++counts.pointers;
        const RowPointer to = DecodeRowPointer(LoadLE32(body, 0));
        const Jet3ConstPageSpan target = file.PageAt(to.page);
        const dp::Header target_header = dp::jet3::DecodeHeader(target, to.page);
        if (to.row >= target_header.slot_count) {
          ADD_FAILURE() << "pointer to row " << int{to.row} << " of page " << to.page;
          continue;
        }
        EXPECT_EQ(dp::jet3::DecodeSlot(target, target_header, to.row, to.page).kind,
                  dp::jet3::SlotKind::kMovedHere);
        continue;
      }
      if (slot.kind == dp::jet3::SlotKind::kMovedHere) ++counts.moved_here;
      // Rows of tables; long values and usage maps have layouts of their own.
      if (header.owner >= file.PageCount() ||
          file.PageAt(header.owner)[kPageTypeOffset] != kPageTypeTableDef)
        continue;
      if (!tables.contains(header.owner))
        tables.emplace(header.owner, Jet3TableAt(file, header.owner));
      const Layout& layout = tables.at(header.owner).layout;
      std::vector<Cell> cells(layout.columns.size());
      jet3::DecodeRow(layout, body, number, cells);
      ExpectRebuilt(layout, body, cells);
      ++counts.rows;
      if (jet3::JumpCount(body.size()) > 0) ++counts.with_jumps;
    }
    EXPECT_EQ(header.free_space, dp::jet3::kEmptyFreeSpace - used);
  }
  EXPECT_EQ(counts.pointers, counts.moved_here);
  return counts;
}

std::filesystem::path Reference(const std::string& name) {
  return test_support::ReferencePath(VARNOQ_REFERENCE_DIR, "access97/" + name);
}

TEST(RowJet3, EveryRowOfAccess97FilesBuildsAgain) {
  struct File {
    const char* name;
    size_t pointers;  // rows Access moved to other pages
    size_t with_jumps;
  };
  // overflow-rows.mdb has no moved row; index-codes.mdb's catalog has four.
  // The one row of 256 bytes or more is many-columns' MSP_PROJECTS row.
  const File files[] = {{"types.mdb", 0, 0},
                        {"many-columns.mdb", 0, 1},
                        {"deleted-columns.mdb", 0, 0},
                        {"overflow-rows.mdb", 0, 0},
                        {"index-codes.mdb", 4, 0}};
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    VARNOQ_SKIP_IF_MISSING(Reference(f.name));
    const Counts counts = CheckFile(Jet3File(Reference(f.name)));
    EXPECT_GT(counts.rows, 20u);
    EXPECT_EQ(counts.pointers, f.pointers);
    EXPECT_EQ(counts.with_jumps, f.with_jumps);
  }
}

// The values of types.mdb's Table1 as mdb-export prints them:
//   A,B,C,D,E,F,G,H,I
//   "a","b",0,0,0,0,"12/12/81 00:00:00",0.0000,0
//   "abcdefg","hijklmnop",2,222,333333333,444.555,"09/21/74 00:00:00",3.5000,1
// (G as days since 1899-12-30, H in ten-thousandths.)
TEST(RowJet3, DecodesTheValuesAccess97Stored) {
  const std::filesystem::path path = Reference("types.mdb");
  VARNOQ_SKIP_IF_MISSING(path);
  const Jet3File file(path);
  // Table1's definition, and its rows, are on the first data page it owns.
  std::vector<std::vector<Cell>> rows;
  std::optional<Jet3Table> table;
  for (uint32_t number = 0; number < file.PageCount() && rows.empty(); ++number) {
    const Jet3ConstPageSpan page = file.PageAt(number);
    if (page[kPageTypeOffset] != kPageTypeData) continue;
    const dp::Header header = dp::jet3::DecodeHeader(page, number);
    if (header.owner >= file.PageCount() ||
        file.PageAt(header.owner)[kPageTypeOffset] != kPageTypeTableDef)
      continue;
    Jet3Table candidate = Jet3TableAt(file, header.owner);
    if (candidate.columns.size() != 9 || !candidate.columns.contains("I")) continue;
    table = std::move(candidate);
    for (size_t slot_idx = 0; slot_idx < header.slot_count; ++slot_idx) {
      const dp::jet3::Slot slot = dp::jet3::DecodeSlot(page, header, slot_idx, number);
      if (slot.kind != dp::jet3::SlotKind::kRow) continue;
      rows.emplace_back(table->layout.columns.size());
      jet3::DecodeRow(table->layout, std::span(page).subspan(slot.offset, slot.length), number,
                      rows.back());
    }
  }
  ASSERT_TRUE(table.has_value());
  ASSERT_EQ(rows.size(), 2u);
  const auto cell = [&](size_t row_idx, const char* name) {
    return rows[row_idx][table->columns.at(name)];
  };
  const auto text = [&](size_t row_idx, const char* name) {
    const Cell c = cell(row_idx, name);
    return std::string(c.bytes.begin(), c.bytes.end());
  };
  EXPECT_EQ(text(0, "A"), "a");
  EXPECT_EQ(text(1, "A"), "abcdefg");
  EXPECT_EQ(text(1, "B"), "hijklmnop");
  EXPECT_EQ(cell(1, "C").bytes[0], 2);
  EXPECT_EQ(static_cast<int16_t>(LoadLE16(cell(1, "D").bytes, 0)), 222);
  EXPECT_EQ(static_cast<int32_t>(LoadLE32(cell(1, "E").bytes, 0)), 333333333);
  EXPECT_DOUBLE_EQ(LoadDouble(cell(1, "F").bytes, 0), 444.555);
  EXPECT_DOUBLE_EQ(LoadDouble(cell(0, "G").bytes, 0), 29932);  // 1981-12-12
  EXPECT_DOUBLE_EQ(LoadDouble(cell(1, "G").bytes, 0), 27293);  // 1974-09-21
  EXPECT_EQ(static_cast<int64_t>(LoadLE64(cell(1, "H").bytes, 0)), 35000);
  EXPECT_FALSE(cell(0, "I").present);
  EXPECT_TRUE(cell(1, "I").present);
}

}  // namespace
}  // namespace varnoq::jet::format::row
