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
  }
  // Bytes held, for a caller that bounds how many rows it keeps.
  size_t Bytes() const { return bytes_.size() + plans_.size() * sizeof(FieldPlan); }
  size_t Capacity() const {
    return bytes_.capacity() + plans_.capacity() * sizeof(FieldPlan) +
           row_sizes_.capacity() * sizeof(size_t);
  }

  std::span<const FieldPlan> Plans(size_t row_idx, size_t field_count) const {
    return std::span(plans_).subspan(row_idx * field_count, field_count);
  }
  const uint8_t* Data() const { return bytes_.data(); }
  size_t RowSize(size_t row_idx) const { return row_sizes_[row_idx]; }

 private:
  friend class RowEncoder;
  std::vector<uint8_t> bytes_;
  std::vector<FieldPlan> plans_;  // field_count per row
  std::vector<size_t> row_sizes_;
};

class RowEncoder {
 public:
  // Copies what it needs of `state`, so it may outlive it.
  explicit RowEncoder(const TableState& state);
  RowEncoder(const RowEncoder&) = delete;
  RowEncoder& operator=(const RowEncoder&) = delete;

  size_t FieldCount() const { return targets_.size(); }
  // Appends the encoding of one row to `rows`. Throws what adding the values
  // throws before anything is written (5: a wrong number of values, 3163,
  // 3421, 3047), leaving `rows` as it was.
  void Encode(std::span<const Value> values, EncodedRows& rows) const;

 private:
  // Decides which long values leave the row and returns the row's size.
  size_t PlanRowSize(std::span<FieldPlan> plans) const;

  std::string table_;
  std::vector<std::string> field_names_;
  std::vector<ColumnTarget> targets_;  // views into table_ and field_names_
  std::vector<bool> fixed_;
  std::vector<int> long_value_of_field_;
  size_t base_row_size_ = 0;  // a row of nulls
};

}  // namespace varnoq::jet::tables
