#include "engine/common/threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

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

namespace varnoq {
namespace {

// Idle threads wait here for a task. The pool is never destroyed: its
// threads may still be waiting when the process ends.
class Pool {
 public:
  // Runs `task`, then `done`. The thread counts as idle before `done` runs,
  // so a task started once `done` has been seen takes this thread instead of
  // starting one: every new thread would also get an allocator arena of its
  // own, which keeps the memory it once held.
  void Run(std::function<void()> task, std::function<void()> done) {
    Job job{std::move(task), std::move(done)};
    {
      const std::lock_guard lock(mutex_);
      if (idle_ > 0) {
        --idle_;
        jobs_.push_back(std::move(job));
        wake_.notify_one();
        return;
      }
    }
    std::thread([this, first = std::move(job)]() mutable { Serve(std::move(first)); }).detach();
  }

 private:
  // More idle threads than this end instead of waiting.
  static constexpr size_t kMaxIdle = 32;

  struct Job {
    std::function<void()> task;
    std::function<void()> done;
  };

  void Serve(Job job) {
    for (;;) {
      job.task();
      job.task = nullptr;
      std::unique_lock lock(mutex_);
      const bool stay = idle_ < kMaxIdle;
      if (stay) ++idle_;
      lock.unlock();
      std::exchange(job.done, nullptr)();
      if (!stay) return;
      lock.lock();
      wake_.wait(lock, [&] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  size_t idle_ = 0;  // threads waiting, less the tasks queued for them
};

Pool& ThePool() {
  static Pool* const pool = new Pool;
  return *pool;
}

}  // namespace

struct WorkerThread::Done {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

WorkerThread::WorkerThread(std::function<void()> task) : done_(std::make_shared<Done>()) {
  // What the task holds goes before Join() returns: the pool drops it first.
  ThePool().Run(std::move(task), [done = done_] {
    const std::lock_guard lock(done->mutex);
    done->done = true;
    done->changed.notify_all();
  });
}

void WorkerThread::Join() {
  if (!done_) return;
  std::unique_lock lock(done_->mutex);
  done_->changed.wait(lock, [&] { return done_->done; });
  lock.unlock();
  done_.reset();
}

bool WorkerThread::Finished() const {
  if (!done_) return true;
  const std::lock_guard lock(done_->mutex);
  return done_->done;
}

void RunParts(size_t count, const std::function<void(size_t part_idx)>& task) {
  std::vector<WorkerThread> others;
  for (size_t part_idx = 1; part_idx < count; ++part_idx)
    others.emplace_back([&task, part_idx] { task(part_idx); });
  if (count > 0) task(0);
}

}  // namespace varnoq
