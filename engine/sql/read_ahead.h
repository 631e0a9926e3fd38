// Reading a source's rows on threads of their own while the statement's
// thread encodes and writes the rows before them: the whole source on one
// thread, or a text file learned in parts a part at a time on each of
// several, the parts handed over in order. The rows, their order, their
// source lines and any error come out exactly as from the cursor read
// directly; an error comes after every row before it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/common/threads.h"
#include "engine/common/value.h"
#include "engine/jet/tables/jet_database.h"

namespace varnoq::sql {

// How a ReadAheadCursor reads its source. The defaults read a source of one
// part on one thread of its own.
struct ReadAheadOptions {
  // Opens part `part_idx` (from 1) of a source, on the thread that reads it.
  using PartOpener = std::function<std::unique_ptr<RowCursor>(size_t part_idx)>;

  // The source's parts: the cursor given, then those `open_part` opens, one
  // after the other. Default: 1.
  size_t parts = 1;
  // Required when `parts` is more than 1.
  PartOpener open_part = nullptr;
  // Threads reading parts, each taking the next part not yet taken; no
  // more than there are parts. Default: 1.
  size_t threads = 1;
  // Whether the thread calling Next() reads a part itself, the first and
  // any it reaches before a reading thread has taken it, rather than wait
  // for one: it then never sits idle, and `threads` counts the reading
  // threads besides it (0: it reads every part). Default: false.
  bool reads_too = false;
  // How far ahead parts are read: at most this many parts from the one
  // Next() is in. Default: 1.
  size_t window = 1;
  // Rows are handed over in batches of at most `batch_rows` rows or about
  // `batch_bytes` bytes (of copied text, or of encoded rows). Defaults: 1024
  // rows, 1 MiB.
  size_t batch_rows = 1024;
  size_t batch_bytes = size_t{1} << 20;
  // Batches a part holds at once, being filled or waiting for Next(); at
  // least 2. Default: 3.
  size_t batches = 3;
};

class ReadAheadCursor final : public RowCursor {
 public:
  // Takes `first`, which from now on is used by a reading thread only, and
  // reads the parts `options` gives. With `encode_for`, the reading threads
  // also encode each row for that table (which must outlive the cursor), and
  // rows are added with AddTo rather than read with Row(). Without it each
  // row's values are copied into its batch, so the cursor stays a whole
  // RowCursor: a consumer other than a new table, and the tests of the
  // batches' order, lines and errors, read the rows as from the source.
  explicit ReadAheadCursor(std::unique_ptr<RowCursor> first, ReadAheadOptions options = {},
                           const jet::NewTable* encode_for = nullptr);
  // Stops the reading threads (after the row each is reading) and waits.
  ~ReadAheadCursor() override;
  ReadAheadCursor(const ReadAheadCursor&) = delete;
  ReadAheadCursor& operator=(const ReadAheadCursor&) = delete;

  bool Next() override;
  // Whether the rows come encoded: then AddTo gives the current row, and
  // Row() only in a part this thread reads itself.
  bool Encodes() const { return encode_for_ != nullptr; }
  // Adds the current row, encoded by the table's encoder, to `table`; throws
  // what adding its values would have thrown. A row whose encoding failed is
  // the last one: Next() after it throws the same error again.
  // Requires: `table` is the one the rows are encoded for.
  void AddTo(jet::NewTable& table);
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
    // New blocks take `block_bytes`, or `count` if that is more.
    char* Copy(const char* bytes, size_t count, size_t block_bytes);
    // Lets go of blocks larger than `block_bytes` (kept for one huge value).
    void Reset(size_t block_bytes);
    size_t Used() const { return used_; }
    size_t Capacity() const {
      size_t bytes = 0;
      for (const Block& block : blocks_) bytes += block.size;
      return bytes;
    }

   private:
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
    jet::EncodedBatch encoded;        // the rows, when they come encoded
    std::exception_ptr encode_error;  // encoding the row after them failed
    size_t rows = 0;
    bool end = false;          // the source has no rows after these
    std::exception_ptr error;  // reading failed after these rows
    void Clear(size_t block_bytes);
  };

  // A part taken by a reading thread and not yet passed by Next().
  struct Part {
    std::deque<std::unique_ptr<Batch>> full;  // read, in order, waiting for Next()
    size_t held = 0;                          // its batches being filled or full
    std::exception_ptr failed;                // its reader failed outside the source (no memory)
    // Read by Next()'s thread up to the batches it may hold: Next() reads
    // the rest itself, after those.
    std::unique_ptr<RowCursor> parked;
    std::condition_variable room;  // Next() gave one back, or stopping
  };

  void Read(const jet::BatchEncoder* encoder);
  // Stops the reading threads and waits for them.
  void Stop();
  // Reads part `part_idx` (opening it with `open_` from the second on) until
  // it ends, fails or the cursor stops; false once it stops, or fails
  // outside the source (no memory for a batch). With `parks`, on Next()'s
  // thread while the part it is in is not ready: as far as the part's
  // batches go, the rest left to Next() for when it gets there.
  bool ReadPart(size_t part_idx, std::unique_ptr<RowCursor> cursor,
                const jet::BatchEncoder* encoder, bool parks);
  void Fill(RowCursor& cursor, const jet::BatchEncoder* encoder, Batch& batch);
  // Takes part `part_` to read on this thread, if no reading thread has.
  bool TakeOwn();
  // The next row of the part this thread reads, or of those after it.
  bool NextOwn();
  // Leaves part `part_` for the next; false after the last part.
  bool PassPart();
  Part& Slot(size_t part_idx) { return slots_[part_idx % slots_.size()]; }
  std::unique_ptr<Batch> TakeBatch();  // under mutex_
  // Batches outlive their cursor, so a statement per small file does not
  // allocate and fault in new buffers for each.
  static std::vector<std::unique_ptr<Batch>>& Spares();
  static std::unique_ptr<Batch> TakeSpare();
  static void KeepSpare(std::unique_ptr<Batch> batch);

  const size_t field_count_;
  const std::string source_name_;
  const uint64_t source_bytes_;
  const size_t batch_rows_;
  const size_t batch_bytes_;

  const size_t parts_;
  const size_t window_;
  const size_t batches_;
  const bool reads_too_;
  ReadAheadOptions::PartOpener open_;
  std::unique_ptr<RowCursor> first_;  // until a reading thread takes the first part

  std::mutex mutex_;
  std::condition_variable filled_;  // a part queued a batch (Next() waits)
  std::condition_variable passed_;  // Next() left a part, or stopping
  std::vector<Part> slots_;         // the window's parts, by part_idx % size
  std::vector<std::unique_ptr<Batch>> free_;
  size_t next_part_ = 0;  // the next part a reading thread takes
  // On a cache line of its own: the reading thread checks it often, and the
  // members around it are written by the other thread.
  alignas(64) std::atomic<bool> stopping_ = false;

  alignas(64) size_t part_ = 0;     // the part Next() is in (written under mutex_)
  std::unique_ptr<Batch> current_;  // the batch Next() is in (this thread's)
  std::unique_ptr<RowCursor> own_;  // the part this thread reads, while it does
  std::exception_ptr own_error_;    // opening, reading or adding a part's row here failed
  bool ended_ = false;              // past the last row of a part read here, the last
  size_t row_ = 0;
  RowPlace place_;  // of the current row, or of the last one
  const jet::NewTable* encode_for_;
  // One per reading thread, and one for Next()'s thread if it reads too.
  std::vector<std::unique_ptr<jet::BatchEncoder>> encoders_;
  std::vector<WorkerThread> readers_;
};

}  // namespace varnoq::sql
