// The reader, decoder and tokenizer of one pass over a file.
#include "engine/text/record_stream.h"

#include <algorithm>

#include "engine/common/error.h"

namespace varnoq::text {

RecordStream::RecordStream(const std::filesystem::path& path, const std::string& file_name,
                           const Encoding& encoding, const Dialect& dialect, size_t chunk_bytes,
                           const TextFileOpener& opener, const StreamStart& start)
    : start_(std::max(start.offset, encoding.bom_size)),
      reader_(path, file_name, opener),
      decoder_(reader_, encoding, chunk_bytes, start_, start.read_to),
      tokenizer_(decoder_, dialect, file_name, start.max_record_bytes, start.line) {}

void RecordStream::CheckReadTo(uint64_t end, const FileStamp& expected, const std::string& path) {
  if (!(reader_.Stamp() == expected) || Offset() != end || !(reader_.CurrentStamp() == expected)) {
    throw TableChanged(path);
  }
}

void RecordStream::CheckReadWhole(const FileStamp& expected, const std::string& path) {
  // Cut while it was read, the reads end early; grown, they go past its
  // size; rewritten in place, its time moves on.
  if (!(reader_.Stamp() == expected) || decoder_.BytesRead() != expected.size ||
      !(reader_.CurrentStamp() == expected)) {
    throw TableChanged(path);
  }
}

}  // namespace varnoq::text
