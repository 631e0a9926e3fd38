// DAO connect strings: "Text;DATABASE=/some/folder" and the like. The first
// segment names the driver; the rest are KEY=value pairs split on ';'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnoq::sql {

// The connect string that opens a folder of text files; its driver segment
// is the name of the text driver.
inline constexpr std::string_view kTextConnect = "Text;";
inline constexpr std::string_view kTextDriver = kTextConnect.substr(0, kTextConnect.find(';'));

struct ConnectString {
  std::string driver;    // kTextDriver, or empty for a Jet file
  std::string database;  // the DATABASE= value, empty if absent
  std::string options;   // the other segments, each followed by ';'
};

// Splits `connect`; keys compare without case. Every option is KEY=value, so
// a later segment without '=' is the rest of a DATABASE= folder that held ';'
// (it stays in `database`, for the caller to refuse by name rather than to
// open the folder cut at the ';').
ConnectString ParseConnect(std::string_view connect);
// True if the driver segment is kTextDriver (any case).
bool IsTextDriver(const ConnectString& connect);

// The connect string of a link to the text folder `folder`:
// kTextConnect + "DATABASE=" + folder.
std::string TextConnect(std::string_view folder);
// Throws Error 3170, naming TextConnect(folder), if `folder` holds ';': in a
// connect string it would end the folder and start an option, so a link
// would read another folder, or the same one with other settings.
void CheckTextLinkFolder(std::string_view folder);

}  // namespace varnoq::sql
