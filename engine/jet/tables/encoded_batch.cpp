// An encoded batch is the tables layer's EncodedRows behind an opaque handle.
#include "engine/jet/tables/encoded_batch.h"

#include "engine/jet/tables/row_encoder.h"

namespace varnoq::jet {

EncodedBatch::EncodedBatch() : rows_(std::make_unique<tables::EncodedRows>()) {}
EncodedBatch::~EncodedBatch() = default;

size_t EncodedBatch::size() const { return rows_->size(); }
void EncodedBatch::Clear() { rows_->Clear(); }
size_t EncodedBatch::Bytes() const { return rows_->Bytes(); }
size_t EncodedBatch::Capacity() const { return rows_->Capacity(); }

}  // namespace varnoq::jet
