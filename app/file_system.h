// The two file-system services the commands use: a test whether a file
// exists, which finds only an ordinary file at that exact path (a folder or a
// device of that name is not found; a link counts as what it points to), and
// the deletion of a file.
#pragma once

#include <string>

namespace varnoq::app {

// True if `path` is an ordinary file. Throws Error 75 if the test itself
// fails (a name too long, a folder on the way that cannot be searched).
bool OrdinaryFileExists(const std::string& path);
// Deletes the file (a link itself, not what it points to). Throws Error 75
// if it cannot be deleted.
void DeleteFile(const std::string& path);

}  // namespace varnoq::app
