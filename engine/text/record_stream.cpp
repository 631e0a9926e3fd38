// The reader, decoder and tokenizer of one pass over a file.
#include "engine/text/record_stream.h"

namespace varnoq::text {

RecordStream::RecordStream(const std::filesystem::path& path, const std::string& file_name,
                           const Encoding& encoding, const Dialect& dialect, size_t chunk_bytes)
    : reader_(path, file_name),
      decoder_(reader_, encoding, chunk_bytes),
      tokenizer_(decoder_, dialect, file_name) {}

}  // namespace varnoq::text
