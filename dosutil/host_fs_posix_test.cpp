// The walks on held descriptors: the one that follows links below a
// drive's root, and the one to a directory a user names. Where each kind
// of target leads, and where the walks stop.
#include "dosutil/host_fs_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dosutil/testing/test_support.h"

namespace {

using testing_support::TempTree;

// The inode a descriptor holds, to compare with what a path names.
ino_t inode_of_fd(const Fd& fd) {
  struct stat st;
  return fstat(fd.get(), &st) == 0 ? st.st_ino : 0;
}

ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(OpenFollowingBeneath, LinksLeadOnlyInsideTheRoot) {
  TempTree tree;
  tree.write("root/dir/file.txt", "in");
  tree.write("secret.txt", "out");
  const std::string root = tree.path("root");
  // A chain of 40 links is the most the walk follows; one more is a loop.
  for (int i = 1; i <= 41; ++i) {
    const std::string target = i == 1 ? "dir/file.txt" : "c" + std::to_string(i - 1);
    ASSERT_EQ(symlink(target.c_str(), (root + "/c" + std::to_string(i)).c_str()), 0);
  }
  struct Row {
    const char* target;  // of the link "l" in dir
    const char* walk;    // the path walked below the root
    int err;
    const char* reaches;  // below the tree, when err is 0
  };
  const std::vector<Row> rows = {
      {"file.txt", "dir/l", 0, "root/dir/file.txt"},
      {"../dir/file.txt", "dir/l", 0, "root/dir/file.txt"},
      {"./.././dir", "dir/l/file.txt", 0, "root/dir/file.txt"},
      {"..", "dir/l", 0, "root"},
      {"../../secret.txt", "dir/l", EXDEV, nullptr},
      {"../dir/../../secret.txt", "dir/l", EXDEV, nullptr},
      {"/", "dir/l", EXDEV, nullptr},
      {"missing", "dir/l", ENOENT, nullptr},
      {"l", "dir/l", ELOOP, nullptr},
      {"file.txt", "dir/l/x", ENOTDIR, nullptr},
      {nullptr, "c40", 0, "root/dir/file.txt"},
      {nullptr, "c41", ELOOP, nullptr},
      {nullptr, "..", EXDEV, nullptr},
      {nullptr, "", 0, "root"},
  };
  const std::string link = root + "/dir/l";
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.target ? row.target : "-") + " walked as " + row.walk);
    unlink(link.c_str());
    if (row.target != nullptr && *row.target != '\0') {
      ASSERT_EQ(symlink(row.target, link.c_str()), 0);
    }
    Fd root_fd(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root_fd.valid());
    Fd out;
    EXPECT_EQ(open_following_beneath(root_fd.get(), root, row.walk, O_PATH, &out), row.err);
    if (row.err == 0) {
      EXPECT_EQ(inode_of_fd(out), inode_of(tree.path(row.reaches)));
    }
  }
  // An absolute target counts when it names the root or lies below it.
  for (const std::string& target : {root + "/dir/file.txt", root + "//dir/./file.txt"}) {
    unlink(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    Fd root_fd(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    Fd out;
    ASSERT_EQ(open_following_beneath(root_fd.get(), root, "dir/l", O_PATH, &out), 0) << target;
    EXPECT_EQ(inode_of_fd(out), inode_of(tree.path("root/dir/file.txt")));
  }
  for (const std::string& target : {root, root + "/"}) {
    unlink(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    Fd root_fd(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    Fd out;
    ASSERT_EQ(open_following_beneath(root_fd.get(), root, "dir/l/dir/file.txt", O_PATH, &out), 0)
        << target;
    EXPECT_EQ(inode_of_fd(out), inode_of(tree.path("root/dir/file.txt")));
  }
  // A name that only begins like the root is outside it.
  tree.write("root2/x.txt", "beside");
  unlink(link.c_str());
  ASSERT_EQ(symlink((root + "2/x.txt").c_str(), link.c_str()), 0);
  Fd root_fd(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  Fd out;
  EXPECT_EQ(open_following_beneath(root_fd.get(), root, "dir/l", O_PATH, &out), EXDEV);
}

// A directory a user names is walked one name at a time: her own links
// (and root's) lead where they say, another user's link is refused
// wherever on the path it stands.
TEST(OpenNamedDir, FollowsOnlyTheLinksOfTheUserAndRoot) {
  TempTree tree;
  tree.mkdir("a/b");
  tree.mkdir("c");
  tree.write("file.txt", "not a directory");
  const std::string top = tree.root();
  const auto link = [&](const std::string& target, const std::string& name, bool foreign) {
    ASSERT_EQ(symlink(target.c_str(), tree.path(name).c_str()), 0);
    if (foreign) {
      ASSERT_EQ(lchown(tree.path(name).c_str(), testing_support::kOrdinaryId,
                       testing_support::kOrdinaryId),
                0);
    }
  };
  link("a", "own", false);
  link("../c", "a/up", false);
  link(top + "/a/b", "abs", false);
  link("loop", "loop", false);
  link("file.txt", "to_file", false);
  const bool root = geteuid() == 0;
  if (root) {
    link("a", "theirs", true);
    link("b", "a/theirs", true);
  }
  struct Row {
    std::string path;
    int err;
    const char* reaches;   // below the tree, when err is 0
    bool as_root = false;  // the row needs a link of another user
  };
  const std::vector<Row> rows = {
      {top + "/a/b", 0, "a/b"},
      {top + "//a/./b/", 0, "a/b"},
      {top + "/a/../c", 0, "c"},
      {top + "/own/b", 0, "a/b"},
      {top + "/a/up", 0, "c"},
      {top + "/abs", 0, "a/b"},
      {top + "/missing", ENOENT, nullptr},
      {top + "/file.txt", ENOTDIR, nullptr},
      {top + "/to_file", ENOTDIR, nullptr},
      {top + "/loop", ELOOP, nullptr},
      {"", ENOENT, nullptr},
      {top + "/theirs", EPERM, nullptr, true},
      {top + "/theirs/b", EPERM, nullptr, true},
      {top + "/a/theirs", EPERM, nullptr, true},
      {top + "/own/theirs", EPERM, nullptr, true},
  };
  for (const Row& row : rows) {
    if (row.as_root && !root) continue;
    Fd out;
    EXPECT_EQ(open_named_dir(row.path, &out), row.err) << row.path;
    if (row.err == 0) {
      EXPECT_EQ(inode_of_fd(out), inode_of(tree.path(row.reaches))) << row.path;
    }
  }
  // A relative path starts from the working directory.
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(top.c_str()), 0);
  Fd out;
  const int err = open_named_dir("own/b", &out);
  const int dot = open_named_dir(".", &out);
  const ino_t here = inode_of_fd(out);
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(dot, 0);
  EXPECT_EQ(here, inode_of(top));
}

// tree/root (its path into *root, a descriptor of it into *fd) holding
// data.txt ("data"), a directory dir and a pipe, and a link to each named
// l and its name.
void make_each_kind(TempTree* tree, std::string* root, Fd* fd) {
  tree->write("root/data.txt", "data");
  tree->mkdir("root/dir");
  *root = tree->path("root");
  ASSERT_EQ(mkfifo((*root + "/pipe").c_str(), 0644), 0);
  for (const char* name : {"data.txt", "dir", "pipe"}) {
    ASSERT_EQ(symlink(name, (*root + "/l" + name).c_str()), 0);
  }
  *fd = Fd(open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(fd->valid());
}

// Only a regular file is opened for its data: a pipe the walk reaches is
// never opened (which would wait for a writer), a directory is refused.
TEST(OpenFileFollowing, OpensOnlyRegularFiles) {
  TempTree tree;
  std::string root;
  Fd root_fd;
  ASSERT_NO_FATAL_FAILURE(make_each_kind(&tree, &root, &root_fd));
  Fd file;
  struct stat st;
  ASSERT_EQ(open_file_following(root_fd.get(), root, "ldata.txt", O_RDONLY, &file, &st), 0);
  char buffer[8] = {};
  EXPECT_EQ(read(file.get(), buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "data");
  EXPECT_EQ(st.st_size, 4);
  EXPECT_EQ(open_file_following(root_fd.get(), root, "ldir", O_RDONLY, &file, &st), EISDIR);
  EXPECT_EQ(open_file_following(root_fd.get(), root, "lpipe", O_RDONLY, &file, &st), ENOENT);
  EXPECT_EQ(open_file_following(root_fd.get(), root, "lpipe", O_WRONLY, &file, &st), ENOENT);
}

// A pipe, a link or a directory put where a file was listed is refused
// without a wait; the file opened keeps O_NONBLOCK only where it was asked
// for.
TEST(OpenFileAt, OpensRegularFilesOnlyAndKeepsNonBlockingWhereAsked) {
  TempTree tree;
  std::string root;
  Fd dir;
  ASSERT_NO_FATAL_FAILURE(make_each_kind(&tree, &root, &dir));
  struct Case {
    const char* name;
    int flags;
    int rc;
    bool nonblocking;  // as opened, where it opens
  };
  const Case cases[] = {
      {"data.txt", O_RDONLY, 0, false},
      {"data.txt", O_RDONLY | O_NONBLOCK, 0, true},
      {"data.txt", O_RDWR, 0, false},
      {"pipe", O_RDONLY, ENOENT, false},
      {"pipe", O_WRONLY | O_NONBLOCK, ENXIO, false},
      {"dir", O_RDONLY, EISDIR, false},
      {"ldata.txt", O_RDONLY | O_NONBLOCK, ELOOP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
    Fd file;
    struct stat st;
    ASSERT_EQ(open_file_at(dir.get(), c.name, c.flags, &file, &st), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(st.st_size, 4);
    const int status = fcntl(file.get(), F_GETFL);
    EXPECT_EQ((status & O_NONBLOCK) != 0, c.nonblocking);
    EXPECT_EQ(status & O_ACCMODE, c.flags & O_ACCMODE);
  }
}

}  // namespace
