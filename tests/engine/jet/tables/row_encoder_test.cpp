// The encoder lays out rows of a table without long values as it encodes
// them, each value straight into its place; such a row must be byte for byte
// the row a builder makes of the cells of each value encoded on its own.
#include "engine/jet/tables/row_encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/common/error.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/header_page.h"
#include "engine/jet/tables/table_schema.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::tables {
namespace {

using namespace varnoq::jet::testing;

// The row of the cells of `values`, each encoded on its own.
std::vector<uint8_t> RowOfCells(const TableState& state, std::span<const Value> values) {
  // One buffer for each value, sized up front and kept until the row is finished, so a cell can
  // refer to its bytes for as long as the builder needs them.
  std::vector<std::vector<uint8_t>> bytes(values.size());
  std::vector<format::row::Cell> cells(values.size());
  for (size_t field_idx = 0; field_idx < values.size(); ++field_idx) {
    const format::row::LayoutColumn& column = state.layout.columns[field_idx];
    // Fields, layout columns and values share one index, but the table definition is searched by
    // column number because precision and scale are taken from there. The result is dereferenced
    // directly, so every layout column must have its number in state.def.
    const auto def_column = std::find_if(state.def.columns.begin(), state.def.columns.end(),
                                         [&](const auto& c) { return c.number == column.number; });
    const ColumnTarget target{.table = state.name,
                              .field = state.fields[field_idx].def.name,
                              .type = column.type,
                              .length = column.length,
                              .compress = state.fields[field_idx].compressed,
                              .precision = def_column->precision,
                              .scale = def_column->scale};
    const Encoded encoded = EncodeValue(target, values[field_idx], bytes[field_idx]);
    // kTrue marks the cell present just as real bytes do: a true Boolean is told by its presence.
    // For every other result of EncodeValue the cell stays absent.
    cells[field_idx].present = encoded == Encoded::kBytes || encoded == Encoded::kTrue;
    cells[field_idx].bytes = bytes[field_idx];
  }
  std::vector<uint8_t> row;
  // The builder writes into row from Reset on. Cells go in by ascending field index, and the row
  // is complete only after Finish.
  format::row::RowBuilder builder(state.layout);
  builder.Reset(row);
  for (size_t field_idx = 0; field_idx < cells.size(); ++field_idx)
    builder.Add(field_idx, cells[field_idx]);
  builder.Finish();
  return row;
}

// Encodes 3000 random rows with the encoder and with RowOfCells and compares the bytes. The fields
// alternate fixed-width and variable types, so a value placed by a wrong offset lands in its
// neighbour and shows up.
TEST(RowEncoder, RowsLaidOutAsEncodedAreTheRowsOfTheirCells) {
  pages::PageFile file(std::make_shared<MemoryFileIo>(), "rows.mdb", format::kMaxPages);
  ChangeSet changes(file);
  const std::vector<FieldDef> fields = {
      {.name = "B", .type = FieldType::kByte},
      {.name = "I", .type = FieldType::kInteger},
      {.name = "Code", .type = FieldType::kText, .size = 12},
      {.name = "L", .type = FieldType::kLong},
      {.name = "C", .type = FieldType::kCurrency},
      {.name = "Yes", .type = FieldType::kBoolean},
      {.name = "S", .type = FieldType::kSingle},
      {.name = "Bin", .type = FieldType::kBinary, .size = 20},
      {.name = "D", .type = FieldType::kDouble},
      {.name = "When", .type = FieldType::kDateTime},
      {.name = "Name", .type = FieldType::kText, .size = 255},
      {.name = "G", .type = FieldType::kGuid},
      {.name = "N", .type = FieldType::kDecimal},
  };
  const TableState state = CreateTableState(
      changes, "T", DefineTable("T", fields, format::header_page::kSortGeneral), 0);
  RowEncoder encoder(state);

  // The seed is fixed and the generator's raw output is reduced with %, not through a standard
  // distribution, whose results may differ between libraries. A failing row number therefore names
  // the same row on every run.
  std::mt19937 random(20261222);
  const auto pick = [&](int count) { return static_cast<int>(random() % count); };
  // The order matters: the first seven texts have at most 12 units and fit Code, while the last
  // two fit only Name, which holds 255.
  const std::string texts[] = {"",
                               "a",
                               "ab",
                               "abc",
                               "Grüße",
                               "日本語",
                               std::string(12, 'x'),
                               std::string(255, 'y'),
                               std::string(200, 'z') + "Ж"};
  const std::vector<uint8_t> blob = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Guid guid{};
  guid[3] = 7;
  // Magnitude 12345 at scale 2 stands for 123.45.
  Decimal decimal;
  decimal.scale = 2;
  decimal.magnitude[0] = 12345;
  for (int row_idx = 0; row_idx < 3000; ++row_idx) {
    std::vector<Value> values;
    for (const FieldDef& field : fields) {
      // About one value in five is null, so rows mix present and absent cells in many patterns.
      if (pick(5) == 0) {
        values.push_back(NullValue());
        continue;
      }
      // Now and then a value of another kind, which the fixed columns take
      // through the conversions rather than straight into their place.
      if (pick(6) == 0 && (field.type == FieldType::kCurrency || field.type == FieldType::kDouble ||
                           field.type == FieldType::kDateTime)) {
        // The range is -50000 to 49999, which each of the three types can hold; read as days it
        // stays well inside the date range.
        values.push_back(IntValue(pick(100000) - 50000));
        continue;
      }
      // Each case stays within what its field can hold, since a refused value would throw and end
      // the test: 0 to 255 for Byte, -32768 to 32767 for Integer.
      switch (field.type) {
        case FieldType::kByte:
          values.push_back(IntValue(pick(256)));
          break;
        case FieldType::kInteger:
          values.push_back(IntValue(pick(65536) - 32768));
          break;
        case FieldType::kLong:
          // The generator yields 32 bits, so the cast covers the whole Long range, negative
          // numbers included.
          values.push_back(IntValue(static_cast<int32_t>(random())));
          break;
        case FieldType::kCurrency:
          // The product reaches about 4.28e12, past 32 bits, so the upper half of the eight-byte
          // value is exercised too.
          values.push_back(CurrencyValue(static_cast<int64_t>(random()) * 997));
          break;
        case FieldType::kBoolean:
          values.push_back(BoolValue(pick(2) == 0));
          break;
        case FieldType::kSingle:
        case FieldType::kDouble:
          // Dividing by 7 gives fractions that mostly do not fit a Single exactly, so both ways of
          // encoding must round alike.
          values.push_back(DoubleValue(static_cast<double>(random()) / 7.0));
          break;
        case FieldType::kDateTime:
          values.push_back(DateValue(36526.25 + pick(20000)));
          break;
        case FieldType::kBinary:
          // pick(17) gives lengths from 0 to 16, the empty value and the whole blob included.
          values.push_back(BinaryValue(std::span(blob).first(static_cast<size_t>(pick(17)))));
          break;
        case FieldType::kGuid:
          values.push_back(GuidValue(guid));
          break;
        case FieldType::kDecimal:
          values.push_back(DecimalValue(decimal));
          break;
        default:  // the two Text fields
          // The size tells the two Text fields apart: Code draws from texts 0 to 6, Name from all
          // nine.
          values.push_back(TextValue(texts[pick(field.size == 12 ? 7 : 9)]));
          break;
      }
    }
    // Fresh for each row, so image 0 is the row just encoded.
    EncodedRows rows;
    encoder.Encode(values, rows);
    ASSERT_EQ(rows.size(), 1u);
    const std::span<const uint8_t> image = rows.Image(0);
    const std::vector<uint8_t> expected = RowOfCells(state, values);
    ASSERT_EQ(std::vector<uint8_t>(image.begin(), image.end()), expected) << "row " << row_idx;
  }
}

// A row past the page's row size is refused, naming its size, and leaves the
// rows encoded before it as they were.
TEST(RowEncoder, RowsLaidOutAsEncodedRefuseWhatDoesNotFitAPage) {
  pages::PageFile file(std::make_shared<MemoryFileIo>(), "rows.mdb", format::kMaxPages);
  ChangeSet changes(file);
  std::vector<FieldDef> fields;
  for (int field_idx = 0; field_idx < 20; ++field_idx)
    fields.push_back(
        {.name = "T" + std::to_string(field_idx), .type = FieldType::kText, .size = 255});
  const TableState state = CreateTableState(
      changes, "Wide", DefineTable("Wide", fields, format::header_page::kSortGeneral), 0);
  RowEncoder encoder(state);
  const std::string text(200, 'q');  // 202 bytes compressed
  std::vector<Value> values(fields.size(), TextValue(text));
  EncodedRows rows;
  values.resize(fields.size());
  std::vector<Value> fitting = values;
  // Fifteen texts stay, 15 × 202 = 3030 bytes, which fit. All twenty make 4040 bytes before the
  // row's own overhead.
  for (size_t field_idx = 15; field_idx < fitting.size(); ++field_idx)
    fitting[field_idx] = NullValue();
  encoder.Encode(fitting, rows);
  // Copied out now, because the same EncodedRows is handed to the Encode that fails and is
  // compared with this copy afterwards.
  const std::vector<uint8_t> first(rows.Image(0).begin(), rows.Image(0).end());
  // RowOfCells builds the oversized row without refusing it, which gives the exact size the error
  // message has to name.
  const size_t too_large = RowOfCells(state, values).size();
  // Guards the premise: if the row fitted, the refusal below would test nothing.
  ASSERT_GT(too_large, format::data_page::kMaxRowSize);
  try {
    encoder.Encode(values, rows);
    FAIL() << "a row of " << too_large << " bytes was taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrRecordTooLarge);
    EXPECT_NE(std::string(e.what()).find(std::to_string(too_large)), std::string::npos) << e.what();
  }
  // Encode appends to rows, so a refused row must be taken back whole: the count is still one and
  // the first image is unchanged.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(rows.Image(0).begin(), rows.Image(0).end()), first);
  EXPECT_EQ(first, RowOfCells(state, fitting));
}

}  // namespace
}  // namespace varnoq::jet::tables
