// The one interface through which the Jet layers touch a file: positioned
// reads and writes of byte ranges, the size, truncation and sync. The real
// file is a PosixFileIo; tests put their own FileIo in its place to inject
// short writes, a full disk or a vanished file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace varnoq::jet::pages {

// Which file an open FileIo is: the registry of open files keys by it, so two
// paths naming one file share one object while a file deleted and created
// again at the same path gets a new one.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class FileIo {
 public:
  virtual ~FileIo() = default;
  virtual FileIdentity Identity() const = 0;
  // Current size in bytes. Throws Error 3043 if it cannot be read.
  virtual uint64_t Size() = 0;
  // Reads up to out.size() bytes at `offset`; returns how many were read,
  // fewer only at the end of the file. Throws Error 3043 on a read failure.
  virtual size_t ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
  // Writes some of `data` at `offset` and returns how many bytes were
  // written; 0 means nothing more fits. Throws Error 3026 when the disk is
  // full, 3043 on other failures.
  virtual size_t WriteAt(uint64_t offset, std::span<const uint8_t> data) = 0;
  // As WriteAt for the pieces one after the other, in one write where the
  // system has one: some of them are written, and how many bytes is returned.
  virtual size_t WriteGatherAt(uint64_t offset, std::span<const std::span<const uint8_t>> pieces);
  // Throws Error 3043.
  virtual void Truncate(uint64_t size) = 0;
  // Pushes written data to the device. Throws Error 3043.
  virtual void Sync() = 0;
  // Starts pushing what has been written to the device, without waiting,
  // so a later Sync has less left to wait for. Changes nothing else.
  virtual void StartWriteback() {}
};

// Creates a new file; nothing may exist at `path` (the check and the
// creation are one step). Throws Error 3204 if something exists there, 3044
// if its folder does not exist, 3051 for other failures.
std::shared_ptr<FileIo> CreatePosixFile(const std::string& path);
// Opens an existing file for reading and writing (for reading only when the
// file is read-only, and writes then throw 3051). Throws Error 3024 if there
// is no file, 3051 if it is a folder or cannot be opened.
std::shared_ptr<FileIo> OpenPosixFile(const std::string& path);

}  // namespace varnoq::jet::pages
