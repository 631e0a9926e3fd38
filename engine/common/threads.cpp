#include "engine/common/threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varnoq {
namespace {

// Past eight, the thread that encodes and writes the rows is what is waited
// for, so more readers would only hold more batches.
constexpr size_t kMaxThreads = 8;

std::atomic<size_t> engine_threads{0};  // 0: the machine's count
std::atomic<size_t> tasks_started{0};

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// A whole number that is all of `text`, leading and trailing blanks aside.
std::optional<int64_t> Number(std::string_view text) {
  text = Trimmed(text);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<size_t> CpusOf(std::optional<int64_t> quota, std::optional<int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<size_t>((*quota + *period - 1) / *period);
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

std::optional<size_t> Fewer(std::optional<size_t> a, std::optional<size_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The tightest quota of the process's cgroup and those above it (each
// limits those below), cgroup v2 and v1 alike. A container often sees only
// its own cgroup, mounted as the root: the walk up ends there.
std::optional<size_t> CgroupCpus() {
  const std::optional<std::string> membership = ReadSmallFile("/proc/self/cgroup");
  if (!membership) return std::nullopt;
  std::optional<size_t> cpus;
  size_t line_start = 0;
  while (line_start < membership->size()) {
    const size_t line_end = std::min(membership->find('\n', line_start), membership->size());
    const std::string_view line(membership->data() + line_start, line_end - line_start);
    line_start = line_end + 1;
    // "ID:CONTROLLERS:PATH"; cgroup v2 is "0::PATH".
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    std::string path(line.substr(second + 1));
    bool v1_cpu = false;
    for (size_t at = 0; at <= controllers.size();) {
      const size_t comma = std::min(controllers.find(',', at), controllers.size());
      v1_cpu = v1_cpu || controllers.substr(at, comma - at) == "cpu";
      at = comma + 1;
    }
    if (!controllers.empty() && !v1_cpu) continue;
    const std::string mount =
        controllers.empty() ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + std::string(controllers);
    for (;;) {
      const std::string dir = mount + (path == "/" ? "" : path);
      if (controllers.empty()) {
        if (const std::optional<std::string> max = ReadSmallFile(dir + "/cpu.max"))
          cpus = Fewer(cpus, CpusOfCpuMax(*max));
      } else {
        const std::optional<std::string> quota = ReadSmallFile(dir + "/cpu.cfs_quota_us");
        const std::optional<std::string> period = ReadSmallFile(dir + "/cpu.cfs_period_us");
        if (quota && period) cpus = Fewer(cpus, CpusOfCfsQuota(*quota, *period));
      }
      if (path.empty() || path == "/") break;
      path.resize(std::max<size_t>(path.rfind('/'), 1));
    }
  }
  return cpus;
}

}  // namespace

std::optional<size_t> CpusOfCpuMax(std::string_view cpu_max) {
  cpu_max = Trimmed(cpu_max);
  const size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return CpusOf(Number(cpu_max.substr(0, space)), Number(cpu_max.substr(space + 1)));
}

std::optional<size_t> CpusOfCfsQuota(std::string_view quota_us, std::string_view period_us) {
  return CpusOf(Number(quota_us), Number(period_us));
}

size_t UsableCpus() {
  static const std::optional<size_t> quota = CgroupCpus();
  // The processors online only where the mask cannot be read: the library
  // reads them from a file on each call, and this is called for each part
  // of each file.
  cpu_set_t mask;
  CPU_ZERO(&mask);
  size_t cpus = sched_getaffinity(0, sizeof mask, &mask) == 0
                    ? static_cast<size_t>(CPU_COUNT(&mask))
                    : std::thread::hardware_concurrency();
  if (quota) cpus = std::min(cpus, *quota);
  return std::max<size_t>(cpus, 1);
}

size_t EngineThreads() {
  const size_t set = engine_threads.load();
  if (set != 0) return set;
  return std::clamp<size_t>(UsableCpus(), 1, kMaxThreads);
}

bool EngineThreadsFillCpus() { return engine_threads.load() != 0 || UsableCpus() <= kMaxThreads; }

size_t WorkerTasksStarted() { return tasks_started.load(); }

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
    ++tasks_started;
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
