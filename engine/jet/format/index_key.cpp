// Index key encoding for Long and Text columns.
#include "engine/jet/format/index_key.h"

#include <cstdio>
#include <optional>
#include <string>

#include "engine/common/error.h"
#include "engine/common/general_sort.h"
#include "engine/jet/format/coding.h"

namespace varnoq::jet::format::index_key {

namespace {

Error NotYetSortable(std::string_view what) {
  return InvalidArgument(std::string(what) + " is not yet sortable in an index key");
}

std::string KeyTooLong(size_t size) {
  return "a key of " + std::to_string(size) + " bytes (over " + std::to_string(kMaxKeySize) + ")";
}

void CheckRoom(const std::vector<uint8_t>& key, size_t adding) {
  if (key.size() + adding > kMaxKeySize) throw NotYetSortable(KeyTooLong(key.size() + adding));
}

}  // namespace

void AppendNull(std::vector<uint8_t>& key) {
  CheckRoom(key, 1);
  key.push_back(kNullFlag);
}

void AppendLong(int32_t value, std::vector<uint8_t>& key) {
  CheckRoom(key, 5);
  key.push_back(kValueFlag);
  const size_t at = key.size();
  key.resize(at + 4);
  format::StoreBE32(key, at, static_cast<uint32_t>(value) ^ 0x80000000u);
}

void AppendText(std::string_view utf8, std::vector<uint8_t>& key) {
  if (const std::optional<char32_t> unsettled = UnsettledGeneralChar(utf8)) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(*unsettled));
    throw NotYetSortable("character " + std::string(name) + " of " + Quoted(utf8));
  }
  const size_t before = key.size();
  key.push_back(kValueFlag);
  AppendGeneralSortKey(utf8, key);
  if (key.size() > kMaxKeySize) {
    const size_t size = key.size();
    key.resize(before);
    throw NotYetSortable(KeyTooLong(size));
  }
}

}  // namespace varnoq::jet::format::index_key
