// The fault wrapper counts its faults per drive, across all open files, and
// shrinks the free space it reports with the bytes it still takes.
#include "dosutil/fault_drive.h"

#include <gtest/gtest.h>

#include "dosutil/memory_drive.h"
#include "dosutil/testing/drive_io.h"

namespace {

using testing_support::read_n;
using testing_support::write_n;

// EXPECT and not ASSERT: on failure ASSERT returns without a value, which does not compile in a
// function that gives back a file.
std::unique_ptr<DriveFile> create(Drive& drive, const char* path) {
  std::unique_ptr<DriveFile> f;
  EXPECT_EQ(drive.create(path, 0, &f), 0) << path;
  return f;
}

TEST(FaultDriveTest, TheNthWriteOfTheDriveFailsWhicheverFileMakesIt) {
  FaultPlan plan;
  plan.fail_write = 3;
  auto drive = make_fault_drive(make_memory_drive(), plan);
  auto a = create(*drive, "\\A");
  auto b = create(*drive, "\\B");
  EXPECT_EQ(write_n(*a, "1", 1), 1);
  EXPECT_EQ(write_n(*b, "2", 1), 1);
  // A count kept per file would let this write through, as it is only the second one of a, and
  // would fail "5" below instead. The fault hits a single call, so the two writes after it
  // succeed.
  EXPECT_EQ(write_n(*a, "3", 1), -kErrDiscFull);  // the third write call on the drive
  EXPECT_EQ(write_n(*b, "4", 1), 1);
  EXPECT_EQ(write_n(*a, "5", 1), 1);
}

TEST(FaultDriveTest, TheNthReadFails) {
  FaultPlan plan;
  plan.fail_read = 1;
  auto drive = make_fault_drive(make_memory_drive(), plan);
  auto a = create(*drive, "\\A");
  ASSERT_EQ(write_n(*a, "abc", 3), 3);
  int64_t pos = -1;
  ASSERT_EQ(a->seek(0, 0, &pos), 0);
  EXPECT_EQ(pos, 0);
  char buffer[4];
  EXPECT_EQ(read_n(*a, buffer, 3), -kErrReadFault);
  // The failed read used up the fault and did not move the position: the retry still gets all
  // three bytes from 0.
  EXPECT_EQ(read_n(*a, buffer, 3), 3);
}

TEST(FaultDriveTest, TheNthSearchFailsWhicheverKindItIs) {
  FaultPlan plan;
  plan.fail_list = 3;
  auto drive = make_fault_drive(make_memory_drive(), plan);
  ASSERT_EQ(create(*drive, "\\A")->close(), 0);
  DirEntries entries;
  DirEntry e;
  std::unique_ptr<DirListing> lazy;
  // Three different calls advance one count, so the fault set for 3 falls on list_lazily although
  // it is the first call of its kind.
  EXPECT_EQ(drive->list("\\", &entries), 0);
  EXPECT_EQ(drive->find_entry("\\", "A", &e), 0);
  EXPECT_EQ(drive->list_lazily("\\", &lazy), kErrReadFault);  // the third search
  EXPECT_EQ(drive->list_plain("\\", &entries), 0);
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(drive->list_lazily("\\", &lazy), 0);
}

TEST(FaultDriveTest, FullAfterLimitsAllWritesAndTheFreeSpace) {
  FaultPlan plan;
  plan.full_after = 1500;
  MemoryDriveOptions disc;
  disc.cluster_bytes = 512;
  auto drive = make_fault_drive(make_memory_drive(disc), plan);
  DiskInfo info;
  ASSERT_EQ(drive->disk_info(&info), 0);
  EXPECT_EQ(info.free_clusters, 2u);  // 1500 bytes hold two whole clusters
  auto a = create(*drive, "\\A");
  auto b = create(*drive, "\\B");
  const std::string k(1000, 'k');
  EXPECT_EQ(write_n(*a, k.data(), 1000), 1000);
  unsigned done = 0;
  // Called directly because both the error and the partial count matter: a took 1000 of the 1500
  // bytes, so 500 of these still go in before the disc is full.
  EXPECT_EQ(b->write(k.data(), 1000, &done), kErrDiscFull);
  EXPECT_EQ(done, 500u);
  EXPECT_EQ(write_n(*b, k.data(), 1), -kErrDiscFull);
  ASSERT_EQ(drive->disk_info(&info), 0);
  EXPECT_EQ(info.free_clusters, 0u);
}

TEST(FaultDriveTest, WithoutAPlanNothingChanges) {
  // The empty braces keep the defaults of FaultPlan: 0 turns off the counted faults and -1 the
  // byte limit.
  auto drive = make_fault_drive(make_memory_drive(), {});
  auto a = create(*drive, "\\A");
  for (int i = 0; i < 100; ++i) ASSERT_EQ(write_n(*a, "x", 1), 1) << i;
  ASSERT_EQ(a->close(), 0);
  DirEntry e;
  ASSERT_EQ(drive->find_entry("\\", "A", &e), 0);
  EXPECT_EQ(e.size, 100u);
}

}  // namespace
