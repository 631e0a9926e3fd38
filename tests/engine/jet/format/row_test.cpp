#include "engine/jet/format/row.h"

#include <gtest/gtest.h>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::format::row {
namespace {

using table_def::Column;
using table_def::TableDef;

// A column with the flags our writer gives its type.
Column MakeColumn(ColumnType type, uint16_t number, uint16_t fixed_offset, uint16_t var_index,
                  uint16_t length) {
  Column c;
  c.type = type;
  c.number = number;
  c.flags = IsFixedColumnType(type) ? table_def::kColumnFixed | table_def::kColumnUpdatable
                                    : table_def::kColumnUpdatable;
  c.fixed_offset = fixed_offset;
  c.var_index = var_index;
  c.length = length;
  return c;
}

// Long Id (fixed 0), Text Name (var 0), Boolean Ok, Double Amount (fixed 4),
// Text Note (var 1).
TableDef MixedDef() {
  TableDef def;
  def.max_columns = 5;
  def.variable_columns = 2;
  def.columns = {
      MakeColumn(ColumnType::kLong, 0, 0, 0, 4), MakeColumn(ColumnType::kText, 1, 0, 0, 100),
      MakeColumn(ColumnType::kBoolean, 2, 0, 0, 1), MakeColumn(ColumnType::kDouble, 3, 4, 0, 8),
      MakeColumn(ColumnType::kText, 4, 0, 1, 100)};
  return def;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The row a builder makes of `cells`, added in column order.
std::vector<uint8_t> Encode(const Layout& layout, const std::vector<Cell>& cells) {
  std::vector<uint8_t> out;
  RowBuilder builder(layout);
  builder.Reset(out);
  for (size_t column_idx = 0; column_idx < cells.size(); ++column_idx)
    builder.Add(column_idx, cells[column_idx]);
  const size_t size = builder.Size();
  EXPECT_EQ(builder.Finish().size(), size);
  EXPECT_EQ(out.size(), size);
  return out;
}

TEST(Row, KnownBytesForOneRow) {
  const Layout layout = MakeLayout(MixedDef(), 2);
  const uint8_t id[4] = {1, 0, 0, 0};
  const uint8_t name[2] = {'A', 'B'};
  const uint8_t amount[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  const std::vector<Cell> cells = {
      {true, id}, {true, name}, {true, {}}, {true, amount}, {false, {}}};
  const std::vector<uint8_t> row = Encode(layout, cells);
  // [5 0][id 4][amount 8]['A' 'B'][EOD][off1][off0][count 2][mask]
  const std::vector<uint8_t> expected = {5,    0,   1,   0,  0, 0,  0, 0,  0, 0, 0, 0,      0xF0,
                                         0x3F, 'A', 'B', 16, 0, 16, 0, 14, 0, 2, 0, 0b01111};
  EXPECT_EQ(row, expected);
}

// Rows go one after another into one buffer; a value may come in any order,
// appended by the caller or copied from a cell, and a column never added is
// null. Each row is the one its cells make in column order.
TEST(Row, BuilderAppendsEachRowWhateverOrderItsValuesCome) {
  TableDef def = MixedDef();
  def.columns[1].var_index = 1;  // Name after Note in the variable data
  def.columns[4].var_index = 0;
  const Layout layout = MakeLayout(def, 2);
  const uint8_t id[4] = {1, 0, 0, 0};
  const uint8_t name[2] = {'A', 'B'};
  const uint8_t note[3] = {'x', 'y', 'z'};
  const uint8_t amount[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  const std::vector<Cell> cells = {
      {true, id}, {true, name}, {true, {}}, {true, amount}, {true, note}};
  const std::vector<uint8_t> expected = Encode(layout, cells);
  // [5 0][id 4][amount 8]['x' 'y' 'z']['A' 'B'][EOD][off1][off0][count 2][mask]
  EXPECT_EQ(expected,
            (std::vector<uint8_t>{5,   0,   1,   0,   0,   0,  0, 0,  0, 0,  0, 0, 0xF0, 0x3F,
                                  'x', 'y', 'z', 'A', 'B', 19, 0, 17, 0, 14, 0, 2, 0,    0b11111}));
  const std::vector<std::vector<size_t>> orders = {
      {4, 3, 2, 1, 0}, {1, 4, 0, 2, 3}, {0, 1, 2, 3, 4}, {3, 4, 1}};
  std::vector<uint8_t> out = {0xEE, 0xEE};  // what was there before stays
  std::vector<std::vector<uint8_t>> built;
  RowBuilder builder(layout);
  for (const std::vector<size_t>& order : orders) {
    builder.Reset(out);
    for (const size_t column_idx : order) {
      if (column_idx % 2 == 0) {
        builder.Add(column_idx, cells[column_idx]);
      } else {
        out.insert(out.end(), cells[column_idx].bytes.begin(), cells[column_idx].bytes.end());
        builder.AddAppended(column_idx, true);
      }
    }
    const std::span<const uint8_t> row = builder.Finish();
    built.emplace_back(row.begin(), row.end());
  }
  std::vector<uint8_t> all = {0xEE, 0xEE};
  for (size_t order_idx = 0; order_idx < orders.size(); ++order_idx) {
    SCOPED_TRACE(order_idx);
    std::vector<Cell> given(cells.size());
    for (const size_t column_idx : orders[order_idx]) given[column_idx] = cells[column_idx];
    EXPECT_EQ(built[order_idx], Encode(layout, given));
    all.insert(all.end(), built[order_idx].begin(), built[order_idx].end());
  }
  EXPECT_EQ(built[0], expected);
  EXPECT_EQ(out, all);
}

// A null drops the bytes appended for it, whatever they were.
TEST(Row, BuilderDropsTheBytesOfANull) {
  const Layout layout = MakeLayout(MixedDef(), 2);
  const uint8_t id[4] = {1, 0, 0, 0};
  std::vector<uint8_t> out;
  RowBuilder builder(layout);
  builder.Reset(out);
  out.insert(out.end(), {9, 9, 9, 9});
  builder.AddAppended(0, false);
  out.insert(out.end(), {'Q', 'Q'});
  builder.AddAppended(1, false);
  builder.Add(3, {false, id});
  builder.Finish();
  EXPECT_EQ(out, Encode(layout, std::vector<Cell>(5)));
}

TEST(Row, RoundTripsNullsBooleansAndEmptyValues) {
  const Layout layout = MakeLayout(MixedDef(), 2);
  const uint8_t id[4] = {7, 0, 0, 0};
  const uint8_t amount[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t note[3] = {'x', 'y', 'z'};
  const std::vector<std::vector<Cell>> rows = {
      {{true, id}, {false, {}}, {false, {}}, {true, amount}, {true, note}},
      {{false, {}}, {true, {}}, {true, {}}, {false, {}}, {true, {}}},  // empty texts
      {{false, {}}, {false, {}}, {false, {}}, {false, {}}, {false, {}}},
  };
  for (size_t row_idx = 0; row_idx < rows.size(); ++row_idx) {
    SCOPED_TRACE(row_idx);
    const std::vector<uint8_t> bytes = Encode(layout, rows[row_idx]);
    std::vector<Cell> decoded(layout.columns.size());
    DecodeRow(layout, bytes, 3, decoded);
    for (size_t column_idx = 0; column_idx < decoded.size(); ++column_idx) {
      SCOPED_TRACE(column_idx);
      EXPECT_EQ(decoded[column_idx].present, rows[row_idx][column_idx].present);
      if (layout.columns[column_idx].type == ColumnType::kBoolean || !decoded[column_idx].present)
        continue;
      EXPECT_TRUE(std::ranges::equal(decoded[column_idx].bytes, rows[row_idx][column_idx].bytes));
    }
  }
}

TEST(Row, WithoutVariableColumnsHasNoOffsetTable) {
  TableDef def;
  def.max_columns = 2;
  def.columns = {MakeColumn(ColumnType::kInteger, 0, 0, 0, 2),
                 MakeColumn(ColumnType::kBoolean, 1, 0, 0, 0)};
  const Layout layout = MakeLayout(def, 2);
  const uint8_t value[2] = {0x34, 0x12};
  const std::vector<uint8_t> row = Encode(layout, {{true, value}, {true, {}}});
  EXPECT_EQ(row, (std::vector<uint8_t>{2, 0, 0x34, 0x12, 0b11}));
  std::vector<Cell> decoded(2);
  DecodeRow(layout, row, 1, decoded);
  EXPECT_TRUE(decoded[1].present);
}

// A row written before columns were added has a smaller column count; the
// missing columns read as null.
TEST(Row, OlderShorterRowsReadAsNull) {
  const Layout layout = MakeLayout(MixedDef(), 2);
  const std::vector<uint8_t> row = {2, 0, 9, 0,  0, 0,  0, 0, 0, 0,   0,
                                    0, 0, 0, 14, 0, 14, 0, 1, 0, 0b01};
  std::vector<Cell> decoded(layout.columns.size());
  DecodeRow(layout, row, 1, decoded);
  EXPECT_TRUE(decoded[0].present);
  EXPECT_FALSE(decoded[1].present);  // bit 1 is clear
  EXPECT_FALSE(decoded[3].present);  // column 3 is past the row's count
  EXPECT_FALSE(decoded[4].present);
}

TEST(Row, RejectsDamage) {
  const Layout layout = MakeLayout(MixedDef(), 2);
  const uint8_t id[4] = {1, 0, 0, 0};
  const uint8_t name[2] = {'A', 'B'};
  const std::vector<uint8_t> good =
      Encode(layout, {{true, id}, {true, name}, {true, {}}, {false, {}}, {true, name}});
  const size_t count_at = good.size() - 1 - 2;
  struct Case {
    const char* name;
    size_t offset;
    uint16_t value;
  };
  const Case cases[] = {
      {"column count makes the mask larger than the row", 0, 2000},
      {"variable count past the row", count_at, 60},
      {"EOD past its own position", count_at - 6, 500},
      {"offset before the fixed area", count_at - 2, 1},
      {"offset after the next one", count_at - 2, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> row = good;
    StoreLE16(row, c.offset, c.value);
    std::vector<Cell> decoded(layout.columns.size());
    EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeRow(layout, row, 4, decoded); }),
              kErrUnrecognizedFormat);
  }
  for (size_t cut = 0; cut < 5; ++cut) {
    std::vector<Cell> decoded(layout.columns.size());
    EXPECT_EQ(
        testing::ErrorNumberOf([&] { DecodeRow(layout, std::span(good).first(cut), 4, decoded); }),
        kErrUnrecognizedFormat)
        << cut;
  }
}

TEST(Row, LayoutRejectsSharedNumbersAndVariableIndexes) {
  TableDef def = MixedDef();
  def.columns[4].var_index = 0;
  EXPECT_EQ(testing::ErrorNumberOf([&] { MakeLayout(def, 2); }), kErrUnrecognizedFormat);
  def = MixedDef();
  def.columns[1].number = 0;
  EXPECT_EQ(testing::ErrorNumberOf([&] { MakeLayout(def, 2); }), kErrUnrecognizedFormat);
  def = MixedDef();
  def.columns[4].var_index = 2;  // past the two variable columns rows record
  EXPECT_EQ(testing::ErrorNumberOf([&] { MakeLayout(def, 2); }), kErrUnrecognizedFormat);
}

// A table that lost columns 1 (fixed, at 4), 4 (variable index 1) and 6
// (variable index 3), as Access leaves it: its rows keep the deleted values,
// and the ones left are found by their fixed offsets and variable indexes.
TEST(Row, ReadsTheGapsDeletedColumnsLeave) {
  TableDef def;
  def.max_columns = 7;
  def.variable_columns = 4;
  def.columns = {
      MakeColumn(ColumnType::kLong, 0, 0, 0, 4), MakeColumn(ColumnType::kLong, 2, 8, 0, 4),
      MakeColumn(ColumnType::kText, 3, 0, 0, 40), MakeColumn(ColumnType::kText, 5, 0, 2, 40)};
  const Layout layout = MakeLayout(def, 2);
  EXPECT_EQ(layout.var_count, 4);
  EXPECT_EQ(layout.fixed_size, 12);
  struct Case {
    const char* name;
    std::vector<uint8_t> row;
    std::vector<std::vector<uint8_t>> cells;  // empty: null
  };
  // Column count 7, then columns 0, 1 (deleted) and 2 in the fixed area.
  const std::vector<uint8_t> count_and_fixed = {7, 0, 0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x33, 0, 0, 0};
  const Case cases[] = {
      {"as it was written",
       Concat({count_and_fixed,
               {'A', 0, 'z', 0, 'z', 0, 'B', 0, 'y', 0},   // values of indexes 0 to 3
               {24, 0, 22, 0, 20, 0, 16, 0, 14, 0, 4, 0},  // EOD, offsets 3 to 0, count
               {0x7F}}),
       {{0x11, 0, 0, 0}, {0x33, 0, 0, 0}, {'A', 0}, {'B', 0}}},
      {"older, with one variable column",
       Concat({count_and_fixed, {'A', 0}, {16, 0, 14, 0, 1, 0}, {0x7F}}),
       {{0x11, 0, 0, 0}, {0x33, 0, 0, 0}, {'A', 0}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Cell> decoded(layout.columns.size());
    DecodeRow(layout, c.row, 3, decoded);
    for (size_t column_idx = 0; column_idx < decoded.size(); ++column_idx) {
      SCOPED_TRACE(column_idx);
      EXPECT_EQ(decoded[column_idx].present, !c.cells[column_idx].empty());
      EXPECT_TRUE(std::ranges::equal(decoded[column_idx].bytes, c.cells[column_idx]));
    }
  }
}

// The fixed-length flag says where a value is, whatever its type: a Text
// column with it lies in the fixed area, its full length; a Decimal without
// it in the variable data, where it must still have its 17 bytes. A Boolean
// lives in the null mask either way.
TEST(Row, EachColumnIsWhereItsFlagSays) {
  TableDef def;
  def.max_columns = 4;
  def.variable_columns = 1;
  Column text = MakeColumn(ColumnType::kText, 0, 0, 0, 4);
  text.flags |= table_def::kColumnFixed;
  Column decimal = MakeColumn(ColumnType::kNumeric, 1, 0, 0, 17);
  decimal.flags &= static_cast<uint8_t>(~table_def::kColumnFixed);
  Column flag = MakeColumn(ColumnType::kBoolean, 3, 0, 0, 1);
  flag.flags &= static_cast<uint8_t>(~table_def::kColumnFixed);
  def.columns = {text, decimal, MakeColumn(ColumnType::kLong, 2, 4, 0, 4), flag};
  const Layout layout = MakeLayout(def, 2);
  EXPECT_EQ(layout.fixed_size, 8);
  std::vector<uint8_t> digits(17, 0);
  digits[16] = 9;
  std::vector<uint8_t> row = Concat({{4, 0, 'O', 0, 'K', 0, 5, 0, 0, 0},  // count, fixed area
                                     digits,                              // the Decimal
                                     {27, 0, 10, 0, 1, 0, 0b1111}});      // EOD, offset, count
  const size_t eod_at = 2 + 8 + 17;
  std::vector<Cell> decoded(layout.columns.size());
  DecodeRow(layout, row, 3, decoded);
  EXPECT_TRUE(std::ranges::equal(decoded[0].bytes, std::vector<uint8_t>{'O', 0, 'K', 0}));
  EXPECT_TRUE(std::ranges::equal(decoded[1].bytes, digits));
  EXPECT_TRUE(std::ranges::equal(decoded[2].bytes, std::vector<uint8_t>{5, 0, 0, 0}));
  EXPECT_TRUE(decoded[3].present);
  StoreLE16(row, eod_at, 26);  // the Decimal is now a byte short
  EXPECT_EQ(testing::ErrorNumberOf([&] { DecodeRow(layout, row, 3, decoded); }),
            kErrUnrecognizedFormat);
}

}  // namespace
}  // namespace varnoq::jet::format::row
