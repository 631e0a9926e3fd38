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

size_t BaseRowSize(const Layout& layout) {
  const size_t size = kFixedArea + layout.fixed_size + MaskSize(layout.column_count);
  if (layout.var_count == 0) return size;
  return size + kOffsetSize * (size_t{layout.var_count} + 2);  // offsets, EOD, var count
}

size_t RowSize(Version version, const Layout& layout, size_t variable_bytes) {
  if (version == Version::kJet4) return BaseRowSize(layout) + variable_bytes;
  size_t size =
      jet3::kFixedArea + layout.fixed_size + MaskSize(layout.column_count) + variable_bytes;
  if (layout.var_count == 0) return size;
  size += jet3::kOffsetSize * (size_t{layout.var_count} + 2);
  return size + BasicRowBuilder<Jet3Rows>::JumpBytes(size);
}

template <class Format>
BasicRowBuilder<Format>::BasicRowBuilder(const Layout& layout)
    : layout_(layout),
      mask_size_(MaskSize(layout.column_count)),
      trailer_size_(layout.var_count == 0 ? 0
                                          : Format::kOffsetSize * (size_t{layout.var_count} + 2)),
      lines_(2 * sizeof(uint32_t) * layout.var_count + mask_size_ + 2 * kCacheLineSize) {
  if constexpr (Format::kJumps)
    assert(layout.column_count <= jet3::kMaxCount && layout.var_count <= jet3::kMaxCount);
  // From the first line boundary in the block to the last, with the block's
  // room past it: no line written for a row holds anything else.
  const auto data = reinterpret_cast<uintptr_t>(lines_.data());
  uint8_t* const base = lines_.data() + ((kCacheLineSize - data % kCacheLineSize) % kCacheLineSize);
  var_at_ = reinterpret_cast<uint32_t*>(base);
  var_size_ = var_at_ + layout.var_count;
  mask_ = reinterpret_cast<uint8_t*>(var_size_ + layout.var_count);
  for (const LayoutColumn& column : layout.columns) {
    const bool boolean = column.type == ColumnType::kBoolean;
    slots_.push_back(Slot{
        .at = column.fixed ? uint32_t{Format::kFixedArea} + column.fixed_offset : column.var_index,
        .length = column.fixed && !boolean ? column.length : uint16_t{0},
        .mask_byte = static_cast<uint16_t>(column.number / 8),
        .mask_bit = static_cast<uint8_t>(1u << (column.number % 8)),
        .fixed = column.fixed});
  }
}

template <class Format>
void BasicRowBuilder<Format>::Reset(std::vector<uint8_t>& out) {
  out_ = &out;
  row_start_ = out.size();
  // The fixed area stays zero where a column is null (resize writes zeros).
  out.resize(row_start_ + Format::kFixedArea + layout_.fixed_size);
  if constexpr (Format::kJumps)
    out[row_start_ + jet3::kColumnCount] = static_cast<uint8_t>(layout_.column_count);
  else
    StoreLE16(std::span(out).subspan(row_start_), kColumnCount, layout_.column_count);
  value_start_ = out.size();
  std::fill(mask_, mask_ + mask_size_, uint8_t{0});
  std::fill(var_size_, var_size_ + layout_.var_count, uint32_t{0});
  next_var_ = 0;
  var_in_order_ = true;
}

template <class Format>
void BasicRowBuilder<Format>::Add(size_t column_idx, const Cell& cell) {
  if (cell.present && !cell.bytes.empty())
    out_->insert(out_->end(), cell.bytes.begin(), cell.bytes.end());
  AddAppended(column_idx, cell.present);
}

// The jump table counts itself in the row length it follows from, so its
// size is the least fixed point of J = (size + J - 1) / 256; growing J by one
// grows the right side by at most one, so counting up from the table a row
// without it would need reaches it.
template <class Format>
size_t BasicRowBuilder<Format>::JumpBytes(size_t size) {
  size_t jumps = jet3::JumpCount(size);
  while (jet3::JumpCount(size + jumps) != jumps) jumps = jet3::JumpCount(size + jumps);
  return jumps;
}

template <class Format>
std::span<uint8_t> BasicRowBuilder<Format>::Finish() {
  assert(Size() <= 0xFFFF);
  std::vector<uint8_t>& out = *out_;
  const size_t data_start = row_start_ + Format::kFixedArea + layout_.fixed_size;
  if (!var_in_order_) {
    // Variable values are stored in variable-index order, which need not
    // be the order their columns came in.
    reorder_.assign(out.begin() + static_cast<ptrdiff_t>(data_start), out.end());
    size_t pos = data_start;
    for (size_t var_idx = 0; var_idx < layout_.var_count; ++var_idx) {
      if (var_size_[var_idx] == 0) continue;
      std::memcpy(out.data() + pos, reorder_.data() + (row_start_ + var_at_[var_idx] - data_start),
                  var_size_[var_idx]);
      pos += var_size_[var_idx];
    }
  }
  const size_t size = Size();
  out.resize(row_start_ + size);
  const std::span<uint8_t> row = std::span(out).subspan(row_start_);
  std::memcpy(row.data() + size - mask_size_, mask_, mask_size_);
  if (layout_.var_count == 0) return row;
  const size_t end = size - mask_size_;  // where the trailer ends
  if constexpr (!Format::kJumps) {
    // Backwards from `end`: var count, offsets 0.., EOD. A null or empty
    // value starts where the next one does.
    size_t trailer = end - kOffsetSize;
    StoreLE16(row, trailer, layout_.var_count);
    size_t pos = data_start - row_start_;
    for (size_t var_idx = 0; var_idx < layout_.var_count; ++var_idx) {
      trailer -= kOffsetSize;
      StoreLE16(row, trailer, static_cast<uint16_t>(pos));
      pos += var_size_[var_idx];
    }
    trailer -= kOffsetSize;
    StoreLE16(row, trailer, static_cast<uint16_t>(pos));
    // Invariant: the values fill the space between the fixed area and the EOD.
    assert(trailer == pos);
  } else {
    // Backwards from `end`: var count, jumps 0.., offsets 0.., EOD. Each
    // offset keeps its low byte; a jump is written when the entries first
    // reach its 256-byte boundary, and those left over are unused.
    const size_t count_at = end - jet3::kOffsetSize;
    row[count_at] = static_cast<uint8_t>(layout_.var_count);
    const size_t jumps = jet3::JumpCount(row.size());
    const size_t offset0 = count_at - jumps - 1;
    std::fill(row.begin() + static_cast<ptrdiff_t>(offset0 + 1),
              row.begin() + static_cast<ptrdiff_t>(count_at), jet3::kUnusedJump);
    size_t used = 0;
    size_t pos = data_start - row_start_;
    for (size_t entry = 0; entry <= layout_.var_count; ++entry) {
      for (; used < jumps && pos >= (used + 1) * jet3::kJumpSpan; ++used)
        row[count_at - 1 - used] = static_cast<uint8_t>(entry);
      row[offset0 - entry] = static_cast<uint8_t>(pos);
      if (entry < layout_.var_count) pos += var_size_[entry];
    }
    // Invariant: the values fill the space between the fixed area and the EOD.
    assert(offset0 - layout_.var_count == pos);
  }
  return row;
}

template class BasicRowBuilder<Jet4Rows>;
template class BasicRowBuilder<Jet3Rows>;

namespace {

template <class Format>
void DecodeRowOf(const Layout& layout, std::span<const uint8_t> row, uint32_t page_number,
                 std::span<Cell> cells) {
  assert(cells.size() == layout.columns.size());
  constexpr size_t kArea = Format::kFixedArea, kOffset = Format::kOffsetSize;
  const auto damaged = [&](const std::string& what) {
    return CorruptPage(page_number, "row " + what);
  };
  if (row.size() < kArea) throw damaged("shorter than its column count");
  size_t row_columns = 0;
  if constexpr (Format::kJumps)
    row_columns = row[jet3::kColumnCount];
  else
    row_columns = LoadLE16(row, kColumnCount);
  const size_t mask_size = MaskSize(row_columns);
  if (kArea + mask_size > row.size()) throw damaged("null mask runs past the row");
  std::span<const uint8_t> mask = row.last(mask_size);
  size_t data_end = row.size() - mask_size;  // where the fixed and variable data must end
  size_t var_count = 0;
  size_t var_table = 0;  // position of offset 0
  // Jet 3: the used jumps, nearest the var count first.
  std::span<const uint8_t> jumps;
  const auto offset = [&](size_t entry) -> size_t {
    if constexpr (Format::kJumps) {
      size_t high = 0;
      for (size_t jump = 0; jump < jumps.size(); ++jump)
        if (jumps[jumps.size() - 1 - jump] <= entry) high += jet3::kJumpSpan;
      return row[var_table - entry] + high;
    } else {
      return LoadLE16(row, var_table - kOffset * entry);
    }
  };
  size_t eod = 0;
  if (layout.var_count > 0) {
    if (data_end < kArea + kOffset) throw damaged("has no variable count");
    const size_t jump_count = Format::kJumps ? jet3::JumpCount(row.size()) : 0;
    if constexpr (Format::kJumps)
      var_count = row[data_end - kOffset];
    else
      var_count = LoadLE16(row, data_end - kOffset);
    if (var_count > kMaxFields || kArea + kOffset * (var_count + 2) + jump_count > data_end)
      throw damaged("variable offsets run past the row");
    var_table = data_end - kOffset * 2 - jump_count;
    const size_t eod_pos = var_table - kOffset * var_count;
    if constexpr (Format::kJumps) {
      // Only the jumps below the EOD's own position are used; the jump
      // nearest the var count is the lowest.
      const size_t used = std::min(jump_count, eod_pos / jet3::kJumpSpan);
      jumps = row.subspan(data_end - kOffset - used, used);
      for (size_t jump = 0; jump < used; ++jump) {
        const uint8_t entry = jumps[used - 1 - jump];
        if (entry > var_count || (jump > 0 && entry < jumps[used - jump]))
          throw damaged("jump " + std::to_string(jump) + " names entry " + std::to_string(entry));
      }
    }
    eod = offset(var_count);
    if (eod < kArea || eod > eod_pos) throw damaged("variable data ends outside the row");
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
      if (kArea + size_t{column.fixed_offset} + column.length > data_end)
        throw damaged("fixed column " + std::to_string(column.number) + " runs past the row");
      cell.bytes = row.subspan(kArea + column.fixed_offset, column.length);
      continue;
    }
    if (column.var_index >= var_count) {
      cell.present = false;
      continue;
    }
    const size_t start = offset(column.var_index);
    const size_t end =
        size_t{column.var_index} + 1 < var_count ? offset(column.var_index + 1u) : eod;
    if (start < kArea || start > end || end > eod)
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

}  // namespace

void DecodeRow(const Layout& layout, std::span<const uint8_t> row, uint32_t page_number,
               std::span<Cell> cells) {
  DecodeRowOf<Jet4Rows>(layout, row, page_number, cells);
}

namespace jet3 {

void DecodeRow(const Layout& layout, std::span<const uint8_t> row, uint32_t page_number,
               std::span<Cell> cells) {
  DecodeRowOf<Jet3Rows>(layout, row, page_number, cells);
}

}  // namespace jet3

}  // namespace varnoq::jet::format::row
