// Turns a text file's bytes into UTF-8 pieces for the tokenizer. The encoding
// comes from a byte-order mark (stripped), else the declared code page, else
// the bytes: UTF-8 if they are valid UTF-8, code page 1252 otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/codepage.h"
#include "engine/common/error.h"
#include "engine/text/file_reader.h"

namespace varnoq::text {

// The pieces a file is read in: small enough to still be in the processor's
// cache when the tokenizer reads what the kernel just copied in (256 KB
// pieces made the pass that learns a file 10-25% slower).
inline constexpr size_t kDefaultChunkBytes = 64 * 1024;

struct Encoding {
  uint32_t code_page = kCodePageUtf8;
  uint64_t bom_size = 0;
  // UTF-8 until a byte proves otherwise, then code page 1252.
  bool utf8_or_1252 = false;
  friend bool operator==(const Encoding&, const Encoding&) = default;
};

// The encoding of the file: its BOM (UTF-8, UTF-16 LE or BE), else
// `declared`, else UTF-8 or 1252. Throws Error 3051 if it cannot be read.
Encoding DetectEncoding(FileReader& reader, std::optional<uint32_t> declared);

class Decoder {
 public:
  // Reads `reader` after the BOM, or from byte `start` if that is later,
  // `chunk_bytes` at a time. A reader expected to stop at byte `read_to`
  // (the start of the next part of the file) reads up to there in pieces
  // that end there, and past it in small ones. Throws Error 3274 if the code
  // page is not supported.
  Decoder(FileReader& reader, const Encoding& encoding, size_t chunk_bytes = kDefaultChunkBytes,
          uint64_t start = 0, uint64_t read_to = kToTheEnd);
  static constexpr uint64_t kToTheEnd = ~uint64_t{0};
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The next piece of the file as UTF-8, empty at the end. A piece holds whole
  // characters, and a CR that ends one is never followed by an LF, so a CR LF
  // is never split; a Ctrl-Z that ends the file is left out. The view lives
  // until the next call. Throws Error 3274 for a NUL byte (a binary file) or
  // bytes the code page does not have, 3051 if reading fails. The text before
  // such a byte is returned first, so what is read of it, and which error a
  // reader meets first, does not depend on where a piece ends.
  std::string_view Next();

  // With utf8_or_1252: true once a byte that is not UTF-8 came after UTF-8
  // text had already been returned as such. Next() then returns nothing more,
  // and the caller starts again with code page 1252.
  bool NeedsRestart() const { return needs_restart_; }
  // Bytes of the file read so far (whole pieces, BOM included).
  uint64_t BytesRead() const { return offset_; }
  // The encoding as the bytes read so far have shown it (utf8_or_1252
  // resolved to one of the two).
  Encoding Decided() const;
  // With utf8_or_1252, once a byte showed the file is not UTF-8: its offset,
  // and whether text beyond ASCII that was valid UTF-8 came before it (code
  // page 1252 reads that text otherwise than it was written).
  std::optional<uint64_t> FirstNotUtf8() const { return first_not_utf8_; }
  bool Utf8TextBefore() const { return utf8_text_before_; }

 private:
  // Returns buffer[0, complete) less a final CR or Ctrl-Z, and holds those
  // back with the rest of `buffer` (a cut character) for the next piece.
  std::string_view Emit(std::string_view buffer, size_t complete);
  std::string_view NextPiece();
  size_t ReadSize() const;
  std::string_view Finish();
  // The part of `piece` before its first NUL byte; at a NUL, the error waits
  // for the next call and nothing more is read.
  std::string_view CutAtNul(std::string_view piece);
  // Leaves UTF-8 for 1252; false if UTF-8 text was already returned.
  bool SwitchTo1252();

  FileReader& reader_;
  Encoding encoding_;
  size_t chunk_bytes_;
  uint64_t offset_;
  uint64_t read_to_;
  std::unique_ptr<CodePageDecoder> decoder_;  // null while bytes pass through as UTF-8
  std::string work_;                          // held bytes, then the new raw piece (pass-through)
  std::string out_;                           // decoded text (decoder_)
  std::string held_;                          // bytes held back for the next piece
  bool returned_non_ascii_ = false;
  std::optional<uint64_t> first_not_utf8_;
  bool utf8_text_before_ = false;
  bool switched_ = false;
  bool needs_restart_ = false;
  bool done_ = false;
  std::optional<Error> pending_;  // thrown once the text before it is returned
};

}  // namespace varnoq::text
