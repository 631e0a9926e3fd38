// Text tables whose row 4321 of 5,000 fails to copy, for the tests that a
// failing statement leaves nothing behind: a value its declared column
// cannot hold, and a row too large for a page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/error.h"

namespace varnoq::test_support {

struct LateFailure {
  const char* name;
  const char* schema;  // Coln lines of its schema.ini section
  const char* header;
  std::string good_row;
  std::string bad_row;
  int32_t number;
  std::vector<std::string> named;  // what the error names
};

inline std::vector<LateFailure> LateFailures() {
  std::string cyrillic;
  for (int char_idx = 0; char_idx < 250; ++char_idx) cyrillic += "\xD0\xB6";
  std::string wide_row = "1";
  for (int field_idx = 0; field_idx < 10; ++field_idx) wide_row += "," + cyrillic;
  return {{"DeclaredColumn",
           "Col1=id Long\nCol2=code Text Width 5\n",
           "id,code",
           "1,ok",
           "1,toolong",
           kErrConversion,
           {"'code'", "'DeclaredColumn'", "DeclaredColumn.csv line 4322"}},
          {"RowTooLarge",
           "",
           "id,a,b,c,d,e,f,g,h,i,j",
           "1,a,b,c,d,e,f,g,h,i,j",
           wide_row,
           kErrRecordTooLarge,
           {"'RowTooLarge'", "line 4322 of 'RowTooLarge.csv'"}}};
}

// The header and 5,000 rows, the bad one at 4321.
inline std::string LateFailureRows(const LateFailure& failure) {
  std::string rows = std::string(failure.header) + "\n";
  for (int row_idx = 1; row_idx <= 5000; ++row_idx)
    rows += (row_idx == 4321 ? failure.bad_row : failure.good_row) + "\n";
  return rows;
}

}  // namespace varnoq::test_support
