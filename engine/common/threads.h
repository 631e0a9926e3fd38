// How many threads one statement may use: to learn a large text file in
// parts, and to read its rows ahead of the thread that writes them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace varnoq {

// The processors this process may use (UsableCpus), at most 8, unless set;
// at least 1.
size_t EngineThreads();
// Sets the count for the whole process (1: everything on the calling
// thread); 0 goes back to the machine's count.
void SetEngineThreads(size_t count);
// Whether every processor the engine may use has a thread of it: true unless
// its cap holds EngineThreads() below UsableCpus(). A count that is set
// stands for the processors to use.
bool EngineThreadsFillCpus();

// The processors this process may run on: those of its CPU affinity mask,
// fewer if its cgroup's CPU quota allows less time than that (a quota of
// 1.5 processors counts as 2); at least 1. The mask is read on each call,
// as it can change; the quota once.
size_t UsableCpus();

// The processors a CPU quota allows, rounded up: from cgroup v2's cpu.max
// text ("QUOTA PERIOD", or "max PERIOD" for none), or from cgroup v1's
// cpu.cfs_quota_us and cpu.cfs_period_us texts (a quota of -1 for none).
// Nothing when there is no quota or the text is not one.
std::optional<size_t> CpusOfCpuMax(std::string_view cpu_max);
std::optional<size_t> CpusOfCfsQuota(std::string_view quota_us, std::string_view period_us);

// How many tasks WorkerThread has run on threads of the pool in this process
// so far, whether on a new thread or an idle one.
size_t WorkerTasksStarted();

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
