// Reads one file in pieces, with the size and modification time it had when
// it was opened. All reads of a text folder's files go through it, and it
// reaches the file only through the TextFile interface: the real file is a
// POSIX one, and tests put their own in its place to inject a read error, a
// file that shrinks or one that vanishes while it is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace varnoq::text {

// Which file it is and how it stood: a file replaced by another of the same
// size and times (a rename over it, as rsync and cp -p then mv do) has
// another inode, and one rewritten in place a new change time.
struct FileStamp {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t ctime_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// One open file.
class TextFile {
 public:
  virtual ~TextFile() = default;
  // Its identity, size and times now. Throws Error 3051.
  virtual FileStamp Stamp() = 0;
  // Reads up to buffer.size() bytes at `offset`, fewer only at the end of
  // the file. Throws Error 3024 if the file is gone, 3051 if reading fails.
  virtual size_t ReadAt(uint64_t offset, std::span<char> buffer) = 0;
};

// Opens a regular file for reading. Throws Error 3024 if it does not exist,
// 3051 if it cannot be opened or is not a regular file.
using TextFileOpener = std::function<std::unique_ptr<TextFile>(const std::filesystem::path&)>;

// The real files. A FIFO or device is refused without blocking on it.
std::unique_ptr<TextFile> OpenPosixTextFile(const std::filesystem::path& path);

// The opener used where none is given: the real files, unless a test has put
// its own in their place for the whole process (empty restores them).
void SetProcessFileOpener(TextFileOpener opener);

class FileReader {
 public:
  // Opens `path` with `opener` (the process's opener when it is empty);
  // `display_name` names it in messages. Throws as the opener does.
  FileReader(const std::filesystem::path& path, std::string display_name,
             const TextFileOpener& opener = {});
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  const std::string& DisplayName() const { return display_name_; }
  // Identity, size and times when it was opened.
  const FileStamp& Stamp() const { return stamp_; }
  // Identity, size and times now. Throws Error 3051.
  FileStamp CurrentStamp() { return file_->Stamp(); }
  // Reads up to buffer.size() bytes at `offset`, fewer only at the end of
  // the file. Throws Error 3024 if the file is gone, 3051 if reading fails.
  size_t ReadAt(uint64_t offset, std::span<char> buffer) { return file_->ReadAt(offset, buffer); }

 private:
  std::string display_name_;
  std::unique_ptr<TextFile> file_;
  FileStamp stamp_;
};

}  // namespace varnoq::text
