// The DOS services over directory drives, as the programs call them: the
// drive table from DOSDRIVE_*, paths, handles, the directory search and
// the current directories, on real temporary trees.
#include "dosutil/dos_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dosutil/fault_drive.h"
#include "dosutil/memory_drive.h"
#include "dosutil/parse_spec.h"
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

// Only an image disc that is not fixed rewrites a copy in place; every
// directory drive, a removable one too, writes a replacement beside the
// old copy. The fault wrapper answers as the drive inside it does.
TEST_F(ServicesTest, OnlyRemovableImageDiscsRewriteInPlace) {
  MemoryDriveOptions floppy;
  floppy.media = 0xF0;
  dos_mount('a', make_memory_drive(floppy));
  dos_mount('b', make_memory_drive());
  dos_mount('e', make_drive(tree.root() + ";removable"));
  dos_mount('f', make_fault_drive(make_drive(tree.root() + ";removable"), FaultPlan{}));
  dos_mount('g', make_fault_drive(make_memory_drive(floppy), FaultPlan{}));
  struct Row {
    const char* path;
    bool in_place;
  };
  for (const Row& row : {Row{"a:\\x.txt", true}, Row{"b:\\x.txt", false}, Row{"d:\\x.txt", false},
                         Row{"e:\\x.txt", false}, Row{"f:x.txt", false}, Row{"g:\\x", true},
                         Row{"q:\\x.txt", false}}) {
    EXPECT_EQ(dos_rewrites_in_place(row.path), row.in_place) << row.path;
  }
  dos_setdrive('a');
  EXPECT_TRUE(dos_rewrites_in_place("x.txt")) << "the current drive";
}

// Started in a host directory that lies on no drive, the program has no
// current directory: C: is current, and every path that needs its current
// directory is refused (3) with one message on standard error, never taken
// from the root. Absolute paths work, and a change of directory gives the
// drive a current directory again.
TEST(LostWorkingDirectory, RelativePathsAreRefusedUntilADirectoryIsChosen) {
  TempTree tree;
  tree.write("c/keep.txt", "keep");
  tree.write("c/work/mine.txt", "mine");
  tree.mkdir("elsewhere");
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  const char* old_c = std::getenv("DOSDRIVE_C");
  const std::string saved_c = old_c ? old_c : "";
  setenv("DOSDRIVE_C", tree.path("c").c_str(), 1);
  setenv("DOSDRIVE_D", tree.path("c/work").c_str(), 1);
  ASSERT_EQ(chdir(tree.path("elsewhere").c_str()), 0);
  const std::string err_file = tree.path("stderr.txt");
  const int saved_err = dup(2);
  const int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(err_fd, 0);
  dup2(err_fd, 2);
  close(err_fd);
  dos_init();

  EXPECT_EQ(dos_getdrive(), 'c');
  // What names its directory from the root, or another drive's current
  // directory, needs nothing of C:'s, and says nothing.
  char full[kPathBufferSize];
  unsigned kind = 0;
  EXPECT_EQ(dos_getattr("\\keep.txt"), kAttrArchive);
  EXPECT_EQ(dos_getattr("c:\\work\\mine.txt"), kAttrArchive);
  EXPECT_EQ(dos_getattr("d:mine.txt"), kAttrArchive);
  ASSERT_NE(parse_spec("c:\\*.*", full, &kind), nullptr);
  EXPECT_STREQ(full, "c:\\*.*");
  ASSERT_NE(parse_spec("\\work", full, &kind), nullptr);
  EXPECT_STREQ(full, "c:\\work\\*.*");
  ASSERT_NE(parse_spec("d:*.*", full, &kind), nullptr);
  EXPECT_STREQ(full, "d:\\*.*");
  EXPECT_EQ(parse_spec("q:\\*.*", full, &kind), nullptr) << "an unmapped drive";
  EXPECT_EQ(tree.read("stderr.txt"), "");

  // Asking for the current directory answers, and says nothing either.
  char cwd[kCwdBufferSize];
  EXPECT_EQ(dos_getcwd(0, cwd), kErrPathNotFound);
  EXPECT_EQ(std::string(cwd, 3), "c:\\");
  EXPECT_EQ(dos_getcwd('c', cwd), kErrPathNotFound);
  EXPECT_EQ(dos_getcwd('d', cwd), 0);
  EXPECT_EQ(tree.read("stderr.txt"), "");
  for (const char* path : {"keep.txt", "c:keep.txt", "c:", ".", "..\\keep.txt", "work\\mine.txt"}) {
    EXPECT_EQ(dos_getattr(path), -1) << path;
    EXPECT_EQ(dos_last_error(), kErrPathNotFound) << path;
  }
  EXPECT_EQ(dos_delete("keep.txt"), kErrPathNotFound);
  EXPECT_EQ(dos_chdir("work"), kErrPathNotFound);
  EXPECT_EQ(parse_spec("*.*", full, &kind), nullptr);
  EXPECT_EQ(parse_spec("c:*.*", full, &kind), nullptr);

  ASSERT_EQ(dos_chdir("c:\\work"), 0);
  EXPECT_EQ(dos_getattr("mine.txt"), kAttrArchive);
  EXPECT_EQ(dos_getcwd(0, cwd), 0);
  EXPECT_STREQ(cwd, "c:\\WORK");
  EXPECT_TRUE(tree.exists("c/keep.txt"));

  dup2(saved_err, 2);
  close(saved_err);
  ASSERT_EQ(chdir(old_cwd), 0);
  if (old_c)
    setenv("DOSDRIVE_C", saved_c.c_str(), 1);
  else
    unsetenv("DOSDRIVE_C");
  unsetenv("DOSDRIVE_D");
  dos_init();
  EXPECT_EQ(tree.read("stderr.txt"),
            "The working directory " + tree.path("elsewhere") + " is on no DOS drive\n")
      << "one message, for the first refusal";
}

}  // namespace
