// A real text file that fails as a test scripts it, for the faults of a
// file changing or failing while it is read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/common/error.h"
#include "engine/text/file_reader.h"

namespace varnoq::test_support {

enum class Fault { kNone, kReadError, kVanish, kShrink };

// A real file that fails as scripted once a read reaches `at` bytes: a read
// error, a file gone (as on a network share), or a file cut to `at` bytes.
class ScriptedFile final : public text::TextFile {
 public:
  ScriptedFile(std::unique_ptr<text::TextFile> real, std::string path, Fault fault, uint64_t at)
      : real_(std::move(real)), path_(std::move(path)), fault_(fault), at_(at) {}

  text::FileStamp Stamp() override {
    text::FileStamp stamp = real_->Stamp();
    if (cut_) stamp.size = at_;
    return stamp;
  }
  size_t ReadAt(uint64_t offset, std::span<char> buffer) override {
    if (fault_ != Fault::kNone && offset + buffer.size() > at_) {
      if (fault_ == Fault::kReadError) throw CannotOpen(path_, "Input/output error");
      if (fault_ == Fault::kVanish) throw FileNotFound(path_);
      cut_ = true;
      if (offset >= at_) return 0;
      buffer = buffer.first(static_cast<size_t>(at_ - offset));
    }
    return real_->ReadAt(offset, buffer);
  }

 private:
  std::unique_ptr<text::TextFile> real_;
  std::string path_;
  Fault fault_;
  uint64_t at_;
  bool cut_ = false;
};

}  // namespace varnoq::test_support
