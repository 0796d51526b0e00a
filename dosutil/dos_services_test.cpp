// The DOS services over directory drives, as the programs call them: the
// drive table from DOSDRIVE_*, paths, handles, the directory search and
// the current directories, on real temporary trees.
#include "dosutil/dos_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dosutil/memory_drive.h"
#include "dosutil/testing/test_support.h"

namespace {

using testing_support::TempTree;

// Maps D: to a fresh temporary tree for one test, and leaves the table as
// the environment says afterwards.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DOSDRIVE_D", tree.root().c_str(), 1);
    unsetenv("DOSDRIVE_E");
    dos_init();
  }
  void TearDown() override {
    unsetenv("DOSDRIVE_D");
    unsetenv("DOSDRIVE_E");
    dos_init();
  }

  // Every name a find over spec delivers, in order.
  static std::vector<std::string> find_all(const char* spec, int mask) {
    std::vector<std::string> names;
    SearchBlock block;
    char name[13];
    uint16_t date, time;
    uint32_t size;
    int attr;
    for (int rc = dos_find(spec, mask, name, &date, &time, &size, &attr, &block); rc == 0;
         rc = dos_find(nullptr, mask, name, &date, &time, &size, &attr, &block)) {
      names.emplace_back(name);
    }
    return names;
  }

  TempTree tree;
};

TEST_F(ServicesTest, CreateWriteReadBack) {
  const int h = dos_create("d:\\New.Txt", 0);
  ASSERT_GE(h, 5);
  EXPECT_EQ(dos_write(h, "hello", 5), 5);
  EXPECT_EQ(dos_close(h), 0);
  // A new entry is made under the lower-case form of its DOS name.
  EXPECT_EQ(tree.read("new.txt"), "hello");
  const int r = dos_open("D:/NEW.TXT", 0);
  ASSERT_GE(r, 5);
  char buffer[16] = {};
  EXPECT_EQ(dos_read(r, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(dos_read(r, buffer, sizeof buffer), 0);
  EXPECT_EQ(dos_close(r), 0);
  EXPECT_EQ(dos_close(r), -1);
  EXPECT_EQ(dos_last_error(), kErrInvalidHandle);
}

TEST_F(ServicesTest, FindListsInByteOrderWithDotsBelowRoot) {
  tree.write("sub/b.txt", "b");
  tree.write("sub/a.dat", "a");
  tree.mkdir("sub/inner");
  EXPECT_EQ(find_all("d:\\sub\\*.*", 0), (std::vector<std::string>{"A.DAT", "B.TXT"}));
  EXPECT_EQ(find_all("d:\\sub\\*.*", kAttrDirectory),
            (std::vector<std::string>{".", "..", "A.DAT", "B.TXT", "INNER"}));
  EXPECT_EQ(find_all("d:\\*.*", kAttrDirectory), (std::vector<std::string>{"SUB"}));
}

TEST_F(ServicesTest, UnmappedDriveIsInvalid) {
  EXPECT_EQ(dos_getattr("q:\\x"), -1);
  EXPECT_EQ(dos_last_error(), kErrInvalidDrive);
  char buffer[kCwdBufferSize];
  EXPECT_EQ(dos_getcwd('q', buffer), kErrInvalidDrive);
  EXPECT_EQ(std::string(buffer, 3), "q:\\");
  EXPECT_EQ(dos_setdrive('q'), kErrInvalidDrive);
}

// The services work the same over any backend: here a mounted in-memory
// disc with a label and a removable media byte.
TEST_F(ServicesTest, MountedMemoryDrive) {
  MemoryDriveOptions disc;
  disc.capacity_bytes = 1474560;
  disc.cluster_bytes = 512;
  disc.media = 0xF0;
  disc.label = "BACKUP1";
  dos_mount('a', make_memory_drive(disc));
  ASSERT_EQ(dos_mkdir("a:\\work"), 0);
  ASSERT_EQ(dos_chdir("a:\\work"), 0);
  ASSERT_EQ(dos_setdrive('a'), 0);
  const int h = dos_create("notes.txt", 0);
  ASSERT_GE(h, 5);
  ASSERT_EQ(dos_write(h, "12345", 5), 5);
  ASSERT_EQ(dos_close(h), 0);
  EXPECT_EQ(find_all("a:\\work\\*.*", kAttrDirectory),
            (std::vector<std::string>{".", "..", "NOTES.TXT"}));
  EXPECT_EQ(find_all("a:\\*.*", kAttrVolume), (std::vector<std::string>{"BACKUP1"}));
  EXPECT_EQ(dos_label('a'), "BACKUP1");
  char cwd[kCwdBufferSize];
  ASSERT_EQ(dos_getcwd(0, cwd), 0);
  EXPECT_STREQ(cwd, "a:\\WORK");
  EXPECT_EQ(dos_rmdir("a:\\work"), kErrCurrentDirectory);
  int media = 0, spc = 0, bps = 0;
  uint32_t total = 0, free_clusters = 0;
  ASSERT_EQ(dos_diskinfo('a', &media, &total, &spc, &bps, &free_clusters), 0);
  EXPECT_EQ(media, 0xF0);
  EXPECT_EQ(total, 2880u);
  EXPECT_EQ(free_clusters, 2879u);  // five bytes take one cluster
  EXPECT_EQ(dos_host_path("a:\\work\\notes.txt"), "");
  EXPECT_EQ(dos_getattr("a:\\work\\notes.txt"), kAttrArchive);
  ASSERT_EQ(dos_chdir("\\"), 0);
  ASSERT_EQ(dos_remove_tree("a:\\work"), 0);
  EXPECT_EQ(find_all("a:\\*.*", kAttrDirectory), std::vector<std::string>{});
}

TEST_F(ServicesTest, RemountingADriveClosesItsHandles) {
  const int h = dos_create("d:\\open.txt", 0);
  ASSERT_GE(h, 5);
  const int r = dos_create_replacement("d:\\open.txt", 0);
  ASSERT_GE(r, 5);
  dos_mount('d', nullptr);
  EXPECT_EQ(dos_write(h, "x", 1), -1);
  EXPECT_EQ(dos_last_error(), kErrInvalidHandle);
  EXPECT_EQ(dos_commit_replacement(r), kErrInvalidHandle);
  EXPECT_EQ(dos_getattr("d:\\open.txt"), -1);
  EXPECT_EQ(dos_last_error(), kErrInvalidDrive);
  EXPECT_EQ(tree.list(), (std::vector<std::string>{"open.txt"}));
}

}  // namespace
