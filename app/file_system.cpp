// Existence tests and deletion through POSIX calls, failures as Error 75.
#include "app/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/common/error.h"

namespace varnoq::app {

bool OrdinaryFileExists(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    // Nothing there, or a dangling link: no file. Anything else means the
    // question could not be answered, and "no" would be a guess.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw PathFileAccess(path, std::strerror(errno));
  }
  return S_ISREG(status.st_mode);
}

void DeleteFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) throw PathFileAccess(path, std::strerror(errno));
}

}  // namespace varnoq::app
