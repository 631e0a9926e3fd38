// Splitting connect strings.
#include "engine/dao/connect_string.h"

#include "engine/common/case_fold.h"
#include "engine/common/strings.h"

namespace varnoq::dao {

// Cuts a connect string at each semicolon into driver, database and leftover options.
// "Text;FMT=Delimited;DATABASE=data" gives driver "Text", options "FMT=Delimited;" and database
// "data".
ConnectString ParseConnect(std::string_view connect) {
  ConnectString out;
  bool first = true;
  while (!connect.empty()) {
    const size_t semi = connect.find(';');
    const std::string_view segment = connect.substr(0, semi);
    connect = semi == std::string_view::npos ? std::string_view{} : connect.substr(semi + 1);
    const size_t eq = segment.find('=');
    // Only the first segment can be the driver, and only without '='; a leading semicolon leaves
    // the driver empty.
    if (first && eq == std::string_view::npos) {
      out.driver = std::string(TrimBlanks(segment));
    } else if (eq != std::string_view::npos &&
               EqualsNoCase(TrimBlanks(segment.substr(0, eq)), "DATABASE")) {
      // The value keeps its blanks, and a later DATABASE replaces an earlier one.
      out.database = std::string(segment.substr(eq + 1));
    } else if (!TrimBlanks(segment).empty()) {
      out.options += std::string(segment) + ";";
    }
    first = false;
  }
  return out;
}

bool IsTextDriver(const ConnectString& connect) { return EqualsNoCase(connect.driver, "Text"); }

}  // namespace varnoq::dao
