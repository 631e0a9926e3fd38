// Page images of one pending write.
#include "engine/jet/tables/change_set.h"

#include <algorithm>
#include <cassert>

namespace varnoq::jet::tables {
namespace {

// New pages written early once this many are complete: 1 MiB of memory.
constexpr size_t kRetiredPagesToSpill = 256;

}  // namespace

uint32_t ChangeSet::Allocate(uint32_t after, bool strictly_after) {
  const uint32_t page_number = file_.Allocate(after, strictly_after);
  // Undoes the reservation if any bookkeeping throws, so the page goes back to the file and
  // new_pages_ does not name it for a second release in Abort.
  try {
    new_pages_.push_back(page_number);
    // Grows the table to reach this page: with 3 states held, page 500 resizes it to 501, the gap
    // filled with kNotNew.
    if (new_state_.size() <= page_number) new_state_.resize(size_t{page_number} + 1, kNotNew);
    new_state_[page_number] = kNew;
    images_[page_number] = std::make_unique<Page>();
  } catch (...) {
    file_.Release(std::span<const uint32_t>(&page_number, 1));
    std::erase(new_pages_, page_number);
    if (page_number < new_state_.size()) new_state_[page_number] = kNotNew;
    throw;
  }
  max_page_ = std::max(max_page_, page_number + 1);
  return page_number;
}

Page& ChangeSet::Edit(uint32_t page_number) {
  auto it = images_.find(page_number);
  if (it != images_.end()) return *it->second;
  assert(!IsNew(page_number));  // a new page is only missing once retired
  // Read comes before the map insertion, so a page that cannot be read leaves no null image behind
  // for a later Edit to dereference.
  std::shared_ptr<const Page> committed = file_.Read(page_number);
  auto& image = images_[page_number];
  image = std::make_unique<Page>(*committed);
  max_page_ = std::max(max_page_, page_number + 1);
  return *image;
}

Page& ChangeSet::Replace(uint32_t page_number) {
  auto& image = images_[page_number];
  // An image already held is zeroed in place, so earlier references to it stay valid.
  if (!image) image = std::make_unique<Page>();
  image->fill(0);
  max_page_ = std::max(max_page_, page_number + 1);
  return *image;
}

bool ChangeSet::IsNew(uint32_t page_number) const { return StateOf(page_number) != kNotNew; }

void ChangeSet::Retire(uint32_t page_number) {
  // Also skips a page already retired, which keeps it from being listed and spilled twice.
  if (StateOf(page_number) != kNew) return;
  new_state_[page_number] = kRetired;
  retired_.push_back(page_number);
}

void ChangeSet::ClearNew() {
  new_pages_.clear();
  new_state_.clear();
  retired_.clear();
  max_page_ = 0;
}

void ChangeSet::SpillRetired() {
  if (retired_.size() < kRetiredPagesToSpill) return;
  std::vector<pages::PageWrite> writes;
  writes.reserve(retired_.size());
  for (uint32_t page_number : retired_)
    writes.push_back(pages::PageWrite{.page = page_number, .image = images_.at(page_number).get()});
  file_.WriteReserved(writes);
  // Reached only if the write succeeded. Spilled pages stay in new_pages_, so Commit still adds
  // them to the file and Abort still releases them.
  for (uint32_t page_number : retired_) images_.erase(page_number);
  retired_.clear();
}

// With a 10-page file, editing page 4 gives 10, and allocating page 12 gives 13.
uint32_t ChangeSet::PageCountAfter() const { return std::max(file_.PageCount(), max_page_); }

void ChangeSet::Commit() {
  std::vector<pages::PageWrite> writes;
  writes.reserve(images_.size());
  for (const auto& [page_number, image] : images_)
    writes.push_back(pages::PageWrite{.page = page_number, .image = image.get()});
  file_.Commit(writes, new_pages_);
  images_.clear();
  // Forgets the new pages, so the destructor's Abort does not release pages now committed.
  ClearNew();
}

void ChangeSet::Abort() noexcept {
  if (!new_pages_.empty()) file_.Release(new_pages_);
  images_.clear();
  ClearNew();
}

}  // namespace varnoq::jet::tables
