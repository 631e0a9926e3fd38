// POSIX file reads.
#include "engine/text/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/common/error.h"

namespace varnoq::text {

FileReader::FileReader(const std::filesystem::path& path, std::string display_name)
    : path_(path), display_name_(std::move(display_name)) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    // Listed when the folder was opened, gone by the time it is read.
    if (errno == ENOENT) throw FileNotFound(path.string());
    throw CannotOpen(path.string(), std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    const int error = errno;
    ::close(fd_);
    throw CannotOpen(path.string(), std::strerror(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd_);
    throw CannotOpen(path.string(), "it is not a regular file");
  }
  stamp_.size = static_cast<uint64_t>(info.st_size);
  stamp_.mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

size_t FileReader::ReadAt(uint64_t offset, std::span<char> buffer) {
  size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t got = ::pread(fd_, buffer.data() + total, buffer.size() - total,
                                static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CannotOpen(path_.string(), std::strerror(errno));
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

}  // namespace varnoq::text
