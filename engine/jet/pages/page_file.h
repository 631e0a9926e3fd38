// Whole pages of one Jet file by number, page allocation, and the commit that
// moves the file from one whole state to the next. PageFile never looks inside
// a page: what pages mean is the business of the layers above.
//
// States of a page number (Invariant: every number below AllocatedEnd() is in
// exactly one):
//   used      part of the committed file
//   reserved  handed out by Allocate to a writer that has not committed it;
//             nothing committed refers to it, so it may be written at any time
//   free      given back by Release, or never taken; Allocate hands it out
// Commit writes reserved pages first, then overwrites used pages in place.
// If an in-place write fails, the committed images of the pages it touched are
// written back, so the file on disk stays the last committed one.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/jet/format/page.h"
#include "engine/jet/pages/file_io.h"

namespace varnoq::jet::pages {

using format::Page;

struct PageWrite {
  uint32_t page = 0;
  const Page* image = nullptr;
};

class PageFile {
 public:
  // Takes an open file of pages of `version`'s size; every page it already
  // has counts as used. A trailing part of a page is ignored
  // (HasPartialPage tells). Throws Error 3043 if the size cannot be read.
  // Requires: page_limit >= 1.
  PageFile(std::shared_ptr<FileIo> io, std::string path, uint32_t page_limit,
           format::Version version = format::Version::kJet4);
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  const std::string& Path() const { return path_; }
  FileIdentity Identity() const { return io_->Identity(); }
  uint32_t PageLimit() const { return page_limit_; }
  format::Version Version() const { return version_; }
  // Bytes of a page on disk; a Page in memory may be larger (page.h).
  size_t PageSize() const { return page_size_; }
  // Pages of the committed file.
  uint32_t PageCount() const { return committed_pages_; }
  bool HasPartialPage() const { return partial_page_; }

  // The committed contents of a page; the page stays valid as long as the
  // pointer is held. Throws CorruptPage (3343) for a page past the end of the
  // file or cut short by it, 3043 if it cannot be read.
  std::shared_ptr<const Page> Read(uint32_t page_number);

  // Reserves a page: the lowest free page after `after`, else a new page at
  // the end, else (unless `strictly_after`) the lowest free page. Row pages
  // ask for `strictly_after`: readers walk a table's pages in page order, so
  // a row page below the table's last one would read its rows out of order.
  // Throws Error 3026 if the file would pass its page limit.
  uint32_t Allocate(uint32_t after, bool strictly_after = false);
  // Gives reserved pages back. Requires: every page is reserved.
  void Release(std::span<const uint32_t> page_numbers);
  bool IsUsed(uint32_t page_number) const;
  // One past the highest page that is used or reserved.
  uint32_t AllocatedEnd() const { return static_cast<uint32_t>(states_.size()); }

  // Writes reserved pages before their commit, to keep memory small; they
  // stay reserved. Throws Error 3026/3043; the committed file is unchanged.
  // Requires: every page is reserved.
  void WriteReserved(std::span<const PageWrite> writes);
  // Writes `writes` (reserved pages and used ones), then marks `new_pages`
  // (reserved pages written now or by WriteReserved) as used. On failure
  // throws Error 3026/3043 with the committed file as it was; the reserved
  // pages stay reserved. Requires: each write is of a used page or one listed
  // in `new_pages`.
  void Commit(std::span<const PageWrite> writes, std::span<const uint32_t> new_pages);
  // Throws Error 3043.
  void Sync();

 private:
  enum class State : uint8_t { kFree, kReserved, kUsed };
  struct CacheEntry {
    uint32_t page = 0;
    std::shared_ptr<const Page> image;
  };

  void CheckHealthy() const;
  // Writes pages (sorted by page number), joining neighbours into one call.
  void WritePages(std::vector<PageWrite> writes);
  void WriteFully(uint64_t offset, std::span<const uint8_t> bytes);
  // Counts bytes written towards the next writeback.
  void CountWritten(size_t bytes);
  void Forget(uint32_t page_number);
  uint64_t PageOffset(uint32_t page_number) const { return uint64_t{page_number} * page_size_; }
  void TrimEnd();

  std::shared_ptr<FileIo> io_;
  format::Version version_;
  size_t page_size_;
  static constexpr uint64_t kWritebackBytes = uint64_t{8} << 20;
  uint64_t unsynced_bytes_ = 0;  // written since writeback last started
  std::string path_;
  uint32_t page_limit_;
  uint32_t committed_pages_ = 0;
  bool partial_page_ = false;
  bool broken_ = false;  // an in-place write failed and could not be undone
  std::vector<State> states_;
  std::set<uint32_t> free_;  // free pages below AllocatedEnd()
  std::vector<CacheEntry> cache_;
};

}  // namespace varnoq::jet::pages
