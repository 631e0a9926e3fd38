// Rows encoded for a new table ahead of being added to it: reading threads
// encode rows into batches with a table's BatchEncoder, and the thread that
// writes the table adds them in order with NewTable::AddEncoded. What a
// batch holds belongs to the tables layer; above it a batch is only rows to
// count, bytes to bound and buffers to reuse.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "engine/common/value.h"

namespace varnoq::jet {

namespace tables {
class EncodedRows;  // engine/jet/tables/row_encoder.h
}

class EncodedBatch {
 public:
  EncodedBatch();
  ~EncodedBatch();
  EncodedBatch(const EncodedBatch&) = delete;
  EncodedBatch& operator=(const EncodedBatch&) = delete;

  // The rows held.
  size_t size() const;
  // Drops the rows and keeps the buffers.
  void Clear();
  // Bytes the rows take, for a caller that bounds how much it holds.
  size_t Bytes() const;
  // Bytes the buffers have taken, rows or not.
  size_t Capacity() const;

  // The rows, for the tables layer, which alone sees their type.
  tables::EncodedRows& Rows() { return *rows_; }
  const tables::EncodedRows& Rows() const { return *rows_; }

 private:
  std::unique_ptr<tables::EncodedRows> rows_;
};

// Encodes rows for one new table. An encoder reads only the table's
// definition, so encoders on other threads may encode while rows are added;
// each encoder is used by one thread at a time.
class BatchEncoder {
 public:
  virtual ~BatchEncoder() = default;
  // Appends the encoding of one row to `batch`. Throws what adding the
  // values throws, before anything is written (5: a wrong number of values,
  // 3163, 3421, 3047), leaving `batch` as it was.
  virtual void Encode(std::span<const Value> values, EncodedBatch& batch) const = 0;
};

}  // namespace varnoq::jet
