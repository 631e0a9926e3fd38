// POSIX file reads.
#include "engine/text/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/common/error.h"

namespace varnoq::text {
namespace {

// Reads a regular file through one descriptor, held from construction to destruction. FileReader
// obtains its file from Open, which prefers the opener passed in, then the process-wide one, then
// this class, and stamps the file right after opening it. Reads name their own offset, so no file
// position carries over from one call to the next.
class PosixTextFile final : public TextFile {
 public:
  explicit PosixTextFile(const std::filesystem::path& path) : path_(path.string()) {
    // Opened without blocking, so a FIFO put where a file was listed cannot
    // hang the open; it is refused below as not a regular file.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
      // Saved first, since the file system calls below may overwrite errno.
      const int error = errno;
      std::error_code link_error;
      if (error == ENOENT && std::filesystem::is_symlink(path, link_error))
        throw CannotOpen(path_, "it is a link to " +
                                    Quoted(std::filesystem::read_symlink(path, link_error).string()) +
                                    ", which does not exist");
      // Listed when the folder was opened, gone by the time it is read.
      if (error == ENOENT) throw FileNotFound(path_);
      throw CannotOpen(path_, std::strerror(error));
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, so the answer holds for the very file that
    // will be read even if the path is replaced meanwhile.
    if (::fstat(fd_, &info) != 0) Fail(errno);
    if (!S_ISREG(info.st_mode)) Fail("it is not a regular file");
    // Non-blocking mode was only needed for the open; the other status flags are kept as they are.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) Fail(errno);
  }
  ~PosixTextFile() override { ::close(fd_); }

  FileStamp Stamp() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw CannotOpen(path_, std::strerror(errno));
    return FileStamp{
        .size = static_cast<uint64_t>(info.st_size),
        .mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
        .device = static_cast<uint64_t>(info.st_dev),
        .inode = static_cast<uint64_t>(info.st_ino),
        .ctime_ns = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
  }

  size_t ReadAt(uint64_t offset, std::span<char> buffer) override {
    size_t total = 0;
    while (total < buffer.size()) {
      // pread may return less than asked before the end of the file, so the loop goes on until the
      // buffer is full or a read gives 0. Decoder takes a count of 0 as the end.
      const ssize_t got = ::pread(fd_, buffer.data() + total, buffer.size() - total,
                                  static_cast<off_t>(offset + total));
      if (got < 0) {
        if (errno == EINTR) continue;
        // A stale handle, as on a network file system, means the file is gone, so it is reported
        // like a missing one.
        if (errno == ESTALE) throw FileNotFound(path_);
        throw CannotOpen(path_, std::strerror(errno));
      }
      if (got == 0) break;
      total += static_cast<size_t>(got);
    }
    return total;
  }

 private:
  [[noreturn]] void Fail(int error) { Fail(std::strerror(error)); }
  // Only for the constructor: when it throws, the destructor does not run, so the descriptor has
  // to be closed here.
  [[noreturn]] void Fail(const char* reason) {
    ::close(fd_);
    throw CannotOpen(path_, reason);
  }

  std::string path_;
  int fd_ = -1;
};

TextFileOpener& ProcessOpener() {
  // Built on first use, so it can be set or read even during static initialization.
  static TextFileOpener opener;
  return opener;
}

std::unique_ptr<TextFile> Open(const std::filesystem::path& path, const TextFileOpener& opener) {
  if (opener) return opener(path);
  if (ProcessOpener()) return ProcessOpener()(path);
  return OpenPosixTextFile(path);
}

}  // namespace

void SetProcessFileOpener(TextFileOpener opener) { ProcessOpener() = std::move(opener); }

std::unique_ptr<TextFile> OpenPosixTextFile(const std::filesystem::path& path) {
  return std::make_unique<PosixTextFile>(path);
}

// Members are initialized in the order the class declares them, so file_ must stay ahead of
// stamp_, which is read from it.
FileReader::FileReader(const std::filesystem::path& path, std::string display_name,
                       const TextFileOpener& opener)
    : display_name_(std::move(display_name)), file_(Open(path, opener)), stamp_(file_->Stamp()) {}

}  // namespace varnoq::text
