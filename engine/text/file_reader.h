// Reads one file in pieces, with the size and modification time it had when
// it was opened. All reads of a text table's file go through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace varnoq::text {

struct FileStamp {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

class FileReader {
 public:
  // Opens `path`; `display_name` names it in messages. Throws Error 3024 if
  // it does not exist, 3051 if it cannot be opened.
  FileReader(const std::filesystem::path& path, std::string display_name);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  const std::string& DisplayName() const { return display_name_; }
  // Size and modification time when it was opened.
  const FileStamp& Stamp() const { return stamp_; }
  // Reads up to buffer.size() bytes at `offset`, fewer only at the end of
  // the file. Throws Error 3051 if reading fails.
  size_t ReadAt(uint64_t offset, std::span<char> buffer);

 private:
  std::filesystem::path path_;
  std::string display_name_;
  int fd_ = -1;
  FileStamp stamp_;
};

}  // namespace varnoq::text
