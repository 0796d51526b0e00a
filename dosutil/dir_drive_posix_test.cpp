// The directory drive as programs meet it through the DOS services, on
// real temporary directories: names and aliases, case, characters, the
// attributes kept in extended attributes, dates, searches, hostile paths,
// replacement files and the fault items of the drive table.
#include "dosutil/dir_drive_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dosutil/command.h"
#include "dosutil/console.h"
#include "dosutil/dos_clock_posix.h"
#include "dosutil/dos_services.h"
#include "dosutil/entry_pool_posix.h"
#include "dosutil/host_text.h"
#include "dosutil/testing/attack_support.h"
#include "dosutil/testing/test_support.h"

namespace {

using testing_support::TempTree;

// Host names are UTF-8 here, as on every current Linux: the locale is set so
// before the layer first asks (it asks once), whatever the caller's is.
const bool kUtf8Locale = [] {
  setenv("LC_ALL", "C.UTF-8", 1);
  return true;
}();

struct Found {
  std::string name;
  int attr = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t size = 0;
};

// Every entry a search finds; with plain, the search that need not read
// the attributes the host keeps apart. end: the search's last answer.
std::vector<Found> find_all(const std::string& spec, int mask, bool plain = false,
                            int* end = nullptr) {
  std::vector<Found> out;
  SearchBlock block;
  Found f;
  char name[13];
  auto first = plain ? dos_find_plain : dos_find;
  int rc = first(spec.c_str(), mask, name, &f.date, &f.time, &f.size, &f.attr, &block);
  for (; rc == 0; rc = dos_find(nullptr, mask, name, &f.date, &f.time, &f.size, &f.attr, &block)) {
    f.name = name;
    out.push_back(f);
  }
  if (end != nullptr) *end = rc;
  return out;
}

std::vector<std::string> names_of(const std::string& spec,
                                  int mask = kAttrDirectory | kAttrHidden | kAttrSystem) {
  std::vector<std::string> out;
  for (const Found& f : find_all(spec, mask)) out.push_back(f.name);
  return out;
}

std::string read_dos(const std::string& path) {
  const int h = dos_open(path.c_str(), 0);
  if (h < 0) return "<error " + std::to_string(dos_last_error()) + ">";
  std::string out;
  char buffer[4096];
  for (int n; (n = dos_read(h, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<size_t>(n));
  dos_close(h);
  return out;
}

int write_dos(const std::string& path, const std::string& content, int attr = 0) {
  const int h = dos_create(path.c_str(), attr);
  if (h < 0) return dos_last_error();
  dos_write(h, content.data(), static_cast<unsigned>(content.size()));
  return dos_close(h) == 0 ? 0 : dos_last_error();
}

std::string xattr_of(const std::string& path, const char* name) {
  char buffer[256];
  const ssize_t n = getxattr(path.c_str(), name, buffer, sizeof buffer);
  return n < 0 ? "<none>" : std::string(buffer, static_cast<size_t>(n));
}

uint16_t dos_date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// The date and time a listing gives a file.
ListedDate listed_date_of(const std::string& path) {
  const std::vector<Found> found = find_all(path, kAttrHidden | kAttrSystem | kAttrReadOnly);
  if (found.size() != 1) return {};
  return ListedDate{found[0].date, found[0].time};
}

// D: is tree/drive; tree/outside is beside it, where nothing may ever
// appear. TZ is UTC so that dates are the same everywhere.
class DirDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    dos_zone_changed();
    tree.mkdir("drive");
    tree.mkdir("outside");
    root = tree.path("drive");
    setenv("DOSDRIVE_D", root.c_str(), 1);
    dos_init();
  }
  void TearDown() override {
    unsetenv("DOSDRIVE_D");
    unsetenv("DOSDRIVE_E");
    dos_init();
  }
  std::string host(const std::string& relative) { return root + "/" + relative; }
  // A case of copies made ahead starts afresh: src holding f.txt with
  // content (and mode), an empty dst.
  void fresh_src_and_dst(const std::string& content, mode_t mode = 0644) {
    ASSERT_EQ(std::system(("rm -rf '" + host("src") + "' '" + host("dst") + "'").c_str()), 0);
    tree.mkdir("drive/src");
    tree.mkdir("drive/dst");
    tree.write("drive/src/f.txt", content);
    ASSERT_EQ(chmod(host("src/f.txt").c_str(), mode), 0);
  }
  // Files src\NAME (each holding its own name) copied ahead into an empty
  // dst, each put in place there before this returns.
  void put_in_place_ahead(const std::vector<std::string>& names) {
    tree.mkdir("drive/src");
    tree.mkdir("drive/dst");
    for (const std::string& name : names) tree.write("drive/src/" + name, name);
    dos_init();
    ASSERT_EQ(names_of("d:\\dst\\*.*").size(), 2u);
    for (const std::string& name : names) {
      const ListedDate listed = listed_date_of("d:\\src\\" + name);
      dos_copy_ahead(("d:\\src\\" + name).c_str(), ("d:\\dst\\" + name).c_str(), kAttrArchive,
                     name.size(), &listed);
    }
    for (const std::string& name : names) {
      for (int i = 0; i < 500 && !tree.exists("drive/dst/" + name); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_TRUE(tree.exists("drive/dst/" + name)) << name;
    }
  }

  TempTree tree;
  std::string root;
};

TEST_F(DirDriveTest, HostNamesShowAsEightDotThreeOrAlias) {
  ASSERT_TRUE(kUtf8Locale && host_is_utf8());
  for (const char* name :
       {"Good.Txt", "Long File Name.txt", "long file name.doc", ".bashrc", "archive.tar.gz",
        "readme.txt", "README.TXT", "a+b.txt", "longfi~1.txt", "\xC3\xB7.txt",
        "caf\xE2\x82\xAC.txt", "bad\xFF\xFE.txt", "with space"}) {
    tree.write(std::string("drive/") + name, name);
  }
  dos_init();
  // Sorted by DOS name bytes. README.TXT and readme.txt are twins and both
  // get aliases; "longfi~1.txt" is a real name, so the alias of "Long File
  // Name.txt" skips it; the division sign is code page 437 0xF6, the euro
  // sign is not in the code page, neither is invalid UTF-8.
  EXPECT_EQ(
      names_of("d:\\*.*"),
      (std::vector<std::string>{"ARCHIV~1.GZ", "A_B~1.TXT", "BAD__~1.TXT", "BASHRC~1", "CAF_~1.TXT",
                                "GOOD.TXT", "LONGFI~1.DOC", "LONGFI~1.TXT", "LONGFI~2.TXT",
                                "README~1.TXT", "README~2.TXT", "WITHSP~1", "\xF6.TXT"}));
  // Every operation on an alias reaches its host entry.
  EXPECT_EQ(read_dos("d:\\longfi~2.txt"), "Long File Name.txt");
  EXPECT_EQ(read_dos("d:\\longfi~1.txt"), "longfi~1.txt");
  EXPECT_EQ(read_dos("d:\\README~1.TXT"), "README.TXT");  // "R" sorts before "r"
  EXPECT_EQ(read_dos("d:\\\xF6.txt"), "\xC3\xB7.txt");
  EXPECT_EQ(read_dos("d:\\good.txt"), "Good.Txt");
  EXPECT_EQ(dos_getattr("d:\\readme.txt"), -1);
  EXPECT_EQ(dos_last_error(), kErrFileNotFound);
  ASSERT_EQ(write_dos("d:\\archiv~1.gz", "rewritten"), 0);
  EXPECT_EQ(tree.read("drive/archive.tar.gz"), "rewritten");
  ASSERT_EQ(dos_delete("d:\\withsp~1"), 0);
  EXPECT_FALSE(tree.exists("drive/with space"));
}

TEST_F(DirDriveTest, AliasesStayAcrossRunsAndNewNames) {
  tree.write("drive/Long File Name.txt", "first");
  dos_init();
  EXPECT_EQ(names_of("d:\\*.*"), (std::vector<std::string>{"LONGFI~1.TXT"}));
  EXPECT_NE(xattr_of(host("Long File Name.txt"), "user.dosutil").find("alias=LONGFI~1.TXT"),
            std::string::npos);
  // A name that sorts first arrives; the alias given stays where it is.
  tree.write("drive/Long File Name 0.txt", "second");
  dos_init();
  EXPECT_EQ(read_dos("d:\\LONGFI~1.TXT"), "first");
  EXPECT_EQ(read_dos("d:\\LONGFI~2.TXT"), "second");
  // The alias lives in the layer's own attribute, never in user.DOSATTRIB.
  EXPECT_EQ(xattr_of(host("Long File Name.txt"), "user.DOSATTRIB"), "<none>");
  // Without stored aliases, byte order of the host names decides, so the
  // same contents give the same aliases.
  removexattr(host("Long File Name.txt").c_str(), "user.dosutil");
  removexattr(host("Long File Name 0.txt").c_str(), "user.dosutil");
  dos_init();
  EXPECT_EQ(read_dos("d:\\LONGFI~1.TXT"), "second");
  EXPECT_EQ(read_dos("d:\\LONGFI~2.TXT"), "first");
  // A real name that arrives later wins over the alias it equals: the
  // aliased entry moves to a free number rather than two entries sharing a name.
  tree.write("drive/longfi~1.txt", "real");
  dos_init();
  EXPECT_EQ(read_dos("d:\\LONGFI~1.TXT"), "real");
  EXPECT_EQ(read_dos("d:\\LONGFI~2.TXT"), "first");
  EXPECT_EQ(read_dos("d:\\LONGFI~3.TXT"), "second");
}

TEST_F(DirDriveTest, NewEntriesAreLowerCaseAndRewritesKeepTheHostName) {
  ASSERT_EQ(dos_mkdir("d:\\NewDir"), 0);
  ASSERT_EQ(write_dos("d:\\newdir\\\xF6X.TXT", "div"), 0);
  EXPECT_EQ(tree.read("drive/newdir/\xC3\xB7x.txt"), "div");
  tree.write("drive/Mixed.Txt", "old");
  ASSERT_EQ(write_dos("d:\\MIXED.TXT", "new"), 0);
  EXPECT_EQ(tree.list("drive"), (std::vector<std::string>{"Mixed.Txt", "newdir"}));
  EXPECT_EQ(tree.read("drive/Mixed.Txt"), "new");
  // A program's over-long component is cut to 8.3 as DOS does.
  ASSERT_EQ(write_dos("d:\\verylongname.text", "cut"), 0);
  EXPECT_EQ(tree.read("drive/verylong.tex"), "cut");
  // A case twin is never overwritten by a create of its folded name.
  tree.write("drive/twin.txt", "lower");
  tree.write("drive/TWIN.TXT", "upper");
  EXPECT_EQ(dos_create("d:\\twin.txt", 0), -1);
  EXPECT_EQ(dos_last_error(), kErrAccessDenied);
  EXPECT_EQ(tree.read("drive/twin.txt"), "lower");
  EXPECT_EQ(tree.read("drive/TWIN.TXT"), "upper");
}

TEST_F(DirDriveTest, ATwinLeftAloneShowsUnderItsOwnName) {
  tree.write("drive/note.txt", "lower");
  tree.write("drive/NOTE.TXT", "upper");
  tree.write("drive/other.txt", "other");
  EXPECT_EQ(names_of("d:\\*.*"),
            (std::vector<std::string>{"NOTE~1.TXT", "NOTE~2.TXT", "OTHER.TXT"}));
  ASSERT_EQ(dos_delete("d:\\note~1.txt"), 0);  // "NOTE.TXT" sorts first
  EXPECT_EQ(names_of("d:\\*.*"), (std::vector<std::string>{"NOTE.TXT", "OTHER.TXT"}));
  EXPECT_EQ(read_dos("d:\\note.txt"), "lower");
  // The index the layer keeps follows its own renames and deletions.
  ASSERT_EQ(dos_rename("d:\\other.txt", "d:\\new.txt"), 0);
  EXPECT_EQ(names_of("d:\\*.*"), (std::vector<std::string>{"NEW.TXT", "NOTE.TXT"}));
  ASSERT_EQ(dos_delete("d:\\note.txt"), 0);
  EXPECT_EQ(tree.list("drive"), (std::vector<std::string>{"new.txt"}));
}

TEST_F(DirDriveTest, ForbiddenCharactersAreFileOrPathErrors) {
  struct Row {
    const char* path;
    int error;
  } rows[] = {
      {"d:\\a|b.txt", kErrFileNotFound}, {"d:\\a|b\\x.txt", kErrPathNotFound},
      {"d:\\a b.txt", kErrFileNotFound}, {"d:\\a.b.c", kErrFileNotFound},
      {"d:\\*.txt", kErrFileNotFound},   {"d:\\x\\\\y", kErrPathNotFound},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(dos_create(row.path, 0), -1) << row.path;
    EXPECT_EQ(dos_last_error(), row.error) << row.path;
  }
  EXPECT_EQ(tree.list("drive"), std::vector<std::string>{});
}

TEST_F(DirDriveTest, ReadOnlyIsTheOwnerWriteBitAndHoldsForRoot) {
  tree.write("drive/ro.txt", "keep");
  tree.set_mode("drive/ro.txt", 0444);
  EXPECT_EQ(dos_getattr("d:\\ro.txt"), kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(dos_open("d:\\ro.txt", 1), -1);
  EXPECT_EQ(dos_last_error(), kErrAccessDenied);
  EXPECT_EQ(dos_create("d:\\ro.txt", 0), -1);
  EXPECT_EQ(dos_delete("d:\\ro.txt"), kErrAccessDenied);
  EXPECT_EQ(dos_rename("d:\\ro.txt", "d:\\rw.txt"), kErrAccessDenied);
  EXPECT_EQ(tree.read("drive/ro.txt"), "keep");
  ASSERT_EQ(dos_setattr("d:\\ro.txt", kAttrArchive), 0);
  EXPECT_TRUE(tree.mode("drive/ro.txt") & 0200);
  ASSERT_EQ(dos_setattr("d:\\ro.txt", kAttrReadOnly), 0);
  EXPECT_EQ(tree.mode("drive/ro.txt") & 0222, 0u);
}

TEST_F(DirDriveTest, HiddenSystemArchiveLiveInDosattrib) {
  tree.write("drive/f.txt", "x");
  EXPECT_EQ(dos_getattr("d:\\f.txt"), kAttrArchive);  // no attribute: archive set
  ASSERT_EQ(dos_setattr("d:\\f.txt", kAttrHidden | kAttrArchive), 0);
  EXPECT_EQ(xattr_of(host("f.txt"), "user.DOSATTRIB"), "0x22");
  // Samba's form: the text, a NUL, then its binary record.
  const char samba[] = "0x4\0\x03\x00\x03\x00\x11\x00";
  setxattr(host("f.txt").c_str(), "user.DOSATTRIB", samba, sizeof samba - 1, 0);
  EXPECT_EQ(dos_getattr("d:\\f.txt"), kAttrSystem | kAttrArchive);  // changed outside since
  ASSERT_EQ(dos_setattr("d:\\f.txt", kAttrSystem), 0);
  EXPECT_EQ(dos_getattr("d:\\f.txt"), kAttrSystem);
  // Set again after an outside edit, the bit is written where others read it.
  { std::ofstream(host("f.txt"), std::ios::app) << "edit"; }
  EXPECT_EQ(dos_getattr("d:\\f.txt"), kAttrSystem | kAttrArchive);
  ASSERT_EQ(dos_setattr("d:\\f.txt", kAttrSystem | kAttrArchive), 0);
  EXPECT_EQ(xattr_of(host("f.txt"), "user.DOSATTRIB"), "0x24");
}

TEST_F(DirDriveTest, ArchiveReturnsAfterAnOutsideEdit) {
  ASSERT_EQ(write_dos("d:\\doc.txt", "v1"), 0);
  EXPECT_EQ(dos_getattr("d:\\doc.txt"), kAttrArchive);
  ASSERT_EQ(dos_setattr("d:\\doc.txt", 0), 0);
  EXPECT_EQ(dos_getattr("d:\\doc.txt"), 0);
  { std::ofstream(host("doc.txt"), std::ios::app) << "edited"; }
  EXPECT_EQ(dos_getattr("d:\\doc.txt"), kAttrArchive);
  // A touch that changes only the time counts as a change too.
  ASSERT_EQ(dos_setattr("d:\\doc.txt", 0), 0);
  tree.set_mtime("drive/doc.txt", 1000000000);
  EXPECT_EQ(dos_getattr("d:\\doc.txt"), kAttrArchive);
  // A write through the layer sets it, as on DOS.
  ASSERT_EQ(dos_setattr("d:\\doc.txt", 0), 0);
  const int h = dos_open("d:\\doc.txt", 2);
  ASSERT_GE(h, 5);
  uint16_t date = 0, time = 0;
  ASSERT_EQ(dos_getftime(h, &date, &time), 0);
  ASSERT_EQ(dos_write(h, "z", 1), 1);
  ASSERT_EQ(dos_setftime(h, date, time), 0);
  ASSERT_EQ(dos_close(h), 0);
  EXPECT_EQ(dos_getattr("d:\\doc.txt"), kAttrArchive);
  EXPECT_EQ(xattr_of(host("doc.txt"), "user.DOSATTRIB"), "0x20");
}

// A handle's date is its file's: for a file opened for reading, the date
// it had at the open, as on DOS; for one opened for writing, the date it
// has now, which its own writes and other programs move.
TEST_F(DirDriveTest, AHandlesDateIsTheOneItsOpenSawUnlessItMayWrite) {
  tree.write("drive/dated.txt", "data");
  const long long at_open = 1000000000;  // 9 September 2001, 01:46:40 UTC
  const long long later = 1100000000;    // 9 November 2004, 11:33:20 UTC
  for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    tree.set_mtime("drive/dated.txt", at_open);
    const int h = dos_open("d:\\dated.txt", mode);
    ASSERT_GE(h, 5);
    tree.set_mtime("drive/dated.txt", later);
    uint16_t date = 0, time = 0;
    ASSERT_EQ(dos_getftime(h, &date, &time), 0);
    if (mode == 0) {
      EXPECT_EQ(date, dos_date(2001, 9, 9));
      EXPECT_EQ(time, (1 << 11) | (46 << 5) | 20);
    } else {
      EXPECT_EQ(date, dos_date(2004, 11, 9));
      EXPECT_EQ(time, (11 << 11) | (33 << 5) | 10);
    }
    // A date set on the handle is the one it gives, however it was opened.
    ASSERT_EQ(dos_setftime(h, dos_date(1999, 1, 2), 0), 0);
    ASSERT_EQ(dos_getftime(h, &date, &time), 0);
    EXPECT_EQ(date, dos_date(1999, 1, 2));
    ASSERT_EQ(dos_close(h), 0);
  }
}

// A copy takes its permission bits and owner from the file it read: a name
// swapped for another file after the open does not lend the copy its own.
TEST_F(DirDriveTest, AHandleTellsWhatTheHostKeepsOfTheFileItOpened) {
  tree.write("drive/f.txt", "private");
  ASSERT_EQ(chmod(host("f.txt").c_str(), 0600), 0);
  tree.write("drive/long file name.txt", "x");
  const int h = dos_open("d:\\f.txt", 0);
  ASSERT_GE(h, 0);
  tree.write("drive/other", "public");
  ASSERT_EQ(chmod(host("other").c_str(), 0644), 0);
  ASSERT_EQ(rename(host("other").c_str(), host("f.txt").c_str()), 0);
  HostMeta by_handle, by_name;
  ASSERT_EQ(dos_file_host_meta(h, &by_handle), 0);
  ASSERT_EQ(dos_host_meta("d:\\f.txt", &by_name), 0);
  EXPECT_TRUE(by_handle.known);
  EXPECT_EQ(by_handle.mode, 0600u);
  EXPECT_EQ(by_handle.host_name, "f.txt");
  EXPECT_EQ(by_name.mode, 0644u);
  dos_close(h);
  // An aliased name keeps its alias; a handle open for writing says
  // nothing (what it writes is no source).
  char alias[13] = {};
  const std::vector<std::string> names = names_of("d:\\*.txt", 0);
  for (const std::string& n : names) {
    if (n != "F.TXT") std::snprintf(alias, sizeof alias, "%s", n.c_str());
  }
  const int a = dos_open(("d:\\" + std::string(alias)).c_str(), 0);
  ASSERT_GE(a, 0);
  ASSERT_EQ(dos_file_host_meta(a, &by_handle), 0);
  EXPECT_EQ(by_handle.host_name, "long file name.txt");
  EXPECT_EQ(by_handle.alias, alias);
  dos_close(a);
  const int w = dos_open("d:\\f.txt", 2);
  ASSERT_GE(w, 0);
  EXPECT_NE(dos_file_host_meta(w, &by_handle), 0);
  dos_close(w);
}

TEST_F(DirDriveTest, DatesAreLocalEvenAndClamped) {
  struct Row {
    const char* what;
    long long mtime;
    uint16_t date;
    uint16_t time;
  } rows[] = {
      {"odd second cut to even", 774798359, dos_date(1994, 7, 21), (13 << 11) | (45 << 5) | 29},
      {"before 1980", 100000000, dos_date(1980, 1, 1), 0},
      {"after 2107", 4354819200LL + 86400, 0xFF9F, 0xBF7D},
  };
  for (const Row& row : rows) {
    tree.write("drive/t.txt", "t");
    tree.set_mtime("drive/t.txt", row.mtime);
    const std::vector<Found> f = find_all("d:\\t.txt", 0);
    ASSERT_EQ(f.size(), 1u) << row.what;
    EXPECT_EQ(f[0].date, row.date) << row.what;
    EXPECT_EQ(f[0].time, row.time) << row.what;
  }
}

TEST_F(DirDriveTest, DirectoryKeepsItsDateWhenEntriesAreAdded) {
  const uint16_t date = dos_date(1995, 3, 4), time = (10 << 11) | (20 << 5) | 15;
  ASSERT_EQ(mkdir_dated(date, time, "d:\\dated"), 0);
  EXPECT_EQ(tree.mtime("drive/dated"), 794312430);  // 1995-03-04 10:20:30 UTC
  ASSERT_EQ(write_dos("d:\\dated\\one.txt", "1"), 0);
  tree.write("drive/dated/two.txt", "2");
  const std::vector<Found> f = find_all("d:\\dated", kAttrDirectory);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].date, date);
  EXPECT_EQ(f[0].time, time);
  EXPECT_EQ(f[0].attr, kAttrDirectory);
  // A directory made outside reads its birth time, not a later mtime.
  tree.mkdir("drive/plain");
  tree.set_mtime("drive/plain", 946684800);  // 2000-01-01
  const std::vector<Found> p = find_all("d:\\plain", kAttrDirectory);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NE(p[0].date, dos_date(2000, 1, 1));
}

TEST_F(DirDriveTest, AttributeMaskRules) {
  tree.write("drive/plain.txt", "p");
  tree.write("drive/hidden.txt", "h");
  tree.write("drive/system.txt", "s");
  tree.mkdir("drive/sub");
  tree.write("drive/sub/x", "x");
  setenv("DOSDRIVE_D", (root + ";label=My Disc Label").c_str(), 1);
  dos_init();
  ASSERT_EQ(dos_setattr("d:\\hidden.txt", kAttrHidden), 0);
  ASSERT_EQ(dos_setattr("d:\\system.txt", kAttrSystem), 0);
  struct Row {
    const char* spec;
    int mask;
    std::vector<std::string> names;
  } rows[] = {
      {"d:\\*.*", 0, {"PLAIN.TXT"}},
      {"d:\\*.*", kAttrHidden, {"HIDDEN.TXT", "PLAIN.TXT"}},
      {"d:\\*.*", kAttrSystem, {"PLAIN.TXT", "SYSTEM.TXT"}},
      {"d:\\*.*", kAttrDirectory, {"PLAIN.TXT", "SUB"}},
      {"d:\\*.*", kAttrReadOnly | kAttrArchive, {"PLAIN.TXT"}},
      {"d:\\*.*", kAttrVolume, {"MY DISC .LAB"}},
      {"d:\\*.*", 0x3F, {"MY DISC .LAB", "HIDDEN.TXT", "PLAIN.TXT", "SUB", "SYSTEM.TXT"}},
      {"d:\\sub\\*.*", kAttrDirectory, {".", "..", "X"}},
      {"d:\\sub\\*", 0, {"X"}},
      {"d:\\sub\\*.*", kAttrVolume, {}},
      {"d:\\hidden.txt", 0, {}},
      {"d:\\hidden.txt", kAttrHidden, {"HIDDEN.TXT"}},
      {"d:\\sub", 0, {}},
      {"d:\\sub", kAttrDirectory, {"SUB"}},
      {"d:\\?????.txt", 0, {"PLAIN.TXT"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(names_of(row.spec, row.mask), row.names) << row.spec << " mask " << row.mask;
  }
  EXPECT_EQ(dos_label('d'), "MY DISC LAB");  // 11 characters, as DOS keeps a label
}

TEST_F(DirDriveTest, FindErrorsLeaveTheOutputsAlone) {
  tree.write("drive/a.txt", "a");
  struct Row {
    const char* spec;
    int rc;
  } rows[] = {{"d:\\none.txt", kErrFileNotFound},
              {"d:\\*.zzz", kErrFileNotFound},
              {"d:\\nodir\\*.*", kErrPathNotFound},
              {"d:\\a.txt\\*.*", kErrPathNotFound},
              {"q:\\*.*", kErrPathNotFound}};
  for (const Row& row : rows) {
    SearchBlock block;
    char name[13] = "untouched";
    uint16_t date = 7, time = 8;
    uint32_t size = 9;
    int attr = 10;
    EXPECT_EQ(dos_find(row.spec, 0, name, &date, &time, &size, &attr, &block), row.rc) << row.spec;
    EXPECT_STREQ(name, "untouched") << row.spec;
    EXPECT_EQ(date + time + size + static_cast<unsigned>(attr), 34u) << row.spec;
  }
  SearchBlock block;
  char name[13];
  uint16_t date, time;
  uint32_t size;
  int attr;
  ASSERT_EQ(dos_find("d:\\*.*", 0, name, &date, &time, &size, &attr, &block), 0);
  strcpy(name, "untouched");
  EXPECT_EQ(dos_find(nullptr, 0, name, &date, &time, &size, &attr, &block), kErrNoMoreFiles);
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(dos_find(nullptr, 0, name, &date, &time, &size, &attr, &block), kErrNoMoreFiles);
}

TEST_F(DirDriveTest, InterleavedSearchesAndLaterChanges) {
  tree.write("drive/a.txt", "a");
  tree.mkdir("drive/b");
  tree.write("drive/b/inner1", "1");
  tree.write("drive/b/inner2", "2");
  tree.write("drive/c.txt", "c");
  SearchBlock outer;
  char name[13];
  uint16_t date, time;
  uint32_t size;
  int attr;
  ASSERT_EQ(dos_find("d:\\*.*", kAttrDirectory, name, &date, &time, &size, &attr, &outer), 0);
  EXPECT_STREQ(name, "A.TXT");
  ASSERT_EQ(dos_find(nullptr, kAttrDirectory, name, &date, &time, &size, &attr, &outer), 0);
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(names_of("d:\\b\\*.*", 0), (std::vector<std::string>{"INNER1", "INNER2"}));
  tree.write("drive/bb.txt", "added after find-first");
  ASSERT_EQ(dos_delete("d:\\c.txt"), 0);
  ASSERT_EQ(dos_find(nullptr, kAttrDirectory, name, &date, &time, &size, &attr, &outer), 0);
  EXPECT_STREQ(name, "C.TXT");
  EXPECT_EQ(dos_find(nullptr, kAttrDirectory, name, &date, &time, &size, &attr, &outer),
            kErrNoMoreFiles);
  // A later search sees the changes made outside.
  EXPECT_EQ(names_of("d:\\*.*", 0), (std::vector<std::string>{"A.TXT", "BB.TXT"}));
}

TEST_F(DirDriveTest, OutsideChangesAreNoticedByLookups) {
  tree.write("drive/one.txt", "1");
  EXPECT_EQ(dos_getattr("d:\\one.txt"), kAttrArchive);
  EXPECT_EQ(dos_getattr("d:\\two.txt"), -1);
  tree.write("drive/two.txt", "2");
  EXPECT_EQ(dos_getattr("d:\\two.txt"), kAttrArchive);
  ASSERT_EQ(::rename(host("one.txt").c_str(), host("Long Name.txt").c_str()), 0);
  EXPECT_EQ(dos_getattr("d:\\one.txt"), -1);
  EXPECT_EQ(read_dos("d:\\LONGNA~1.TXT"), "1");
  ASSERT_EQ(unlink(host("two.txt").c_str()), 0);
  EXPECT_EQ(dos_getattr("d:\\two.txt"), -1);
}

// A name the drive knows is looked up without checking its directory
// first; what stands under it now is still what the host call meets, never
// followed through a link and never a pipe that would hang the open.
TEST_F(DirDriveTest, KnownNamesReplacedOutsideAreNotFollowed) {
  tree.write("outside/secret.txt", "secret");
  struct Case {
    const char* what;
    std::function<void()> replace;
    int attr;  // what D:\SUB\F.TXT is now: no entry, or a directory
  };
  const std::string f = host("sub/f.txt");
  const std::vector<Case> cases = {
      {"link out of the drive",
       [&] { ASSERT_EQ(symlink(tree.path("outside/secret.txt").c_str(), f.c_str()), 0); }, -1},
      {"link to a file of the drive", [&] { ASSERT_EQ(symlink("g.txt", f.c_str()), 0); }, -1},
      {"pipe", [&] { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); }, -1},
      {"directory", [&] { ASSERT_EQ(mkdir(f.c_str(), 0755), 0); }, kAttrDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::remove_tree(host("sub"));
    tree.write("drive/sub/f.txt", "mine");
    tree.write("drive/sub/g.txt", "other");
    dos_init();
    ASSERT_EQ(read_dos("d:\\sub\\f.txt"), "mine");
    ASSERT_EQ(unlink(f.c_str()), 0);
    c.replace();
    EXPECT_EQ(dos_open("d:\\sub\\f.txt", 0), -1);
    EXPECT_EQ(dos_getattr("d:\\sub\\f.txt"), c.attr);
    HostMeta meta;
    EXPECT_EQ(dos_host_meta("d:\\sub\\f.txt", &meta) == 0, c.attr != -1);
    EXPECT_EQ(read_dos("d:\\sub\\g.txt"), "other");
  }
}

// Resolved directories are remembered between calls; each case changes
// the host behind a path that a call has just resolved and checks that the
// next call sees the change.
TEST_F(DirDriveTest, RememberedDirectoriesNoticeOutsideChanges) {
  auto sh = [](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0); };
  struct Case {
    const char* what;
    std::function<void()> change;
    int attr_of_file;    // dos_getattr of D:\SUB\INNER\F.TXT afterwards
    const char* now_at;  // where the file is reached now, if elsewhere
    bool listed;         // D:\SUB\INNER\*.* still lists it
  };
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, kAttrArchive, nullptr, true},
      // A directory once reached is held: renamed outside, a call straight
      // into it still reaches it (its new path too), and a listing, which
      // reads the directories above again, finds the old path gone.
      {"directory renamed",
       [&] { sh("mv '" + host("sub/inner") + "' '" + host("sub/other") + "'"); }, kAttrArchive,
       "d:\\sub\\other\\f.txt", false},
      {"directory above renamed", [&] { sh("mv '" + host("sub") + "' '" + host("moved") + "'"); },
       kAttrArchive, "d:\\moved\\inner\\f.txt", false},
      {"directory removed", [&] { sh("rm -r '" + host("sub/inner") + "'"); }, -1, nullptr, false},
      {"directory above removed", [&] { sh("rm -r '" + host("sub") + "'"); }, -1, nullptr, false},
      {"directory replaced by a file",
       [&] {
         sh("rm -r '" + host("sub/inner") + "'");
         tree.write("drive/sub/inner", "now a file");
       },
       -1, nullptr, false},
      {"directory replaced by another one",
       [&] {
         sh("rm -r '" + host("sub/inner") + "'");
         tree.mkdir("drive/sub/inner");
         tree.write("drive/sub/inner/f.txt", "new");
         ASSERT_EQ(chmod(host("sub/inner/f.txt").c_str(), 0444), 0);
       },
       kAttrArchive | kAttrReadOnly, nullptr, true},
      // A link put in its place is no entry: the path reaches the directory
      // held, never through the link, and a listing finds it gone.
      {"directory replaced by a link to another one",
       [&] {
         sh("mv '" + host("sub/inner") + "' '" + host("sub/real") + "'");
         ASSERT_EQ(symlink("real", host("sub/inner").c_str()), 0);
         ASSERT_EQ(chmod(host("sub/real/f.txt").c_str(), 0444), 0);
       },
       kAttrArchive | kAttrReadOnly, "d:\\sub\\real\\f.txt", false},
      {"directory above replaced by a link",
       [&] {
         sh("mv '" + host("sub") + "' '" + host("moved") + "'");
         ASSERT_EQ(symlink("moved", host("sub").c_str()), 0);
       },
       kAttrArchive, "d:\\moved\\inner\\f.txt", false},
      {"directory replaced by a link out of the drive",
       [&] {
         sh("rm -r '" + host("sub/inner") + "'");
         ASSERT_EQ(symlink("/etc", host("sub/inner").c_str()), 0);
       },
       -1, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sh("rm -rf '" + host("sub") + "' '" + host("moved") + "' '" + host("SUB") + "'");
    tree.mkdir("drive/sub");
    tree.mkdir("drive/sub/inner");
    tree.write("drive/sub/inner/f.txt", "old");
    dos_init();
    // Resolved once, and again from what was remembered.
    ASSERT_EQ(dos_getattr("d:\\sub\\inner\\f.txt"), kAttrArchive);
    ASSERT_EQ(dos_getattr("d:\\SUB\\INNER\\G.TXT"), -1);
    c.change();
    EXPECT_EQ(dos_getattr("d:\\sub\\inner\\f.txt"), c.attr_of_file);
    if (c.now_at != nullptr) {
      EXPECT_NE(dos_getattr(c.now_at), -1);
    }
    EXPECT_EQ(names_of("d:\\sub\\inner\\*.*").size(), c.listed ? 3u : 0u);
  }
}

// Listing a directory has its sub-directories read ahead by other threads;
// what they read is used only while it still holds. Each case lists
// D:\TOP (which plans TOP\SUB), lets the threads read SUB, changes it,
// and lists SUB: the listing is the directory as it is after the change.
TEST_F(DirDriveTest, DirectoriesReadAheadAreListedAsTheyAreNow) {
  if (ahead_threads() == 0) GTEST_SKIP() << "a single core reads nothing ahead";
  auto sh = [](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0); };
  auto grow_outside = [&] { tree.write("drive/top/sub/f.txt", "grown outside"); };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> listed;  // "NAME size attr" of SUB's entries
  };
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, {"F.TXT 3 32", "G.TXT 1 32"}},
      {"a file added outside",
       [&] { tree.write("drive/top/sub/h.txt", "hh"); },
       {"F.TXT 3 32", "G.TXT 1 32", "H.TXT 2 32"}},
      {"a file removed outside", [&] { sh("rm '" + host("top/sub/g.txt") + "'"); }, {"F.TXT 3 32"}},
      {"a file renamed outside",
       [&] { sh("mv '" + host("top/sub/g.txt") + "' '" + host("top/sub/k.txt") + "'"); },
       {"F.TXT 3 32", "K.TXT 1 32"}},
      {"a file rewritten through the drive",
       [&] { ASSERT_EQ(write_dos("d:\\top\\sub\\f.txt", "longer"), 0); },
       {"F.TXT 6 32", "G.TXT 1 32"}},
      {"read-only set through the drive",
       [&] { ASSERT_EQ(dos_setattr("d:\\top\\sub\\g.txt", kAttrReadOnly), 0); },
       {"F.TXT 3 32", "G.TXT 1 1"}},
      // A file written outside leaves the directory's names as they were;
      // the user answering a question, or another program running, may
      // have done it.
      {"a file grown outside during a question",
       [&] {
         grow_outside();
         std::string shown;
         console_use_text("y", &shown);
         EXPECT_EQ(get_key(), 'y');
         console_use_text("", nullptr);
       },
       {"F.TXT 13 32", "G.TXT 1 32"}},
      {"a file grown by another program",
       [&] {
         EXPECT_EQ(run_host_program(
                       {"sh", "-c", "printf 'by a program' > '" + host("top/sub/f.txt") + "'"}),
                   0);
       },
       {"F.TXT 12 32", "G.TXT 1 32"}},
      {"the directory replaced by another one",
       [&] {
         sh("rm -r '" + host("top/sub") + "'");
         tree.mkdir("drive/top/sub");
         tree.write("drive/top/sub/new.txt", "new!");
       },
       {"NEW.TXT 4 32"}},
      // What the link leads to is never listed.
      {"the directory replaced by a link out of the drive",
       [&] {
         sh("rm -r '" + host("top/sub") + "'");
         ASSERT_EQ(symlink(tree.path("outside").c_str(), host("top/sub").c_str()), 0);
       },
       {}},
  };
  tree.write("outside/secret.txt", "secret");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sh("rm -rf '" + host("top") + "'");
    tree.mkdir("drive/top");
    tree.mkdir("drive/top/sub");
    tree.write("drive/top/sub/f.txt", "old");
    tree.write("drive/top/sub/g.txt", "g");
    dos_init();
    ASSERT_EQ(names_of("d:\\top\\*.*"), (std::vector<std::string>{".", "..", "SUB"}));
    // Time for the read-ahead threads to read SUB (not a condition of the
    // outcome: a directory not read ahead yet is read at its listing).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c.change();
    std::vector<std::string> listed;
    for (const Found& f :
         find_all("d:\\top\\sub\\*.*", kAttrHidden | kAttrSystem | kAttrReadOnly)) {
      if (f.name == "." || f.name == "..") continue;
      listed.push_back(f.name + " " + std::to_string(f.size) + " " + std::to_string(f.attr));
    }
    EXPECT_EQ(listed, c.listed);
  }
}

// A plain listing gives every entry with its name, size and date, the
// dates of directories included (kept apart by the host), and of the
// attributes those the modes give. Its sub-directories are read ahead
// plainly too, and a full listing of one of them never takes that for its
// own: it shows the hidden, system and cleared archive bits.
TEST_F(DirDriveTest, APlainListingShowsTheModesAttributesAndNoFullListingTakesIt) {
  tree.mkdir("drive/top");
  tree.mkdir("drive/top/sub");
  for (const char* dir : {"drive/top", "drive/top/sub"}) {
    tree.write(std::string(dir) + "/hidden.txt", "hh");
    tree.write(std::string(dir) + "/backed.txt", "bbb");
    tree.write(std::string(dir) + "/locked.txt", "l");
  }
  dos_init();
  for (const char* dir : {"d:\\top\\", "d:\\top\\sub\\"}) {
    const std::string d = dir;
    ASSERT_EQ(dos_setattr((d + "hidden.txt").c_str(), kAttrHidden | kAttrSystem | kAttrArchive), 0);
    ASSERT_EQ(dos_setattr((d + "backed.txt").c_str(), 0), 0);
    ASSERT_EQ(dos_setattr((d + "locked.txt").c_str(), kAttrReadOnly | kAttrArchive), 0);
  }
  ASSERT_EQ(mkdir_dated(0x5A21, 0x6000, "d:\\top\\dated"), 0);
  auto shown = [](const std::vector<Found>& found) {
    std::vector<std::string> out;
    for (const Found& f : found) {
      out.push_back(f.name + " " + std::to_string(f.size) + " " + std::to_string(f.attr) + " " +
                    std::to_string(f.date) + " " + std::to_string(f.time));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  constexpr int kMask = kAttrDirectory | kAttrHidden | kAttrSystem;
  const std::vector<Found> plain = find_all("d:\\top\\*.*", kMask, true);
  // Time for the read-ahead threads to read SUB as the plain listing
  // planned it (not a condition of the outcome).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::map<std::string, int> attrs;
  for (const Found& f : find_all("d:\\top\\sub\\*.*", kMask)) attrs[f.name] = f.attr;
  EXPECT_EQ(attrs["HIDDEN.TXT"], kAttrHidden | kAttrSystem | kAttrArchive);
  EXPECT_EQ(attrs["BACKED.TXT"], 0);
  EXPECT_EQ(attrs["LOCKED.TXT"], kAttrReadOnly | kAttrArchive);
  const std::vector<Found> full = find_all("d:\\top\\*.*", kMask);
  EXPECT_EQ(full.size(), 7u) << "., .., DATED, SUB and the three files";
  std::vector<Found> plain_expected = full;
  for (Found& f : plain_expected) {
    if (!(f.attr & kAttrDirectory)) f.attr = (f.attr & kAttrReadOnly) | kAttrArchive;
  }
  EXPECT_EQ(shown(plain), shown(plain_expected));
}

// A plain listing shows "." and ".." as it shows its other directories,
// with the attributes their modes give; a full listing of the same
// directory, before it or after, shows their hidden and system bits.
TEST_F(DirDriveTest, APlainListingShowsItsDotEntriesAsItsOtherDirectories) {
  tree.mkdir("drive/top");
  tree.mkdir("drive/top/sub");
  tree.mkdir("drive/top/sub/deeper");
  dos_init();
  ASSERT_EQ(dos_setattr("d:\\top\\sub", kAttrDirectory | kAttrHidden | kAttrSystem), 0);
  auto dot_attrs = [](const std::string& dir, bool plain) {
    std::map<std::string, int> attrs;
    for (const Found& f :
         find_all(dir + "\\*.*", kAttrDirectory | kAttrHidden | kAttrSystem, plain)) {
      if (f.name == "." || f.name == "..") attrs[f.name] = f.attr;
    }
    return attrs;
  };
  const int hidden = kAttrDirectory | kAttrHidden | kAttrSystem;
  const std::map<std::string, int> shown_plain{{".", kAttrDirectory}, {"..", kAttrDirectory}};
  EXPECT_EQ(dot_attrs("d:\\top\\sub", true), shown_plain);
  EXPECT_EQ(dot_attrs("d:\\top\\sub", false),
            (std::map<std::string, int>{{".", hidden}, {"..", kAttrDirectory}}));
  EXPECT_EQ(dot_attrs("d:\\top\\sub", true), shown_plain);
  EXPECT_EQ(dot_attrs("d:\\top\\sub\\deeper", true), shown_plain);
  EXPECT_EQ(dot_attrs("d:\\top\\sub\\deeper", false),
            (std::map<std::string, int>{{".", kAttrDirectory}, {"..", hidden}}));
}

// ".." shows the directory above as it is at the listing: after the drive
// changed its bits, and after another program changed them, each of its
// sub-directories lists it anew, though it has many of them.
TEST_F(DirDriveTest, DotDotShowsTheDirectoryAboveAsItIsNow) {
  for (const char* dir : {"p", "p/a", "p/b", "p/c", "q", "q/a", "q/b"}) {
    tree.mkdir(std::string("drive/") + dir);
  }
  dos_init();
  auto dotdot = [](const std::string& dir) {
    for (const Found& f : find_all(dir + "\\*.*", kAttrDirectory | kAttrHidden | kAttrSystem)) {
      if (f.name == "..") return f;
    }
    return Found{};
  };
  ASSERT_EQ(dotdot("d:\\p\\a").name, "..");
  EXPECT_EQ(dotdot("d:\\p\\a").attr, kAttrDirectory);
  EXPECT_EQ(dotdot("d:\\p\\b").attr, kAttrDirectory);
  ASSERT_EQ(dos_setattr("d:\\p", kAttrDirectory | kAttrHidden), 0);
  EXPECT_EQ(dotdot("d:\\p\\c").attr, kAttrDirectory | kAttrHidden);
  EXPECT_EQ(dotdot("d:\\p\\a").attr, kAttrDirectory | kAttrHidden);
  // Another program (Samba, Wine) marks a directory hidden, a moment
  // after its last change, so that its change time moves on.
  EXPECT_EQ(dotdot("d:\\q\\a").attr, kAttrDirectory);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(setxattr(host("q").c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
  for (const char* dir : {"d:\\q\\b", "d:\\q\\a"}) {
    EXPECT_EQ(dotdot(dir).attr, kAttrDirectory | kAttrHidden) << dir;
  }
}

// "." of a directory read ahead shows it with all its bits and its date,
// as the directory is at its listing, whether the read-ahead threads bring
// it or the listing reads it. Each case lists D:\TOP, fully or plainly
// (which plans TOP\SUB, hidden and dated, to be read the same way), lets
// the threads read SUB, changes it, and lists SUB fully.
TEST_F(DirDriveTest, DotOfADirectoryReadAheadShowsItAsItIsNow) {
  if (ahead_threads() == 0) GTEST_SKIP() << "a single core reads nothing ahead";
  constexpr int kHiddenDir = kAttrDirectory | kAttrHidden;
  struct Case {
    const char* what;
    std::function<void()> change;
    int attr;  // of "."
  };
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, kHiddenDir},
      {"system set through the drive",
       [] { ASSERT_EQ(dos_setattr("d:\\top\\sub", kHiddenDir | kAttrSystem), 0); },
       kHiddenDir | kAttrSystem},
      // A moment after its last change, so that its change time moves on.
      {"hidden cleared by another program",
       [&] {
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         ASSERT_EQ(removexattr(host("top/sub").c_str(), "user.DOSATTRIB"), 0);
       },
       kAttrDirectory},
  };
  for (const Case& c : cases) {
    for (const bool plain : {false, true}) {
      for (const bool brought : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (plain ? ", plainly" : "") +
                     (brought ? ", brought by the threads" : ", read by the listing"));
        ASSERT_EQ(std::system(("rm -rf '" + host("top") + "'").c_str()), 0);
        tree.mkdir("drive/top");
        dos_init();
        ASSERT_EQ(mkdir_dated(0x5A21, 0x6000, "d:\\top\\sub"), 0);
        ASSERT_EQ(dos_setattr("d:\\top\\sub", kHiddenDir), 0);
        tree.write("drive/top/sub/f.txt", "f");
        DirDriveOptions options;
        options.own_entry_ahead = brought;
        dos_mount('d', make_dir_drive(root, options));
        ASSERT_EQ(find_all("d:\\top\\*.*", kAttrDirectory | kAttrHidden, plain).size(), 3u);
        // Time for the read-ahead threads to read SUB (not a condition of
        // the outcome).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.change();
        const std::vector<Found> found =
            find_all("d:\\top\\sub\\*.*", kAttrDirectory | kAttrHidden | kAttrSystem);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0].name, ".");
        EXPECT_EQ(found[0].attr, c.attr);
        EXPECT_EQ(found[0].date, 0x5A21);
        EXPECT_EQ(found[0].time, 0x6000);
      }
    }
  }
}

// The unnamed files this process holds in a host directory (a copy made
// ahead waiting to be taken over): their inode numbers.
std::vector<ino_t> unnamed_files_in(const std::string& host_dir) {
  std::vector<ino_t> found;
  const std::string prefix = host_dir + "/#";
  for (int fd = 0; fd < 1024; ++fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string t(target, static_cast<size_t>(n));
    struct stat st;
    if (t.rfind(prefix, 0) == 0 && t.find(" (deleted)") != std::string::npos &&
        fstat(fd, &st) == 0 && st.st_nlink == 0) {
      found.push_back(st.st_ino);
    }
  }
  return found;
}

// Whether an unnamed file in a host directory holds size bytes.
bool filled_in(const std::string& host_dir, off_t size) {
  for (const ino_t ino : unnamed_files_in(host_dir)) {
    for (int fd = 0; fd < 1024; ++fd) {
      struct stat st;
      if (fstat(fd, &st) == 0 && st.st_ino == ino && st.st_size == size) return true;
    }
  }
  return false;
}

// Waits a while for the count of unnamed files in a host directory to
// become want; true when it did.
bool wait_for_unnamed(const std::string& host_dir, size_t want) {
  for (int i = 0; i < 500; ++i) {
    if (unnamed_files_in(host_dir).size() == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Waits for one copy made ahead in a host directory, filled with size
// bytes, and a moment more for its read-ahead thread to find its source
// unchanged; false when none came.
bool wait_made_ahead(const std::string& host_dir, off_t size) {
  if (!wait_for_unnamed(host_dir, 1)) return false;
  for (int i = 0; i < 500 && !filled_in(host_dir, size); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return true;
}

// Why the drive at host_root makes no copies ahead here, or null.
const char* why_nothing_is_made_ahead(const std::string& host_root) {
  if (ahead_threads() == 0) return "a single core makes nothing ahead";
  struct statvfs vfs;
  if (statvfs(host_root.c_str(), &vfs) != 0 ||
      static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize < (uint64_t{2} << 30)) {
    return "too little room to make copies ahead";
  }
  return nullptr;
}

// A new file made as update makes a copy: the source opened, a
// replacement made with what the host keeps of it, filled (by default the
// bytes moved by the host, as far as the end of the source), committed.
int copy_as_update(const char* from, const char* to, int attr,
                   const std::function<void(int source, int copy)>& fill) {
  const int source = dos_open(from, 0);
  if (source < 0) return -1;
  HostMeta meta;
  if (dos_file_host_meta(source, &meta) != 0) return -1;
  const int copy = dos_create_replacement(to, attr, &meta);
  if (copy < 0) return -1;
  fill(source, copy);
  dos_close(source);
  return dos_commit_replacement(copy);
}

// As update moves them: a short count is the end of the source.
void move_all(int source, int copy) {
  constexpr int kChunk = 8 << 20;
  while (dos_copy_data(source, copy, kChunk) == kChunk) {
  }
}

// Copies made ahead each hold a descriptor until their turn: under a low
// limit of open files they leave the program most of them to go on with,
// and under the usual one every copy asked for ahead is made.
TEST_F(DirDriveTest, CopiesMadeAheadLeaveDescriptorsUnderALowLimit) {
  if (const char* why = why_nothing_is_made_ahead(root)) GTEST_SKIP() << why;
  constexpr int kFiles = 96;
  ASSERT_NO_FATAL_FAILURE(fresh_src_and_dst("f"));
  for (int i = 0; i < kFiles; ++i) tree.write("drive/src/n" + std::to_string(i) + ".txt", "bytes");
  struct rlimit usual;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &usual), 0);
  // How many copies ahead a drive made under the limit has made.
  auto made_ahead_under = [&](rlim_t limit) {
    const testing_support::ScopedOpenFileLimit low(limit);
    EXPECT_TRUE(low.ok());
    dos_init();
    EXPECT_EQ(names_of("d:\\dst\\*.*").size(), 2u);  // the copies' directory as listed
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "N" + std::to_string(i) + ".TXT";
      dos_copy_ahead(("d:\\src\\" + name).c_str(), ("d:\\dst\\" + name).c_str(), kAttrArchive, 5);
    }
    // Until their count stays the same for a while.
    size_t made = 0;
    for (int still = 0, i = 0; still < 10 && i < 500; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const size_t now = unnamed_files_in(host("dst")).size();
      still = now == made ? still + 1 : 0;
      made = now;
    }
    dos_drop_copies_ahead();
    return made;
  };
  const size_t made_low = made_ahead_under(160);
  EXPECT_GT(made_low, 0u);
  EXPECT_LE(made_low, (160u - 128u) / 2);
  if (usual.rlim_cur == RLIM_INFINITY || usual.rlim_cur >= 1024) {
    EXPECT_EQ(made_ahead_under(usual.rlim_cur), static_cast<size_t>(kFiles));
  }
  EXPECT_TRUE(wait_for_unnamed(host("dst"), 0)) << "copies let go leave nothing behind";
}

// Out of descriptors, a directory is there and cannot be read: a search of
// it says so (5), rather than that it is missing (3) or has no such files,
// which a backup would take for nothing to copy.
TEST_F(DirDriveTest, ADirectoryThatCannotBeOpenedIsNoMissingOne) {
  for (const char* top : {"a", "warm"}) {
    tree.mkdir(std::string("drive/") + top + "/b");
    tree.write(std::string("drive/") + top + "/b/f.txt", "f");
  }
  const testing_support::ScopedOpenFileLimit low(64);
  ASSERT_TRUE(low.ok());
  dos_init();
  // A search of the same shape first: a build with the sanitizers checks
  // each kind of object the first time it meets it, with a pipe of its
  // own, which it could not open once the descriptors are gone.
  EXPECT_EQ(names_of("d:\\warm\\b\\*.*"), (std::vector<std::string>{".", "..", "F.TXT"}));
  std::vector<int> filler;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  for (const char* spec : {"d:\\a\\*.*", "d:\\a\\b\\*.*", "d:\\a\\b\\f.txt"}) {
    SCOPED_TRACE(spec);
    int end = 0;
    EXPECT_TRUE(find_all(spec, kAttrDirectory, false, &end).empty());
    EXPECT_EQ(end, kErrAccessDenied);
  }
  for (int fd : filler) close(fd);
  EXPECT_EQ(names_of("d:\\a\\b\\*.*"), (std::vector<std::string>{".", "..", "F.TXT"}));
}

TEST_F(DirDriveTest, ACopyMadeAheadIsTakenOverOnlyForTheSourceAsItWasRead) {
  if (const char* why = why_nothing_is_made_ahead(root)) GTEST_SKIP() << why;
  auto sh = [](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0); };
  struct Case {
    const char* what;
    std::function<void()> change;  // after the copy was made ahead
    int attr;                      // the replacement's
    std::function<void(int, int)> fill;
    std::string content;  // the copy's
    bool taken;           // the file made ahead became the copy (refilled if need be)
  };
  const std::vector<Case> cases = {
      {"the source as it was", [] {}, kAttrArchive, move_all, "first", true},
      {"the source rewritten in place, same size", [&] { tree.write("drive/src/f.txt", "FIRST"); },
       kAttrArchive, move_all, "FIRST", true},
      {"the source grown", [&] { sh("printf ' grown' >> '" + host("src/f.txt") + "'"); },
       kAttrArchive, move_all, "first grown", true},
      {"another file renamed over the source",
       [&] {
         tree.write("drive/src/other", "other");
         sh("mv '" + host("src/other") + "' '" + host("src/f.txt") + "'");
       },
       kAttrArchive, move_all, "other", true},
      {"other attributes asked for", [] {}, kAttrArchive | kAttrHidden, move_all, "first", false},
      {"the copy's name made outside meanwhile", [&] { tree.write("drive/dst/f.txt", "old"); },
       kAttrArchive, move_all, "first", false},
      {"written to, not copied into", [] {}, kAttrArchive,
       [](int, int copy) { ASSERT_EQ(dos_write(copy, "own", 3), 3); }, "own", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_src_and_dst("first"));
    dos_init();
    ASSERT_EQ(names_of("d:\\dst\\*.*").size(), 2u);  // the copy's directory as listed
    dos_copy_ahead("d:\\src\\f.txt", "d:\\dst\\f.txt", kAttrArchive, 5);
    ASSERT_TRUE(wait_made_ahead(host("dst"), 5));
    // Held here, the file made ahead keeps its inode number to itself.
    const ino_t made = unnamed_files_in(host("dst"))[0];
    int held = -1;
    for (int fd = 0; fd < 1024 && held < 0; ++fd) {
      struct stat st;
      if (fstat(fd, &st) == 0 && st.st_ino == made && st.st_nlink == 0) {
        held = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
      }
    }
    ASSERT_GE(held, 0);
    c.change();
    ASSERT_EQ(copy_as_update("d:\\src\\f.txt", "d:\\dst\\f.txt", c.attr, c.fill), 0);
    EXPECT_EQ(tree.read("drive/dst/f.txt"), c.content);
    struct stat st;
    ASSERT_EQ(stat(host("dst/f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino == made, c.taken);
    EXPECT_EQ(dos_getattr("d:\\dst\\f.txt") & kAttrHidden, c.attr & kAttrHidden);
    close(held);
    // One not taken over goes with nothing left of it.
    EXPECT_TRUE(wait_for_unnamed(host("dst"), 0));
  }
}

// A copy made ahead ends as the same file as a copy made at its turn: the
// same bytes, date, permission bits, owner and DOS attributes.
TEST_F(DirDriveTest, ACopyMadeAheadIsTheCopyMadeAtItsTurn) {
  if (const char* why = why_nothing_is_made_ahead(root)) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    mode_t mode;
    int attr;
  };
  const Case cases[] = {
      {"a plain file", 0644, kAttrArchive},
      {"a private file", 0600, kAttrArchive},
      {"a group-readable file, hidden and system", 0640, kAttrArchive | kAttrHidden | kAttrSystem},
      {"a read-only file", 0664, kAttrArchive | kAttrReadOnly},
      {"a file open to all, which the umask narrows", 0666, kAttrArchive},
  };
  const mode_t umask_before = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_src_and_dst("the same bytes", c.mode));
    tree.set_mtime("drive/src/f.txt", 774798359);  // an odd second
    if (geteuid() == 0) {
      ASSERT_EQ(chown(host("src/f.txt").c_str(), 1234, 5678), 0);
    }
    dos_init();
    ASSERT_EQ(names_of("d:\\dst\\*.*").size(), 2u);
    dos_copy_ahead("d:\\src\\f.txt", "d:\\dst\\ahead.txt", c.attr, 14);
    ASSERT_TRUE(wait_made_ahead(host("dst"), 14));
    auto dated = [](int source, int copy) {
      move_all(source, copy);
      uint16_t date = 0, time = 0;
      ASSERT_EQ(dos_getftime(source, &date, &time), 0);
      ASSERT_EQ(dos_setftime(copy, date, time), 0);
    };
    ASSERT_EQ(copy_as_update("d:\\src\\f.txt", "d:\\dst\\ahead.txt", c.attr, dated), 0);
    ASSERT_EQ(copy_as_update("d:\\src\\f.txt", "d:\\dst\\turn.txt", c.attr, dated), 0);
    struct stat ahead, turn;
    ASSERT_EQ(stat(host("dst/ahead.txt").c_str(), &ahead), 0);
    ASSERT_EQ(stat(host("dst/turn.txt").c_str(), &turn), 0);
    EXPECT_EQ(tree.read("drive/dst/ahead.txt"), "the same bytes");
    EXPECT_EQ(ahead.st_mode, turn.st_mode);
    EXPECT_EQ(ahead.st_uid, turn.st_uid);
    EXPECT_EQ(ahead.st_gid, turn.st_gid);
    EXPECT_EQ(ahead.st_mtime, turn.st_mtime);
    EXPECT_EQ(ahead.st_mtime, 774798358);
    EXPECT_EQ(dos_getattr("d:\\dst\\ahead.txt"), dos_getattr("d:\\dst\\turn.txt"));
    EXPECT_EQ(dos_getattr("d:\\dst\\ahead.txt") & 0x27, c.attr);
  }
  umask(umask_before);
}

TEST_F(DirDriveTest, CopiesMadeAheadThatAreNotTakenLeaveNothing) {
  if (ahead_threads() == 0) GTEST_SKIP() << "a single core makes nothing ahead";
  tree.mkdir("drive/src");
  tree.mkdir("drive/dst");
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    tree.write(std::string("drive/src/") + name, name);
  dos_init();
  ASSERT_EQ(names_of("d:\\dst\\*.*").size(), 2u);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    dos_copy_ahead((std::string("d:\\src\\") + name).c_str(),
                   (std::string("d:\\dst\\") + name).c_str(), kAttrArchive, 5);
  }
  // b is copied, a was passed by, c is never asked for before the drive
  // goes.
  ASSERT_EQ(copy_as_update("d:\\src\\b.txt", "d:\\dst\\b.txt", kAttrArchive, move_all), 0);
  EXPECT_EQ(tree.read("drive/dst/b.txt"), "b.txt");
  dos_init();
  EXPECT_TRUE(wait_for_unnamed(host("dst"), 0));
  EXPECT_EQ(names_of("d:\\dst\\*.*"), (std::vector<std::string>{".", "..", "B.TXT"}));
}

// A copy put in place ahead stands under its name only where the source it
// read is the one listed and the name was free; otherwise the copy is made
// at its turn as before.
TEST_F(DirDriveTest, ACopyIsPutInPlaceAheadOnlyForTheSourceAsListed) {
  if (const char* why = why_nothing_is_made_ahead(root)) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    std::function<void(ListedDate*, uint64_t*)> listing;  // changes what the listing said
    std::function<void()> before;                         // after the listing, before the hint
    bool in_place;
    std::string content;  // what the copy's name holds before its turn
  };
  const std::vector<Case> cases = {
      {"the source as listed", [](ListedDate*, uint64_t*) {}, [] {}, true, "first"},
      {"another date listed", [](ListedDate* d, uint64_t*) { d->time ^= 1; }, [] {}, false, ""},
      {"another size listed", [](ListedDate*, uint64_t* size) { *size = 4; }, [] {}, false, ""},
      {"the name made outside since the listing", [](ListedDate*, uint64_t*) {},
       [&] { tree.write("drive/dst/f.txt", "old"); }, false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_src_and_dst("first", 0640));
    dos_init();
    ASSERT_EQ(names_of("d:\\dst\\*.*").size(), 2u);
    ListedDate listed = listed_date_of("d:\\src\\f.txt");
    uint64_t size = 5;
    c.listing(&listed, &size);
    c.before();
    dos_copy_ahead("d:\\src\\f.txt", "d:\\dst\\f.txt", kAttrArchive, size, &listed);
    // Made, whether in place or not (one not started at its turn is made
    // there instead).
    for (int i = 0; i < 500 && !filled_in(host("dst"), 5) &&
                    !(tree.exists("drive/dst/f.txt") && tree.read("drive/dst/f.txt") == "first");
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(dos_copied_ahead("d:\\dst\\f.txt"), c.in_place);
    EXPECT_EQ(tree.exists("drive/dst/f.txt") ? tree.read("drive/dst/f.txt") : "", c.content);
    if (c.in_place) {
      // The program's own copy now, as a copy made at its turn would be.
      struct stat st;
      ASSERT_EQ(stat(host("dst/f.txt").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      EXPECT_EQ(listed_date_of("d:\\dst\\f.txt").date, listed.date);
      EXPECT_EQ(listed_date_of("d:\\dst\\f.txt").time, listed.time);
      EXPECT_EQ(dos_getattr("d:\\dst\\f.txt"), kAttrArchive);
    } else {
      ASSERT_EQ(copy_as_update("d:\\src\\f.txt", "d:\\dst\\f.txt", kAttrArchive, move_all), 0);
    }
    EXPECT_EQ(tree.read("drive/dst/f.txt"), "first");
    EXPECT_EQ(names_of("d:\\dst\\*.*"), (std::vector<std::string>{".", "..", "F.TXT"}));
    dos_init();
    EXPECT_EQ(tree.read("drive/dst/f.txt"), "first") << "the copy taken is kept";
    EXPECT_TRUE(wait_for_unnamed(host("dst"), 0));
  }
}

// A copy put in place ahead shows the attributes it was made with, which
// are the ones a fresh look-up reads from the disc, and the ones a change
// made since gives it.
TEST_F(DirDriveTest, ACopyPutInPlaceAheadShowsTheAttributesOnTheDisc) {
  if (const char* why = why_nothing_is_made_ahead(root)) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    int attr;      // the copy's, as asked for
    int after;     // set after it was put in place, or -1
    int expected;  // what it shows then
  };
  const Case cases[] = {
      {"a plain file", kAttrArchive, -1, kAttrArchive},
      {"hidden and system", kAttrArchive | kAttrHidden | kAttrSystem, -1,
       kAttrArchive | kAttrHidden | kAttrSystem},
      {"read-only", kAttrArchive | kAttrReadOnly, -1, kAttrArchive | kAttrReadOnly},
      {"made hidden, then plain", kAttrArchive | kAttrHidden, kAttrArchive, kAttrArchive},
      {"made plain, then read-only", kAttrArchive, kAttrArchive | kAttrReadOnly,
       kAttrArchive | kAttrReadOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(fresh_src_and_dst("first"));
    dos_init();
    ASSERT_EQ(names_of("d:\\dst\\*.*").size(), 2u);
    const ListedDate listed = listed_date_of("d:\\src\\f.txt");
    dos_copy_ahead("d:\\src\\f.txt", "d:\\dst\\f.txt", c.attr, 5, &listed);
    for (int i = 0; i < 500 && !tree.exists("drive/dst/f.txt"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(dos_copied_ahead("d:\\dst\\f.txt"));
    EXPECT_EQ(dos_getattr("d:\\dst\\f.txt"), c.attr);
    EXPECT_EQ(dos_getattr("d:\\src\\f.txt"), kAttrArchive) << "another name";
    if (c.after >= 0) {
      ASSERT_EQ(dos_setattr("d:\\dst\\f.txt", c.after), 0);
    }
    EXPECT_EQ(dos_getattr("d:\\dst\\f.txt"), c.expected);
    dos_init();
    EXPECT_EQ(dos_getattr("d:\\dst\\f.txt"), c.expected) << "read afresh";
    ASSERT_EQ(chmod(host("dst/f.txt").c_str(), 0644), 0);
  }
}

// A copy put in place ahead that the program passes by, or never asks for,
// is removed again, as if it had never been made; a file another has put
// under its name since is not it, and stays.
TEST_F(DirDriveTest, CopiesPutInPlaceAheadThatAreNotTakenAreRemoved) {
  if (const char* why = why_nothing_is_made_ahead(root)) GTEST_SKIP() << why;
  ASSERT_NO_FATAL_FAILURE(put_in_place_ahead({"a.txt", "b.txt", "c.txt", "d.txt"}));
  // b is taken, a was passed by, c is replaced outside, d never asked for
  // before the drive goes.
  EXPECT_TRUE(dos_copied_ahead("d:\\dst\\b.txt"));
  EXPECT_FALSE(tree.exists("drive/dst/a.txt"));
  ASSERT_EQ(std::remove(host("dst/c.txt").c_str()), 0);
  tree.write("drive/dst/c.txt", "theirs");
  dos_init();
  EXPECT_EQ(tree.list("drive/dst"), (std::vector<std::string>{"b.txt", "c.txt"}));
  EXPECT_EQ(tree.read("drive/dst/b.txt"), "b.txt");
  EXPECT_EQ(tree.read("drive/dst/c.txt"), "theirs");
  EXPECT_TRUE(wait_for_unnamed(host("dst"), 0));
}

// Copies put in place ahead, taken in their turns: the directory is known
// as the last turn left it, so a file another program makes there after it
// is found, and shows among the copies.
TEST_F(DirDriveTest, AFileMadeOutsideAfterTheCopiesTakenAheadIsFound) {
  if (const char* why = why_nothing_is_made_ahead(root)) GTEST_SKIP() << why;
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
  ASSERT_NO_FATAL_FAILURE(put_in_place_ahead(names));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(dos_copied_ahead(("d:\\dst\\" + name).c_str()));
    EXPECT_EQ(dos_getattr(("d:\\dst\\" + name).c_str()), kAttrArchive);
  }
  tree.write("drive/dst/theirs.txt", "theirs");
  EXPECT_EQ(dos_getattr("d:\\dst\\theirs.txt"), kAttrArchive);
  EXPECT_EQ(names_of("d:\\dst\\*.*"),
            (std::vector<std::string>{".", "..", "A.TXT", "B.TXT", "C.TXT", "THEIRS.TXT"}));
  EXPECT_TRUE(wait_for_unnamed(host("dst"), 0));
}

TEST_F(DirDriveTest, FilesMadeOutsideInARememberedDirectoryAreFound) {
  tree.mkdir("drive/sub");
  tree.write("drive/sub/a.txt", "a");
  EXPECT_EQ(read_dos("d:\\sub\\a.txt"), "a");
  EXPECT_EQ(dos_getattr("d:\\sub\\b.txt"), -1);
  tree.write("drive/sub/b.txt", "b");
  EXPECT_EQ(read_dos("d:\\sub\\b.txt"), "b");
  tree.write("drive/sub/Long Name.txt", "long");
  EXPECT_EQ(read_dos("d:\\sub\\LONGNA~1.TXT"), "long");
  // The layer's own rename of the directory moves what its paths reach.
  ASSERT_EQ(dos_rename("d:\\sub", "d:\\other"), 0);
  EXPECT_EQ(dos_getattr("d:\\sub\\a.txt"), -1);
  EXPECT_EQ(read_dos("d:\\other\\b.txt"), "b");
  ASSERT_EQ(dos_mkdir("d:\\sub"), 0);
  EXPECT_EQ(dos_getattr("d:\\sub\\a.txt"), -1);
  EXPECT_EQ(write_dos("d:\\sub\\c.txt", "c"), 0);
  EXPECT_EQ(read_dos("d:\\sub\\c.txt"), "c");
}

std::vector<Found> find_filtered(const std::string& spec, int mask, const DosNameFilter& keep) {
  std::vector<Found> out;
  SearchBlock block;
  Found f;
  char name[13];
  for (int rc = dos_find_filtered(spec.c_str(), mask, keep, name, &f.date, &f.time, &f.size,
                                  &f.attr, &block);
       rc == 0; rc = dos_find(nullptr, mask, name, &f.date, &f.time, &f.size, &f.attr, &block)) {
    f.name = name;
    out.push_back(f);
  }
  return out;
}

TEST_F(DirDriveTest, NameFilteredSearchOffersOnlyTheKeptNames) {
  tree.write("drive/keep1.txt", "12345");
  tree.write("drive/drop.txt", "x");
  tree.write("drive/keep2.c", "");
  tree.mkdir("drive/keepdir");
  tree.mkdir("drive/dropdir");
  tree.write("drive/hid.txt", "h");
  ASSERT_EQ(dos_setattr("d:\\hid.txt", kAttrHidden), 0);
  // Links are no entries: never offered.
  ASSERT_EQ(symlink("keep1.txt", host("keeplink").c_str()), 0);
  ASSERT_EQ(symlink("keepdir", host("dirlink").c_str()), 0);
  const auto keep_k = [](const char* n, int) { return n[0] == 'K'; };
  const auto dirs_only = [](const char* n, int kind) { return kind != 0 && n[0] != '.'; };
  struct Case {
    const char* what;
    const char* spec;
    int mask;
    DosNameFilter keep;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"names kept, files only", "d:\\*.*", 0, keep_k, {"KEEP1.TXT", "KEEP2.C"}},
      {"names kept, directories too",
       "d:\\*.*",
       kAttrDirectory,
       keep_k,
       {"KEEP1.TXT", "KEEP2.C", "KEEPDIR"}},
      {"the pattern still applies", "d:\\*.txt", 0xFFFF, keep_k, {"KEEP1.TXT"}},
      {"hidden only when asked for", "d:\\h*.*", 0, [](const char*, int) { return true; }, {}},
      {"hidden when asked for",
       "d:\\h*.*",
       kAttrHidden,
       [](const char*, int) { return true; },
       {"HID.TXT"}},
      {"kinds: directories", "d:\\*.*", 0xFFFF, dirs_only, {"DROPDIR", "KEEPDIR"}},
      {"one name kept", "d:\\keep2.c", 0, keep_k, {"KEEP2.C"}},
      {"one name dropped", "d:\\drop.txt", 0, keep_k, {}},
      {"nothing kept", "d:\\*.*", 0xFFFF, [](const char*, int) { return false; }, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const Found& f : find_filtered(c.spec, c.mask, c.keep)) got.push_back(f.name);
    EXPECT_EQ(got, c.names) << c.what;
  }
  // The details of what it offers are those the plain search gives.
  const std::vector<Found> plain = find_all("d:\\*.*", 0xFFFF);
  for (const Found& f : find_filtered("d:\\*.*", 0xFFFF, keep_k)) {
    bool seen = false;
    for (const Found& p : plain) {
      if (p.name != f.name) continue;
      seen = true;
      EXPECT_EQ(f.attr, p.attr) << f.name;
      EXPECT_EQ(f.date, p.date) << f.name;
      EXPECT_EQ(f.time, p.time) << f.name;
      EXPECT_EQ(f.size, p.size) << f.name;
    }
    EXPECT_TRUE(seen) << f.name;
  }
  // Kinds the layer records itself: a directory it made or moved, a file
  // it made.
  ASSERT_EQ(dos_mkdir("d:\\madedir"), 0);
  ASSERT_EQ(dos_rename("d:\\dropdir", "d:\\moveddir"), 0);
  ASSERT_EQ(write_dos("d:\\madefile", "m"), 0);
  {
    std::vector<std::string> got;
    for (const Found& f : find_filtered("d:\\*.*", 0xFFFF, dirs_only)) got.push_back(f.name);
    EXPECT_EQ(got, (std::vector<std::string>{"KEEPDIR", "MADEDIR", "MOVEDDIR"}));
    got.clear();
    for (const Found& f : find_filtered("d:\\ma*.*", 0, keep_k)) got.push_back(f.name);
    EXPECT_TRUE(got.empty());
    for (const Found& f : find_filtered("d:\\ma*.*", 0, [](const char*, int) { return true; }))
      got.push_back(f.name);
    EXPECT_EQ(got, (std::vector<std::string>{"MADEFILE"}));
  }
  EXPECT_EQ(find_filtered("d:\\keep1.txt", 0, keep_k).at(0).size, 5u);
  EXPECT_EQ(find_filtered("d:\\keepdir", kAttrDirectory, keep_k).at(0).attr, kAttrDirectory);
  // Errors as for the plain search.
  SearchBlock block;
  char name[13];
  EXPECT_EQ(dos_find_filtered("d:\\nodir\\*.*", 0, keep_k, name, nullptr, nullptr, nullptr, nullptr,
                              &block),
            kErrPathNotFound);
  EXPECT_EQ(
      dos_find_filtered("d:\\drop*.*", 0, keep_k, name, nullptr, nullptr, nullptr, nullptr, &block),
      kErrFileNotFound);
}

TEST_F(DirDriveTest, NameFilteredSearchSkipsEntriesGoneSinceFindFirstAndInterleaves) {
  tree.write("drive/a1.txt", "1");
  tree.write("drive/a2.txt", "22");
  tree.write("drive/a3.txt", "333");
  tree.write("drive/b1.txt", "b");
  const auto keep_a = [](const char* n, int) { return n[0] == 'A'; };
  SearchBlock filtered, plain;
  char name[13];
  uint32_t size = 0;
  int attr = 0;
  uint16_t date, time;
  ASSERT_EQ(dos_find_filtered("d:\\*.*", 0, keep_a, name, &date, &time, &size, &attr, &filtered),
            0);
  EXPECT_STREQ(name, "A1.TXT");
  ASSERT_EQ(dos_find("d:\\*.*", 0, name, &date, &time, &size, &attr, &plain), 0);
  EXPECT_STREQ(name, "A1.TXT");
  // Removed and changed outside after find-first: the one is skipped, the
  // other read as it is now; one added is not offered.
  ASSERT_EQ(unlink(host("a2.txt").c_str()), 0);
  tree.write("drive/a3.txt", "changed");
  tree.write("drive/a0.txt", "new");
  ASSERT_EQ(dos_find(nullptr, 0, name, &date, &time, &size, &attr, &plain), 0);
  EXPECT_STREQ(name, "A2.TXT");
  ASSERT_EQ(dos_find(nullptr, 0, name, &date, &time, &size, &attr, &filtered), 0);
  EXPECT_STREQ(name, "A3.TXT");
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(dos_find(nullptr, 0, name, &date, &time, &size, &attr, &filtered), kErrNoMoreFiles);
  ASSERT_EQ(dos_find(nullptr, 0, name, &date, &time, &size, &attr, &plain), 0);
  EXPECT_STREQ(name, "A3.TXT");
  ASSERT_EQ(dos_find(nullptr, 0, name, &date, &time, &size, &attr, &plain), 0);
  EXPECT_STREQ(name, "B1.TXT");
  // Everything gone before its turn: nothing more.
  ASSERT_EQ(dos_find_filtered("d:\\*.*", 0, keep_a, name, &date, &time, &size, &attr, &filtered),
            0);
  EXPECT_STREQ(name, "A0.TXT");
  ASSERT_EQ(unlink(host("a1.txt").c_str()), 0);
  ASSERT_EQ(unlink(host("a3.txt").c_str()), 0);
  EXPECT_EQ(dos_find(nullptr, 0, name, &date, &time, &size, &attr, &filtered), kErrNoMoreFiles);
}

// The layer keeps the indexes of only the directories it used last; the
// others are read again when needed, with the same names.
TEST_F(DirDriveTest, ManyDirectoriesAndDeepPathsKeepTheirNames) {
  for (int i = 0; i < 80; ++i) {
    const std::string dir = "drive/d" + std::to_string(i);
    tree.mkdir(dir);
    tree.write(dir + "/Long Name " + std::to_string(i) + ".txt", std::to_string(i));
    tree.write(dir + "/LONG NAME " + std::to_string(i) + ".TXT", "twin");
  }
  std::vector<std::vector<std::string>> first;
  for (int i = 0; i < 80; ++i) first.push_back(names_of("d:\\d" + std::to_string(i) + "\\*.*"));
  tree.write("drive/d0/new.txt", "new");
  for (int i = 0; i < 80; ++i) {
    std::vector<std::string> again = names_of("d:\\d" + std::to_string(i) + "\\*.*");
    if (i == 0) {
      ASSERT_EQ(again.size(), first[0].size() + 1);
      EXPECT_EQ(read_dos("d:\\d0\\new.txt"), "new");
      again.erase(std::find(again.begin(), again.end(), "NEW.TXT"));
    }
    EXPECT_EQ(again, first[i]) << i;
  }
  // (Upper-case host names come first in byte order: the twin is ~1.)
  EXPECT_EQ(read_dos("d:\\d79\\" + first[79][3]), "79") << first[79][3];
  // A path deeper than the kept indexes: every level still lists "." and
  // ".." and its entry.
  std::string host_path = "drive", dos_path = "d:";
  for (int level = 0; level < 70; ++level) {
    host_path += "/a";
    dos_path += "\\a";
    tree.mkdir(host_path);
  }
  tree.write(host_path + "/leaf.txt", "deep");
  EXPECT_EQ(names_of(dos_path + "\\*.*"), (std::vector<std::string>{".", "..", "LEAF.TXT"}));
  EXPECT_EQ(read_dos(dos_path + "\\leaf.txt"), "deep");
}

TEST_F(DirDriveTest, SeekPast64KiBThroughHandles) {
  const int h = dos_create("d:\\big.bin", 0);
  ASSERT_EQ(h, 5);
  std::string block(40000, 'b');
  ASSERT_EQ(dos_write(h, block.data(), 40000), 40000);
  ASSERT_EQ(dos_write(h, block.data(), 40000), 40000);
  EXPECT_EQ(dos_seek(h, 0, 2), 80000);
  EXPECT_EQ(dos_seek(h, 0, 0), 0);
  EXPECT_EQ(dos_seek(h, 70000, 1), 70000);
  EXPECT_EQ(dos_seek(h, -100000, 1), -1);
  EXPECT_EQ(dos_last_error(), kErrSeek);
  // Handles start at 5 and the lowest free one is given next.
  const int h2 = dos_open("d:\\big.bin", 0);
  EXPECT_EQ(h2, 6);
  ASSERT_EQ(dos_close(h), 0);
  EXPECT_EQ(dos_open("d:\\big.bin", 0), 5);
  EXPECT_EQ(dos_open("d:\\big.bin", 3), -1);
}

TEST_F(DirDriveTest, CurrentDirectoriesStayOnTheirDrive) {
  tree.mkdir("drive/work/Long Dir");
  ASSERT_EQ(dos_chdir("d:\\work"), 0);
  char buffer[kCwdBufferSize];
  ASSERT_EQ(dos_getcwd('d', buffer), 0);
  EXPECT_STREQ(buffer, "d:\\WORK");
  ASSERT_EQ(dos_chdir("d:..\\..\\..\\.."), 0);
  ASSERT_EQ(dos_getcwd('d', buffer), 0);
  EXPECT_STREQ(buffer, "d:\\");
  EXPECT_EQ(dos_chdir("d:\\none"), kErrPathNotFound);
  EXPECT_EQ(dos_chdir("q:\\"), kErrInvalidDrive);
  ASSERT_EQ(dos_setdrive('d'), 0);
  ASSERT_EQ(dos_chdir("work\\longdi~1"), 0);
  EXPECT_EQ(dos_getdrive(), 'd');
  ASSERT_EQ(dos_getcwd(0, buffer), 0);
  EXPECT_STREQ(buffer, "d:\\WORK\\LONGDI~1");
  EXPECT_EQ(dos_rmdir("d:\\work\\longdi~1"), kErrCurrentDirectory);
  EXPECT_EQ(dos_remove_tree("d:\\work"), kErrCurrentDirectory);
  ASSERT_EQ(write_dos("here.txt", "relative"), 0);
  EXPECT_EQ(tree.read("drive/work/Long Dir/here.txt"), "relative");
}

TEST_F(DirDriveTest, StartDirectoryTooDeepIsRefused) {
  std::string deep = "drive";
  for (int i = 0; i < 30; ++i) deep += "/abcdefgh";
  tree.mkdir(deep);
  char* saved = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(tree.path(deep).c_str()), 0);
  dos_init();
  char buffer[kCwdBufferSize];
  const int rc = dos_getcwd(0, buffer);
  const std::string start(buffer, 3);
  ASSERT_EQ(chdir(saved), 0);
  std::free(saved);
  EXPECT_EQ(rc, kErrPathNotFound);
  EXPECT_EQ(start, "d:\\");
}

TEST_F(DirDriveTest, StartDirectoryIsReadInUpperCase) {
  tree.mkdir("drive/sub/Long Dir");
  char* saved = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(host("sub/Long Dir").c_str()), 0);
  dos_init();
  char buffer[kCwdBufferSize];
  const int rc = dos_getcwd(0, buffer);
  ASSERT_EQ(chdir(saved), 0);
  std::free(saved);
  EXPECT_EQ(rc, 0);
  EXPECT_STREQ(buffer, "d:\\SUB\\LONGDI~1");
}

TEST_F(DirDriveTest, UnusableDrivesAreInvalid) {
  // A file that holds no file system is an unformatted disc.
  tree.write("image.img", "not a directory");
  setenv("DOSDRIVE_E", tree.path("image.img").c_str(), 1);
  dos_init();
  EXPECT_EQ(dos_getattr("e:\\x"), -1);
  EXPECT_EQ(dos_last_error(), kErrGeneralFailure);
  EXPECT_EQ(dos_freespace('e'), -1);
  EXPECT_EQ(bios_read_sectors('e', 0, 0, 1, 1, nullptr), 0x8004);
  setenv("DOSDRIVE_E", tree.path("missing").c_str(), 1);
  dos_init();
  EXPECT_EQ(dos_open("e:\\x", 0), -1);
  EXPECT_EQ(dos_last_error(), kErrInvalidDrive);
  EXPECT_EQ(dos_setdrive('e'), kErrInvalidDrive);
}

TEST_F(DirDriveTest, HostilePathsNeitherCrashNorEscape) {
  std::vector<std::string> paths = {
      "d:..\\outside\\x.txt",
      "d:\\..\\..\\..\\outside\\x.txt",
      "d:\\\\\\\\",
      "d:\\\\..\\x",
      "d:\\x.",
      "d:\\x..",
      "d:\\...",
      "d:\\....\\x",
      "d:",
      "d:\\",
      "",
      ":",
      "\\\\server\\share\\x",
      "d:\\a\\.\\.\\..\\..\\..\\b",
      "d:/../outside/y",
      "d:\\\x01\x02",
      "d:\\\xFF\xFE\xFD",
      "d:\\con",
      "d:\\x\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\z",
  };
  std::string longest = "d:";
  for (int i = 0; i < 2000; ++i) longest += "\\..\\abcdefghijk";
  paths.push_back(longest);
  std::string deep = "d:";
  for (int i = 0; i < 100; ++i) deep += "\\abcdefgh";
  paths.push_back(deep);
  std::string garbage;
  for (int i = 1; i < 256; ++i) garbage += static_cast<char>(i);
  paths.push_back("d:\\" + garbage);
  for (const std::string& p : paths) {
    dos_getattr(p.c_str());
    const int h = dos_create(p.c_str(), 0);
    if (h >= 0) dos_close(h);
    dos_mkdir(p.c_str());
    dos_chdir(p.c_str());
    names_of(p);
    const std::string h_path = dos_host_path(p.c_str());
    EXPECT_TRUE(h_path.empty() || h_path.rfind(root, 0) == 0 || h_path.rfind("/", 0) == 0) << p;
    if (p.size() >= 2 && (p[0] == 'd' || p[0] == 'D') && p[1] == ':') {
      EXPECT_TRUE(h_path.empty() || h_path.rfind(root, 0) == 0) << p;
    }
    char buffer[kCwdBufferSize];
    dos_getcwd('d', buffer);
    EXPECT_LE(std::strlen(buffer), static_cast<size_t>(kCwdBufferSize - 1)) << p;
  }
  EXPECT_EQ(tree.list("outside"), std::vector<std::string>{});
  EXPECT_EQ(tree.list(""), (std::vector<std::string>{"drive", "outside"}));
}

// DOS has no links, and a backup runs as root over other people's files:
// a link (like a pipe) is no entry. It is never listed, read, written
// through, descended into or deleted through; creating under its name
// replaces the link itself.
TEST_F(DirDriveTest, LinksAndPipesAreNoEntries) {
  tree.write("outside/target.txt", "through the link");
  tree.mkdir("outside/dir");
  tree.write("outside/dir/in.txt", "outside");
  tree.mkdir("drive/realdir");
  tree.write("drive/realdir/in.txt", "in");
  ASSERT_EQ(symlink(tree.path("outside/target.txt").c_str(), host("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("realdir", host("dirlink").c_str()), 0);
  ASSERT_EQ(symlink(tree.path("outside/dir").c_str(), host("outdir").c_str()), 0);
  ASSERT_EQ(symlink(tree.path("outside/nothing.txt").c_str(), host("dangle.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(host("pipe").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = host("sock");
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  close(sock);
  // A device node (the null device's numbers) where root may make one.
  const bool device = mknod(host("dev").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  EXPECT_EQ(device, geteuid() == 0);
  EXPECT_EQ(names_of("d:\\*.*"), (std::vector<std::string>{"REALDIR"}));
  struct Row {
    const char* path;
    int getattr_error;
  };
  const Row rows[] = {{"d:\\link.txt", kErrFileNotFound},
                      {"d:\\dirlink", kErrFileNotFound},
                      {"d:\\dirlink\\in.txt", kErrPathNotFound},
                      {"d:\\outdir\\in.txt", kErrPathNotFound},
                      {"d:\\dangle.txt", kErrFileNotFound},
                      {"d:\\pipe", kErrFileNotFound},
                      {"d:\\sock", kErrFileNotFound},
                      {"d:\\dev", kErrFileNotFound}};
  for (const Row& row : rows) {
    EXPECT_EQ(dos_getattr(row.path), -1) << row.path;
    EXPECT_EQ(dos_last_error(), row.getattr_error) << row.path;
    EXPECT_EQ(dos_open(row.path, 0), -1) << row.path;
    EXPECT_EQ(dos_setattr(row.path, kAttrHidden), row.getattr_error) << row.path;
    EXPECT_NE(dos_delete(row.path), 0) << row.path;
    EXPECT_NE(dos_rename(row.path, "d:\\renamed"), 0) << row.path;
  }
  EXPECT_EQ(dos_remove_tree("d:\\outdir"), kErrPathNotFound);
  EXPECT_EQ(dos_rmdir("d:\\dirlink"), kErrPathNotFound);
  EXPECT_TRUE(tree.exists("outside/dir/in.txt"));
  // Creating over a link replaces the link, never its target.
  EXPECT_EQ(dos_create_new("d:\\link.txt", 0), -1);
  EXPECT_EQ(dos_last_error(), kErrFileExists);
  ASSERT_EQ(write_dos("d:\\link.txt", "mine"), 0);
  EXPECT_EQ(tree.read("outside/target.txt"), "through the link");
  EXPECT_EQ(tree.read("drive/link.txt"), "mine");
  ASSERT_EQ(write_dos("d:\\dangle.txt", "new"), 0);
  EXPECT_FALSE(tree.exists("outside/nothing.txt"));
  ASSERT_EQ(symlink(tree.path("outside/target.txt").c_str(), host("repl.txt").c_str()), 0);
  const int h = dos_create_replacement("d:\\repl.txt", 0);
  ASSERT_GE(h, 5);
  ASSERT_EQ(dos_write(h, "replaced", 8), 8);
  ASSERT_EQ(dos_commit_replacement(h), 0);
  EXPECT_EQ(tree.read("outside/target.txt"), "through the link");
  EXPECT_EQ(tree.read("drive/repl.txt"), "replaced");
  ASSERT_EQ(dos_mkdir("d:\\outdir"), 0);
  EXPECT_EQ(write_dos("d:\\outdir\\in.txt", "mine"), 0);
  EXPECT_EQ(tree.read("outside/dir/in.txt"), "outside");
  struct stat st;
  ASSERT_EQ(lstat(host("outdir").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Removing a tree removes a link inside it, not what it points to.
  tree.mkdir("drive/tree");
  ASSERT_EQ(symlink(tree.path("outside").c_str(), host("tree/out").c_str()), 0);
  ASSERT_EQ(symlink(tree.path("outside/target.txt").c_str(), host("tree/f.txt").c_str()), 0);
  ASSERT_EQ(dos_remove_tree("d:\\tree"), 0);
  EXPECT_EQ(tree.read("outside/target.txt"), "through the link");
  EXPECT_TRUE(tree.exists("outside/dir/in.txt"));
  EXPECT_FALSE(tree.exists("drive/tree"));
}

TEST_F(DirDriveTest, RemoveTreeStopsAtAReadOnlyEntry) {
  tree.write("drive/t/a/1.txt", "1");
  tree.write("drive/t/b/ro.txt", "ro");
  tree.write("drive/t/c/3.txt", "3");
  tree.set_mode("drive/t/b/ro.txt", 0444);
  EXPECT_EQ(dos_remove_tree("d:\\t"), kErrAccessDenied);
  EXPECT_FALSE(tree.exists("drive/t/a"));
  EXPECT_TRUE(tree.exists("drive/t/b/ro.txt"));
  EXPECT_TRUE(tree.exists("drive/t/c/3.txt"));
  EXPECT_EQ(dos_remove_tree("d:\\none"), kErrPathNotFound);
  tree.set_mode("drive/t/b/ro.txt", 0644);
  ASSERT_EQ(dos_remove_tree("d:\\t"), 0);
  EXPECT_EQ(tree.list("drive"), std::vector<std::string>{});
}

TEST_F(DirDriveTest, ReplacementFilesNeverShowAndDebrisIsCleared) {
  tree.write("drive/Data.Txt", "old");
  const int h = dos_create_replacement("d:\\data.txt", kAttrReadOnly | kAttrArchive);
  ASSERT_GE(h, 5);
  ASSERT_EQ(dos_write(h, "new", 3), 3);
  ASSERT_EQ(dos_setftime(h, dos_date(2003, 4, 5), 0), 0);
  EXPECT_EQ(names_of("d:\\*.*", 0x3F), (std::vector<std::string>{"DATA.TXT"}));
  EXPECT_EQ(tree.list("drive").size(), 2u);
  EXPECT_EQ(read_dos("d:\\data.txt"), "old");
  ASSERT_EQ(dos_commit_replacement(h), 0);
  EXPECT_EQ(tree.list("drive"), (std::vector<std::string>{"Data.Txt"}));
  EXPECT_EQ(tree.read("drive/Data.Txt"), "new");
  const std::vector<Found> f = find_all("d:\\data.txt", 0);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].attr, kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(f[0].date, dos_date(2003, 4, 5));
  // A replacement over a read-only copy is refused at once.
  EXPECT_EQ(dos_create_replacement("d:\\data.txt", 0), -1);
  EXPECT_EQ(dos_last_error(), kErrAccessDenied);
  // A closed, uncommitted replacement is discarded.
  const int h2 = dos_create_replacement("d:\\other.txt", 0);
  ASSERT_GE(h2, 5);
  ASSERT_EQ(dos_close(h2), 0);
  EXPECT_EQ(tree.list("drive"), (std::vector<std::string>{"Data.Txt"}));
  // A replaced entry under an alias keeps its alias, also when a name that
  // sorts before it arrives later.
  tree.write("drive/Long Name.txt", "v1");
  ASSERT_EQ(names_of("d:\\long*.*"), (std::vector<std::string>{"LONGNA~1.TXT"}));
  const int h3 = dos_create_replacement("d:\\longna~1.txt", 0);
  ASSERT_GE(h3, 5);
  ASSERT_EQ(dos_write(h3, "v2", 2), 2);
  ASSERT_EQ(dos_commit_replacement(h3), 0);
  tree.write("drive/Long Name 0.txt", "sorts first");
  dos_init();
  EXPECT_EQ(read_dos("d:\\longna~1.txt"), "v2");
  EXPECT_EQ(read_dos("d:\\longna~2.txt"), "sorts first");
  // The temporary of a process that died is never removed by a listing:
  // reading a tree deletes nothing. The next replacement made in its
  // directory removes it when it is the running user's own.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = ".~dosutil." + std::to_string(child) + ".1.tmp";
  tree.write("drive/" + dead, "debris");
  const std::string others = ".~dosutil." + std::to_string(child) + ".2.tmp";
  tree.write("drive/" + others, "another user's debris");
  if (geteuid() == 0) {
    ASSERT_EQ(
        lchown(host(others).c_str(), testing_support::kOrdinaryId, testing_support::kOrdinaryId),
        0);
  }
  const std::string live = ".~dosutil." + std::to_string(getpid()) + ".999.tmp";
  tree.write("drive/" + live, "in progress");
  dos_init();
  EXPECT_EQ(names_of("d:\\*.*", 0x3F),
            (std::vector<std::string>{"DATA.TXT", "LONGNA~1.TXT", "LONGNA~2.TXT"}));
  EXPECT_TRUE(tree.exists("drive/" + dead));
  const int h4 = dos_create_replacement("d:\\longna~2.txt", 0);
  ASSERT_GE(h4, 5);
  ASSERT_EQ(dos_abandon_replacement(h4), 0);
  EXPECT_FALSE(tree.exists("drive/" + dead));
  EXPECT_EQ(tree.exists("drive/" + others), geteuid() == 0);
  EXPECT_TRUE(tree.exists("drive/" + live));
}

// A commit that fails (the copy turned read-only or into a directory
// meanwhile, the name taken by a directory, the directory itself swapped)
// leaves no temporary behind under any name and the old copy as it was;
// a fresh listing shows nothing of the attempt.
TEST_F(DirDriveTest, FailedCommitLeavesNoTemporary) {
  struct Row {
    const char* name;
    bool existing;  // a copy "x.txt" is there before
    std::function<void(const TempTree&)> meanwhile;
    int error;
  };
  const std::vector<Row> rows = {
      {"copy made read-only", true, [](const TempTree& t) { t.set_mode("drive/dir/x.txt", 0444); },
       kErrAccessDenied},
      {"copy replaced by a directory", true,
       [](const TempTree& t) {
         std::remove(t.path("drive/dir/x.txt").c_str());
         t.mkdir("drive/dir/x.txt");
       },
       kErrAccessDenied},
      {"new name taken by a directory", false,
       [](const TempTree& t) { t.mkdir("drive/dir/x.txt/inner"); }, kErrAccessDenied},
      {"directory replaced", true,
       [](const TempTree& t) {
         testing_support::remove_tree(t.path("drive/dir"));
         t.write("drive/dir/x.txt", "other");
       },
       kErrNotSameDevice},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::remove_tree(host("dir"));
    testing_support::remove_tree(host("gone"));
    tree.mkdir("drive/dir");
    if (row.existing) tree.write("drive/dir/x.txt", "old");
    dos_init();
    const int h = dos_create_replacement("d:\\dir\\x.txt", 0);
    ASSERT_GE(h, 5);
    ASSERT_EQ(dos_write(h, "new", 3), 3);
    row.meanwhile(tree);
    EXPECT_EQ(dos_commit_replacement(h), row.error);
    for (const char* dir : {"drive/dir", "drive/gone"}) {
      if (!tree.exists(dir)) continue;
      for (const std::string& name : tree.list(dir)) {
        EXPECT_EQ(name.rfind(".~dosutil.", 0), std::string::npos) << dir << "/" << name;
      }
    }
    if (tree.exists("drive/gone/x.txt")) {
      EXPECT_EQ(tree.read("drive/gone/x.txt"), "old");
    }
    dos_init();
    for (const std::string& name : names_of("d:\\dir\\*.*", 0x3F)) {
      EXPECT_TRUE(name == "." || name == ".." || name == "X.TXT") << name;
    }
    tree.set_mode("drive/dir/x.txt", 0755);
  }
}

TEST_F(DirDriveTest, ReplacementForANewNameHasNoHostNameUntilCommit) {
  const int h = dos_create_replacement("d:\\new.txt", kAttrHidden | kAttrArchive);
  ASSERT_GE(h, 5);
  ASSERT_EQ(dos_write(h, "fresh", 5), 5);
  ASSERT_EQ(dos_setftime(h, dos_date(2004, 5, 6), 0), 0);
  EXPECT_EQ(tree.list("drive"), std::vector<std::string>{});
  EXPECT_EQ(dos_getattr("d:\\new.txt"), -1);
  ASSERT_EQ(dos_commit_replacement(h), 0);
  EXPECT_EQ(tree.list("drive"), (std::vector<std::string>{"new.txt"}));
  EXPECT_EQ(tree.read("drive/new.txt"), "fresh");
  const std::vector<Found> f = find_all("d:\\new.txt", kAttrHidden);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].attr, kAttrHidden | kAttrArchive);
  EXPECT_EQ(f[0].date, dos_date(2004, 5, 6));

  // A copy of that name made meanwhile is replaced, as the caller asked.
  const int h2 = dos_create_replacement("d:\\late.txt", 0);
  ASSERT_GE(h2, 5);
  ASSERT_EQ(dos_write(h2, "ours", 4), 4);
  tree.write("drive/late.txt", "made meanwhile");
  ASSERT_EQ(dos_commit_replacement(h2), 0);
  EXPECT_EQ(tree.read("drive/late.txt"), "ours");
  EXPECT_EQ(tree.list("drive"), (std::vector<std::string>{"late.txt", "new.txt"}));

  // One abandoned leaves nothing at all.
  const int h3 = dos_create_replacement("d:\\gone.txt", 0);
  ASSERT_GE(h3, 5);
  ASSERT_EQ(dos_write(h3, "x", 1), 1);
  ASSERT_EQ(dos_abandon_replacement(h3), 0);
  EXPECT_EQ(tree.list("drive"), (std::vector<std::string>{"late.txt", "new.txt"}));
}

TEST_F(DirDriveTest, LargeDirectoryListsEveryEntryInOrderWithItsOwnAttributes) {
  // Enough entries that the listing shares its per-entry work out.
  constexpr int kFiles = 500;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    tree.write(std::string("drive/") + name, std::string(static_cast<size_t>(i), 'x'));
    if (i % 3 == 0) setxattr(host(name).c_str(), "user.DOSATTRIB", "0x2", 3, 0);
    if (i % 7 == 0) tree.set_mode(std::string("drive/") + name, 0444);
  }
  const std::vector<Found> found = find_all("d:\\*.*", kAttrHidden);
  ASSERT_EQ(found.size(), static_cast<size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    int attr = i % 3 == 0 ? kAttrHidden | kAttrArchive : kAttrArchive;
    if (i % 7 == 0) attr |= kAttrReadOnly;
    EXPECT_EQ(found[static_cast<size_t>(i)].name, name) << i;
    EXPECT_EQ(found[static_cast<size_t>(i)].attr, attr) << name;
    EXPECT_EQ(found[static_cast<size_t>(i)].size, static_cast<uint32_t>(i)) << name;
  }
  EXPECT_EQ(find_all("d:\\*.*", 0).size(), static_cast<size_t>(kFiles - (kFiles + 2) / 3));
}

TEST_F(DirDriveTest, GeometryAndBiosRead) {
  setenv("DOSDRIVE_E", (tree.path("outside") + ";removable").c_str(), 1);
  dos_init();
  int media = 0, spc = 0, bps = 0;
  uint32_t total = 0, free_clusters = 0;
  ASSERT_EQ(dos_diskinfo('d', &media, &total, &spc, &bps, &free_clusters), 0);
  EXPECT_EQ(media, 0xF8);
  EXPECT_EQ(bps, 512);
  EXPECT_GT(total, 0u);
  EXPECT_GE(dos_freespace('d'), 0);
  ASSERT_EQ(dos_diskinfo('E', &media, &total, &spc, &bps, &free_clusters), 0);
  EXPECT_EQ(media, 0xF0);
  EXPECT_EQ(dos_diskinfo('q', &media, &total, &spc, &bps, &free_clusters), -1);
  unsigned char sector[512];
  std::memset(sector, 0xAA, sizeof sector);
  EXPECT_EQ(bios_read_sectors('e', 0, 0, 1, 1, sector), 0);
  EXPECT_EQ(sector[0] | sector[511], 0);
  EXPECT_EQ(bios_read_sectors('d' | 0x80, 0, 1, 1, 1, sector), 0);
  EXPECT_EQ(bios_read_sectors('q', 0, 0, 1, 1, sector), 0x8080);
  EXPECT_EQ(dos_label('d'), "");
}

// Between two files of directory drives the host moves the bytes, from
// where each file stands; a file of another kind says so, and the caller
// reads and writes instead.
TEST_F(DirDriveTest, HostCopiesBetweenFiles) {
  std::string big(9u << 20, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  tree.write("drive/big.bin", big);
  tree.write("drive/small.txt", "0123456789");
  struct Row {
    const char* what;
    const char* from;
    int32_t skip;        // where the source is read from
    unsigned count;      // asked for in each call
    std::string copied;  // what the copy holds after calls until a short one
  };
  const std::vector<Row> rows = {
      {"whole small file", "d:\\small.txt", 0, 1u << 20, "0123456789"},
      {"part from an offset", "d:\\small.txt", 3, 4, "3456789"},
      {"past the end", "d:\\small.txt", 20, 8, ""},
      {"file larger than one call", "d:\\big.bin", 0, 4u << 20, big},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const int from = dos_open(row.from, 0);
    ASSERT_GE(from, 5);
    ASSERT_GE(dos_seek(from, row.skip, 0), 0);
    const int to = dos_create_replacement("d:\\copy.bin", 0);
    ASSERT_GE(to, 5);
    for (int moved; (moved = dos_copy_data(from, to, row.count)) == static_cast<int>(row.count);) {
    }
    ASSERT_EQ(dos_commit_replacement(to), 0);
    dos_close(from);
    EXPECT_EQ(tree.read("drive/copy.bin") == row.copied, true)
        << tree.read("drive/copy.bin").size() << " bytes";
  }
  // A drive whose files are wrapped for faults is another kind of file.
  setenv(kFaultSwitch, "1", 1);
  setenv("DOSDRIVE_E", (tree.path("outside") + ";fail_write=9").c_str(), 1);
  dos_init();
  const int from = dos_open("d:\\small.txt", 0);
  const int to = dos_create("e:\\copy.txt", 0);
  ASSERT_GE(from, 5);
  ASSERT_GE(to, 5);
  EXPECT_EQ(dos_copy_data(from, to, 8), -1);
  EXPECT_EQ(dos_last_error(), kErrInvalidFunction);
  dos_close(from);
  dos_close(to);
  unsetenv(kFaultSwitch);
}

TEST_F(DirDriveTest, FaultItemsOfTheDriveTable) {
  setenv(kFaultSwitch, "1", 1);
  setenv("DOSDRIVE_E", (tree.path("outside") + ";fail_write=2;fail_read=2").c_str(), 1);
  dos_init();
  int h = dos_create("e:\\f.txt", 0);
  ASSERT_GE(h, 5);
  EXPECT_EQ(dos_write(h, "abc", 3), 3);
  EXPECT_EQ(dos_write(h, "def", 3), 0);
  EXPECT_EQ(dos_last_error(), kErrDiscFull);
  EXPECT_EQ(dos_write(h, "ghi", 3), 3);
  ASSERT_EQ(dos_close(h), 0);
  EXPECT_EQ(tree.read("outside/f.txt"), "abcghi");
  h = dos_open("e:\\f.txt", 0);
  char buffer[8];
  EXPECT_EQ(dos_read(h, buffer, 2), 2);
  EXPECT_EQ(dos_read(h, buffer, 2), -1);
  EXPECT_EQ(dos_last_error(), kErrReadFault);
  EXPECT_EQ(dos_read(h, buffer, 8), 4);
  dos_close(h);

  setenv("DOSDRIVE_E", (tree.path("outside") + ";full_after=10").c_str(), 1);
  dos_init();
  EXPECT_EQ(dos_freespace('e'), 0);  // less than one cluster left
  h = dos_create("e:\\g.txt", 0);
  EXPECT_EQ(dos_write(h, "12345678", 8), 8);
  EXPECT_EQ(dos_write(h, "abcde", 5), 2);
  EXPECT_EQ(dos_last_error(), kErrDiscFull);
  EXPECT_EQ(dos_write(h, "x", 1), 0);
  dos_close(h);
  EXPECT_EQ(tree.read("outside/g.txt"), "12345678ab");

  // Without the test switch (any other value counts as off) the items
  // inject nothing: every write and read works, the space is the disc's.
  for (const char* off : {"", "0", "yes"}) {
    SCOPED_TRACE(off);
    if (*off)
      setenv(kFaultSwitch, off, 1);
    else
      unsetenv(kFaultSwitch);
    setenv("DOSDRIVE_E", (tree.path("outside") + ";fail_write=1;full_after=2;fail_read=1").c_str(),
           1);
    dos_init();
    EXPECT_GT(dos_freespace('e'), 0);
    h = dos_create("e:\\h.txt", 0);
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos_write(h, "abc", 3), 3);
    EXPECT_EQ(dos_write(h, "def", 3), 3);
    ASSERT_EQ(dos_close(h), 0);
    h = dos_open("e:\\h.txt", 0);
    EXPECT_EQ(dos_read(h, buffer, 8), 6);
    dos_close(h);
    EXPECT_EQ(tree.read("outside/h.txt"), "abcdef");
  }
  unsetenv(kFaultSwitch);
}

}  // namespace

namespace {

TEST_F(DirDriveTest, WithoutExtendedAttributes) {
  tree.write("drive/Long Name B.txt", "b");
  tree.write("drive/Long Name A.txt", "a");
  setenv("DOSDRIVE_D", (root + ";no_xattrs").c_str(), 1);
  dos_init();
  ASSERT_EQ(write_dos("d:\\f.txt", "f"), 0);
  EXPECT_EQ(dos_getattr("d:\\f.txt"), kAttrArchive);
  EXPECT_EQ(dos_setattr("d:\\f.txt", kAttrHidden), kErrAccessDenied);
  EXPECT_EQ(dos_setattr("d:\\f.txt", kAttrSystem | kAttrArchive), kErrAccessDenied);
  EXPECT_EQ(dos_create("d:\\h.txt", kAttrHidden), -1);
  EXPECT_EQ(dos_last_error(), kErrAccessDenied);
  EXPECT_FALSE(tree.exists("drive/h.txt"));
  // Clearing archive is accepted, but with nowhere to keep it, it reads set.
  EXPECT_EQ(dos_setattr("d:\\f.txt", 0), 0);
  EXPECT_EQ(dos_getattr("d:\\f.txt"), kAttrArchive);
  EXPECT_EQ(dos_setattr("d:\\f.txt", kAttrReadOnly), 0);
  EXPECT_EQ(dos_getattr("d:\\f.txt"), kAttrReadOnly | kAttrArchive);
  // Aliases follow the byte order of the host names and nothing is stored.
  EXPECT_EQ(read_dos("d:\\longna~1.txt"), "a");
  EXPECT_EQ(read_dos("d:\\longna~2.txt"), "b");
  EXPECT_EQ(xattr_of(host("Long Name A.txt"), "user.dosutil"), "<none>");
  // A dated directory still carries its date in its modification time.
  ASSERT_EQ(mkdir_dated(dos_date(1995, 3, 4), (10 << 11) | (20 << 5) | 15, "d:\\dated"), 0);
  EXPECT_EQ(tree.mtime("drive/dated"), 794312430);
  EXPECT_EQ(xattr_of(host("dated"), "user.dosutil"), "<none>");
}

}  // namespace

namespace {

// With ";links" a link whose target lies inside the drive is the file or
// directory it leads to, however it is spelt (relative, absolute below the
// root, a chain); one that leads out of the drive (directly, by "..", or
// through a link to a directory outside), to nothing, or round in a circle
// stays invisible, as does one to a pipe (never opened), and so does a
// directory link to the directory itself or one above it (the same
// directory twice on one path). Deleting a link, or
// creating over it, takes the link and never what it leads to. Without the
// item the same tree shows no link at all.
TEST_F(DirDriveTest, LinksInsideTheDriveAreFollowedOnlyWhenAskedFor) {
  tree.write("drive/real/a.txt", "a");
  tree.write("drive/real/sub/b.txt", "b");
  tree.write("outside/secret.txt", "secret");
  tree.write("outside/in/c.txt", "c");
  const std::vector<std::pair<std::string, std::string>> links = {
      {"real/a.txt", "lfile"},
      {"real", "ldir"},
      {root + "/real/a.txt", "labs"},
      {"lfile", "chain"},
      {"real/sub", "sib"},
      {"..", "real/up"},
      {".", "real/self"},
      {"../real", "real/back"},
      {tree.path("outside/secret.txt"), "out"},
      {"../outside/secret.txt", "outrel"},
      {"real/../../outside/secret.txt", "outdots"},
      {"../outside", "outdir"},
      {"nothing", "dangling"},
      {"loop2", "loop1"},
      {"loop1", "loop2"},
      {"real/pipe", "lpipe"},
  };
  ASSERT_EQ(mkfifo(host("real/pipe").c_str(), 0644), 0);
  for (const auto& [target, link] : links) {
    ASSERT_EQ(symlink(target.c_str(), host(link).c_str()), 0) << link;
  }

  EXPECT_EQ(names_of("d:\\*.*"), (std::vector<std::string>{"REAL"})) << "no link without the item";
  EXPECT_EQ(read_dos("d:\\lfile"), "<error 2>");

  setenv("DOSDRIVE_D", (root + ";links").c_str(), 1);
  dos_init();
  EXPECT_EQ(names_of("d:\\*.*"),
            (std::vector<std::string>{"CHAIN", "LABS", "LDIR", "LFILE", "REAL", "SIB"}));
  EXPECT_EQ(names_of("d:\\real\\*.*"), (std::vector<std::string>{".", "..", "A.TXT", "SUB"}));
  EXPECT_EQ(names_of("d:\\ldir\\*.*"), (std::vector<std::string>{".", "..", "A.TXT", "SUB"}));
  EXPECT_EQ(names_of("d:\\sib\\*.*"), (std::vector<std::string>{".", "..", "B.TXT"}));
  EXPECT_EQ(dos_getattr("d:\\ldir"), kAttrDirectory);
  EXPECT_EQ(dos_getattr("d:\\lfile"), kAttrArchive);
  for (const char* path : {"d:\\lfile", "d:\\labs", "d:\\chain", "d:\\ldir\\a.txt"}) {
    EXPECT_EQ(read_dos(path), "a") << path;
  }
  EXPECT_EQ(read_dos("d:\\ldir\\sub\\b.txt"), "b");
  for (const char* path : {"d:\\out", "d:\\outrel", "d:\\outdots", "d:\\dangling", "d:\\loop1",
                           "d:\\real\\up", "d:\\real\\self", "d:\\lpipe", "d:\\real\\pipe"}) {
    EXPECT_EQ(read_dos(path), "<error 2>") << path;
    EXPECT_EQ(dos_getattr(path), -1) << path;
  }
  for (const char* dir : {"d:\\outdir\\*.*", "d:\\real\\up\\*.*", "d:\\real\\self\\*.*",
                          "d:\\real\\back\\*.*", "d:\\ldir\\up\\*.*"}) {
    EXPECT_EQ(names_of(dir), std::vector<std::string>{}) << dir;
    SearchBlock block;
    char name[13];
    EXPECT_EQ(dos_find(dir, kAttrDirectory, name, nullptr, nullptr, nullptr, nullptr, &block),
              kErrPathNotFound)
        << dir;
  }
  EXPECT_EQ(dos_chdir("d:\\real\\up"), kErrPathNotFound);

  // Attributes and dates are those of the target, and changed on it.
  ASSERT_EQ(dos_setattr("d:\\lfile", kAttrReadOnly), 0);
  EXPECT_EQ(tree.mode("drive/real/a.txt") & 0222, 0u);
  EXPECT_EQ(dos_getattr("d:\\real\\a.txt"), kAttrReadOnly);
  ASSERT_EQ(dos_setattr("d:\\labs", kAttrArchive), 0);
  EXPECT_EQ(dos_getattr("d:\\real\\a.txt"), kAttrArchive);
  ASSERT_EQ(dos_setattr("d:\\ldir", kAttrDirectory | kAttrHidden), 0);
  EXPECT_EQ(dos_getattr("d:\\real"), kAttrDirectory | kAttrHidden);
  ASSERT_EQ(dos_setattr("d:\\ldir", kAttrDirectory), 0);
  EXPECT_EQ(dos_setattr("d:\\out", kAttrReadOnly), kErrFileNotFound);
  // A copy of a followed file takes its target's mode.
  tree.set_mode("drive/real/a.txt", 0640);
  HostMeta meta;
  ASSERT_EQ(dos_host_meta("d:\\lfile", &meta), 0);
  EXPECT_EQ(meta.mode, 0640u);
  tree.set_mode("drive/real/a.txt", 0644);

  // Creating over a link replaces the link; the file it led to stays.
  ASSERT_EQ(write_dos("d:\\chain", "new"), 0);
  struct stat st;
  ASSERT_EQ(lstat(host("chain").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(tree.read("drive/chain"), "new");
  EXPECT_EQ(tree.read("drive/real/a.txt"), "a");
  // Deleting a link, or removing a linked directory's tree, takes the link.
  EXPECT_EQ(dos_delete("d:\\lfile"), 0);
  EXPECT_EQ(dos_remove_tree("d:\\ldir"), 0);
  EXPECT_EQ(dos_delete("d:\\sib"), kErrAccessDenied) << "a directory is not deleted as a file";
  EXPECT_FALSE(tree.exists("drive/lfile"));
  EXPECT_EQ(lstat(host("ldir").c_str(), &st), -1);
  EXPECT_EQ(tree.read("drive/real/a.txt"), "a");
  EXPECT_EQ(tree.read("drive/real/sub/b.txt"), "b");
  EXPECT_EQ(tree.read("outside/secret.txt"), "secret");
  EXPECT_EQ(tree.read("outside/in/c.txt"), "c");
}

}  // namespace
