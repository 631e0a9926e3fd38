#include "engine/jet/pages/file_io.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/common/error.h"
#include "tests/engine/jet/jet_test_support.h"

namespace varnoq::jet::pages {
namespace {

using testing::ErrorNumberOf;

TEST(PosixFileIo, CreatesOnlyWhereNothingIs) {
  testing::TempDir dir;
  const std::string path = dir.File("a.mdb");
  std::shared_ptr<FileIo> io = CreatePosixFile(path);
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(io->WriteAt(10, bytes), 3u);
  EXPECT_EQ(io->Size(), 13u);
  uint8_t back[3] = {};
  EXPECT_EQ(io->ReadAt(10, back), 3u);
  EXPECT_EQ(back[2], 3);
  EXPECT_EQ(io->ReadAt(12, back), 1u);  // short at the end

  EXPECT_EQ(ErrorNumberOf([&] { CreatePosixFile(path); }), kErrDatabaseExists);
  EXPECT_EQ(testing::ReadBytes(path).size(), 13u);  // untouched
  std::filesystem::create_directory(dir.Path() / "folder");
  EXPECT_EQ(ErrorNumberOf([&] { CreatePosixFile(dir.File("folder")); }), kErrDatabaseExists);
  EXPECT_EQ(ErrorNumberOf([&] { CreatePosixFile(dir.File("missing/a.mdb")); }), kErrNotAFolder);
}

TEST(PosixFileIo, OpensExistingFilesOnly) {
  testing::TempDir dir;
  EXPECT_EQ(ErrorNumberOf([&] { OpenPosixFile(dir.File("none.mdb")); }), kErrFileNotFound);
  EXPECT_EQ(ErrorNumberOf([&] { OpenPosixFile(dir.Path().string()); }), kErrCannotOpen);
  const std::string path = dir.File("a.mdb");
  CreatePosixFile(path);
  std::shared_ptr<FileIo> first = OpenPosixFile(path);
  std::shared_ptr<FileIo> second = OpenPosixFile(path);
  EXPECT_EQ(first->Identity(), second->Identity());
  // Deleted and made again at the same path: another file.
  std::filesystem::remove(path);
  std::shared_ptr<FileIo> third = CreatePosixFile(path);
  EXPECT_NE(first->Identity(), third->Identity());
}

// Writeback hints start syncs of the device on another thread while writes
// go on; Sync waits for them, and a file dropped in the middle of one is
// still closed cleanly. Every byte reads back as written.
TEST(PosixFileIo, WritesGoOnWhileTheDeviceSyncs) {
  testing::TempDir dir;
  const std::string path = dir.File("a.mdb");
  std::vector<uint8_t> expected;
  {
    std::shared_ptr<FileIo> io = CreatePosixFile(path);
    for (int round = 0; round < 2; ++round) {
      for (int piece = 0; piece < 12; ++piece) {
        std::vector<uint8_t> bytes(64 << 10, static_cast<uint8_t>(round * 16 + piece));
        ASSERT_EQ(io->WriteAt(expected.size(), bytes), bytes.size());
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        io->StartWriteback();
      }
      if (round == 0) io->Sync();
    }
  }  // dropped while the last device sync may still run
  EXPECT_EQ(testing::ReadBytes(path), expected);
}

}  // namespace
}  // namespace varnoq::jet::pages
