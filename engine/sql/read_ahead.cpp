// Each part's reading thread fills that part's empty batches and queues
// them; Next() walks one batch at a time, part after part, and gives a batch
// back to its part once it has moved past its last row. A batch's text views
// point into blocks of its own that never move, so they stay valid while
// Next() is in that batch.
#include "engine/sql/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>

namespace varnoq::sql {
namespace {

// Spare batches kept for the next cursor: enough for one cursor at a time.
constexpr size_t kMaxSpares = 4;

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
  // A batch that grew for huge values is not kept for later statements.
  constexpr size_t kMaxKeptBytes = size_t{4} << 20;
  if (!batch || batch->encoded.Capacity() + batch->values.capacity() * sizeof(Value) +
                        batch->arena.Capacity() >
                    kMaxKeptBytes)
    return;
  batch->error = nullptr;
  const std::lock_guard lock(SparesMutex());
  if (Spares().size() < kMaxSpares) Spares().push_back(std::move(batch));
}

ReadAheadCursor::ReadAheadCursor(std::unique_ptr<RowCursor> first, ReadAheadOptions options,
                                 const jet::NewTable* encode_for)
    : field_count_(first->FieldCount()),
      source_name_(first->SourceName()),
      source_bytes_(first->SourceBytes()),
      batch_rows_(std::max<size_t>(options.batch_rows, 1)),
      batch_bytes_(options.batch_bytes),
      parts_(std::max<size_t>(options.parts, 1)),
      window_(std::max<size_t>(options.window, 1)),
      batches_(std::max<size_t>(options.batches, 2)),
      reads_too_(options.reads_too),
      open_(std::move(options.open_part)),
      first_(std::move(first)),
      slots_(window_),
      encode_for_(encode_for) {
  assert(parts_ == 1 || open_);
  for (size_t idx = 0; idx < std::min(window_ * batches_, kMaxSpares); ++idx)
    free_.push_back(TakeSpare());
  // This thread reads the first part itself: the reading threads start at
  // the second.
  if (reads_too_) next_part_ = 1;
  const size_t reader_count = reads_too_ ? std::min(options.threads, parts_ - 1)
                                         : std::clamp<size_t>(options.threads, 1, parts_);
  if (encode_for != nullptr)
    for (size_t idx = 0; idx < reader_count + (reads_too_ ? 1 : 0); ++idx)
      encoders_.push_back(encode_for->Encoder());
  try {
    for (size_t idx = 0; idx < reader_count; ++idx) {
      const jet::BatchEncoder* encoder = encoders_.empty() ? nullptr : encoders_[idx].get();
      readers_.emplace_back([this, encoder] { Read(encoder); });
    }
  } catch (...) {
    Stop();  // the readers already started would wait for Next() forever
    throw;
  }
}

void ReadAheadCursor::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  passed_.notify_all();
  for (Part& part : slots_) part.room.notify_all();
  for (WorkerThread& reader : readers_) reader.Join();  // each closes its part first
  readers_.clear();
}

ReadAheadCursor::~ReadAheadCursor() {
  Stop();
  first_.reset();
  KeepSpare(std::move(current_));
  for (Part& part : slots_)
    for (std::unique_ptr<Batch>& batch : part.full) KeepSpare(std::move(batch));
  for (std::unique_ptr<Batch>& batch : free_) KeepSpare(std::move(batch));
}

std::unique_ptr<ReadAheadCursor::Batch> ReadAheadCursor::TakeBatch() {
  if (free_.empty()) return std::make_unique<Batch>();
  std::unique_ptr<Batch> batch = std::move(free_.back());
  free_.pop_back();
  return batch;
}

void ReadAheadCursor::Read(const jet::BatchEncoder* encoder) {
  for (;;) {
    size_t part_idx = 0;
    std::unique_ptr<RowCursor> cursor;
    {
      std::unique_lock lock(mutex_);
      passed_.wait(
          lock, [&] { return stopping_ || next_part_ == parts_ || next_part_ < part_ + window_; });
      if (stopping_ || next_part_ == parts_) return;
      part_idx = next_part_++;
      if (part_idx == 0) cursor = std::move(first_);
      Slot(part_idx).failed = nullptr;
    }
    if (!ReadPart(part_idx, std::move(cursor), encoder, /*parks=*/false)) return;
  }
}

bool ReadAheadCursor::ReadPart(size_t part_idx, std::unique_ptr<RowCursor> cursor,
                               const jet::BatchEncoder* encoder, bool parks) {
  Part& part = Slot(part_idx);
  try {
    for (;;) {
      std::unique_ptr<Batch> batch;
      {
        std::unique_lock lock(mutex_);
        if (parks && part.held == batches_) {
          part.parked = std::move(cursor);
          return true;
        }
        part.room.wait(lock, [&] { return stopping_ || part.held < batches_; });
        if (stopping_) return false;
        ++part.held;
        batch = TakeBatch();
      }
      if (!cursor) {
        try {
          cursor = open_(part_idx);
        } catch (...) {
          batch->Clear(batch_bytes_);
          batch->error = std::current_exception();
        }
      }
      if (cursor) Fill(*cursor, encoder, *batch);
      const bool last = batch->end || batch->error || batch->encode_error;
      {
        const std::lock_guard lock(mutex_);
        part.full.push_back(std::move(batch));
      }
      filled_.notify_one();
      if (last) return true;
    }
  } catch (...) {
    // Out of memory for a batch: Next() meets it after the part's rows so far.
    {
      const std::lock_guard lock(mutex_);
      part.failed = std::current_exception();
    }
    filled_.notify_one();
    return false;
  }
}

char* ReadAheadCursor::Arena::Copy(const char* bytes, size_t count, size_t block_bytes) {
  while (block_ < blocks_.size() && offset_ + count > blocks_[block_].size) {
    ++block_;
    offset_ = 0;
  }
  if (block_ == blocks_.size()) {
    const size_t size = std::max(count, block_bytes);
    blocks_.push_back(Block{std::make_unique<char[]>(size), size});
  }
  char* at = blocks_[block_].bytes.get() + offset_;
  std::memcpy(at, bytes, count);
  offset_ += count;
  used_ += count;
  return at;
}

void ReadAheadCursor::Arena::Reset(size_t block_bytes) {
  std::erase_if(blocks_, [&](const Block& block) { return block.size > block_bytes; });
  block_ = offset_ = used_ = 0;
}

void ReadAheadCursor::Batch::Clear(size_t block_bytes) {
  values.clear();
  places.clear();
  arena.Reset(block_bytes);
  encoded.Clear();
  encode_error = nullptr;
  rows = 0;
  end = false;
  error = nullptr;
}

void ReadAheadCursor::Fill(RowCursor& cursor, const jet::BatchEncoder* encoder, Batch& batch) {
  batch.Clear(batch_bytes_);
  try {
    while (batch.rows < batch_rows_ && batch.arena.Used() + batch.encoded.Bytes() < batch_bytes_) {
      if (batch.rows % 64 == 0 && stopping_.load(std::memory_order_relaxed)) break;
      if (!cursor.Next()) {
        batch.end = true;
        break;
      }
      if (encoder != nullptr) {
        try {
          encoder->Encode(cursor.Row(), batch.encoded);
        } catch (...) {
          // The row is given, and adding it fails; nothing after it is read.
          batch.encode_error = std::current_exception();
        }
      } else {
        for (const Value& value : cursor.Row()) {
          Value& kept = batch.values.emplace_back(value);
          if (!value.text.empty()) {
            kept.text = std::string_view(
                batch.arena.Copy(value.text.data(), value.text.size(), batch_bytes_),
                value.text.size());
          } else if (!value.bytes.empty()) {
            const char* at = batch.arena.Copy(reinterpret_cast<const char*>(value.bytes.data()),
                                              value.bytes.size(), batch_bytes_);
            kept.bytes = std::span(reinterpret_cast<const uint8_t*>(at), value.bytes.size());
          } else {
            kept.text = {};
            kept.bytes = {};
          }
        }
      }
      batch.places.push_back({cursor.SourceLine(), cursor.SourceBytesRead()});
      ++batch.rows;
      if (batch.encode_error) break;
    }
  } catch (...) {
    batch.error = std::current_exception();
  }
}

bool ReadAheadCursor::TakeOwn() {
  if (!reads_too_) return false;
  {
    const std::lock_guard lock(mutex_);
    if (part_ == 0 && first_) {
      own_ = std::move(first_);
      return true;
    }
    if (next_part_ != part_) return false;
    ++next_part_;
  }
  try {
    own_ = open_(part_);
  } catch (...) {
    // What opening throws comes where the part's rows would, and again after.
    own_error_ = std::current_exception();
    throw;
  }
  return true;
}

bool ReadAheadCursor::PassPart() {
  if (part_ + 1 == parts_) return false;
  {
    const std::lock_guard lock(mutex_);
    ++part_;
  }
  passed_.notify_one();
  return true;
}

bool ReadAheadCursor::NextOwn() {
  for (;;) {
    bool more = false;
    try {
      more = own_->Next();
    } catch (...) {
      own_error_ = std::current_exception();  // as a batch keeps its error
      throw;
    }
    if (more) {
      place_ = {own_->SourceLine(), own_->SourceBytesRead()};
      return true;
    }
    own_.reset();
    if (!PassPart()) {
      ended_ = true;  // and stays so: no thread reads past the last part
      return false;
    }
    if (!TakeOwn()) return Next();
  }
}

bool ReadAheadCursor::Next() {
  if (own_error_) std::rethrow_exception(own_error_);
  if (ended_) return false;
  if (own_) return NextOwn();
  if (current_ && row_ + 1 < current_->rows) {
    place_ = current_->places[++row_];
    return true;
  }
  for (;;) {
    if (current_) {
      // Past the batch's last row: what ended it comes now, as it would have
      // from the source; the end of a part but the last leads to the next.
      if (current_->encode_error) std::rethrow_exception(current_->encode_error);
      if (current_->error) std::rethrow_exception(current_->error);
      const bool part_done = current_->end;
      if (part_done && part_ + 1 == parts_) return false;
      // Only the thread reading this part waits for its room, and one more
      // part may be taken once Next() has left one.
      Part& part = Slot(part_);
      {
        const std::lock_guard lock(mutex_);
        --part.held;
        free_.push_back(std::move(current_));
        if (part_done) ++part_;
      }
      part.room.notify_one();
      if (part_done) passed_.notify_one();
      if (part_done && TakeOwn()) return NextOwn();
    } else if (TakeOwn()) {
      return NextOwn();
    }
    {
      std::unique_lock lock(mutex_);
      Part& part = Slot(part_);
      while (part.full.empty() && !part.failed) {
        if (part.parked) {
          own_ = std::move(part.parked);
          break;
        }
        // Rather than wait, this thread reads the next part no thread has
        // taken yet.
        if (reads_too_ && next_part_ < parts_ && next_part_ < part_ + window_) {
          const size_t part_idx = next_part_++;
          Slot(part_idx).failed = nullptr;
          lock.unlock();
          ReadPart(part_idx, nullptr, encoders_.empty() ? nullptr : encoders_.back().get(),
                   /*parks=*/true);
          lock.lock();
          continue;
        }
        filled_.wait(lock);
      }
      if (!own_) {
        if (part.full.empty()) std::rethrow_exception(part.failed);
        current_ = std::move(part.full.front());
        part.full.pop_front();
      }
    }
    if (own_) return NextOwn();
    row_ = 0;
    if (current_->rows > 0) {
      place_ = current_->places[0];
      return true;
    }
  }
}

void ReadAheadCursor::AddTo(jet::NewTable& table) {
  assert(Encodes() && &table == encode_for_);
  if (own_) {
    try {
      table.Add(own_->Row());
    } catch (...) {
      own_error_ = std::current_exception();  // the last row, as in a batch
      throw;
    }
    return;
  }
  if (current_->encode_error && row_ + 1 == current_->rows)
    std::rethrow_exception(current_->encode_error);
  table.AddEncoded(current_->encoded, row_);
}

std::span<const Value> ReadAheadCursor::Row() const {
  if (own_) return own_->Row();
  assert(!Encodes());
  return std::span<const Value>(current_->values).subspan(row_ * field_count_, field_count_);
}

}  // namespace varnoq::sql
