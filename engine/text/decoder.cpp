// Decoding. UTF-8 input passes through after validation, without a copy into
// a second buffer; every other encoding is decoded into a reused buffer. The
// bytes held back between pieces are a character cut by the piece's end and
// a final CR or Ctrl-Z, whose meaning depends on what follows.
#include "engine/text/decoder.h"

#include <algorithm>
#include <cstring>

#include "engine/common/error.h"

namespace varnoq::text {
namespace {

constexpr char kCtrlZ = 0x1A;

}  // namespace

Encoding DetectEncoding(FileReader& reader, std::optional<uint32_t> declared) {
  char head[3] = {};
  const size_t got = reader.ReadAt(0, head);
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(head[i]); };
  if (got >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    return Encoding{kCodePageUtf8, 3, false};
  }
  if (got >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) return Encoding{kCodePageUtf16Le, 2, false};
  if (got >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) return Encoding{kCodePageUtf16Be, 2, false};
  if (declared) return Encoding{*declared, 0, false};
  return Encoding{kCodePageUtf8, 0, true};
}

Decoder::Decoder(FileReader& reader, const Encoding& encoding, size_t chunk_bytes, uint64_t start,
                 uint64_t read_to)
    : reader_(reader),
      encoding_(encoding),
      chunk_bytes_(chunk_bytes),
      offset_(std::max(start, encoding.bom_size)),
      read_to_(read_to) {
  if (encoding.code_page != kCodePageUtf8) {
    decoder_ = CodePageDecoder::Create(encoding.code_page, reader.DisplayName());
  }
}

Decoder::~Decoder() = default;

Encoding Decoder::Decided() const {
  if (!encoding_.utf8_or_1252) return encoding_;
  return Encoding{switched_ ? kCodePage1252 : kCodePageUtf8, encoding_.bom_size, false};
}

bool Decoder::SwitchTo1252() {
  if (!encoding_.utf8_or_1252 || returned_non_ascii_) return false;
  decoder_ = CodePageDecoder::Create(kCodePage1252, reader_.DisplayName());
  switched_ = true;
  return true;
}

std::string_view Decoder::CutAtNul(std::string_view piece) {
  const void* nul = std::memchr(piece.data(), '\0', piece.size());
  if (nul == nullptr) return piece;
  pending_ = TextFormat(reader_.DisplayName(),
                        "it holds NUL bytes, so it is not a text file (or it is UTF-16 without a "
                        "byte-order mark: declare CharacterSet=Unicode in schema.ini)");
  done_ = true;
  return piece.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - piece.data()));
}

std::string_view Decoder::Emit(std::string_view buffer, size_t complete) {
  // Hold back a final Ctrl-Z (left out if the file ends there) and a final
  // CR (its LF may start the next piece), with any cut character after them.
  size_t keep = complete;
  if (keep > 0 && buffer[keep - 1] == kCtrlZ) --keep;
  if (keep > 0 && buffer[keep - 1] == '\r') --keep;
  held_.assign(buffer.substr(keep));
  return CutAtNul(std::string_view(buffer.data(), keep));
}

std::string_view Decoder::Next() {
  if (pending_) throw *pending_;
  const std::string_view piece = NextPiece();
  if (piece.empty() && pending_) throw *pending_;
  return piece;
}

size_t Decoder::ReadSize() const {
  // A part read up to where the next starts ends on a record: the pieces
  // end there, and what follows is only looked at if a final CR needs its
  // next byte.
  constexpr size_t kSmallRead = 4096;
  if (read_to_ != kToTheEnd) {
    if (offset_ < read_to_)
      return static_cast<size_t>(std::min<uint64_t>(chunk_bytes_, read_to_ - offset_));
    return std::min(chunk_bytes_, kSmallRead);
  }
  // A small file, or the end of one, needs no full-size buffer: a byte more
  // than is left finds its end, or that it grew (read on in 4 KB pieces).
  const uint64_t size = reader_.Stamp().size;
  const uint64_t left = size > offset_ ? size - offset_ : 0;
  return static_cast<size_t>(
      std::min<uint64_t>(chunk_bytes_, std::max<uint64_t>(left + 1, kSmallRead)));
}

std::string_view Decoder::NextPiece() {
  while (!done_) {
    if (!decoder_) {
      // UTF-8 passes through: held bytes first, then the new bytes, in a
      // buffer that keeps its size so it is not cleared for every piece.
      const size_t held = held_.size();
      const size_t want = ReadSize();
      if (work_.size() < held + want) work_.resize(held + want);
      held_.copy(work_.data(), held);
      const size_t got = reader_.ReadAt(offset_, std::span(work_.data() + held, want));
      offset_ += got;
      if (got == 0) return Finish();
      const std::string_view bytes(work_.data(), held + got);
      bool cut = false;
      bool non_ascii = false;
      const size_t valid = ValidUtf8Prefix(bytes, cut, non_ascii);
      if (valid == bytes.size() || cut) {
        const std::string_view piece = Emit(bytes, valid);
        if (non_ascii) returned_non_ascii_ = true;
        if (!piece.empty()) return piece;
        continue;
      }
      if (!encoding_.utf8_or_1252) {
        pending_ =
            TextFormat(reader_.DisplayName(), "the byte at offset " +
                                                  std::to_string(offset_ - bytes.size() + valid) +
                                                  " is not valid UTF-8");
        done_ = true;
        return Emit(bytes, valid);
      }
      first_not_utf8_ = offset_ - bytes.size() + valid;
      utf8_text_before_ = returned_non_ascii_ || non_ascii;
      if (!SwitchTo1252()) {
        needs_restart_ = true;
        done_ = true;
        return {};
      }
      // Nothing but ASCII was returned, which reads the same in 1252.
      out_.clear();
      decoder_->Decode(bytes, out_);
      const std::string_view piece = Emit(out_, out_.size());
      if (!piece.empty()) return piece;
      continue;
    }
    out_.assign(held_);
    const size_t want = ReadSize();
    work_.resize(want);
    const size_t got = reader_.ReadAt(offset_, std::span(work_.data(), want));
    offset_ += got;
    if (got == 0) return Finish();
    decoder_->Decode(std::string_view(work_.data(), got), out_);
    const std::string_view piece = Emit(out_, out_.size());
    if (!piece.empty()) return piece;
  }
  return {};
}

std::string_view Decoder::Finish() {
  done_ = true;
  if (!decoder_) {
    bool cut = false;
    bool non_ascii = false;
    if (const size_t valid = ValidUtf8Prefix(held_, cut, non_ascii); valid != held_.size()) {
      // The file ends inside a character.
      if (!encoding_.utf8_or_1252) {
        throw TextFormat(reader_.DisplayName(), "the file ends inside a UTF-8 character");
      }
      first_not_utf8_ = offset_ - held_.size() + valid;
      utf8_text_before_ = returned_non_ascii_ || non_ascii;
      if (!SwitchTo1252()) {
        needs_restart_ = true;
        return {};
      }
      out_.clear();
      decoder_->Decode(held_, out_);
      held_.swap(out_);
    }
  } else {
    decoder_->Finish(held_);
  }
  if (!held_.empty() && held_.back() == kCtrlZ) held_.pop_back();
  held_.resize(CutAtNul(held_).size());
  out_.swap(held_);
  held_.clear();
  return out_;
}

}  // namespace varnoq::text
