// The read-out box's text and its line index, without Qt: a plain text that
// may run to hundreds of thousands of lines, kept exactly as written (UTF-8,
// byte for byte), and where each of its lines starts. Text is added at the
// end and indexed when the box shows it, so showing a text takes time in
// proportion to what was added and memory barely above the text's own.
//
// Lines break at LF, at CR LF and at a lone CR, as in the rich text box the
// read-out box stands for; a text always has at least one line, and a break
// at its end starts an empty last line. A CR LF split across two additions is
// still one break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace varnoq::app {

class LineIndexedText {
 public:
  // The index keeps 32-bit offsets: of a longer text only the first
  // kMaxIndexedBytes bytes are indexed, and so shown.
  static constexpr size_t kMaxIndexedBytes = UINT32_MAX;

  LineIndexedText() = default;
  LineIndexedText(const LineIndexedText&) = delete;
  LineIndexedText& operator=(const LineIndexedText&) = delete;

  // The whole text, byte for byte (a copy).
  std::string Text() const;
  size_t Size() const { return size_; }
  // Whether Text() is where `text` starts.
  bool IsPrefixOf(std::string_view text) const;

  // Empties the text and its index, giving their memory back.
  void Clear();
  // Adds `piece` at the end of Text(); the index does not see it until
  // IndexAdded().
  void Append(std::string_view piece);
  // Indexes the lines of what was added since the last call, in time linear
  // in that. Returns false if there was nothing new to index.
  bool IndexAdded();

  // How many of the text's first bytes the index covers.
  size_t IndexedBytes() const { return indexed_bytes_; }
  // The indexed lines; always at least one.
  size_t LineCount() const { return starts_.size(); }
  // Line `line`'s bytes without its break. The view points into the text
  // when the line lies in one stored piece, else into `scratch`, which it
  // overwrites; it lives until the text changes or `scratch` does.
  // Requires: line < LineCount().
  std::string_view Line(size_t line, std::string& scratch) const;

 private:
  char ByteAt(size_t pos) const { return pieces_[pos / kPieceBytes][pos % kPieceBytes]; }

  // The text in pieces of kPieceBytes, all full but the last: adding to a
  // long text never copies what is there, so it never takes twice its
  // memory for a moment, as a string growing in place would.
  static constexpr size_t kPieceBytes = size_t{64} << 10;
  std::vector<std::string> pieces_;
  size_t size_ = 0;
  // Where each indexed line starts in the text. A deque grows without
  // copying too.
  std::deque<uint32_t> starts_{0};
  size_t indexed_bytes_ = 0;
};

}  // namespace varnoq::app
