// The reader, decoder and tokenizer of one pass over a file.
#include "engine/text/record_stream.h"

#include "engine/common/error.h"

namespace varnoq::text {

RecordStream::RecordStream(const std::filesystem::path& path, const std::string& file_name,
                           const Encoding& encoding, const Dialect& dialect, size_t chunk_bytes,
                           const TextFileOpener& opener)
    : reader_(path, file_name, opener),
      decoder_(reader_, encoding, chunk_bytes),
      tokenizer_(decoder_, dialect, file_name) {}

void RecordStream::CheckReadWhole(const FileStamp& expected, const std::string& path) {
  // Cut while it was read, the reads end early; grown, they go past its
  // size; rewritten in place, its time moves on.
  if (!(reader_.Stamp() == expected) || decoder_.BytesRead() != expected.size ||
      !(reader_.CurrentStamp() == expected)) {
    throw TableChanged(path);
  }
}

}  // namespace varnoq::text
