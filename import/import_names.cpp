// Name cuts and the temporary file name.
#include "import/import_names.h"

#include <algorithm>
#include <cstdio>

#include "engine/common/error.h"
#include "engine/common/utf.h"

namespace varnoq::app {

std::string CopyName(std::string_view name) {
  const size_t length = Utf16Length(name);
  // The lengths are unsigned, so without this check a shorter name would wrap the subtraction
  // below to a huge count. Exactly four units pass and give an empty name; "people#csv" gives
  // "people".
  if (length < kTableSuffixLength)
    throw InvalidArgument("the table name " + Quoted(name) + " is shorter than the " +
                          std::to_string(kTableSuffixLength) + " characters cut from its end");
  return std::string(Utf16Prefix(name, length - kTableSuffixLength));
}

std::string TempFileName(const std::tm& now) {
  char name[16];
  // Clamping keeps each number to two digits.
  std::snprintf(name, sizeof name, "TJF%02d%02d.tmp", std::clamp(now.tm_min, 0, 59),
                std::clamp(now.tm_sec, 0, 59));
  return name;
}

}  // namespace varnoq::app
