// The engine's worker threads: a task runs once, Join waits for it and for
// what it holds, Finished tells whether it has ended, and tasks run one after another reuse one
// idle thread instead of each starting a thread (and an allocator arena) of its own.
#include "engine/common/threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace varnoq {
namespace {

size_t ProcessThreads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

TEST(WorkerThread, JoinWaitsForTheTaskAndWhatItHolds) {
  auto held = std::make_shared<int>(0);
  std::atomic<int> runs{0};
  WorkerThread worker([held, &runs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++runs;
  });
  worker.Join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(held.use_count(), 1);
  worker.Join();  // a second Join returns at once
}

TEST(WorkerThread, FinishedOnceTheTaskHasEnded) {
  std::atomic<bool> go{false};
  WorkerThread worker([&go] {
    while (!go.load()) std::this_thread::yield();
  });
  EXPECT_FALSE(worker.Finished());
  go = true;
  while (!worker.Finished()) std::this_thread::yield();
  // Moved over, a worker first waits for its own task.
  std::atomic<int> runs{0};
  WorkerThread other([&runs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++runs;
  });
  other = std::move(worker);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(other.Finished());
}

TEST(WorkerThread, TasksInTurnReuseAnIdleThread) {
  WorkerThread([] {}).Join();  // at least one thread is idle now
  const size_t before = ProcessThreads();
  std::vector<std::thread::id> ran_on(500);
  for (std::thread::id& id : ran_on)
    WorkerThread([&id] { id = std::this_thread::get_id(); }).Join();
  EXPECT_LE(ProcessThreads(), before);
  for (const std::thread::id& id : ran_on) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(RunParts, RunsEveryPartOnceTheFirstHere) {
  std::vector<std::atomic<int>> runs(8);
  std::thread::id first;
  RunParts(runs.size(), [&](size_t part_idx) {
    ++runs[part_idx];
    if (part_idx == 0) first = std::this_thread::get_id();
  });
  for (const std::atomic<int>& run : runs) EXPECT_EQ(run.load(), 1);
  EXPECT_EQ(first, std::this_thread::get_id());
}

// The processors a cgroup CPU quota allows, rounded up; no quota, or text
// that is not one, allows any number.
TEST(CpuQuota, ReadFromCgroupText) {
  struct Case {
    const char* cpu_max;
    std::optional<size_t> cpus;
  };
  const Case v2[] = {{"max 100000\n", std::nullopt},
                     {"100000 100000\n", 1},
                     {"150000 100000\n", 2},
                     {"50000 100000", 1},
                     {"1 100000", 1},
                     {"400000 100000\n", 4},
                     {"  200000   100000  \n", 2},
                     {"", std::nullopt},
                     {"max", std::nullopt},
                     {"100000", std::nullopt},
                     {"0 100000", std::nullopt},
                     {"100000 0", std::nullopt},
                     {"-5 100000", std::nullopt},
                     {"12x 100000", std::nullopt},
                     {"100000 100000 7", std::nullopt}};
  for (const Case& c : v2) EXPECT_EQ(CpusOfCpuMax(c.cpu_max), c.cpus) << c.cpu_max;
  struct V1Case {
    const char* quota;
    const char* period;
    std::optional<size_t> cpus;
  };
  const V1Case v1[] = {{"-1\n", "100000\n", std::nullopt},
                       {"250000\n", "100000\n", 3},
                       {"100000", "100000", 1},
                       {"20000\n", "10000\n", 2},
                       {"", "100000", std::nullopt},
                       {"100000", "", std::nullopt},
                       {"100000", "0", std::nullopt}};
  for (const V1Case& c : v1)
    EXPECT_EQ(CpusOfCfsQuota(c.quota, c.period), c.cpus) << c.quota << " / " << c.period;
}

// The engine's count follows the affinity mask: run on one processor, it is
// one, and fills it; an explicit count still wins, and stands for the
// processors to use.
TEST(EngineThreads, FollowTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const size_t usable = UsableCpus();
  const size_t engine = EngineThreads();
  const bool one_filled = EngineThreadsFillCpus();
  SetEngineThreads(3);
  const size_t set = EngineThreads();
  const bool set_filled = EngineThreadsFillCpus();
  SetEngineThreads(0);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(usable, 1u);
  EXPECT_EQ(engine, 1u);
  EXPECT_EQ(set, 3u);
  EXPECT_TRUE(one_filled);
  EXPECT_TRUE(set_filled);
  EXPECT_LE(UsableCpus(), static_cast<size_t>(CPU_COUNT(&saved)));
  // More processors than the engine takes leave some to spare.
  if (UsableCpus() > EngineThreads()) EXPECT_FALSE(EngineThreadsFillCpus());
}

TEST(WorkerThread, CountsTheTasksItStarts) {
  const size_t before = WorkerTasksStarted();
  WorkerThread([] {}).Join();
  RunParts(3, [](size_t) {});
  RunParts(1, [](size_t) {});
  EXPECT_EQ(WorkerTasksStarted(), before + 3);
}

}  // namespace
}  // namespace varnoq
