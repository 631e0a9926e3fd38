#include "engine/jet/pages/page_file.h"

#include <gtest/gtest.h>

#include "engine/common/error.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::pages {
namespace {

using format::kPageSize;
using testing::ErrorNumberOf;
using testing::FaultyFileIo;
using testing::MemoryFileIo;

Page Filled(uint8_t byte) {
  Page page;
  page.fill(byte);
  return page;
}

// A file of `count` committed pages, page n filled with byte n.
std::shared_ptr<MemoryFileIo> FileOfPages(uint32_t count) {
  std::vector<uint8_t> bytes;
  for (uint32_t page_idx = 0; page_idx < count; ++page_idx)
    bytes.insert(bytes.end(), kPageSize, static_cast<uint8_t>(page_idx));
  return std::make_shared<MemoryFileIo>(std::move(bytes));
}

TEST(PageFile, ExistingPagesAreUsedAndReadable) {
  PageFile file(FileOfPages(3), "t.mdb", 100);
  EXPECT_EQ(file.PageCount(), 3u);
  EXPECT_TRUE(file.IsUsed(2));
  EXPECT_EQ((*file.Read(2))[100], 2);
  EXPECT_EQ(ErrorNumberOf([&] { file.Read(3); }), kErrUnrecognizedFormat);
}

TEST(PageFile, PartialPageIsNoted) {
  auto io = FileOfPages(2);
  io->Bytes().resize(io->Bytes().size() + 10);
  PageFile file(io, "t.mdb", 100);
  EXPECT_TRUE(file.HasPartialPage());
  EXPECT_EQ(file.PageCount(), 2u);
}

TEST(PageFile, CommitMakesReservedPagesPartOfTheFile) {
  auto io = FileOfPages(2);
  PageFile file(io, "t.mdb", 100);
  const uint32_t page = file.Allocate(0);
  EXPECT_EQ(page, 2u);
  EXPECT_FALSE(file.IsUsed(page));
  const Page image = Filled(0xAB);
  const Page header = Filled(0xCD);
  const PageWrite writes[] = {{.page = page, .image = &image}, {.page = 0, .image = &header}};
  const uint32_t new_pages[] = {page};
  file.Commit(writes, new_pages);
  EXPECT_TRUE(file.IsUsed(page));
  EXPECT_EQ(file.PageCount(), 3u);
  EXPECT_EQ(io->Bytes().size(), 3 * kPageSize);
  EXPECT_EQ(io->Bytes()[2 * kPageSize], 0xAB);
  EXPECT_EQ((*file.Read(0))[0], 0xCD);
}

TEST(PageFile, UnchangedPagesAreNotWritten) {
  auto io = FileOfPages(3);
  PageFile file(io, "t.mdb", 100);
  const Page same = Filled(1);
  const PageWrite writes[] = {{.page = 1, .image = &same}};
  file.Commit(writes, {});
  EXPECT_EQ(io->write_calls, 0);
}

TEST(PageFile, AllocatesTheLowestFreePageAfterTheHint) {
  PageFile file(FileOfPages(2), "t.mdb", 100);
  const uint32_t a = file.Allocate(0), b = file.Allocate(0), c = file.Allocate(0),
                 d = file.Allocate(0);
  EXPECT_EQ((std::vector<uint32_t>{a, b, c, d}), (std::vector<uint32_t>{2, 3, 4, 5}));
  const uint32_t give_back[] = {3, 4};
  file.Release(give_back);
  EXPECT_EQ(file.Allocate(3), 4u);  // after 3: 4 is free
  EXPECT_EQ(file.Allocate(4), 6u);  // nothing free after 4: a new page
  EXPECT_EQ(file.Allocate(0), 3u);
}

TEST(PageFile, StopsAtThePageLimit) {
  PageFile file(FileOfPages(2), "t.mdb", 4);
  file.Allocate(0);
  file.Allocate(0);
  EXPECT_EQ(ErrorNumberOf([&] { file.Allocate(0); }), kErrDiskFull);
  const uint32_t give_back[] = {3};
  file.Release(give_back);
  EXPECT_EQ(file.Allocate(0), 3u);
}

// At Jet's own limit the message says what it is: 2 GB, the most a Jet file
// holds, not a disk that is full.
TEST(PageFile, JetsLimitIsNamedInGigabytes) {
  PageFile file(FileOfPages(2), "t.mdb", format::kMaxPages);
  for (uint32_t page = 2; page < format::kMaxPages; ++page) file.Allocate(0);
  try {
    file.Allocate(0);
    ADD_FAILURE() << "allocated past the limit";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrDiskFull);
    EXPECT_NE(std::string(e.what()).find("2 GB, the most a Jet file holds"), std::string::npos)
        << e.what();
  }
}

// A Jet 3 file's pages are half the size: the same count is its 1 GB.
TEST(PageFile, Jet3sLimitIsNamedInGigabytes) {
  PageFile file(FileOfPages(0), "t.mdb", format::kMaxPages, format::Version::kJet3);
  EXPECT_EQ(file.PageSize(), format::kJet3PageSize);
  for (uint32_t page = 0; page < format::kMaxPages; ++page) file.Allocate(0);
  try {
    file.Allocate(0);
    ADD_FAILURE() << "allocated past the limit";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrDiskFull);
    EXPECT_NE(
        std::string(e.what()).find("1 GB, the most a Jet 3 file holds (524288 pages of 2 KB)"),
        std::string::npos)
        << e.what();
  }
}

// Pages written early and then given back leave no tail in the file.
TEST(PageFile, ReleaseTrimsTheFile) {
  auto io = FileOfPages(2);
  PageFile file(io, "t.mdb", 100);
  const uint32_t a = file.Allocate(0);
  const uint32_t b = file.Allocate(0);
  const Page image = Filled(9);
  const PageWrite writes[] = {{.page = a, .image = &image}, {.page = b, .image = &image}};
  file.WriteReserved(writes);
  EXPECT_EQ(io->Bytes().size(), 4 * kPageSize);
  const uint32_t both[] = {a, b};
  file.Release(both);
  EXPECT_EQ(io->Bytes().size(), 2 * kPageSize);
  EXPECT_EQ(file.AllocatedEnd(), 2u);
}

// When even the undo cannot be written, the file is flagged broken.
TEST(PageFile, LostDeviceDuringInPlaceWritesRefusesLaterWrites) {
  for (int failing_call = 1; failing_call <= 3; ++failing_call) {
    SCOPED_TRACE(failing_call);
    auto memory = FileOfPages(6);
    auto faulty = std::make_shared<FaultyFileIo>(memory);
    PageFile file(faulty, "t.mdb", 100);
    const uint32_t fresh = file.Allocate(0);
    // Pages 1, 3 and 5 in place: three separate writes after the fresh one.
    const Page a = Filled(0xA1), b = Filled(0xB3), c = Filled(0xC5), d = Filled(0xD6);
    const PageWrite writes[] = {{.page = 1, .image = &a},
                                {.page = 3, .image = &b},
                                {.page = 5, .image = &c},
                                {.page = fresh, .image = &d}};
    const uint32_t new_pages[] = {fresh};
    faulty->short_write_at = 1 + failing_call;
    faulty->lose_device = true;
    EXPECT_NE(ErrorNumberOf([&] { file.Commit(writes, new_pages); }), 0);
    faulty->Heal();
    // Undo needs the device; here it came back only after the failure, so
    // the file is flagged and later writes are refused.
    EXPECT_EQ(ErrorNumberOf([&] { file.Commit(writes, new_pages); }), kErrDiskIo);
  }
}

// A failure while pages are overwritten in place puts their committed images
// back, so the file reads as before the commit.
TEST(PageFile, UndoRestoresCommittedImages) {
  auto memory = FileOfPages(6);
  const std::vector<uint8_t> before = memory->Bytes();
  // Fails the second in-place write once, then works again: the undo succeeds.
  class FailOnce : public MemoryFileIo {
   public:
    explicit FailOnce(std::vector<uint8_t> bytes) : MemoryFileIo(std::move(bytes)) {}
    size_t WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
      if (++calls == 3) {
        MemoryFileIo::WriteAt(offset, data.first(100));
        throw DiskFull("t.mdb", "no space");
      }
      return MemoryFileIo::WriteAt(offset, data);
    }
    int calls = 0;
  };
  auto io = std::make_shared<FailOnce>(before);
  PageFile file(io, "t.mdb", 100);
  const uint32_t fresh = file.Allocate(0);
  const Page a = Filled(0xA1), b = Filled(0xB3), d = Filled(0xD6);
  const PageWrite writes[] = {
      {.page = 1, .image = &a}, {.page = 3, .image = &b}, {.page = fresh, .image = &d}};
  const uint32_t new_pages[] = {fresh};
  EXPECT_EQ(ErrorNumberOf([&] { file.Commit(writes, new_pages); }), kErrDiskFull);
  const std::vector<uint8_t> after(
      io->Bytes().begin(), io->Bytes().begin() + static_cast<std::ptrdiff_t>(before.size()));
  EXPECT_EQ(after, before);
  EXPECT_FALSE(file.IsUsed(fresh));
  EXPECT_EQ((*file.Read(1))[0], 1);
  // The file is healthy: the same commit now succeeds.
  file.Commit(writes, new_pages);
  EXPECT_EQ((*file.Read(3))[0], 0xB3);
}

TEST(PageFile, FullDiskWhileGrowingLeavesCommittedPagesAlone) {
  auto memory = FileOfPages(4);
  const std::vector<uint8_t> before = memory->Bytes();
  auto faulty = std::make_shared<FaultyFileIo>(memory);
  faulty->disk_limit = before.size() + kPageSize / 2;
  PageFile file(faulty, "t.mdb", 100);
  const uint32_t fresh = file.Allocate(0);
  const Page a = Filled(0xA1), d = Filled(0xD6);
  const PageWrite writes[] = {{.page = 1, .image = &a}, {.page = fresh, .image = &d}};
  const uint32_t new_pages[] = {fresh};
  EXPECT_EQ(ErrorNumberOf([&] { file.Commit(writes, new_pages); }), kErrDiskFull);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), memory->Bytes().begin()));
  EXPECT_EQ(file.PageCount(), 4u);
}

}  // namespace
}  // namespace varnoq::jet::pages
