// Encoding and decoding of table rows.
#include "engine/jet/format/row.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"

namespace varnoq::jet::format::row {

Layout MakeLayout(const table_def::TableDef& def, uint32_t page_number) {
  Layout layout;
  layout.column_count = def.max_columns;
  // EncodeRow keeps one offset per variable column on the stack.
  assert(def.variable_columns <= kMaxFields);
  layout.var_count = def.variable_columns;
  size_t fixed_size = 0;
  for (const table_def::Column& column : def.columns) {
    const bool fixed = table_def::IsFixed(column);
    layout.columns.push_back(LayoutColumn{.type = column.type,
                                          .number = column.number,
                                          .fixed = fixed,
                                          .fixed_offset = column.fixed_offset,
                                          .length = column.length,
                                          .var_index = column.var_index});
    if (fixed && column.type != ColumnType::kBoolean)
      fixed_size = std::max(fixed_size, size_t{column.fixed_offset} + column.length);
  }
  std::sort(layout.columns.begin(), layout.columns.end(),
            [](const LayoutColumn& a, const LayoutColumn& b) { return a.number < b.number; });
  std::vector<bool> var_seen(layout.var_count, false);
  for (size_t column_idx = 0; column_idx < layout.columns.size(); ++column_idx) {
    const LayoutColumn& column = layout.columns[column_idx];
    if (column_idx > 0 && layout.columns[column_idx - 1].number == column.number)
      throw CorruptPage(page_number, "two columns have number " + std::to_string(column.number));
    if (column.fixed) continue;
    if (column.var_index >= layout.var_count || var_seen[column.var_index])
      throw CorruptPage(page_number, "column " + std::to_string(column.number) +
                                         " has a bad variable index " +
                                         std::to_string(column.var_index));
    var_seen[column.var_index] = true;
  }
  layout.fixed_size = static_cast<uint16_t>(fixed_size);
  return layout;
}

size_t EncodedSize(const Layout& layout, std::span<const Cell> cells) {
  assert(cells.size() == layout.columns.size());
  size_t size = kFixedArea + layout.fixed_size + MaskSize(layout.column_count);
  if (layout.var_count == 0) return size;
  size += kOffsetSize * (size_t{layout.var_count} + 2);  // offsets, EOD, var count
  for (size_t column_idx = 0; column_idx < cells.size(); ++column_idx)
    if (!layout.columns[column_idx].fixed && cells[column_idx].present)
      size += cells[column_idx].bytes.size();
  return size;
}

void EncodeRow(const Layout& layout, std::span<const Cell> cells, std::span<uint8_t> out) {
  assert(out.size() == EncodedSize(layout, cells));
  std::memset(out.data(), 0, kFixedArea + layout.fixed_size);
  StoreLE16(out, kColumnCount, layout.column_count);
  const size_t mask_size = MaskSize(layout.column_count);
  std::span<uint8_t> mask = out.last(mask_size);
  std::memset(mask.data(), 0, mask_size);

  // Variable values are stored in variable-index order, which need not be
  // column order; start offsets are gathered first and written at the end.
  uint16_t var_starts[kMaxFields + 1];
  const Cell* var_cells[kMaxFields];
  std::fill(var_cells, var_cells + layout.var_count, nullptr);
  for (size_t column_idx = 0; column_idx < cells.size(); ++column_idx) {
    const LayoutColumn& column = layout.columns[column_idx];
    const Cell& cell = cells[column_idx];
    if (cell.present) mask[column.number / 8] |= static_cast<uint8_t>(1u << (column.number % 8));
    if (column.fixed) {
      if (cell.present && column.type != ColumnType::kBoolean) {
        assert(cell.bytes.size() == column.length);
        std::memcpy(out.data() + kFixedArea + column.fixed_offset, cell.bytes.data(),
                    column.length);
      }
    } else {
      var_cells[column.var_index] = &cell;
    }
  }
  if (layout.var_count == 0) return;
  size_t pos = kFixedArea + layout.fixed_size;
  for (size_t var_idx = 0; var_idx < layout.var_count; ++var_idx) {
    var_starts[var_idx] = static_cast<uint16_t>(pos);
    const Cell* cell = var_cells[var_idx];
    if (cell != nullptr && cell->present && !cell->bytes.empty()) {
      std::memcpy(out.data() + pos, cell->bytes.data(), cell->bytes.size());
      pos += cell->bytes.size();
    }
  }
  StoreVarTrailer(out, mask_size, std::span(var_starts, layout.var_count), pos);
}

void StoreVarTrailer(std::span<uint8_t> row, size_t mask_size, std::span<const uint16_t> starts,
                     size_t end) {
  // Backwards from the null mask: var count, offsets 0.., EOD.
  size_t trailer = row.size() - mask_size - kOffsetSize;
  StoreLE16(row, trailer, static_cast<uint16_t>(starts.size()));
  for (const uint16_t start : starts) {
    trailer -= kOffsetSize;
    StoreLE16(row, trailer, start);
  }
  trailer -= kOffsetSize;
  StoreLE16(row, trailer, static_cast<uint16_t>(end));
  assert(trailer == end);
}

void DecodeRow(const Layout& layout, std::span<const uint8_t> row, uint32_t page_number,
               std::span<Cell> cells) {
  assert(cells.size() == layout.columns.size());
  const auto damaged = [&](const std::string& what) {
    return CorruptPage(page_number, "row " + what);
  };
  if (row.size() < kFixedArea) throw damaged("shorter than its column count");
  const size_t row_columns = LoadLE16(row, kColumnCount);
  const size_t mask_size = MaskSize(row_columns);
  if (kFixedArea + mask_size > row.size()) throw damaged("null mask runs past the row");
  std::span<const uint8_t> mask = row.last(mask_size);
  size_t data_end = row.size() - mask_size;  // where the fixed and variable data must end
  size_t var_count = 0;
  size_t var_table = 0;  // position of offset 0
  size_t eod = 0;
  if (layout.var_count > 0) {
    if (data_end < kFixedArea + kOffsetSize) throw damaged("has no variable count");
    var_count = LoadLE16(row, data_end - kOffsetSize);
    if (var_count > kMaxFields || kFixedArea + kOffsetSize * (var_count + 2) > data_end)
      throw damaged("variable offsets run past the row");
    var_table = data_end - kOffsetSize * 2;
    const size_t eod_pos = data_end - kOffsetSize * (var_count + 2);
    eod = LoadLE16(row, eod_pos);
    if (eod < kFixedArea || eod > eod_pos) throw damaged("variable data ends outside the row");
    data_end = eod_pos;
  }
  for (size_t column_idx = 0; column_idx < cells.size(); ++column_idx) {
    const LayoutColumn& column = layout.columns[column_idx];
    Cell& cell = cells[column_idx];
    cell = Cell{};
    if (column.number >= row_columns) continue;
    cell.present = (mask[column.number / 8] >> (column.number % 8)) & 1;
    if (!cell.present || column.type == ColumnType::kBoolean) continue;
    if (column.fixed) {
      if (kFixedArea + size_t{column.fixed_offset} + column.length > data_end)
        throw damaged("fixed column " + std::to_string(column.number) + " runs past the row");
      cell.bytes = row.subspan(kFixedArea + column.fixed_offset, column.length);
      continue;
    }
    if (column.var_index >= var_count) {
      cell.present = false;
      continue;
    }
    const size_t start = LoadLE16(row, var_table - kOffsetSize * column.var_index);
    const size_t end = size_t{column.var_index} + 1 < var_count
                           ? LoadLE16(row, var_table - kOffsetSize * (column.var_index + 1u))
                           : eod;
    if (start < kFixedArea || start > end || end > eod)
      throw damaged("variable column " + std::to_string(column.number) + " has bounds " +
                    std::to_string(start) + ".." + std::to_string(end));
    const uint16_t width = FixedColumnLength(column.type);
    if (width != 0 && end - start != width)
      throw damaged("variable column " + std::to_string(column.number) + " holds " +
                    std::to_string(end - start) + " bytes of a " + std::to_string(width) +
                    "-byte type");
    cell.bytes = row.subspan(start, end - start);
  }
}

}  // namespace varnoq::jet::format::row
