// Row encoding: values to column bytes, then the row's size once long values
// over long_value::kMaxInline bytes, and the largest others while the row is
// too long, have been moved out.
#include "engine/jet/tables/row_encoder.h"

#include <algorithm>

#include "engine/common/error.h"
#include "engine/jet/format/data_page.h"
#include "engine/jet/format/long_value.h"

namespace varnoq::jet::tables {
namespace {

namespace data_page = format::data_page;
namespace long_value = format::long_value;

}  // namespace

RowEncoder::RowEncoder(const TableState& state)
    : table_(state.name), long_value_of_field_(state.long_value_of_field) {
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
}

void RowEncoder::Encode(std::span<const Value> values, EncodedRows& rows) const {
  if (values.size() != targets_.size())
    throw InvalidArgument(std::to_string(values.size()) + " values for the " +
                          std::to_string(targets_.size()) + " fields of table " + Quoted(table_));
  const size_t bytes_before = rows.bytes_.size();
  const size_t plans_before = rows.plans_.size();
  try {
    for (size_t field_idx = 0; field_idx < values.size(); ++field_idx) {
      const size_t offset = rows.bytes_.size();
      const Encoded encoded = EncodeValue(targets_[field_idx], values[field_idx], rows.bytes_);
      rows.plans_.push_back(FieldPlan{.offset = static_cast<uint32_t>(offset),
                                      .size = static_cast<uint32_t>(rows.bytes_.size() - offset),
                                      .encoded = encoded,
                                      .out_of_line = false});
    }
    const size_t row_size =
        PlanRowSize(std::span(rows.plans_).subspan(plans_before, targets_.size()));
    rows.row_sizes_.push_back(row_size);
  } catch (...) {
    rows.bytes_.resize(bytes_before);
    rows.plans_.resize(plans_before);
    throw;
  }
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
