// A Jet 4 table row, as it sits in a data-page slot. Positions are from the
// row start; the row fills its slot exactly.
//   [column count:2] [fixed area] [variable data] [EOD:2]
//   [var offset n-1:2] ... [var offset 0:2] [var count:2] [null mask]
// * column count: the table's max column count; the null mask has
//   ceil(count / 8) bytes, bit k (LSB of byte 0 first) for column number k,
//   1 = not null. A Boolean's value is its bit; it has no other bytes.
// * fixed area: each column flagged fixed at 2 + its fixed offset, always
//   its full length (zeros when null), whatever its type.
// * variable data: the non-null variable values in variable-index order.
//   Offset i is where value i starts; a null or empty value gets the offset
//   of the next one; EOD is where the last one ends. A value of a
//   fixed-width type kept here still has that width.
// * var count: the variable columns the table had when the row was written.
//   Deleted columns keep their bytes and offsets, so a column is found by its
//   fixed offset or variable index, and one whose index is past the row's
//   count is null.
// * A table whose definition counts no variable columns has no EOD, offsets
//   or var count.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/jet/format/table_def.h"

namespace varnoq::jet::format::row {

inline constexpr size_t kColumnCount = 0;
inline constexpr size_t kFixedArea = 2;
inline constexpr size_t kOffsetSize = 2;

// Where each column of a table sits in its rows.
struct LayoutColumn {
  ColumnType type = ColumnType::kText;
  uint16_t number = 0;
  bool fixed = false;  // in the fixed area, as table_def::IsFixed says
  uint16_t fixed_offset = 0;
  uint16_t length = 0;
  uint16_t var_index = 0;
  friend bool operator==(const LayoutColumn&, const LayoutColumn&) = default;
};

struct Layout {
  uint16_t column_count = 0;          // the table's max column count
  uint16_t var_count = 0;             // the definition's variable column count
  uint16_t fixed_size = 0;            // bytes of the fixed area
  std::vector<LayoutColumn> columns;  // in column-number order
  friend bool operator==(const Layout&, const Layout&) = default;
};

// The layout of a decoded definition, columns sorted by column number. Throws
// CorruptPage(page_number) if two columns share a number or a variable index,
// or a variable index is past the definition's variable column count.
Layout MakeLayout(const table_def::TableDef& def, uint32_t page_number);

// One column's value in a row. A Boolean is present when true.
struct Cell {
  bool present = false;
  std::span<const uint8_t> bytes;
};

// Bytes of the null mask of a table's rows.
inline size_t MaskSize(size_t column_count) { return (column_count + 7) / 8; }
// Bytes of the row EncodeRow writes. Requires: cells.size() == columns.size().
size_t EncodedSize(const Layout& layout, std::span<const Cell> cells);
// Writes the row; `out` must have exactly EncodedSize bytes. Requires: a
// present fixed cell has exactly its column's length.
void EncodeRow(const Layout& layout, std::span<const Cell> cells, std::span<uint8_t> out);
// Writes the end of a row with variable columns, whose variable data starts
// at `starts` (one per variable index) and ends at `end`: EOD, the offsets
// and the var count, before the null mask of `mask_size` bytes.
void StoreVarTrailer(std::span<uint8_t> row, size_t mask_size, std::span<const uint16_t> starts,
                     size_t end);

// Splits a row into one cell per layout column (the spans point into `row`).
// Columns a shorter, older row lacks are null. Throws CorruptPage(page_number)
// if a count, offset or value runs outside the row, or a variable value of a
// fixed-width type does not have its width.
// Requires: cells.size() == layout.columns.size().
void DecodeRow(const Layout& layout, std::span<const uint8_t> row, uint32_t page_number,
               std::span<Cell> cells);

}  // namespace varnoq::jet::format::row
