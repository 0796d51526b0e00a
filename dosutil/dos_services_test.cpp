// The DOS services over directory drives, as the programs call them: the
// drive table from DOSDRIVE_*, paths, handles, the directory search and
// the current directories, on real temporary trees.
#include "dosutil/dos_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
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

// A file beyond 4 GiB shows 0xFFFFFFFF in the DOS size field of a search;
// the block holds its whole size, so that a copy 1 MiB longer is told apart.
TEST_F(ServicesTest, SearchBlockHoldsTheWholeSizeOfALargeFile) {
  const uint64_t big = (5ull << 30) + 7;
  for (const char* name : {"big.bin", "long name.bin"}) {
    tree.write(name, "");
    const int fd = ::open(tree.path(name).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(big)), 0);  // sparse: takes no space
    ::close(fd);
  }
  for (const char* spec : {"d:\\big.bin", "d:\\*.bin"}) {
    SearchBlock block;
    char name[13];
    uint16_t date, time;
    uint32_t size = 0;
    int attr;
    ASSERT_EQ(dos_find(spec, 0, name, &date, &time, &size, &attr, &block), 0) << spec;
    EXPECT_STREQ(name, "BIG.BIN") << spec;
    EXPECT_EQ(size, 0xFFFFFFFFu) << spec;
    EXPECT_EQ(block.size, 0xFFFFFFFFu) << spec;
    EXPECT_EQ(block.size_bytes, big) << spec;
    EXPECT_EQ(block.host_name, "big.bin") << spec;
  }
  SearchBlock block;
  char name[13];
  uint16_t date, time;
  uint32_t size = 0;
  int attr;
  ASSERT_EQ(dos_find("d:\\longna~1.bin", 0, name, &date, &time, &size, &attr, &block), 0);
  EXPECT_STREQ(name, "LONGNA~1.BIN");
  EXPECT_EQ(block.host_name, "long name.bin");
  EXPECT_EQ(block.size_bytes, big);
}

// The host name of a listed entry, so that a program can match it by the
// name its owner knows ("~node_modules" for ~NODE_~1).
TEST_F(ServicesTest, SearchDeliversTheHostNameOfEachEntry) {
  tree.mkdir("sub/~node_modules");
  tree.write("sub/plain.txt", "p");
  std::vector<std::string> found;
  SearchBlock block;
  char name[13];
  uint16_t date, time;
  uint32_t size;
  int attr;
  for (int rc = dos_find("d:\\sub\\*.*", kAttrDirectory, name, &date, &time, &size, &attr, &block);
       rc == 0; rc = dos_find(nullptr, kAttrDirectory, name, &date, &time, &size, &attr, &block)) {
    found.push_back(std::string(name) + "=" + block.host_name);
  }
  EXPECT_EQ(found, (std::vector<std::string>{".=.", "..=..", "PLAIN.TXT=plain.txt",
                                             "~NODE_~1=~node_modules"}));
  // A drive that keeps only 8.3 names gives the 8.3 name.
  dos_mount('a', make_memory_drive());
  ASSERT_EQ(dos_close(dos_create("a:\\x.txt", 0)), 0);
  ASSERT_EQ(dos_find("a:\\*.*", 0, name, &date, &time, &size, &attr, &block), 0);
  EXPECT_EQ(block.host_name, "X.TXT");
}

TEST_F(ServicesTest, HostMetaOfAnEntry) {
  tree.write("Secret Key.pem", "k");
  tree.set_mode("Secret Key.pem", 0640);
  tree.mkdir("plain");
  tree.set_mode("plain", 0750);
  HostMeta meta;
  ASSERT_EQ(dos_host_meta("d:\\secret~1.pem", &meta), 0);
  EXPECT_TRUE(meta.known);
  EXPECT_EQ(meta.mode, 0640u);
  EXPECT_EQ(meta.uid, static_cast<uint32_t>(getuid()));
  EXPECT_EQ(meta.gid, static_cast<uint32_t>(getgid()));
  EXPECT_EQ(meta.host_name, "Secret Key.pem");
  EXPECT_EQ(meta.alias, "SECRET~1.PEM");
  ASSERT_EQ(dos_host_meta("d:\\plain", &meta), 0);
  EXPECT_EQ(meta.mode, 0750u);
  EXPECT_EQ(meta.host_name, "plain");
  EXPECT_EQ(meta.alias, "");
  EXPECT_EQ(dos_host_meta("d:\\none.txt", &meta), kErrFileNotFound);
  EXPECT_EQ(dos_host_meta("d:\\nodir\\none.txt", &meta), kErrPathNotFound);
  // A drive that keeps no host metadata says so.
  dos_mount('a', make_memory_drive());
  ASSERT_EQ(dos_close(dos_create("a:\\x.txt", 0)), 0);
  ASSERT_EQ(dos_host_meta("a:\\x.txt", &meta), 0);
  EXPECT_FALSE(meta.known);
  EXPECT_EQ(dos_host_meta("a:\\y.txt", &meta), kErrFileNotFound);
}

// A directory that exists but cannot be read (no read permission) or
// searched (no search permission) is an error of its own for a search,
// never an empty listing: a backup must not take it for a directory that
// holds nothing. Root meets no permissions, so the search runs as an
// ordinary user.
TEST_F(ServicesTest, FindInADirectoryThatCannotBeReadIsAccessDenied) {
  tree.write("noread/a.txt", "a");
  tree.write("nosearch/b.txt", "b");
  tree.write("open/c.txt", "c");
  if (geteuid() == 0) tree.chown_all(testing_support::kOrdinaryId, testing_support::kOrdinaryId);
  tree.set_mode("noread", 0300);
  tree.set_mode("nosearch", 0600);
  const int rc = testing_support::as_ordinary_user([] {
    struct Row {
      const char* spec;
      int expected;
    };
    const Row rows[] = {
        {"d:\\noread\\*.*", kErrAccessDenied},
        {"d:\\nosearch\\*.*", kErrAccessDenied},
        {"d:\\nosearch\\b.txt", kErrAccessDenied},
        {"d:\\nosearch\\x\\*.*", kErrAccessDenied},
        {"d:\\open\\*.*", 0},
        {"d:\\missing\\*.*", kErrPathNotFound},
    };
    int failures = 0;
    for (const Row& row : rows) {
      SearchBlock block;
      char name[13];
      uint16_t date, time;
      uint32_t size;
      int attr;
      const int got = dos_find(row.spec, 0, name, &date, &time, &size, &attr, &block);
      if (got != row.expected) {
        std::fprintf(stderr, "%s: %d, expected %d\n", row.spec, got, row.expected);
        ++failures;
      }
    }
    return failures;
  });
  tree.set_mode("noread", 0700);
  tree.set_mode("nosearch", 0700);
  EXPECT_EQ(rc, 0) << "rows that failed (see their lines above)";
}

}  // namespace
