// The Jet 3 row decoder against mdbtools on the Access 97 reference files:
// each user table's rows, decoded here, hold what mdb-export prints for
// their Text, whole-number and Boolean columns.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/codepage.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/row.h"
#include "tests/engine/jet/jet3_reference.h"
#include "tests/oracle/oracle.h"
#include "tests/support/reference_file.h"

namespace varnoq::jet::format::row {
namespace {

namespace dp = data_page;
using testing::Jet3File;
using testing::Jet3Table;

// The live rows of the table defined on `tdef_page`, in the order of its
// pages and slots; a moved row comes where its pointer is.
std::vector<std::vector<Cell>> RowsOf(const Jet3File& file, uint32_t tdef_page,
                                      const Layout& layout) {
  std::vector<std::vector<Cell>> rows;
  const auto decode = [&](uint32_t number, size_t slot_idx) {
    const Jet3ConstPageSpan page = file.PageAt(number);
    const dp::Header header = dp::jet3::DecodeHeader(page, number);
    const dp::jet3::Slot slot = dp::jet3::DecodeSlot(page, header, slot_idx, number);
    rows.emplace_back(layout.columns.size());
    jet3::DecodeRow(layout, std::span(page).subspan(slot.offset, slot.length), number, rows.back());
  };
  for (uint32_t number = 0; number < file.PageCount(); ++number) {
    const Jet3ConstPageSpan page = file.PageAt(number);
    if (page[kPageTypeOffset] != kPageTypeData) continue;
    const dp::Header header = dp::jet3::DecodeHeader(page, number);
    if (header.owner != tdef_page) continue;
    for (size_t slot_idx = 0; slot_idx < header.slot_count; ++slot_idx) {
      const dp::jet3::Slot slot = dp::jet3::DecodeSlot(page, header, slot_idx, number);
      if (slot.kind == dp::jet3::SlotKind::kRow) decode(number, slot_idx);
      if (slot.kind != dp::jet3::SlotKind::kPointer) continue;
      const RowPointer to = DecodeRowPointer(LoadLE32(page, slot.offset));
      decode(to.page, to.row);
    }
  }
  return rows;
}

// Each table's definition page, by name, from the catalog's rows of tables.
std::map<std::string, uint32_t> TablesOf(const Jet3File& file) {
  const Jet3Table catalog = testing::Jet3TableAt(file, kCatalogTableDefPage);
  const size_t id = catalog.columns.at("Id"), name = catalog.columns.at("Name"),
               type = catalog.columns.at("Type");
  std::map<std::string, uint32_t> tables;
  for (const std::vector<Cell>& row : RowsOf(file, kCatalogTableDefPage, catalog.layout)) {
    if (!row[type].present || LoadLE16(row[type].bytes, 0) != 1) continue;
    tables[std::string(row[name].bytes.begin(), row[name].bytes.end())] =
        LoadLE32(row[id].bytes, 0) & kMaxPointerPage;
  }
  return tables;
}

// Text as mdb-export prints it: the five bytes code page 1252 leaves
// undefined (our table keeps them as the C1 controls of the same number)
// come out of its conversion as "?".
std::string Utf8AsMdbToolsPrints(std::span<const uint8_t> bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    const char32_t code_point = Cp1252CodePoint(byte);
    const char c = static_cast<char>(byte);
    if (code_point >= 0x80 && code_point < 0xA0)
      text += '?';
    else
      AppendCp1252AsUtf8(std::string_view(&c, 1), text);
  }
  return text;
}

// A cell as mdb-export prints it, for the types compared here; nullopt for
// Null and for an empty text, which mdb-export prints alike.
std::optional<std::string> Printed(ColumnType type, const Cell& cell) {
  if (type == ColumnType::kBoolean) return cell.present ? "1" : "0";
  if (!cell.present) return std::nullopt;
  switch (type) {
    case ColumnType::kByte:
      return std::to_string(cell.bytes[0]);
    case ColumnType::kInteger:
      return std::to_string(static_cast<int16_t>(LoadLE16(cell.bytes, 0)));
    case ColumnType::kLong:
      return std::to_string(static_cast<int32_t>(LoadLE32(cell.bytes, 0)));
    default:  // kText
      if (cell.bytes.empty()) return std::nullopt;
      return Utf8AsMdbToolsPrints(cell.bytes);
  }
}

TEST(Jet3RowsOracle, DecodedRowsHoldWhatMdbExportPrints) {
  size_t compared = 0;
  for (const char* name : {"types.mdb", "many-columns.mdb", "deleted-columns.mdb",
                           "overflow-rows.mdb", "index-codes.mdb"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = oracle::ReferenceFile(std::string("access97/") + name);
    VARNOQ_SKIP_IF_MISSING(path);
    const Jet3File file(path.string());
    const std::map<std::string, uint32_t> tables = TablesOf(file);
    for (const std::string& table_name : oracle::MdbToolsTables(path, false)) {
      SCOPED_TRACE(table_name);
      const Jet3Table table = testing::Jet3TableAt(file, tables.at(table_name));
      const std::vector<std::vector<Cell>> rows = RowsOf(file, tables.at(table_name), table.layout);
      const oracle::ExportTable exported = oracle::MdbToolsExport(path, table_name);
      ASSERT_EQ(rows.size(), exported.rows.size());
      for (size_t cell_idx = 0; cell_idx < exported.columns.size(); ++cell_idx) {
        const size_t column_idx = table.columns.at(exported.columns[cell_idx]);
        const ColumnType type = table.layout.columns[column_idx].type;
        if (type != ColumnType::kText && type != ColumnType::kBoolean &&
            type != ColumnType::kByte && type != ColumnType::kInteger && type != ColumnType::kLong)
          continue;
        for (size_t row_idx = 0; row_idx < rows.size(); ++row_idx) {
          EXPECT_EQ(Printed(type, rows[row_idx][column_idx]), exported.rows[row_idx][cell_idx])
              << "row " << row_idx << " column " << exported.columns[cell_idx];
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 1000u);
}

}  // namespace
}  // namespace varnoq::jet::format::row
