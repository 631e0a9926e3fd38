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

// Turns rows of values into bytes gathered in an EncodedRows, along one of two paths. A table
// without long values has each row built straight into the images; otherwise the values are
// encoded side by side, PlanRowSize picks the long values that leave the row, and BuildImage
// assembles the row if whole rows are wanted and none left. Either way a row that throws is cut
// off again, so the batch keeps its earlier rows. Both paths reset the one builder_ for each row,
// so an encoder works on one row at a time.
void AppendInlineLongValue(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  // `bytes` must not lie inside `out`, since this resize may move the storage before the copy
  // below reads it.
  out.resize(at + long_value::kHeaderSize + bytes.size());
  long_value::EncodeHeader(long_value::Header{.length = static_cast<uint32_t>(bytes.size()),
                                              .kind = long_value::kKindInline,
                                              .pointer = {}},
                           std::span<uint8_t>(out).subspan(at, long_value::kHeaderSize));
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty())
    std::memcpy(out.data() + at + long_value::kHeaderSize, bytes.data(), bytes.size());
}

// The initializer of builder_ reads the member layout_, so the class has to declare layout_ before
// builder_.
RowEncoder::RowEncoder(const TableState& state, bool whole_rows)
    : table_(state.name),
      whole_rows_(whole_rows),
      layout_(state.layout),
      version_(state.version),
      max_row_size_(data_page::MaxRowSize(state.version)),
      builder_(state.version, layout_) {
  field_names_.reserve(state.fields.size());
  for (const TableField& field : state.fields) {
    field_names_.push_back(field.def.name);
    long_value_of_field_.push_back(field.long_value);
  }
  for (size_t field_idx = 0; field_idx < state.fields.size(); ++field_idx) {
    const format::row::LayoutColumn& column = state.layout.columns[field_idx];
    // Definition columns are matched by number, not position. Precondition: each layout column's
    // number occurs in the definition, as precision and scale are read straight from the match.
    const auto def_column = std::find_if(state.def.columns.begin(), state.def.columns.end(),
                                         [&](const auto& c) { return c.number == column.number; });
    targets_.push_back(ColumnTarget{.table = table_,
                                    .field = field_names_[field_idx],
                                    .type = column.type,
                                    .length = column.length,
                                    .compress = state.fields[field_idx].compressed,
                                    .cp1252 = state.version == format::Version::kJet3,
                                    .precision = def_column->precision,
                                    .scale = def_column->scale});
    fixed_.push_back(column.fixed);
  }
  // A negative index marks a field that is no long value; a single long value field turns the
  // direct path off for the whole table.
  direct_ = std::all_of(long_value_of_field_.begin(), long_value_of_field_.end(),
                        [](int idx) { return idx < 0; });
}

void RowEncoder::Encode(std::span<const Value> values, EncodedRows& rows) const {
  if (values.size() != targets_.size())
    throw InvalidArgument(std::to_string(values.size()) + " values for the " +
                          std::to_string(targets_.size()) + " fields of table " + Quoted(table_));
  // With no long value nothing can be moved out of the row, so it needs no plan; this path records
  // an image whatever whole_rows_ says.
  if (direct_) return EncodeDirect(values, rows);
  const size_t bytes_before = rows.bytes_.size();
  const size_t plans_before = rows.plans_.size();
  const size_t images_before = rows.images_.size();
  try {
    for (size_t field_idx = 0; field_idx < values.size(); ++field_idx) {
      // Plans keep offsets, not pointers, because bytes_ may move as it grows. In an empty batch,
      // values of 4 and 10 bytes get offsets 0 and 4.
      const size_t offset = rows.bytes_.size();
      const Encoded encoded = EncodeValue(targets_[field_idx], values[field_idx], rows.bytes_);
      rows.plans_.push_back(FieldPlan{.offset = static_cast<uint32_t>(offset),
                                      .size = static_cast<uint32_t>(rows.bytes_.size() - offset),
                                      .encoded = encoded,
                                      .out_of_line = false});
    }
    // Taken only after the last push_back, which could have moved the plans.
    const std::span<FieldPlan> plans =
        std::span(rows.plans_).subspan(plans_before, targets_.size());
    const size_t row_size = PlanRowSize(plans);
    if (whole_rows_) {
      // BuildImage writes every long value inline, so a row with one moved out gets kNoImage
      // instead.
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
    // image_at_ is the longer list only if this row's entry went in and the push of its size then
    // failed, for example 4 entries against 3 sizes.
    if (rows.image_at_.size() > rows.row_sizes_.size()) rows.image_at_.pop_back();
    throw;
  }
}

void RowEncoder::EncodeDirect(std::span<const Value> values, EncodedRows& rows) const {
  builder_.Visit([&](auto& builder) { EncodeDirectWith(builder, values, rows); });
}

template <class Builder>
void RowEncoder::EncodeDirectWith(Builder& builder, std::span<const Value> values,
                                  EncodedRows& rows) const {
  // Each value is encoded at the end of the images, where the builder keeps
  // it (a fixed value then moves to its offset), so a row is written once
  // before its page takes it.
  const size_t at = rows.images_.size();
  builder.Reset(rows.images_);
  try {
    for (size_t field_idx = 0; field_idx < values.size(); ++field_idx) {
      // A fixed value of the column's own kind goes straight into its place.
      uint64_t bits = 0;
      if (fixed_[field_idx] && OwnKindBits(targets_[field_idx].type, values[field_idx], bits)) {
        builder.PutFixed(field_idx, bits);
        continue;
      }
      // Variable columns come here, and fixed ones whose value OwnKindBits turned down. The bytes
      // already stand at the builder's end, so it is told only whether a value is present.
      const Encoded encoded = EncodeValue(targets_[field_idx], values[field_idx], builder.Out());
      builder.AddAppended(field_idx, IsPresent(encoded));
    }
  } catch (...) {
    rows.images_.resize(at);
    throw;
  }
  const size_t row_size = builder.Size();
  // The size is tested before Finish, so a row that is too long is dropped unfinished.
  if (row_size > max_row_size_) {
    rows.images_.resize(at);
    throw RecordTooLarge(table_, row_size, max_row_size_);
  }
  builder.Finish();
  rows.image_at_.push_back(static_cast<uint32_t>(at));
  rows.row_sizes_.push_back(row_size);
}

// Returns where the row starts in images_. The cells read from bytes_ while the builder writes to
// images_, so growth of the images leaves them valid.
size_t RowEncoder::BuildImage(std::span<const FieldPlan> plans, [[maybe_unused]] size_t row_size,
                              EncodedRows& rows) const {
  // As TableWriter::AddEncoded lays out a row whose long values stay in it.
  const size_t at = rows.images_.size();
  builder_.Visit([&](auto& builder) {
    builder.Reset(rows.images_);
    for (size_t field_idx = 0; field_idx < plans.size(); ++field_idx) {
      const FieldPlan& plan = plans[field_idx];
      const std::span<const uint8_t> bytes(rows.bytes_.data() + plan.offset, plan.size);
      // A present but empty long value still gets its header; a null one goes to Add as absent.
      if (long_value_of_field_[field_idx] >= 0 && plan.encoded == Encoded::kBytes) {
        AppendInlineLongValue(bytes, builder.Out());
        builder.AddAppended(field_idx, true);
      } else {
        builder.Add(field_idx,
                    format::row::Cell{.present = IsPresent(plan.encoded), .bytes = bytes});
      }
    }
    [[maybe_unused]] const size_t built = builder.Finish().size();
    // PlanRowSize must count exactly what is written here, so a change to either needs the same
    // change in the other.
    assert(built == row_size);
  });
  return at;
}

// Sums only the variable bytes, as RowSize gets the fixed columns from layout_. Nulls add nothing.
size_t RowEncoder::PlanRowSize(std::span<FieldPlan> plans) const {
  size_t variable = 0;
  for (size_t field_idx = 0; field_idx < plans.size(); ++field_idx) {
    FieldPlan& plan = plans[field_idx];
    if (plan.encoded != Encoded::kBytes || fixed_[field_idx]) continue;
    if (long_value_of_field_[field_idx] < 0) {
      variable += plan.size;
      continue;
    }
    plan.out_of_line = plan.size > long_value::kMaxInline;
    // The header stays in the row either way: a 300-byte value adds 300 plus the header inline,
    // and the header alone once moved out.
    variable += long_value::kHeaderSize + (plan.out_of_line ? 0 : plan.size);
  }
  size_t size = format::row::RowSize(version_, layout_, variable);
  // Each round moves out the largest long value still inline, the earlier field on a tie. A row
  // 500 bytes over with values of 900, 300 and 200 loses only the 900. Empty values are passed
  // over, since moving them saves nothing.
  while (size > max_row_size_) {
    FieldPlan* largest = nullptr;
    for (size_t field_idx = 0; field_idx < plans.size(); ++field_idx) {
      FieldPlan& plan = plans[field_idx];
      if (long_value_of_field_[field_idx] >= 0 && plan.encoded == Encoded::kBytes &&
          !plan.out_of_line && plan.size > 0 && (largest == nullptr || plan.size > largest->size))
        largest = &plan;
    }
    // Nothing is left to move, so the size stays over the limit and the check after the loop
    // throws.
    if (largest == nullptr) break;
    largest->out_of_line = true;
    variable -= largest->size;
    size = format::row::RowSize(version_, layout_, variable);
  }
  if (size > max_row_size_) throw RecordTooLarge(table_, size, max_row_size_);
  return size;
}

}  // namespace varnoq::jet::tables
