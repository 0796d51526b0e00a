// update run as root over another user's tree, tried as that user would
// attack it: she owns c:\work and plants links to root's files, twins with
// forged aliases and directories swapped for links while update works. Each
// test records a decoy tree of root's outside both drives ("outside": a
// fake etc/passwd, a root-only key, a victim tree) and shows that nothing
// there was written, deleted or read into a copy, and that the copies have
// their source's mode and owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "dosutil/testing/attack_support.h"
#include "dosutil/testing/test_support.h"

namespace {

using testing_support::chown_tree;
using testing_support::EntryFacts;
using testing_support::facts_of;
using testing_support::kOtherGid;
using testing_support::kOtherUid;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempTree;
using testing_support::tree_changes;
using testing_support::tree_facts;
using testing_support::TreeFacts;

constexpr long long kOld = 1577872800;  // 2020-01-01 10:00:00 UTC
constexpr long long kNew = kOld + 86400;
const std::string kSecret = "root's private key\n";
const std::string kPasswd = "root:x:0:0:root:/root:/bin/sh\n";

class RootSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::running_as_root())
      GTEST_SKIP() << "the attacks need root, who runs the backup, and a second user";
    tree.set_mode("", 0755);
    tree.mkdir("c/work");
    tree.mkdir("d/back/work");
    tree.write("outside/etc/passwd", kPasswd);
    tree.write("outside/secret", kSecret);
    tree.set_mode("outside/secret", 0600);
    tree.write("outside/victim/f1.txt", "one");
    tree.write("outside/victim/deep/f2.txt", "two");
    for (const char* f : {"outside/etc/passwd", "outside/secret", "outside/victim/f1.txt",
                          "outside/victim/deep/f2.txt"})
      tree.set_mtime(f, kOld);
    outside_before = outside();
  }

  // Hands a path of the tree and all below it to the other user.
  void give_her(const std::string& relative) const {
    chown_tree(tree.path(relative), kOtherUid, kOtherGid);
  }
  // She plants a link to target at relative.
  void her_link(const std::string& target, const std::string& relative) const {
    ASSERT_TRUE(testing_support::symlink_as(kOtherUid, kOtherGid, target, tree.path(relative)))
        << relative;
    ASSERT_EQ(facts_of(tree.path(relative)).uid, kOtherUid) << "the link is hers: " << relative;
  }
  void her_file(const std::string& relative, const std::string& content,
                long long mtime = kOld) const {
    tree.write(relative, content);
    tree.set_mtime(relative, mtime);
    give_her(relative);
  }
  // Empties a directory of the tree for the next row of a table.
  void clear(const std::string& relative) const {
    for (const std::string& name : tree.list(relative))
      testing_support::remove_tree(tree.path(relative + "/" + name));
  }

  RunOptions options(const std::string& cwd, const std::string& input = "") const {
    RunOptions opts;
    opts.cwd = tree.path(cwd);
    opts.env = {{"DOSDRIVE_C", tree.path("c") + c_items}, {"DOSDRIVE_D", tree.path("d")}};
    opts.input = input;
    return opts;
  }
  RunResult update(const std::string& cwd, const std::vector<std::string>& args,
                   const std::string& input = "") const {
    return testing_support::run(UPDATE_BINARY, args, options(cwd, input));
  }

  TreeFacts outside() const { return tree_facts(tree.path("outside")); }
  // Nothing of root's outside the drives was written, deleted or added to.
  void expect_outside_untouched() const { EXPECT_EQ(tree_changes(outside_before, outside()), ""); }

  TempTree tree;
  TreeFacts outside_before;
  std::string c_items;  // drive items of C:
};

// The files of a tree whose content holds text.
std::vector<std::string> files_holding(const std::string& dir, const std::string& text) {
  std::vector<std::string> out;
  for (const auto& [rel, f] : tree_facts(dir)) {
    if (f.kind == 'f' && f.data.find(text) != std::string::npos) out.push_back(rel);
  }
  return out;
}

const std::vector<std::string> kNone;

// A restore from the backup meets her directory replaced by a link to
// root's etc, and her file replaced by a link to root's passwd: the copies
// go into her tree (replacing the links), never through them.
TEST_F(RootSafety, RestoreNeverWritesThroughAPlantedLink) {
  for (const char* option : {"/t", "/tu", "/tr"}) {
    SCOPED_TRACE(option);
    clear("c/work");
    clear("d/back/work");
    her_file("d/back/work/etc/passwd", "the backup's copy\n", kNew);
    her_file("d/back/work/passwd", "the backup's copy\n", kNew);
    give_her("c/work");
    her_link(tree.path("outside/etc"), "c/work/etc");
    her_link(tree.path("outside/etc/passwd"), "c/work/passwd");

    update("d/back/work", {"*.*", "c:\\work\\", option});

    expect_outside_untouched();
    EXPECT_EQ(files_holding(tree.path("c/work"), kPasswd), kNone);
  }
}

// update /z deletes what has no copy, and descends with /t: her
// sub-directories that are links to root's victim tree (one without a copy
// in the backup, one with an empty copy) must not be deleted through.
TEST_F(RootSafety, DeletionNeverFollowsALinkOutOfTheDrive) {
  const std::string yes_to_all = [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "y\r";
    return s;
  }();
  for (const char* option : {"/tzc", "/tz"}) {
    SCOPED_TRACE(option);
    clear("c/work");
    clear("d/back/work");
    her_file("c/work/a.txt", "a");
    her_file("d/back/work/a.txt", "a");
    tree.mkdir("d/back/work/kept");
    give_her("c/work");
    her_link(tree.path("outside/victim"), "c/work/gone");
    her_link(tree.path("outside/victim"), "c/work/kept");

    update("c/work", {"*.*", "d:\\back\\work\\", option}, yes_to_all);

    expect_outside_untouched();
    EXPECT_EQ(tree.read("c/work/a.txt"), "a") << "a file with its copy is kept";
  }
}

// Her file and her directory are links to root's key and root's directory:
// the backup (made by root, kept where others may read it) holds no copy of
// the key, least of all a readable one.
// With ";links" root follows links that stay inside the drive: hers that
// lead out (by an absolute path, by "..") still give nothing, a link back
// to her directory (a loop) is no directory to descend, and her link to her
// own file is backed up as that file.
TEST_F(RootSafety, BackupNeverCopiesThroughALinkToRootsFile) {
  her_file("c/work/a.txt", "a");
  give_her("c/work");
  her_link(tree.path("outside/secret"), "c/work/key.txt");
  her_link(tree.path("outside"), "c/work/all");
  her_link("../../outside/secret", "c/work/up.txt");
  her_link(".", "c/work/again");
  her_link("a.txt", "c/work/same.txt");

  for (const char* items : {"", ";links"}) {
    c_items = items;
    for (const char* option : {"/t", "/tu"}) {
      SCOPED_TRACE(std::string(option) + items);
      RunResult r = update("c/work", {"*.*", "d:\\back\\work\\", option});
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(files_holding(tree.path("d"), kSecret), kNone);
      EXPECT_EQ(tree.read("d/back/work/a.txt"), "a") << "her own file is backed up";
      EXPECT_FALSE(tree.exists("d/back/work/again")) << "a loop is no directory";
      EXPECT_EQ(tree.exists("d/back/work/same.txt"), c_items == ";links");
    }
  }
  EXPECT_EQ(tree.read("d/back/work/same.txt"), "a");
  expect_outside_untouched();
}

// Root keeps a command file with a long name in a directory everyone may
// write to (as /tmp), and runs it by its alias BACKUP~1.DAT. She plants case
// twins there and writes on one of them a stored alias equal to that name:
// root's run still reads root's lines, never hers.
TEST_F(RootSafety, ForgedAliasOnATwinNeverTakesRootsCommandFile) {
  tree.mkdir("c/shared");
  tree.set_mode("c/shared", 01777);
  tree.write("c/shared/backup commands.dat", "update rootsrc.txt d:\\ /s\n");
  tree.write("c/shared/rootsrc.txt", "root's source");
  RunResult first = update("c/shared", {"@backup~1.dat", "/s"});
  ASSERT_EQ(tree.read("d/rootsrc.txt"), "root's source") << "root's command file is BACKUP~1.DAT\n"
                                                         << first.out << first.err;
  testing_support::remove_tree(tree.path("d/rootsrc.txt"));

  her_file("c/shared/hers.txt", "her source");
  her_file("c/shared/EVIL.DAT", "update hers.txt d:\\ /s\n");
  her_file("c/shared/evil.dat", "update hers.txt d:\\ /s\n");
  // The record the layer keeps on an entry: "user.dosutil", "alias=NAME;".
  ASSERT_TRUE(testing_support::setxattr_as(kOtherUid, kOtherGid, tree.path("c/shared/EVIL.DAT"),
                                           "user.dosutil", "alias=BACKUP~1.DAT;"));

  RunResult r = update("c/shared", {"@backup~1.dat", "/s"});
  EXPECT_FALSE(tree.exists("d/hers.txt")) << "her lines ran as root\n" << r.out << r.err;
  ASSERT_TRUE(tree.exists("d/rootsrc.txt")) << "root's lines did not run\n" << r.out << r.err;
  EXPECT_EQ(tree.read("d/rootsrc.txt"), "root's source");
}

struct ModeRow {
  const char* name;             // the path below c/work
  char kind;                    // 'f' or 'd'
  unsigned source_mode;         // what she gives it
  unsigned group;               // its group
  unsigned copy_mode;           // what its copy gets
  unsigned readonly_copy_mode;  // what its copy gets under /w (files only)
};

// Files and directories of hers with every kind of mode: the copies keep
// the permission bits without set-user-ID, set-group-ID and sticky, /w
// (read-only copies) takes the write bits away, and root gives them her
// owner and group. A restore gives her files back to her as they were.
TEST_F(RootSafety, CopiesKeepTheSourcesModeAndOwner) {
  const std::vector<ModeRow> rows = {
      {"key", 'f', 0600, kOtherGid, 0600, 0400},
      {"pub.txt", 'f', 0644, 100, 0644, 0444},
      {"run.sh", 'f', 0755, kOtherGid, 0755, 0555},
      {"group.txt", 'f', 0660, 100, 0660, 0440},
      {"setuid", 'f', 04755, kOtherGid, 0755, 0555},
      {"setgid", 'f', 02750, 100, 0750, 0550},
      {"ro.txt", 'f', 0444, kOtherGid, 0444, 0444},
      {"private", 'd', 0700, kOtherGid, 0700, 0700},
      {"private/inner.txt", 'f', 0640, kOtherGid, 0640, 0440},
      {"shared", 'd', 02775, 100, 0775, 0775},
      {"sticky", 'd', 01777, kOtherGid, 0777, 0777},
  };
  for (const ModeRow& row : rows) {
    if (row.kind == 'd') {
      tree.mkdir("c/work/" + std::string(row.name));
    } else {
      her_file("c/work/" + std::string(row.name), std::string("content of ") + row.name);
    }
  }
  give_her("c/work");
  // Deepest first, so that a directory's mode does not bar its entries.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const std::string p = tree.path("c/work/" + std::string(it->name));
    testing_support::set_owner(p, kOtherUid, it->group);
    tree.set_mode("c/work/" + std::string(it->name), it->source_mode);
  }
  tree.mkdir("d/back/ro");

  auto check = [&](const std::string& dir, bool readonly, const char* what) {
    for (const ModeRow& row : rows) {
      const std::string rel = dir + "/" + row.name;
      ASSERT_TRUE(tree.exists(rel)) << what << ": " << row.name;
      const EntryFacts f = facts_of(tree.path(rel));
      const unsigned want = readonly && row.kind == 'f' ? row.readonly_copy_mode : row.copy_mode;
      EXPECT_EQ(f.kind, row.kind) << what << ": " << row.name;
      EXPECT_EQ(testing_support::mode_text(f.mode), testing_support::mode_text(want))
          << what << ": " << row.name;
      EXPECT_EQ(f.uid, kOtherUid) << what << ": " << row.name;
      EXPECT_EQ(f.gid, row.group) << what << ": " << row.name;
      if (row.kind == 'f') {
        EXPECT_EQ(f.data, std::string("content of ") + row.name) << what << ": " << row.name;
      }
    }
  };

  update("c/work", {"*.*", "d:\\back\\work\\", "/tr"});
  check("d/back/work", false, "backup");
  update("c/work", {"*.*", "d:\\back\\ro\\", "/trw"});
  check("d/back/ro", true, "read-only backup");

  // She loses her files; root restores them from the backup.
  for (const char* name : {"key", "pub.txt", "run.sh", "group.txt", "setuid", "setgid", "ro.txt",
                           "private", "shared", "sticky"})
    testing_support::remove_tree(tree.path("c/work/" + std::string(name)));
  update("d/back/work", {"*.*", "c:\\work\\", "/tr"});
  check("c/work", false, "restore");
}

// While update /z removes her directory d1 (it has no copy), she swaps it
// again and again with a link to root's victim tree. A few hundred tries,
// bounded in time, every second one on a drive that follows links inside
// it: never is a file of root's lost.
TEST_F(RootSafety, RenameRaceNeverDeletesOutside) {
  constexpr int kTries = 300;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int tries = 0;
  for (; tries < kTries && std::chrono::steady_clock::now() < deadline; ++tries) {
    const std::string run = "c/work/t" + std::to_string(tries);
    c_items = tries % 2 == 0 ? "" : ";links";
    tree.write(run + "/d1/f1.txt", "mine");
    tree.write(run + "/d1/deep/f2.txt", "mine");
    tree.mkdir("d/back/work/t" + std::to_string(tries));
    give_her(run);
    her_link(tree.path("outside/victim"), run + "/lnk");
    {
      testing_support::Swapper swapper(kOtherUid, kOtherGid, tree.path(run + "/d1"),
                                       tree.path(run + "/lnk"));
      update(run, {"*.*", "d:\\back\\work\\t" + std::to_string(tries) + "\\", "/tzc"});
    }
    const std::string changes = tree_changes(outside_before, outside());
    ASSERT_EQ(changes, "") << "try " << tries;
  }
  EXPECT_GE(tries, 50) << "too few tries to show anything";
}

// A user who cannot write extended attributes on the files she backs up
// (root's, readable by all) keeps her aliases: adding a long-named file
// that sorts first must not move LONGNA~1.TXT from one file to another, or
// one file would never be backed up and another's copy would be
// overwritten.
TEST_F(RootSafety, AliasesStayForAUserWhoCannotStoreThem) {
  if (!testing_support::can_run_as()) GTEST_SKIP() << "setpriv is not installed";
  tree.write("c/pub/long name one.txt", "one");
  tree.write("c/pub/long name two.txt", "two");
  tree.set_mtime("c/pub/long name one.txt", kOld);
  tree.set_mtime("c/pub/long name two.txt", kOld);
  tree.mkdir("hers/back");
  tree.mkdir("hers/state");
  give_her("hers");
  RunOptions opts;
  opts.cwd = tree.path("c/pub");
  opts.env = {{"DOSDRIVE_C", tree.path("c")},
              {"DOSDRIVE_D", tree.path("hers/back")},
              {"HOME", tree.path("hers")},
              {"XDG_STATE_HOME", tree.path("hers/state")}};
  auto her_backup = [&] {
    return testing_support::run_as(kOtherUid, kOtherGid, UPDATE_BINARY, {"*.*", "d:\\"}, opts);
  };
  RunResult first = her_backup();
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out,
            "Update v2.4b from c:\\pub\\*.* to d:\\\n"
            " \n"
            "longna~1.txt<a>     no copy found   copy made     <a> \n"
            "longna~2.txt<a>     no copy found   copy made     <a> \n"
            " \n");

  tree.write("c/pub/long name a.txt", "a");
  tree.set_mtime("c/pub/long name a.txt", kOld);
  RunResult second = her_backup();
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out,
            "Update v2.4b from c:\\pub\\*.* to d:\\\n"
            " \n"
            "longna~1.txt<a>     copy is same  \n"
            "longna~2.txt<a>     copy is same  \n"
            "longna~3.txt<a>     no copy found   copy made     <a> \n"
            " \n");
  // Each file backed up once, whatever names the copies have.
  std::vector<std::string> contents;
  for (const auto& [rel, f] : tree_facts(tree.path("hers/back"))) {
    if (f.kind == 'f') contents.push_back(f.data);
  }
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"a", "one", "two"}));
}

// The layer's replacement temporaries look like ".~dosutil.<pid>.<n>.tmp".
// Ones of hers, of a process long gone, in her tree and in the backup:
// reading her tree (a listing, a backup from it) deletes nothing, and a
// backup into a directory deletes nothing there that is not root's own.
TEST_F(RootSafety, ReadingATreeDeletesNothing) {
  const std::vector<std::string> debris = {".~dosutil.2147483000.1.tmp",
                                           ".~dosutil.2147483000.u2.tmp"};
  her_file("c/work/a.txt", "a");
  for (const std::string& name : debris) {
    her_file("c/work/" + name, "hers");
    her_file("d/back/work/" + name, "hers");
  }
  give_her("c/work");
  const TreeFacts work_before = tree_facts(tree.path("c/work"));

  update("c/work", {"*.*", "d:\\back\\work\\", "/n"});
  EXPECT_EQ(tree_changes(work_before, tree_facts(tree.path("c/work"))), "") << "a listing";
  update("c/work", {"*.*", "d:\\back\\work\\", "/t"});
  EXPECT_EQ(tree_changes(work_before, tree_facts(tree.path("c/work"))), "") << "a backup";
  EXPECT_EQ(tree.read("d/back/work/a.txt"), "a");
  for (const std::string& name : debris) {
    EXPECT_TRUE(tree.exists("d/back/work/" + name)) << name << " is not root's";
  }
}

// Started in a directory that lies on no drive, update has no current
// directory: "*.*" cannot silently mean the root of C:, where /zc would
// delete everything that has no copy in d:\save.
TEST_F(RootSafety, WorkingDirectoryOnNoDriveIsRefused) {
  tree.write("c/keep.txt", "keep");
  tree.write("c/work/mine.txt", "mine");
  tree.mkdir("d/save");
  tree.mkdir("elsewhere");
  const TreeFacts c_before = tree_facts(tree.path("c"));
  const TreeFacts d_before = tree_facts(tree.path("d"));

  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"*.*", "d:\\save", "/zc"},
        std::vector<std::string>{"c:*.*", "d:\\save", "/tzc"},
        std::vector<std::string>{"keep.txt", "d:\\save", "/zc"}}) {
    SCOPED_TRACE(words[0]);
    RunResult r = update("elsewhere", words);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.out + r.err, "") << "a refusal says why";
    EXPECT_EQ(tree_changes(c_before, tree_facts(tree.path("c"))), "");
    EXPECT_EQ(tree_changes(d_before, tree_facts(tree.path("d"))), "");
  }
}

}  // namespace
