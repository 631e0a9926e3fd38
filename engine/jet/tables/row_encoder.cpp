// Row encoding: values to column bytes, then the row's size once long values
// over long_value::kMaxInline bytes, and the largest others while the row is
// too long, have been moved out.
#include "engine/jet/tables/row_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/common/error.h"
#include "engine/jet/format/coding.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/long_value.h"

namespace varnoq::jet::tables {
namespace {

namespace data_page = format::data_page;
namespace long_value = format::long_value;

}  // namespace

void AppendInlineLongValue(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + long_value::kHeaderSize + bytes.size());
  long_value::EncodeHeader(long_value::Header{.length = static_cast<uint32_t>(bytes.size()),
                                              .kind = long_value::kKindInline,
                                              .pointer = {}},
                           std::span<uint8_t>(out).subspan(at, long_value::kHeaderSize));
  if (!bytes.empty())
    std::memcpy(out.data() + at + long_value::kHeaderSize, bytes.data(), bytes.size());
}

void CellsOf(std::span<const FieldPlan> plans, std::span<const int> long_value_of_field,
             const uint8_t* scratch, const uint8_t* long_forms,
             std::span<format::row::Cell> cells) {
  for (size_t field_idx = 0; field_idx < plans.size(); ++field_idx) {
    const FieldPlan& plan = plans[field_idx];
    format::row::Cell& cell = cells[field_idx];
    cell.present = plan.encoded == Encoded::kBytes || plan.encoded == Encoded::kTrue;
    if (plan.encoded != Encoded::kBytes) {
      cell.bytes = {};
    } else if (long_value_of_field[field_idx] >= 0) {
      cell.bytes = std::span<const uint8_t>(long_forms + plan.offset, plan.size);
    } else {
      cell.bytes = std::span<const uint8_t>(scratch + plan.offset, plan.size);
    }
  }
}

RowEncoder::RowEncoder(const TableState& state, bool whole_rows)
    : table_(state.name),
      long_value_of_field_(state.long_value_of_field),
      whole_rows_(whole_rows),
      layout_(state.layout) {
  field_names_.reserve(state.fields.size());
  for (const FieldDef& field : state.fields) field_names_.push_back(field.name);
  for (size_t field_idx = 0; field_idx < state.fields.size(); ++field_idx) {
    const format::row::LayoutColumn& column = state.layout.columns[field_idx];
    const auto def_column = std::find_if(state.def.columns.begin(), state.def.columns.end(),
                                         [&](const auto& c) { return c.number == column.number; });
    targets_.push_back(ColumnTarget{.table = table_,
                                    .field = field_names_[field_idx],
                                    .type = column.type,
                                    .length = column.length,
                                    .compress = state.compressed[field_idx],
                                    .precision = def_column->precision,
                                    .scale = def_column->scale});
    fixed_.push_back(column.fixed);
  }
  const std::vector<format::row::Cell> nulls(state.fields.size());
  base_row_size_ = format::row::EncodedSize(state.layout, nulls);
  cells_.resize(state.fields.size());

  direct_ = std::all_of(long_value_of_field_.begin(), long_value_of_field_.end(),
                        [](int idx) { return idx < 0; });
  uint16_t var_idx = 0;
  for (const format::row::LayoutColumn& column : layout_.columns)
    if (!column.fixed) direct_ = direct_ && column.var_index == var_idx++;
  direct_ = direct_ && var_idx == layout_.var_count;
  if (direct_) {
    row_.resize(data_page::kMaxRowSize);
    var_starts_.resize(layout_.var_count);
  }
}

void RowEncoder::Encode(std::span<const Value> values, EncodedRows& rows) const {
  if (values.size() != targets_.size())
    throw InvalidArgument(std::to_string(values.size()) + " values for the " +
                          std::to_string(targets_.size()) + " fields of table " + Quoted(table_));
  if (direct_) return EncodeDirect(values, rows);
  const size_t bytes_before = rows.bytes_.size();
  const size_t plans_before = rows.plans_.size();
  const size_t images_before = rows.images_.size();
  try {
    for (size_t field_idx = 0; field_idx < values.size(); ++field_idx) {
      const size_t offset = rows.bytes_.size();
      const Encoded encoded = EncodeValue(targets_[field_idx], values[field_idx], rows.bytes_);
      rows.plans_.push_back(FieldPlan{.offset = static_cast<uint32_t>(offset),
                                      .size = static_cast<uint32_t>(rows.bytes_.size() - offset),
                                      .encoded = encoded,
                                      .out_of_line = false});
    }
    const std::span<FieldPlan> plans =
        std::span(rows.plans_).subspan(plans_before, targets_.size());
    const size_t row_size = PlanRowSize(plans);
    if (whole_rows_) {
      const bool stays_whole = std::none_of(plans.begin(), plans.end(),
                                            [](const FieldPlan& p) { return p.out_of_line; });
      const size_t image_at =
          stays_whole ? BuildImage(plans, row_size, rows) : EncodedRows::kNoImage;
      rows.image_at_.push_back(static_cast<uint32_t>(image_at));
    }
    rows.row_sizes_.push_back(row_size);
  } catch (...) {
    rows.bytes_.resize(bytes_before);
    rows.plans_.resize(plans_before);
    rows.images_.resize(images_before);
    if (rows.image_at_.size() > rows.row_sizes_.size()) rows.image_at_.pop_back();
    throw;
  }
}

void RowEncoder::EncodeDirect(std::span<const Value> values, EncodedRows& rows) const {
  using format::row::kFixedArea;
  // The same row as EncodeRow writes from the plans' cells, built as the
  // values come: the fixed area in place, the variable values one after the
  // other, the offsets, counts and null mask at the end.
  uint8_t* const row = row_.data();
  std::memset(row, 0, kFixedArea + layout_.fixed_size);
  format::StoreLE16(row_, format::row::kColumnCount, layout_.column_count);
  const size_t mask_size = format::row::MaskSize(layout_.column_count);
  mask_.assign(mask_size, 0);  // the null mask, until the row's end is known
  size_t pos = kFixedArea + layout_.fixed_size;
  size_t var_bytes = 0;
  size_t var_idx = 0;
  for (size_t field_idx = 0; field_idx < values.size(); ++field_idx) {
    const format::row::LayoutColumn& column = layout_.columns[field_idx];
    value_.clear();
    const Encoded encoded = EncodeValue(targets_[field_idx], values[field_idx], value_);
    const bool present = encoded == Encoded::kBytes || encoded == Encoded::kTrue;
    if (present) mask_[column.number / 8] |= static_cast<uint8_t>(1u << (column.number % 8));
    if (column.fixed) {
      if (present && column.type != format::ColumnType::kBoolean) {
        assert(value_.size() == column.length);
        std::memcpy(row + kFixedArea + column.fixed_offset, value_.data(), column.length);
      }
      continue;
    }
    var_starts_[var_idx++] = static_cast<uint16_t>(std::min(pos, data_page::kMaxRowSize));
    if (encoded != Encoded::kBytes || value_.empty()) continue;
    var_bytes += value_.size();
    if (pos + value_.size() <= data_page::kMaxRowSize)
      std::memcpy(row + pos, value_.data(), value_.size());
    pos += value_.size();
  }
  const size_t row_size = base_row_size_ + var_bytes;
  if (row_size > data_page::kMaxRowSize)
    throw RecordTooLarge(table_, row_size, data_page::kMaxRowSize);
  const std::span<uint8_t> out(row, row_size);
  std::memcpy(row + row_size - mask_size, mask_.data(), mask_size);
  if (layout_.var_count != 0) format::row::StoreVarTrailer(out, mask_size, var_starts_, pos);
  const size_t at = rows.images_.size();
  rows.images_.insert(rows.images_.end(), row, row + row_size);
  rows.image_at_.push_back(static_cast<uint32_t>(at));
  rows.row_sizes_.push_back(row_size);
}

size_t RowEncoder::BuildImage(std::span<const FieldPlan> plans, size_t row_size,
                              EncodedRows& rows) const {
  // As TableWriter::AddEncoded lays out a row whose long values stay in it.
  image_plans_.assign(plans.begin(), plans.end());
  long_forms_.clear();
  for (size_t field_idx = 0; field_idx < plans.size(); ++field_idx) {
    FieldPlan& plan = image_plans_[field_idx];
    if (long_value_of_field_[field_idx] < 0 || plan.encoded != Encoded::kBytes) continue;
    const size_t at = long_forms_.size();
    AppendInlineLongValue(std::span(rows.bytes_.data() + plan.offset, plan.size), long_forms_);
    plan.offset = static_cast<uint32_t>(at);
    plan.size = static_cast<uint32_t>(long_forms_.size() - at);
  }
  CellsOf(image_plans_, long_value_of_field_, rows.bytes_.data(), long_forms_.data(), cells_);
  const size_t at = rows.images_.size();
  rows.images_.resize(at + row_size);
  format::row::EncodeRow(layout_, cells_, std::span(rows.images_).subspan(at, row_size));
  return at;
}

size_t RowEncoder::PlanRowSize(std::span<FieldPlan> plans) const {
  size_t size = base_row_size_;
  for (size_t field_idx = 0; field_idx < plans.size(); ++field_idx) {
    FieldPlan& plan = plans[field_idx];
    if (plan.encoded != Encoded::kBytes || fixed_[field_idx]) continue;
    if (long_value_of_field_[field_idx] < 0) {
      size += plan.size;
      continue;
    }
    plan.out_of_line = plan.size > long_value::kMaxInline;
    size += long_value::kHeaderSize + (plan.out_of_line ? 0 : plan.size);
  }
  while (size > data_page::kMaxRowSize) {
    FieldPlan* largest = nullptr;
    for (size_t field_idx = 0; field_idx < plans.size(); ++field_idx) {
      FieldPlan& plan = plans[field_idx];
      if (long_value_of_field_[field_idx] >= 0 && plan.encoded == Encoded::kBytes &&
          !plan.out_of_line && plan.size > 0 && (largest == nullptr || plan.size > largest->size))
        largest = &plan;
    }
    if (largest == nullptr) break;
    largest->out_of_line = true;
    size -= largest->size;
  }
  if (size > data_page::kMaxRowSize) throw RecordTooLarge(table_, size, data_page::kMaxRowSize);
  return size;
}

}  // namespace varnoq::jet::tables
