// The per-process registry of open files. Whoever opens a file asks it for
// the object already open for that file, so every handle on one file, however
// it names the file, shares one object (its pages, allocation and catalog).
// Entries are keyed by FileIdentity, not by path: a file deleted and created
// again at the same path is a new file and gets a new object. The registry
// holds weak references; an object lives as long as its last handle.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/jet/pages/file_io.h"

namespace varnoq::jet::pages {

template <typename T>
class OpenFileRegistry {
 public:
  OpenFileRegistry() = default;
  OpenFileRegistry(const OpenFileRegistry&) = delete;
  OpenFileRegistry& operator=(const OpenFileRegistry&) = delete;

  // The live object registered for `identity`, or null.
  std::shared_ptr<T> Find(const FileIdentity& identity) {
    std::lock_guard lock(mutex_);
    Prune();
    for (const auto& [key, object] : entries_)
      if (key == identity) return object.lock();
    return nullptr;
  }

  // Returns the live object for `identity` if there is one; otherwise makes
  // one with `make()` (which may throw; nothing is registered then),
  // registers and returns it. The two steps happen under one lock.
  template <typename Make>
  std::shared_ptr<T> FindOrAdd(const FileIdentity& identity, Make&& make) {
    std::lock_guard lock(mutex_);
    Prune();
    for (const auto& [key, object] : entries_)
      if (key == identity)
        if (std::shared_ptr<T> live = object.lock()) return live;
    std::shared_ptr<T> made = make();
    entries_.emplace_back(identity, made);
    return made;
  }

  // Number of live objects; for tests.
  size_t Size() {
    std::lock_guard lock(mutex_);
    Prune();
    return entries_.size();
  }

 private:
  void Prune() {
    std::erase_if(entries_, [](const auto& entry) { return entry.second.expired(); });
  }

  std::mutex mutex_;
  std::vector<std::pair<FileIdentity, std::weak_ptr<T>>> entries_;
};

}  // namespace varnoq::jet::pages
