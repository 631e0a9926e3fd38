// Looking up a row of a constant table by a small code in one step: an array
// of row numbers by code, built at compile time from the table itself, so
// the table stays the only place its facts are written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace varnoq {

// Row numbers of `rows` by the code `code_of` gives each row, -1 where no
// row has the code. A code of kCodes or more stops the build (at() cannot
// throw in a constant); a code two rows share keeps the later row.
template <size_t kCodes, typename Row, size_t kRows, typename CodeOf>
constexpr std::array<int8_t, kCodes> RowsByCode(const Row (&rows)[kRows], CodeOf code_of) {
  static_assert(kRows < 128, "row numbers are int8_t");
  std::array<int8_t, kCodes> index{};
  index.fill(-1);
  for (size_t row_idx = 0; row_idx < kRows; ++row_idx)
    index.at(static_cast<size_t>(code_of(rows[row_idx]))) = static_cast<int8_t>(row_idx);
  return index;
}

}  // namespace varnoq
