#include "engine/common/threads.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace varnoq {
namespace {

// Past eight, the thread that encodes and writes the rows is what is waited
// for, so more readers would only hold more batches.
constexpr size_t kMaxThreads = 8;

std::atomic<size_t> engine_threads{0};  // 0: the machine's count

}  // namespace

size_t EngineThreads() {
  const size_t set = engine_threads.load();
  if (set != 0) return set;
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads);
}

void SetEngineThreads(size_t count) { engine_threads.store(count); }

}  // namespace varnoq
