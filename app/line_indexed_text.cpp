// The read-out box's text and line index. The text is stored in fixed-size
// pieces and the index is one 32-bit offset per line: a listing of a hundred
// thousand fields costs its bytes and 4 bytes a line, nothing per character.
#include "app/line_indexed_text.h"

#include <algorithm>
#include <cassert>

namespace varnoq::app {

void LineIndexedText::Clear() {
  // Fresh storage, so emptying the box after a long listing gives it back.
  std::vector<std::string>().swap(pieces_);
  size_ = 0;
  std::deque<uint32_t>(1, 0).swap(starts_);
  indexed_bytes_ = 0;
}

void LineIndexedText::Append(std::string_view piece) {
  while (!piece.empty()) {
    if (pieces_.empty() || pieces_.back().size() == kPieceBytes) {
      pieces_.emplace_back();
      pieces_.back().reserve(kPieceBytes);
    }
    std::string& last = pieces_.back();
    const size_t take = std::min(piece.size(), kPieceBytes - last.size());
    last.append(piece.substr(0, take));
    piece.remove_prefix(take);
    size_ += take;
  }
}

std::string LineIndexedText::Text() const {
  std::string text;
  text.reserve(size_);
  for (const std::string& piece : pieces_) text += piece;
  return text;
}

bool LineIndexedText::IsPrefixOf(std::string_view text) const {
  if (text.size() < size_) return false;
  for (const std::string& piece : pieces_) {
    if (text.substr(0, piece.size()) != piece) return false;
    text.remove_prefix(piece.size());
  }
  return true;
}

bool LineIndexedText::IndexAdded() {
  const size_t size = std::min(size_, kMaxIndexedBytes);
  if (indexed_bytes_ == size) return false;
  size_t pos = indexed_bytes_;
  // A CR that ended the indexed text broke its line there; an LF now after
  // it belongs to that break.
  if (pos > 0 && ByteAt(pos - 1) == '\r' && ByteAt(pos) == '\n')
    starts_.back() = static_cast<uint32_t>(++pos);
  for (; pos < size; ++pos) {
    const char c = ByteAt(pos);
    if (c == '\n') {
      starts_.push_back(static_cast<uint32_t>(pos + 1));
    } else if (c == '\r') {
      if (pos + 1 < size && ByteAt(pos + 1) == '\n') ++pos;
      starts_.push_back(static_cast<uint32_t>(pos + 1));
    }
  }
  indexed_bytes_ = size;
  return true;
}

std::string_view LineIndexedText::Line(size_t line, std::string& scratch) const {
  assert(line < LineCount());
  const size_t start = starts_[line];
  size_t end = indexed_bytes_;
  if (line + 1 < LineCount()) {
    end = starts_[line + 1];
    // Drop the break: LF, CR LF or CR.
    if (ByteAt(end - 1) == '\n' && end - 1 > start && ByteAt(end - 2) == '\r') {
      end -= 2;
    } else {
      end -= 1;
    }
  }
  if (start == end) return {};
  const size_t first = start / kPieceBytes;
  if (first == (end - 1) / kPieceBytes)
    return std::string_view(pieces_[first]).substr(start % kPieceBytes, end - start);
  // A line across pieces.
  scratch.clear();
  scratch.reserve(end - start);
  for (size_t pos = start; pos < end;) {
    const std::string& piece = pieces_[pos / kPieceBytes];
    const size_t take = std::min(end - pos, kPieceBytes - pos % kPieceBytes);
    scratch.append(piece, pos % kPieceBytes, take);
    pos += take;
  }
  return scratch;
}

}  // namespace varnoq::app
