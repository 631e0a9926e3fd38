// Sets how many threads the engine uses, how small a text file may be to be
// learned in parts, and how far apart the parts of its rows start, for one
// scope of a test.
#pragma once

#include <cstddef>

#include "engine/common/threads.h"
#include "engine/text/text_table.h"

namespace varnoq::test_support {

class ScopedEngineThreads {
 public:
  explicit ScopedEngineThreads(size_t threads, size_t min_part_bytes = 0,
                               size_t row_part_bytes = 0) {
    SetEngineThreads(threads);
    text::SetMinPartBytes(min_part_bytes);
    text::SetRowPartBytes(row_part_bytes);
  }
  ~ScopedEngineThreads() {
    SetEngineThreads(0);
    text::SetMinPartBytes(0);
    text::SetRowPartBytes(0);
  }
  ScopedEngineThreads(const ScopedEngineThreads&) = delete;
  ScopedEngineThreads& operator=(const ScopedEngineThreads&) = delete;
};

}  // namespace varnoq::test_support
