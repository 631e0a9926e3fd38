// The names Import makes: a copied table's name from its text table's, and
// the temporary database's file name from the clock.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace varnoq::app {

// How many characters the copy routines cut from a text table's name: the
// file's extension, with the '#' that stands for its dot.
inline constexpr size_t kTableSuffixLength = 4;

// `name` less its last four characters (UTF-16 units, never half a
// character). Throws Error 5 for a name shorter than that.
std::string CopyName(std::string_view name);

// "TJF" + the minute and the second of `now`, two digits each, + ".tmp":
// TJF0705.tmp at 14:07:05. A leap second counts as second 59.
std::string TempFileName(const std::tm& now);

}  // namespace varnoq::app
