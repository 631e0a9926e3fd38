// A text file as a stream of raw records: the file reader, the decoder and
// the tokenizer of one pass, owned together.
#pragma once

#include <filesystem>
#include <string>

#include "engine/text/decoder.h"
#include "engine/text/file_reader.h"
#include "engine/text/tokenizer.h"

namespace varnoq::text {

// Where a pass starts: the file's start (after any BOM), or a record inside
// a UTF-8 file, at the byte and line it starts on.
struct StreamStart {
  uint64_t offset = 0;
  uint64_t line = 1;
  size_t max_record_bytes = kMaxRecordBytes;
  // Where the pass is expected to end, on a record (Decoder's read_to).
  uint64_t read_to = Decoder::kToTheEnd;
};

class RecordStream {
 public:
  // Opens the file and reads it from `start`. Throws Error 3024 if it is
  // gone, 3051 if it cannot be opened, 3274 for an unsupported code page.
  RecordStream(const std::filesystem::path& path, const std::string& file_name,
               const Encoding& encoding, const Dialect& dialect,
               size_t chunk_bytes = kDefaultChunkBytes, const TextFileOpener& opener = {},
               const StreamStart& start = {});
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // As Tokenizer::Next and NextLine.
  bool Next(Record& record) { return tokenizer_.Next(record); }
  bool NextLine(Record& record) { return tokenizer_.NextLine(record); }

  const FileStamp& Stamp() const { return reader_.Stamp(); }
  // Between records of a UTF-8 file (whose text is its bytes): the byte
  // where the next record, or the blank lines before it, starts.
  uint64_t Offset() const { return start_ + tokenizer_.TextConsumed(); }
  // The line the next record starts on, or a blank line before it.
  uint64_t Line() const { return tokenizer_.Line(); }
  // Throws Error 3197 naming `path` unless the file is still the `expected`
  // one and this pass, which started on a record, ended where the next part
  // of the file starts: at `end`, between records.
  void CheckReadTo(uint64_t end, const FileStamp& expected, const std::string& path);
  // At the end of a pass: throws Error 3197 naming `path` unless the pass read
  // exactly the `expected` file (its size, and its size and time unchanged).
  void CheckReadWhole(const FileStamp& expected, const std::string& path);
  const Decoder& Source() const { return decoder_; }
  uint64_t BytesRead() const { return decoder_.BytesRead(); }

 private:
  uint64_t start_;
  FileReader reader_;
  Decoder decoder_;
  Tokenizer tokenizer_;
};

}  // namespace varnoq::text
