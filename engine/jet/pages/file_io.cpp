// FileIo over a POSIX file descriptor.
#include "engine/jet/pages/file_io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/common/error.h"
#include "engine/common/threads.h"

namespace varnoq::jet::pages {
namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// Why a write passed the largest file the process may write: its file size
// limit (ulimit -f), when one is set.
std::string SizeLimitText() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return "the file would pass the size limit this process may write (ulimit -f: " +
           std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) + " bytes)";
  return ErrnoText(EFBIG);
}

class PosixFileIo final : public FileIo {
 public:
  PosixFileIo(int fd, std::string path, bool writable)
      : fd_(fd), path_(std::move(path)), writable_(writable) {
    struct stat info {};
    if (fstat(fd_, &info) != 0) {
      const int error = errno;
      close(fd_);
      throw CannotOpen(path_, ErrnoText(error));
    }
    identity_ = FileIdentity{.device = static_cast<uint64_t>(info.st_dev),
                             .inode = static_cast<uint64_t>(info.st_ino)};
  }
  PosixFileIo(const PosixFileIo&) = delete;
  PosixFileIo& operator=(const PosixFileIo&) = delete;
  ~PosixFileIo() override {
    FinishDeviceSync();
    close(fd_);
  }

  FileIdentity Identity() const override { return identity_; }

  uint64_t Size() override {
    struct stat info {};
    if (fstat(fd_, &info) != 0) throw DiskIo(path_, ErrnoText(errno));
    return static_cast<uint64_t>(info.st_size);
  }

  size_t ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t got =
          pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw DiskIo(path_, "cannot read: " + ErrnoText(errno));
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

  size_t WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    return Written(
        [&] { return pwrite(fd_, data.data(), data.size(), static_cast<off_t>(offset)); });
  }

  size_t WriteGatherAt(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) override {
    std::vector<iovec> vectors;
    vectors.reserve(std::min<size_t>(pieces.size(), IOV_MAX));
    for (const std::span<const uint8_t> piece :
         pieces.first(std::min<size_t>(pieces.size(), IOV_MAX)))
      vectors.push_back(
          iovec{.iov_base = const_cast<uint8_t*>(piece.data()), .iov_len = piece.size()});
    return Written([&] {
      return pwritev(fd_, vectors.data(), static_cast<int>(vectors.size()),
                     static_cast<off_t>(offset));
    });
  }

  void Truncate(uint64_t size) override {
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) throw DiskIo(path_, ErrnoText(errno));
  }

  void Sync() override {
    if (!writable_) return;
    FinishDeviceSync();
    // A failed sync of the background thread is this sync's failure: the
    // kernel reports a write error to one fdatasync of a descriptor only.
    if (const int error = device_sync_error_.exchange(0); error != 0)
      throw DiskIo(path_, "cannot sync: " + ErrnoText(error));
    if (fdatasync(fd_) != 0) throw DiskIo(path_, "cannot sync: " + ErrnoText(errno));
  }
  void StartWriteback() override {
    if (!writable_) return;
#if defined(__linux__)
    // Only a hint: where it fails, Sync does all the work as before.
    (void)sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    // Every few times the device is also told to make what it has durable,
    // on a thread of its own: the flush of a device's cache takes time in
    // proportion to what it holds, and would otherwise all fall on Sync.
    if (++writebacks_ % kWritebacksPerDeviceSync == 0) StartDeviceSync();
  }

 private:
  // Runs `write` (a pwrite or pwritev) until it is not interrupted; returns
  // the bytes it wrote, or throws what its failure means.
  template <typename Write>
  size_t Written(Write&& write) {
    if (!writable_) throw CannotOpen(path_, "the file is read-only");
    while (true) {
      const ssize_t put = write();
      if (put >= 0) return static_cast<size_t>(put);
      if (errno == EINTR) continue;
      if (errno == EFBIG) throw DiskFull(path_, SizeLimitText());
      if (errno == ENOSPC || errno == EDQUOT) throw DiskFull(path_, ErrnoText(errno));
      throw DiskIo(path_, "cannot write: " + ErrnoText(errno));
    }
  }

  static constexpr unsigned kWritebacksPerDeviceSync = 2;

  // On a thread of the engine's pool: one kept from the last sync, or from
  // reading, rather than a new one each time.
  void StartDeviceSync() {
    if (device_sync_) {
      if (!device_sync_->Finished()) return;  // the last one is still at work
      device_sync_.reset();
    }
    try {
      device_sync_.emplace([this] {
        if (fdatasync(fd_) != 0) {
          int none = 0;
          device_sync_error_.compare_exchange_strong(none, errno);
        }
      });
    } catch (const std::system_error&) {
      // No thread: Sync does it all.
    }
  }
  void FinishDeviceSync() { device_sync_.reset(); }

  int fd_;
  std::string path_;
  bool writable_;
  FileIdentity identity_;
  unsigned writebacks_ = 0;
  std::optional<WorkerThread> device_sync_;
  std::atomic<int> device_sync_error_{0};  // of a background sync, for Sync to report
};

}  // namespace

size_t FileIo::WriteGatherAt(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) {
  std::vector<uint8_t> joined;
  for (const std::span<const uint8_t> piece : pieces)
    joined.insert(joined.end(), piece.begin(), piece.end());
  return WriteAt(offset, joined);
}

std::shared_ptr<FileIo> CreatePosixFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) throw DatabaseExists(path);
    if (error == ENOENT || error == ENOTDIR) {
      const std::string folder = std::filesystem::path(path).parent_path().string();
      throw NotAFolder(folder.empty() ? path : folder);
    }
    throw CannotCreate(path, ErrnoText(error));
  }
  return std::make_shared<PosixFileIo>(fd, path, true);
}

std::shared_ptr<FileIo> OpenPosixFile(const std::string& path) {
  bool writable = true;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    writable = false;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) throw FileNotFound(path);
    throw CannotOpen(path, ErrnoText(error));
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
    close(fd);
    throw CannotOpen(path, "it is not a file");
  }
  return std::make_shared<PosixFileIo>(fd, path, writable);
}

}  // namespace varnoq::jet::pages
