// Page reads through a small cache, allocation, and the two-phase commit.
#include "engine/jet/pages/page_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/common/error.h"

namespace varnoq::jet::pages {
namespace {

constexpr size_t kCacheSlots = 256;
constexpr size_t kMaxPagesPerWrite = 64;

}  // namespace

PageFile::PageFile(std::shared_ptr<FileIo> io, std::string path, uint32_t page_limit,
                   format::Version version)
    : io_(std::move(io)),
      version_(version),
      page_size_(format::PageSizeOf(version)),
      path_(std::move(path)),
      page_limit_(page_limit),
      cache_(kCacheSlots) {
  assert(page_limit_ >= 1);
  const uint64_t size = io_->Size();
  partial_page_ = size % page_size_ != 0;
  const uint64_t pages = size / page_size_;
  // A file past the format's limit cannot be ours; only its first pages are read.
  committed_pages_ = static_cast<uint32_t>(std::min<uint64_t>(pages, format::kMaxPages));
  states_.assign(committed_pages_, State::kUsed);
}

void PageFile::CheckHealthy() const {
  if (broken_)
    throw DiskIo(path_,
                 "an earlier write failed and could not be undone; close and reopen the file");
}

std::shared_ptr<const Page> PageFile::Read(uint32_t page_number) {
  if (page_number >= committed_pages_)
    throw CorruptPage(page_number,
                      "past the end of the file (" + std::to_string(committed_pages_) + " pages)");
  CacheEntry& entry = cache_[page_number % kCacheSlots];
  if (entry.image && entry.page == page_number) return entry.image;
  auto image = std::make_shared<Page>();
  if (io_->ReadAt(PageOffset(page_number), std::span(*image).first(page_size_)) != page_size_)
    throw CorruptPage(page_number, "cut short by the end of the file");
  entry = CacheEntry{.page = page_number, .image = image};
  return image;
}

void PageFile::Forget(uint32_t page_number) {
  CacheEntry& entry = cache_[page_number % kCacheSlots];
  if (entry.page == page_number) entry.image.reset();
}

uint32_t PageFile::Allocate(uint32_t after, bool strictly_after) {
  auto take_free = [&](std::set<uint32_t>::iterator it) {
    const uint32_t page_number = *it;
    free_.erase(it);
    states_[page_number] = State::kReserved;
    return page_number;
  };
  if (auto it = free_.upper_bound(after); it != free_.end()) return take_free(it);
  if (states_.size() < page_limit_) {
    states_.push_back(State::kReserved);
    return static_cast<uint32_t>(states_.size() - 1);
  }
  if (!strictly_after && !free_.empty()) return take_free(free_.begin());
  if (page_limit_ == format::kMaxPages)
    throw DiskFull(path_, std::string("the file would pass ") + format::SizeLimitText(version_) +
                              ", the most a Jet " +
                              (version_ == format::Version::kJet3 ? "3 " : "") + "file holds (" +
                              std::to_string(page_limit_) + " pages of " +
                              std::to_string(page_size_ / 1024) + " KB)");
  throw DiskFull(path_,
                 "the file would pass its limit of " + std::to_string(page_limit_) + " pages");
}

void PageFile::Release(std::span<const uint32_t> page_numbers) {
  for (uint32_t page_number : page_numbers) {
    assert(page_number < states_.size() && states_[page_number] == State::kReserved);
    states_[page_number] = State::kFree;
    free_.insert(page_number);
    Forget(page_number);
  }
  TrimEnd();
}

// Drops free pages at the end of the allocation and the file bytes beyond the
// last page anyone holds, so an aborted writer leaves no tail behind.
void PageFile::TrimEnd() {
  while (states_.size() > committed_pages_ && states_.back() == State::kFree) {
    free_.erase(static_cast<uint32_t>(states_.size() - 1));
    states_.pop_back();
  }
  // Measured on disk: a failed write may have left part of a page past the end.
  const uint64_t keep = PageOffset(std::max<uint32_t>(AllocatedEnd(), committed_pages_));
  if (broken_) return;
  try {
    if (io_->Size() > keep) io_->Truncate(keep);
  } catch (const Error&) {
    // The tail is unreferenced; leaving it costs only space.
  }
}

bool PageFile::IsUsed(uint32_t page_number) const {
  return page_number < states_.size() && states_[page_number] == State::kUsed;
}

void PageFile::WriteFully(uint64_t offset, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const size_t put = io_->WriteAt(offset, bytes);
    if (put == 0) throw DiskFull(path_, "no space left for the file");
    offset += put;
    bytes = bytes.subspan(std::min(put, bytes.size()));
    CountWritten(put);
  }
}

void PageFile::CountWritten(size_t bytes) {
  // A large file is pushed to the device as it is written, so the sync
  // that ends a commit does not wait for all of it at once.
  unsynced_bytes_ += bytes;
  if (unsynced_bytes_ >= kWritebackBytes) {
    io_->StartWriteback();
    unsynced_bytes_ = 0;
  }
}

void PageFile::WritePages(std::vector<PageWrite> writes) {
  std::sort(writes.begin(), writes.end(),
            [](const PageWrite& a, const PageWrite& b) { return a.page < b.page; });
  std::vector<std::span<const uint8_t>> pieces;
  size_t run_start = 0;
  while (run_start < writes.size()) {
    size_t run_end = run_start + 1;
    while (run_end < writes.size() && run_end - run_start < kMaxPagesPerWrite &&
           writes[run_end].page == writes[run_end - 1].page + 1)
      ++run_end;
    const uint32_t first = writes[run_start].page;
    for (size_t write_idx = run_start; write_idx < run_end; ++write_idx)
      Forget(writes[write_idx].page);
    if (run_end - run_start == 1) {
      WriteFully(PageOffset(first), std::span(*writes[run_start].image).first(page_size_));
    } else {
      // The run's pages in one write straight from their images; whatever
      // a short write leaves is written as one piece.
      pieces.clear();
      for (size_t write_idx = run_start; write_idx < run_end; ++write_idx)
        pieces.emplace_back(writes[write_idx].image->data(), page_size_);
      const size_t total = (run_end - run_start) * page_size_;
      const size_t put = io_->WriteGatherAt(PageOffset(first), pieces);
      if (put == 0) throw DiskFull(path_, "no space left for the file");
      CountWritten(put);
      if (put < total) {
        std::vector<uint8_t> rest(total - put);
        for (size_t byte = put; byte < total; ++byte)
          rest[byte - put] = (*writes[run_start + byte / page_size_].image)[byte % page_size_];
        WriteFully(PageOffset(first) + put, rest);
      }
    }
    run_start = run_end;
  }
}

void PageFile::WriteReserved(std::span<const PageWrite> writes) {
  CheckHealthy();
  for ([[maybe_unused]] const PageWrite& write : writes)
    assert(write.page < states_.size() && states_[write.page] == State::kReserved);
  WritePages(std::vector<PageWrite>(writes.begin(), writes.end()));
}

void PageFile::Commit(std::span<const PageWrite> writes, std::span<const uint32_t> new_pages) {
  CheckHealthy();
  std::vector<PageWrite> fresh;
  std::vector<PageWrite> in_place;
  for (const PageWrite& write : writes) {
    assert(write.page < states_.size() && states_[write.page] != State::kFree);
    (states_[write.page] == State::kUsed ? in_place : fresh).push_back(write);
  }
  // 1. Pages nothing committed refers to: a failure here leaves the committed
  //    file as it was.
  WritePages(fresh);

  // 2. Pages in place, keeping their committed images to undo a failure.
  //    Pages whose image does not change are not written.
  std::vector<std::shared_ptr<const Page>> before;
  std::vector<PageWrite> changed;
  for (const PageWrite& write : in_place) {
    std::shared_ptr<const Page> old = write.page < committed_pages_ ? Read(write.page) : nullptr;
    if (old && *old == *write.image) continue;
    before.push_back(old);
    changed.push_back(write);
  }
  try {
    WritePages(changed);
  } catch (const Error&) {
    std::vector<PageWrite> undo;
    for (size_t write_idx = 0; write_idx < changed.size(); ++write_idx)
      if (before[write_idx])
        undo.push_back(
            PageWrite{.page = changed[write_idx].page, .image = before[write_idx].get()});
    try {
      WritePages(undo);
    } catch (const Error&) {
      broken_ = true;
    }
    for (const PageWrite& write : changed) Forget(write.page);
    throw;
  }
  // Pages changed in place tend to change again at the next commit (a
  // catalog's data and index pages), which compares with them first: keep
  // what was written.
  for (const PageWrite& write : changed)
    cache_[write.page % kCacheSlots] =
        CacheEntry{.page = write.page, .image = std::make_shared<const Page>(*write.image)};

  uint32_t end = committed_pages_;
  for (uint32_t page_number : new_pages) {
    assert(page_number < states_.size() && states_[page_number] == State::kReserved);
    states_[page_number] = State::kUsed;
    end = std::max(end, page_number + 1);
  }
  for (const PageWrite& write : writes) end = std::max(end, write.page + 1);
  committed_pages_ = end;
}

void PageFile::Sync() {
  CheckHealthy();
  io_->Sync();
}

}  // namespace varnoq::jet::pages
