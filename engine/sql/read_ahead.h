// Reading a source's rows on a thread of their own while the statement's
// thread encodes and writes the rows before them. The rows, their order,
// their source lines and any error come out exactly as from the cursor read
// directly; an error comes after every row before it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/value.h"

namespace varnoq::sql {

// Whether statements read their sources ahead on a second thread: on when
// the machine has more than one processor, unless set.
bool ReadAheadEnabled();
void SetReadAhead(bool enabled);

class ReadAheadCursor final : public RowCursor {
 public:
  // Takes `inner`, which from now on is used by the reading thread only.
  // Rows are handed over in batches of at most `batch_rows` rows or about
  // `batch_bytes` of text, and at most `batches` are held at once.
  explicit ReadAheadCursor(std::unique_ptr<RowCursor> inner, size_t batch_rows = 1024,
                           size_t batch_bytes = size_t{1} << 20, size_t batches = 3);
  // Stops the reading thread (after the row it is reading) and waits for it.
  ~ReadAheadCursor() override;
  ReadAheadCursor(const ReadAheadCursor&) = delete;
  ReadAheadCursor& operator=(const ReadAheadCursor&) = delete;

  bool Next() override;
  size_t FieldCount() const override { return field_count_; }
  const Value& Get(size_t field_idx) const override { return Row()[field_idx]; }
  std::span<const Value> Row() const override;
  std::string_view SourceName() const override { return source_name_; }
  uint64_t SourceLine() const override { return place_.line; }
  uint64_t SourceBytesRead() const override { return place_.bytes_read; }
  uint64_t SourceBytes() const override { return source_bytes_; }

 private:
  struct RowPlace {
    uint64_t line = 0;
    uint64_t bytes_read = 0;
  };
  // Text and bytes copied out of the source, in blocks that never move, so
  // a view into them is made as the value is copied. Reset keeps the blocks.
  class Arena {
   public:
    char* Copy(const char* bytes, size_t count);
    void Reset();
    size_t Used() const { return used_; }

   private:
    static constexpr size_t kBlockBytes = size_t{1} << 20;
    struct Block {
      std::unique_ptr<char[]> bytes;
      size_t size = 0;
    };
    std::vector<Block> blocks_;
    size_t block_ = 0;   // the block being filled
    size_t offset_ = 0;  // into it
    size_t used_ = 0;    // bytes copied since Reset
  };
  // Rows read, their values' text and bytes copied into the arena.
  struct Batch {
    std::vector<Value> values;  // rows * field_count
    std::vector<RowPlace> places;
    Arena arena;
    size_t rows = 0;
    bool end = false;          // the source has no rows after these
    std::exception_ptr error;  // reading failed after these rows
  };

  void Read();
  void Fill(Batch& batch);
  // Batches outlive their cursor, so a statement per small file does not
  // allocate and fault in new buffers for each.
  static std::vector<std::unique_ptr<Batch>>& Spares();
  static std::unique_ptr<Batch> TakeSpare();
  static void KeepSpare(std::unique_ptr<Batch> batch);

  std::unique_ptr<RowCursor> inner_;
  const size_t field_count_;
  const std::string source_name_;
  const uint64_t source_bytes_;
  const size_t batch_rows_;
  const size_t batch_bytes_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> full_;   // read, in order, waiting for Next()
  std::deque<std::unique_ptr<Batch>> empty_;  // ready for the reading thread
  // On a cache line of its own: the reading thread checks it often, and the
  // members around it are written by the other thread.
  alignas(64) std::atomic<bool> stopping_ = false;
  char stopping_line_[63] = {};

  std::unique_ptr<Batch> current_;  // the batch Next() is in (this thread's)
  size_t row_ = 0;
  RowPlace place_;  // of the current row, or of the last one
  std::thread reader_;
};

}  // namespace varnoq::sql
