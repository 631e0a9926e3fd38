// The engine's worker threads: a task runs once, Join waits for it and for
// what it holds, Finished tells whether it has ended, and tasks run one after another reuse one
// idle thread instead of each starting a thread (and an allocator arena) of its own.
#include "engine/common/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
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

}  // namespace
}  // namespace varnoq
