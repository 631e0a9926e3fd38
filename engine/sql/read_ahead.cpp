// The reading thread fills empty batches and queues them; Next() walks one
// batch at a time and gives it back once it has moved past its last row. A
// batch's text views point into its own buffer, fixed up once the batch is
// full, so they stay valid while Next() is in that batch.
#include "engine/sql/read_ahead.h"

#include <algorithm>
#include <atomic>

namespace varnoq::sql {
namespace {

std::atomic<int> read_ahead{-1};  // -1: not set

}  // namespace

bool ReadAheadEnabled() {
  const int set = read_ahead.load();
  if (set >= 0) return set != 0;
  return std::thread::hardware_concurrency() > 1;
}

void SetReadAhead(bool enabled) { read_ahead.store(enabled ? 1 : 0); }

ReadAheadCursor::ReadAheadCursor(std::unique_ptr<RowCursor> inner, size_t batch_rows,
                                 size_t batch_bytes, size_t batches)
    : inner_(std::move(inner)),
      field_count_(inner_->FieldCount()),
      source_name_(inner_->SourceName()),
      source_bytes_(inner_->SourceBytes()),
      batch_rows_(std::max<size_t>(batch_rows, 1)),
      batch_bytes_(batch_bytes) {
  for (size_t idx = 0; idx < std::max<size_t>(batches, 2); ++idx)
    empty_.push_back(std::make_unique<Batch>());
  reader_ = std::thread([this] { Read(); });
}

ReadAheadCursor::~ReadAheadCursor() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  reader_.join();  // the source is closed after its thread has stopped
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

void ReadAheadCursor::Fill(Batch& batch) {
  batch.values.clear();
  batch.places.clear();
  batch.arena.clear();
  batch.rows = 0;
  batch.end = false;
  batch.error = nullptr;
  // Where each copied text or byte run starts in the arena; views are made
  // once the arena has stopped growing.
  struct Copied {
    size_t value_idx;
    size_t offset;
  };
  std::vector<Copied> copied;
  try {
    while (batch.rows < batch_rows_ && batch.arena.size() < batch_bytes_) {
      if (stopping_) break;
      if (!inner_->Next()) {
        batch.end = true;
        break;
      }
      for (const Value& value : inner_->Row()) {
        Value& kept = batch.values.emplace_back(value);
        if (!value.text.empty()) {
          copied.push_back({batch.values.size() - 1, batch.arena.size()});
          batch.arena.append(value.text);
        } else if (!value.bytes.empty()) {
          copied.push_back({batch.values.size() - 1, batch.arena.size()});
          batch.arena.append(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size());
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
  for (const Copied& run : copied) {
    Value& value = batch.values[run.value_idx];
    const char* at = batch.arena.data() + run.offset;
    if (!value.text.empty()) {
      value.text = std::string_view(at, value.text.size());
    } else {
      value.bytes = std::span(reinterpret_cast<const uint8_t*>(at), value.bytes.size());
    }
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
