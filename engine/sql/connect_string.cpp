// Splitting connect strings.
#include "engine/sql/connect_string.h"

#include <utility>

#include "engine/common/case_fold.h"
#include "engine/common/error.h"
#include "engine/common/strings.h"

namespace varnoq::sql {

ConnectString ParseConnect(std::string_view connect) {
  ConnectString out;
  bool first = true;
  bool in_database = false;    // the segments so far since DATABASE= belong to it
  std::string empty_segments;  // blank segments met while in_database, each after its ';'
  while (!connect.empty()) {
    const size_t semi = connect.find(';');
    const std::string_view segment = connect.substr(0, semi);
    connect = semi == std::string_view::npos ? std::string_view{} : connect.substr(semi + 1);
    const size_t eq = segment.find('=');
    const bool was_first = std::exchange(first, false);
    if (was_first && eq == std::string_view::npos) {
      out.driver = std::string(TrimBlanks(segment));
    } else if (eq != std::string_view::npos &&
               EqualsNoCase(TrimBlanks(segment.substr(0, eq)), "DATABASE")) {
      out.database = std::string(segment.substr(eq + 1));
      in_database = true;
      empty_segments.clear();
    } else if (in_database && eq == std::string_view::npos) {
      // Not an option: the folder went on past a ';' ("DATABASE=/a;b"). Empty
      // segments count only when more of the folder follows them.
      if (TrimBlanks(segment).empty()) {
        empty_segments += ";" + std::string(segment);
      } else {
        out.database += empty_segments + ";" + std::string(segment);
        empty_segments.clear();
      }
    } else {
      in_database = false;
      if (!TrimBlanks(segment).empty()) out.options += std::string(segment) + ";";
    }
  }
  return out;
}

bool IsTextDriver(const ConnectString& connect) {
  return EqualsNoCase(connect.driver, kTextDriver);
}

std::string TextConnect(std::string_view folder) {
  return std::string(kTextConnect) + "DATABASE=" + std::string(folder);
}

void CheckTextLinkFolder(std::string_view folder) {
  if (folder.find(';') != std::string_view::npos)
    throw InvalidConnect(TextConnect(folder),
                         "the folder " + Quoted(folder) + " holds ';', which it cannot carry");
}

}  // namespace varnoq::sql
