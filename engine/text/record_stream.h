// A text file as a stream of raw records: the file reader, the decoder and
// the tokenizer of one pass, owned together.
#pragma once

#include <filesystem>
#include <string>

#include "engine/text/decoder.h"
#include "engine/text/file_reader.h"
#include "engine/text/tokenizer.h"

namespace varnoq::text {

class RecordStream {
 public:
  // Opens the file and reads it from the start, after any BOM `encoding`
  // names. Throws Error 3024 if it is gone, 3051 if it cannot be opened, 3274
  // for an unsupported code page.
  RecordStream(const std::filesystem::path& path, const std::string& file_name,
               const Encoding& encoding, const Dialect& dialect,
               size_t chunk_bytes = kDefaultChunkBytes, const TextFileOpener& opener = {});
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // As Tokenizer::Next and NextLine.
  bool Next(Record& record) { return tokenizer_.Next(record); }
  bool NextLine(Record& record) { return tokenizer_.NextLine(record); }

  const FileStamp& Stamp() const { return reader_.Stamp(); }
  // At the end of a pass: throws Error 3197 naming `path` unless the pass read
  // exactly the `expected` file (its size, and its size and time unchanged).
  void CheckReadWhole(const FileStamp& expected, const std::string& path);
  const Decoder& Source() const { return decoder_; }
  uint64_t BytesRead() const { return decoder_.BytesRead(); }

 private:
  FileReader reader_;
  Decoder decoder_;
  Tokenizer tokenizer_;
};

}  // namespace varnoq::text
