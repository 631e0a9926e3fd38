// Index key encoding for Long and Text columns.
#include "engine/jet/format/index_key.h"

#include <optional>
#include <string>

#include "engine/common/error.h"
#include "engine/common/general_sort.h"
#include "engine/common/utf.h"

namespace varnoq::jet::format::index_key {

namespace {

// Returns the error instead of throwing it, so the throw stays visible at the caller.
Error KeyTooLong(size_t size, size_t max_key_size) {
  return NotYetSortable("a key of " + std::to_string(size) + " bytes (over " +
                        std::to_string(max_key_size) + ")");
}

}  // namespace

Error NotYetSortable(std::string_view what) {
  return InvalidArgument(std::string(what) + " is not yet sortable in an index key");
}

Error NotYetSortableCharacter(char32_t character, std::string_view utf8) {
  return NotYetSortable("character " + CodePointName(character) + " of " + Quoted(utf8));
}

// A key of exactly max_key_size bytes passes. Called before anything is appended, it leaves the
// key untouched on failure.
void CheckRoom(const std::vector<uint8_t>& key, size_t adding, size_t max_key_size) {
  if (key.size() + adding > max_key_size) throw KeyTooLong(key.size() + adding, max_key_size);
}

void AppendNull(std::vector<uint8_t>& key) {
  CheckRoom(key, 1, kMaxKeySize);
  key.push_back(kNullFlag);
}

void AppendLong(int32_t value, std::vector<uint8_t>& key) {
  // Five bytes: the flag and the four value bytes.
  CheckRoom(key, 5, kMaxKeySize);
  key.push_back(kValueFlag);
  // Flipping the sign bit makes unsigned byte order match signed order: -1 becomes 7F FF FF FF and
  // 0 becomes 80 00 00 00.
  AppendBigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, 4, key);
}

void AppendText(std::string_view utf8, std::vector<uint8_t>& key) {
  if (const std::optional<char32_t> unsettled = UnsettledGeneralChar(utf8))
    throw NotYetSortableCharacter(*unsettled, utf8);
  // The sort key's length is known only once it is written, so the text is appended first and cut
  // back to this size if too long.
  const size_t before = key.size();
  key.push_back(kValueFlag);
  AppendGeneralSortKey(utf8, key);
  if (key.size() > kMaxKeySize) {
    // Taken before the resize, because the message reports the size that was refused.
    const size_t size = key.size();
    key.resize(before);
    throw KeyTooLong(size, kMaxKeySize);
  }
}

}  // namespace varnoq::jet::format::index_key
