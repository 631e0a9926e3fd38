// Rows encoded ahead of being added: each value as its column stores it,
// and which long values leave the row. An encoder reads only the table's
// definition, never its pages, so encoders on other threads may encode rows
// while the table's writer adds the rows encoded before them; a row added
// from its encoding is stored exactly as if its values had been added.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/common/value.h"
#include "engine/jet/format/row.h"
#include "engine/jet/tables/encoded_batch.h"
#include "engine/jet/tables/table_state.h"
#include "engine/jet/tables/value_encoding.h"

namespace varnoq::jet::tables {

// A field of an encoded row.
struct FieldPlan {
  uint32_t offset = 0;  // of its bytes, into EncodedRows' bytes
  uint32_t size = 0;
  Encoded encoded = Encoded::kNull;
  bool out_of_line = false;  // a long value stored on long-value pages
};

// Encoded rows, one after the other; Clear keeps the buffers.
class EncodedRows {
 public:
  size_t size() const { return row_sizes_.size(); }
  void Clear() {
    bytes_.clear();
    plans_.clear();
    row_sizes_.clear();
    images_.clear();
    image_at_.clear();
  }
  // Bytes held, for a caller that bounds how many rows it keeps.
  size_t Bytes() const {
    return bytes_.size() + plans_.size() * sizeof(FieldPlan) + images_.size();
  }
  size_t Capacity() const {
    return bytes_.capacity() + plans_.capacity() * sizeof(FieldPlan) +
           row_sizes_.capacity() * sizeof(size_t) + images_.capacity() +
           image_at_.capacity() * sizeof(uint32_t);
  }
  // The row as a data page stores it, if its encoder made whole rows and no
  // long value leaves the row; empty otherwise.
  std::span<const uint8_t> Image(size_t row_idx) const {
    if (row_idx >= image_at_.size() || image_at_[row_idx] == kNoImage) return {};
    return std::span(images_).subspan(image_at_[row_idx], row_sizes_[row_idx]);
  }

  std::span<const FieldPlan> Plans(size_t row_idx, size_t field_count) const {
    return std::span(plans_).subspan(row_idx * field_count, field_count);
  }
  const uint8_t* Data() const { return bytes_.data(); }
  size_t RowSize(size_t row_idx) const { return row_sizes_[row_idx]; }

 private:
  friend class RowEncoder;
  static constexpr uint32_t kNoImage = UINT32_MAX;
  std::vector<uint8_t> bytes_;
  std::vector<FieldPlan> plans_;  // field_count per row
  std::vector<size_t> row_sizes_;
  std::vector<uint8_t> images_;
  std::vector<uint32_t> image_at_;  // per row, with whole rows
};

// Appends a long value stored inline, its header and then its bytes.
void AppendInlineLongValue(std::span<const uint8_t> bytes, std::vector<uint8_t>& out);

// Whether a value so encoded sets its column's bit in the null mask.
inline bool IsPresent(Encoded encoded) {
  return encoded == Encoded::kBytes || encoded == Encoded::kTrue;
}

class RowEncoder final : public BatchEncoder {
 public:
  // Copies what it needs of `state`, so it may outlive it. With
  // `whole_rows`, a row whose long values all stay in it is also laid out
  // as its data page will store it, which then only copies it; rows of a
  // table without long values always are. An encoder is used by one thread
  // at a time.
  explicit RowEncoder(const TableState& state, bool whole_rows = false);
  RowEncoder(const RowEncoder&) = delete;
  RowEncoder& operator=(const RowEncoder&) = delete;

  size_t FieldCount() const { return targets_.size(); }
  // Appends the encoding of one row to `rows`. Throws what adding the values
  // throws before anything is written (5: a wrong number of values, 3163,
  // 3421, 3047), leaving `rows` as it was.
  void Encode(std::span<const Value> values, EncodedRows& rows) const;
  // The same, into the rows a batch holds.
  void Encode(std::span<const Value> values, EncodedBatch& batch) const override {
    Encode(values, batch.Rows());
  }

 private:
  // A table without long values: each value is encoded straight into its
  // place in the row, which is then added whole; no plans are kept.
  void EncodeDirect(std::span<const Value> values, EncodedRows& rows) const;
  template <class Builder>
  void EncodeDirectWith(Builder& builder, std::span<const Value> values, EncodedRows& rows) const;
  // Decides which long values leave the row and returns the row's size.
  size_t PlanRowSize(std::span<FieldPlan> plans) const;
  // Lays out the row of `plans` in rows.images_; returns where it starts.
  size_t BuildImage(std::span<const FieldPlan> plans, size_t row_size, EncodedRows& rows) const;

  std::string table_;
  std::vector<std::string> field_names_;
  std::vector<ColumnTarget> targets_;  // views into table_ and field_names_
  std::vector<uint8_t> fixed_;         // a byte, not a bit, per column: read for each value
  std::vector<int> long_value_of_field_;
  bool whole_rows_ = false;
  format::row::Layout layout_;
  bool direct_ = false;
  format::Version version_;
  size_t max_row_size_ = 0;
  mutable format::row::AnyRowBuilder builder_;  // of layout_
};

}  // namespace varnoq::jet::tables
