// Existence tests and deletion through POSIX calls, failures as Error 75,
// and the choice of the program folder.
#include "app/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

std::string ChooseProgramFolder(const ProgramPlaces& places) {
  namespace fs = std::filesystem;
  if (places.executable_folder_writable) return places.executable_folder;
  fs::path data;
  if (!places.data_home.empty() && fs::path(places.data_home).is_absolute())
    data = fs::path(places.data_home) / "varnoq";
  else if (!places.home.empty())
    data = fs::path(places.home) / ".local" / "share" / "varnoq";
  else
    return places.executable_folder;
  std::error_code error;
  fs::create_directories(data, error);
  if (error || !fs::is_directory(data, error)) return places.executable_folder;
  const fs::path sample = fs::path(places.executable_folder) / "txtData";
  if (!fs::exists(data / "txtData", error) && fs::is_directory(sample, error)) {
    fs::copy(sample, data / "txtData", fs::copy_options::recursive, error);
    // A copy cut short is removed, so the next start copies it whole.
    if (error) fs::remove_all(data / "txtData", error);
  }
  return data.string();
}

ProgramPlaces ProcessProgramPlaces(const std::string& executable_folder) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  return ProgramPlaces{.executable_folder = executable_folder,
                       .executable_folder_writable =
                           access(executable_folder.c_str(), W_OK | X_OK) == 0,
                       .data_home = data_home != nullptr ? data_home : "",
                       .home = home != nullptr ? home : ""};
}

}  // namespace varnoq::app
