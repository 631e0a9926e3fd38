// The pages one write (a new table, a link, a batch of rows) changes, kept in
// memory until it commits: copies of committed pages being edited, and new
// pages reserved from the file. Commit hands them all to PageFile::Commit in
// one step; Abort (or the destructor) drops the copies and gives the
// reserved pages back. Full new pages may be written early (Retire), which
// keeps a long batch from holding every page in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/jet/format/page.h"
#include "engine/jet/pages/page_file.h"

namespace varnoq::jet::tables {

using format::Page;

class ChangeSet {
 public:
  explicit ChangeSet(pages::PageFile& file) : file_(file) {}
  ChangeSet(const ChangeSet&) = delete;
  ChangeSet& operator=(const ChangeSet&) = delete;
  ~ChangeSet() { Abort(); }

  pages::PageFile& File() { return file_; }

  // Reserves a new page (see PageFile::Allocate) and returns its number; its
  // image starts zeroed. Throws Error 3026 at the page limit.
  uint32_t Allocate(uint32_t after, bool strictly_after = false);
  // The image of a page to change: a copy of its committed contents the
  // first time it is asked for. The reference lives until Commit or Abort.
  // Throws CorruptPage if the page cannot be read. Requires: not retired.
  Page& Edit(uint32_t page_number);
  // Like Edit, but the caller rewrites the whole page, so nothing is read.
  Page& Replace(uint32_t page_number);
  bool IsNew(uint32_t page_number) const;
  // Every page reserved by this set, in the order reserved.
  const std::vector<uint32_t>& NewPages() const { return new_pages_; }
  // Says a new page will not change again. Pages that are not new are
  // ignored. Never writes, so references to page images stay valid.
  void Retire(uint32_t page_number);
  // Once enough retired pages gather, writes them and drops them from
  // memory (references to them die). Throws Error 3026/3043 from that write;
  // the committed file is unchanged.
  void SpillRetired();
  // One past the highest page the file will have after Commit.
  uint32_t PageCountAfter() const;

  // Writes every page and makes the new ones part of the file. Throws Error
  // 3026/3043 with the committed file unchanged; the set then still holds
  // its pages, to Abort.
  void Commit();
  // Drops every image and gives the new pages back. Never throws.
  void Abort() noexcept;
  bool Empty() const { return images_.empty() && new_pages_.empty(); }

 private:
  pages::PageFile& file_;
  enum NewState : uint8_t { kNotNew = 0, kNew, kRetired };
  NewState StateOf(uint32_t page_number) const {
    return page_number < new_state_.size() ? static_cast<NewState>(new_state_[page_number])
                                           : kNotNew;
  }
  void ClearNew();

  std::unordered_map<uint32_t, std::unique_ptr<Page>> images_;
  std::vector<uint32_t> new_pages_;
  // By page number, so a batch of many pages keeps a byte per page of the
  // file rather than a map node per page it took.
  std::vector<uint8_t> new_state_;
  std::vector<uint32_t> retired_;  // retired and still in memory
  uint32_t max_page_ = 0;
};

}  // namespace varnoq::jet::tables
