// DAO connect strings: "Text;DATABASE=/some/folder" and the like. The first
// segment names the driver; the rest are KEY=value pairs split on ';'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnoq::sql {

struct ConnectString {
  std::string driver;    // "Text", or empty for a Jet file
  std::string database;  // the DATABASE= value, empty if absent
  std::string options;   // the other segments, each followed by ';'
};

// Splits `connect`; keys compare without case. Every option is KEY=value, so
// a later segment without '=' is the rest of a DATABASE= folder that held ';'
// (it stays in `database`, for the caller to refuse by name rather than to
// open the folder cut at the ';').
ConnectString ParseConnect(std::string_view connect);
// True if the driver segment is "Text" (any case).
bool IsTextDriver(const ConnectString& connect);

}  // namespace varnoq::sql
