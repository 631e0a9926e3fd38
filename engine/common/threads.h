// How many threads one statement may use: to learn a large text file in
// parts, and to read its rows ahead of the thread that writes them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace varnoq {

// The processors the machine has, at most 8, unless set; at least 1.
size_t EngineThreads();
// Sets the count for the whole process (1: everything on the calling
// thread); 0 goes back to the machine's count.
void SetEngineThreads(size_t count);

// A task run on a thread that is kept for the next task once it is done: a
// statement per small file would otherwise start and end all its threads for
// each file. A task never waits for a thread: one is started when none is
// idle. Used like std::thread: the task starts at once, and Join() (or the
// destructor) waits for it to end. The task must not throw. Throws
// std::system_error if no thread can be started.
class WorkerThread {
 public:
  explicit WorkerThread(std::function<void()> task);
  ~WorkerThread() { Join(); }
  WorkerThread(WorkerThread&& other) noexcept : done_(std::move(other.done_)) {}
  // Waits for this one's task first.
  WorkerThread& operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
      Join();
      done_ = std::move(other.done_);
    }
    return *this;
  }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void Join();
  // True once the task has ended (or the thread was joined).
  bool Finished() const;

 private:
  struct Done;
  std::shared_ptr<Done> done_;
};

// Runs task(0) to task(count - 1) at once, task(0) on the calling thread,
// and returns once all are done. The task must not throw.
void RunParts(size_t count, const std::function<void(size_t part_idx)>& task);

}  // namespace varnoq
