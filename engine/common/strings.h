// Small text helpers shared by the parsers of the engine.
#pragma once

#include <cstdint>
#include <string_view>

namespace varnoq {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `text` without leading and trailing blanks and tabs.
inline std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// How often `byte` occurs in `text`.
uint64_t CountByte(std::string_view text, char byte);

}  // namespace varnoq
