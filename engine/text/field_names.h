// Field names from header cells or schema.ini: made legal for Jet, cut to 64
// characters and made unique without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoq::text {

inline constexpr size_t kMaxNameLength = 64;  // UTF-16 units

// The legal form of one name for column `column_idx` (from 0): byte-order
// marks dropped, trimmed, '.' turned into '#', '`', '!', '[', ']' and control
// characters into '_', cut to 64 characters; F<n> if nothing is left.
std::string CleanFieldName(std::string_view raw, size_t column_idx);

// Cleans every name and renames repeats: the second "a" becomes "a_2", the
// next "a_3", shortening the name so that the result stays within 64
// characters. nullopt stands for a column with no name (F<n>).
std::vector<std::string> MakeFieldNames(const std::vector<std::optional<std::string>>& raw);

}  // namespace varnoq::text
