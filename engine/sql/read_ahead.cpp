// The reading thread fills empty batches and queues them; Next() walks one
// batch at a time and gives it back once it has moved past its last row. A
// batch's text views point into its own buffer, fixed up once the batch is
// full, so they stay valid while Next() is in that batch.
#include "engine/sql/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace varnoq::sql {
namespace {

std::atomic<int> read_ahead{-1};  // -1: not set

// Spare batches kept for the next cursor: enough for one cursor at a time.
constexpr size_t kMaxSpares = 4;

}  // namespace

bool ReadAheadEnabled() {
  const int set = read_ahead.load();
  if (set >= 0) return set != 0;
  return std::thread::hardware_concurrency() > 1;
}

void SetReadAhead(bool enabled) { read_ahead.store(enabled ? 1 : 0); }

namespace {

std::mutex& SparesMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::vector<std::unique_ptr<ReadAheadCursor::Batch>>& ReadAheadCursor::Spares() {
  static std::vector<std::unique_ptr<Batch>> spares;
  return spares;
}

std::unique_ptr<ReadAheadCursor::Batch> ReadAheadCursor::TakeSpare() {
  const std::lock_guard lock(SparesMutex());
  if (Spares().empty()) return std::make_unique<Batch>();
  std::unique_ptr<Batch> batch = std::move(Spares().back());
  Spares().pop_back();
  return batch;
}

void ReadAheadCursor::KeepSpare(std::unique_ptr<Batch> batch) {
  if (!batch) return;
  batch->error = nullptr;
  const std::lock_guard lock(SparesMutex());
  if (Spares().size() < kMaxSpares) Spares().push_back(std::move(batch));
}

ReadAheadCursor::ReadAheadCursor(std::unique_ptr<RowCursor> inner, size_t batch_rows,
                                 size_t batch_bytes, size_t batches)
    : inner_(std::move(inner)),
      field_count_(inner_->FieldCount()),
      source_name_(inner_->SourceName()),
      source_bytes_(inner_->SourceBytes()),
      batch_rows_(std::max<size_t>(batch_rows, 1)),
      batch_bytes_(batch_bytes) {
  for (size_t idx = 0; idx < std::max<size_t>(batches, 2); ++idx) empty_.push_back(TakeSpare());
  reader_ = std::thread([this] { Read(); });
}

ReadAheadCursor::~ReadAheadCursor() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  reader_.join();  // the source is closed after its thread has stopped
  KeepSpare(std::move(current_));
  for (auto* queue : {&full_, &empty_})
    for (std::unique_ptr<Batch>& batch : *queue) KeepSpare(std::move(batch));
}

void ReadAheadCursor::Read() {
  for (;;) {
    std::unique_ptr<Batch> batch;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !empty_.empty(); });
      if (stopping_) return;
      batch = std::move(empty_.front());
      empty_.pop_front();
    }
    Fill(*batch);
    const bool last = batch->end || batch->error;
    {
      const std::lock_guard lock(mutex_);
      full_.push_back(std::move(batch));
    }
    changed_.notify_all();
    if (last) return;
  }
}

char* ReadAheadCursor::Arena::Copy(const char* bytes, size_t count) {
  while (block_ < blocks_.size() && offset_ + count > blocks_[block_].size) {
    ++block_;
    offset_ = 0;
  }
  if (block_ == blocks_.size()) {
    const size_t size = std::max(count, kBlockBytes);
    blocks_.push_back(Block{std::make_unique<char[]>(size), size});
  }
  char* at = blocks_[block_].bytes.get() + offset_;
  std::memcpy(at, bytes, count);
  offset_ += count;
  used_ += count;
  return at;
}

void ReadAheadCursor::Arena::Reset() {
  // A block kept for one huge value is let go.
  while (!blocks_.empty() && blocks_.back().size > kBlockBytes) blocks_.pop_back();
  block_ = offset_ = used_ = 0;
}

void ReadAheadCursor::Fill(Batch& batch) {
  batch.values.clear();
  batch.places.clear();
  batch.arena.Reset();
  batch.rows = 0;
  batch.end = false;
  batch.error = nullptr;
  try {
    while (batch.rows < batch_rows_ && batch.arena.Used() < batch_bytes_) {
      if (batch.rows % 64 == 0 && stopping_.load(std::memory_order_relaxed)) break;
      if (!inner_->Next()) {
        batch.end = true;
        break;
      }
      for (const Value& value : inner_->Row()) {
        Value& kept = batch.values.emplace_back(value);
        if (!value.text.empty()) {
          kept.text = std::string_view(batch.arena.Copy(value.text.data(), value.text.size()),
                                       value.text.size());
        } else if (!value.bytes.empty()) {
          const char* at = batch.arena.Copy(reinterpret_cast<const char*>(value.bytes.data()),
                                            value.bytes.size());
          kept.bytes = std::span(reinterpret_cast<const uint8_t*>(at), value.bytes.size());
        } else {
          kept.text = {};
          kept.bytes = {};
        }
      }
      batch.places.push_back({inner_->SourceLine(), inner_->SourceBytesRead()});
      ++batch.rows;
    }
  } catch (...) {
    batch.error = std::current_exception();
  }
}

bool ReadAheadCursor::Next() {
  if (current_ && row_ + 1 < current_->rows) {
    place_ = current_->places[++row_];
    return true;
  }
  if (current_) {
    // Past the batch's last row: what ended it comes now, as it would have
    // from the source.
    if (current_->error) std::rethrow_exception(current_->error);
    if (current_->end) return false;
    {
      const std::lock_guard lock(mutex_);
      empty_.push_back(std::move(current_));
    }
    changed_.notify_all();
  }
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !full_.empty(); });
    current_ = std::move(full_.front());
    full_.pop_front();
  }
  row_ = 0;
  if (current_->rows > 0) {
    place_ = current_->places[0];
    return true;
  }
  if (current_->error) std::rethrow_exception(current_->error);
  return false;
}

std::span<const Value> ReadAheadCursor::Row() const {
  return std::span<const Value>(current_->values).subspan(row_ * field_count_, field_count_);
}

}  // namespace varnoq::sql
