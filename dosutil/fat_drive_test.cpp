// The image drive against the tools of the host: images made by mkfs.fat
// and mformat are read and written, what the drive writes passes fsck.fat
// and reads back through mtools byte for byte with its dates and
// attributes; damaged images give DOS errors; a disc swapped or replaced
// under the drive is another disc; writes lost at any moment leave at
// worst lost clusters.
#include "dosutil/fat_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "dosutil/dos_services.h"
#include "dosutil/dos_types.h"
#include "dosutil/fat_format.h"
#include "dosutil/fat_layout.h"
#include "dosutil/sector_device.h"
#include "dosutil/testing/test_support.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempTree;

constexpr char kFsck[] = "/usr/sbin/fsck.fat";
constexpr char kMkfs[] = "/usr/sbin/mkfs.fat";
constexpr char kMformat[] = "/usr/bin/mformat";
constexpr char kMcopy[] = "/usr/bin/mcopy";
constexpr char kMdir[] = "/usr/bin/mdir";
constexpr char kMmd[] = "/usr/bin/mmd";
constexpr char kMattrib[] = "/usr/bin/mattrib";

// MTOOLS_SKIP_CHECK makes mtools skip its sanity checks of the disc geometry; fsck.fat and
// mkfs.fat pay no heed to it.
RunResult tool(const std::string& binary, const std::vector<std::string>& args) {
  RunOptions opts;
  opts.env = {{"MTOOLS_SKIP_CHECK", "1"}, {"MTOOLS_NO_VFAT", ""}};
  return testing_support::run(binary, args, opts);
}

// A file that cannot be opened gives an empty string, with no error of its own.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates and rewrites the file in place, and follows a symbolic link. The stream is a
// temporary, so the bytes are flushed and the file closed before the function returns and a caller
// opens the image.
void put_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// fsck.fat -n finds nothing to repair.
void expect_clean(const std::string& image, const std::string& what) {
  const RunResult r = tool(kFsck, {"-n", image});
  EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.out << r.err;
}

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  // i * 31 repeats after 256 bytes, so by itself it would make all 512-byte sectors alike and hide
  // a sector read from the wrong place. i / 511 sets them apart: with seed 3, byte 0 is 21, byte
  // 256 is 21 again and byte 512 is 22.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 511) & 0xFF);
  return s;
}

// Packed as in a directory entry: years since 1980, month, day in 7, 4 and 5 bits, here 14, 7 and
// 21.
constexpr uint16_t kDate1994 = ((1994 - 1980) << 9) | (7 << 5) | 21;
// Hour, minute and seconds halved, in 5, 6 and 5 bits: the 29 stands for 58 seconds.
constexpr uint16_t kTime1345 = (13 << 11) | (45 << 5) | 29;

// Gives each test a scratch directory of its own and a path for the image in it. No image exists
// there until the test formats one or has a tool make it.
class FatImage : public ::testing::Test {
 protected:
  // Every call builds a new drive on its own sector device, so two drives can look at one image at
  // the same time, and a drive opened later shows what really reached the image file.
  std::unique_ptr<Drive> open_drive() { return make_fat_drive(make_image_sector_device(image)); }

  // Formats the image as an empty disc of size_kb with the layer's own format.
  void format(int size_kb, const std::string& label = "") {
    auto device = make_image_sector_device(image);
    bool changed = false;
    device->check(&changed);
    BootSector boot;
    ASSERT_TRUE(standard_floppy(size_kb, &boot));
    ASSERT_EQ(device->create(boot.total_sectors), 0);
    // An ASSERT in a helper returns from the helper alone: the test that called format goes on
    // after a failure here.
    ASSERT_EQ(format_volume(device.get(), boot, label, kDate1994, kTime1345, false), 0);
  }

  // Gives 0 or the DOS error of the first step that fails, be it create, write or close. A date of
  // 0 leaves the time stamp to the drive.
  static int put(Drive& drive, const std::string& path, const std::string& content, int attr = 0,
                 uint16_t date = 0, uint16_t time = 0) {
    std::unique_ptr<DriveFile> f;
    int rc = drive.create(path, attr, &f);
    if (rc != 0) return rc;
    unsigned done = 0;
    rc = f->write(content.data(), static_cast<unsigned>(content.size()), &done);
    if (rc != 0) {
      // The file is closed even so, but the caller gets the error of the write, not that of the
      // close.
      f->close();
      return rc;
    }
    // Must come before the close, which writes the directory entry with its date and time.
    if (date != 0) f->set_time(date, time);
    return f->close();
  }

  // Errors come back as text, such as "<error 2>", so that a comparison with the expected content
  // fails and prints the code. The cut-off test also looks for the "<error" prefix.
  static std::string get(Drive& drive, const std::string& path) {
    std::unique_ptr<DriveFile> f;
    const int rc = drive.open(path, 0, &f);
    if (rc != 0) return "<error " + std::to_string(rc) + ">";
    std::string out;
    char buffer[8192];
    unsigned n = 0;
    // The end of the file is a read that succeeds with 0 bytes; an error ends the loop too and is
    // told apart after it.
    int read_rc = 0;
    while ((read_rc = f->read(buffer, sizeof buffer, &n)) == 0 && n > 0) out.append(buffer, n);
    if (read_rc != 0) return "<read error " + std::to_string(read_rc) + ">";
    f->close();
    return out;
  }

  // Keeps the order in which the drive lists the entries, so expectations built on it check the
  // on-disc order as well. A failed listing gives one element with the error text.
  static std::vector<std::string> names(Drive& drive, const std::string& dir) {
    DirEntries entries;
    const int rc = drive.list(dir, &entries);
    if (rc != 0) return {"<error " + std::to_string(rc) + ">"};
    std::vector<std::string> out;
    for (const DirEntry& e : entries) out.emplace_back(e.name);
    return out;
  }

  // Must stay declared before image, whose initializer calls tree.path().
  TempTree tree;
  std::string image = tree.path("a.img");
};

TEST_F(FatImage, ImagesMadeByMkfsAndMformatAreReadAndWritten) {
  struct Maker {
    const char* what;
    std::string binary;
    std::vector<std::string> args;
    // Expected product of sectors per cluster and bytes per sector. It holds for 1024-byte sectors
    // too, where one sector makes a cluster.
    int cluster_bytes;
  };
  const std::string img = image;
  const Maker makers[] = {
      {"mkfs.fat 1.44 MB", kMkfs, {"-C", img, "1440"}, 512},
      {"mkfs.fat 360 KB", kMkfs, {"-C", img, "360"}, 1024},
      {"mkfs.fat FAT16 32 MB", kMkfs, {"-C", "-F", "16", img, "32768"}, 2048},
      {"mkfs.fat 1024-byte sectors", kMkfs, {"-C", "-S", "1024", "-F", "12", img, "1440"}, 1024},
      {"mformat 1.44 MB", kMformat, {"-C", "-i", img, "-f", "1440", "::"}, 512},
      {"mformat 720 KB", kMformat, {"-C", "-i", img, "-f", "720", "::"}, 1024},
  };
  const std::string small = "made by mtools\r\n";
  // Long enough for a real chain at every cluster size in the table: 137 clusters of 512 bytes, 69
  // of 1024 or 35 of 2048.
  const std::string big = pattern(70000, 3);
  tree.write("small.txt", small);
  for (const Maker& m : makers) {
    // Each row starts without a file, so nothing of the previous maker's image can carry over.
    unlink(img.c_str());
    ASSERT_EQ(tool(m.binary, m.args).exit_code, 0) << m.what;
    ASSERT_EQ(tool(kMmd, {"-i", img, "::SUB"}).exit_code, 0) << m.what;
    ASSERT_EQ(tool(kMcopy, {"-i", img, tree.path("small.txt"), "::Long File Name.txt"}).exit_code,
              0)
        << m.what;
    ASSERT_EQ(tool(kMcopy, {"-i", img, tree.path("small.txt"), "::SUB/OLD.TXT"}).exit_code, 0)
        << m.what;

    auto drive = open_drive();
    DiskInfo info;
    ASSERT_EQ(drive->disk_info(&info), 0) << m.what;
    EXPECT_EQ(info.sectors_per_cluster * info.bytes_per_sector, m.cluster_bytes) << m.what;
    // SUB comes first because mmd ran before mcopy. The entries that hold the long name must not
    // show up as files of their own.
    EXPECT_EQ(names(*drive, "\\"), (std::vector<std::string>{"SUB", "LONGFI~1.TXT"})) << m.what;
    EXPECT_EQ(get(*drive, "\\LONGFI~1.TXT"), small) << m.what;
    EXPECT_EQ(get(*drive, "\\SUB\\OLD.TXT"), small) << m.what;

    ASSERT_EQ(put(*drive, "\\SUB\\BIG.BIN", big, kAttrHidden, kDate1994, kTime1345), 0) << m.what;
    ASSERT_EQ(drive->make_dir("\\SUB\\DEEP", kDate1994, kTime1345), 0) << m.what;
    ASSERT_EQ(put(*drive, "\\SUB\\DEEP\\RO.TXT", "read-only", kAttrReadOnly), 0) << m.what;
    // Moves the file to another directory and gives it a new short name; its long name must not
    // follow, which the listing below checks.
    ASSERT_EQ(drive->rename("\\LONGFI~1.TXT", "\\SUB\\MOVED.TXT"), 0) << m.what;
    ASSERT_EQ(drive->remove("\\SUB\\OLD.TXT"), 0) << m.what;
    // The drive is gone before the host tools run, so they judge what is in the image file.
    drive.reset();

    expect_clean(img, m.what);
    const RunResult listing = tool(kMdir, {"-a", "-i", img, "::SUB"});
    // A whole row of mdir: the size, and the date and time unpacked from kDate1994 and kTime1345.
    // The 58 seconds are not shown.
    EXPECT_NE(listing.out.find("BIG      BIN     70000 1994-07-21  13:45"), std::string::npos)
        << m.what << listing.out;
    EXPECT_NE(listing.out.find("MOVED    TXT"), std::string::npos) << m.what << listing.out;
    EXPECT_EQ(listing.out.find("Long File Name"), std::string::npos) << m.what << listing.out;
    EXPECT_EQ(listing.out.find("OLD"), std::string::npos) << m.what << listing.out;
    ASSERT_EQ(tool(kMcopy, {"-n", "-i", img, "::SUB/BIG.BIN", tree.path("big.out")}).exit_code, 0);
    EXPECT_EQ(tree.read("big.out"), big) << m.what;
    const RunResult attrs = tool(kMattrib, {"-i", img, "::SUB/BIG.BIN", "::SUB/DEEP/RO.TXT"});
    // put passed only kAttrHidden; the A shows that the drive sets the archive bit itself on a
    // file it creates.
    EXPECT_NE(attrs.out.find("  A   H      ::/SUB/BIG.BIN"), std::string::npos)
        << m.what << attrs.out;
    EXPECT_NE(attrs.out.find("  A    R     ::/SUB/DEEP/RO.TXT"), std::string::npos)
        << m.what << attrs.out;
  }
}

TEST_F(FatImage, EveryStandardFloppyTakesFilesUntilFullAndStaysClean) {
  for (int kb : {160, 180, 320, 360, 720, 1200, 1440, 2880}) {
    format(kb, "BACKUP");
    auto drive = open_drive();
    DiskInfo info;
    ASSERT_EQ(drive->disk_info(&info), 0) << kb;
    std::string label;
    ASSERT_EQ(drive->label(&label), 0) << kb;
    EXPECT_EQ(label, "BACKUP") << kb;
    // On 720 KB, for example, 713 free clusters of 2 sectors of 512 bytes give 730112 bytes. The
    // data is 5000 bytes longer, so the write has to stop at exactly that count.
    const uint64_t free_bytes = static_cast<uint64_t>(info.free_clusters) *
                                info.sectors_per_cluster * info.bytes_per_sector;
    // A file that does not fit is written as far as the disc goes.
    const std::string data = pattern(static_cast<size_t>(free_bytes) + 5000, kb);
    std::unique_ptr<DriveFile> f;
    ASSERT_EQ(drive->create("\\FULL.BIN", 0, &f), 0) << kb;
    unsigned done = 0;
    // A partial write reports both the error and the bytes that went in; the next write, with no
    // cluster left, has to report 0 bytes.
    EXPECT_EQ(f->write(data.data(), static_cast<unsigned>(data.size()), &done), kErrDiscFull) << kb;
    EXPECT_EQ(done, free_bytes) << kb;
    EXPECT_EQ(f->write("x", 1, &done), kErrDiscFull) << kb;
    EXPECT_EQ(done, 0u) << kb;
    // The close still succeeds on a full disc: the entry goes into the root directory, whose space
    // is set aside and takes no cluster.
    ASSERT_EQ(f->close(), 0) << kb;
    ASSERT_EQ(drive->disk_info(&info), 0) << kb;
    EXPECT_EQ(info.free_clusters, 0u) << kb;
    // A new directory needs a cluster of its own. With none free the answer is access denied, not
    // disc full.
    EXPECT_EQ(drive->make_dir("\\NOROOM", 0, 0), kErrAccessDenied) << kb;
    drive.reset();
    expect_clean(image, std::to_string(kb));
    ASSERT_EQ(tool(kMcopy, {"-n", "-i", image, "::FULL.BIN", tree.path("full.out")}).exit_code, 0);
    EXPECT_EQ(tree.read("full.out"), data.substr(0, static_cast<size_t>(free_bytes))) << kb;
  }
}

TEST_F(FatImage, AFullRootDirectoryRefusesNewEntries) {
  format(360);  // 112 root entries
  auto drive = open_drive();
  for (int i = 0; i < 112; ++i) {
    // An empty file takes an entry but no cluster, so the root directory runs out long before the
    // disc does.
    ASSERT_EQ(put(*drive, "\\F" + std::to_string(i), ""), 0) << i;
  }
  // put gives the error of create or of close alike, so this does not fix which of the two does
  // the refusing.
  EXPECT_EQ(put(*drive, "\\ONEMORE", ""), kErrAccessDenied);
  EXPECT_EQ(drive->make_dir("\\ONEMORE", 0, 0), kErrAccessDenied);
  // A sub-directory grows by clusters as it fills.
  ASSERT_EQ(drive->remove("\\F0"), 0);
  // Takes the root entry that removing F0 has just freed, so a deleted entry must be usable again.
  ASSERT_EQ(drive->make_dir("\\SUB", 0, 0), 0);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(put(*drive, "\\SUB\\G" + std::to_string(i), "g"), 0) << i;
  // 200 files plus "." and "..". At 32 bytes an entry that is 6464 bytes, which spreads the
  // directory over 7 clusters of 1024 bytes.
  EXPECT_EQ(names(*drive, "\\SUB").size(), 202u);
  EXPECT_EQ(get(*drive, "\\SUB\\G199"), "g");
  drive.reset();
  expect_clean(image, "full root");
}

TEST_F(FatImage, LongNamesGoWithTheirEntry) {
  format(1440);
  tree.write("x.txt", "x");
  for (const char* name : {"::First long name.txt", "::Second long name.txt", "::Third one.txt"}) {
    ASSERT_EQ(tool(kMcopy, {"-i", image, tree.path("x.txt"), name}).exit_code, 0) << name;
  }
  auto drive = open_drive();
  EXPECT_EQ(names(*drive, "\\"),
            (std::vector<std::string>{"FIRSTL~1.TXT", "SECOND~1.TXT", "THIRDO~1.TXT"}));
  // Three ways for a short entry to leave its place: removed, renamed where it is, moved to
  // another directory. In each the long-name entries in front of it have to go too, or they would
  // stand without the entry they belong to.
  ASSERT_EQ(drive->remove("\\FIRSTL~1.TXT"), 0);
  ASSERT_EQ(drive->rename("\\SECOND~1.TXT", "\\PLAIN.TXT"), 0);
  ASSERT_EQ(drive->make_dir("\\D", 0, 0), 0);
  ASSERT_EQ(drive->rename("\\THIRDO~1.TXT", "\\D\\THIRD.TXT"), 0);
  drive.reset();
  expect_clean(image, "long names");
  const RunResult listing = tool(kMdir, {"-i", image, "::"});
  EXPECT_EQ(listing.out.find("long name"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("PLAIN    TXT"), std::string::npos) << listing.out;
}

// Small images, each damaged in one way, and what the drive makes of them.
TEST_F(FatImage, DamagedImagesGiveDosErrorsAndAreNeverWrittenOutside) {
  struct Row {
    const char* what;
    // A plain function pointer, so the lambdas below capture nothing; they can still use kFat and
    // kRoot because these are constexpr.
    void (*damage)(std::string& img);
    int status;      // disc_status
    // A broken chain already shows here, not at the first read: the drive has to follow the whole
    // chain when it opens the file.
    int open_error;  // opening \FILE.TXT for reading (0: opens)
    // Used by the row that patches the size: 3000 is 0x0BB8, and 0x40 in its second byte makes it
    // 0x40B8, or 16568. The six clusters hold 3072 bytes, so the file opens and the read fails
    // where the chain ends.
    int read_error;  // reading it whole (0: reads)
  };
  // The fresh image holds \FILE.TXT of 3000 bytes in clusters 2-7, and
  // \SUB with \SUB\IN.TXT. 1.44 MB: FAT at 512, root at 9728, data at 16896.
  constexpr size_t kFat = 512, kRoot = 19 * 512;
  // The chain rows patch cluster 5, the fourth of the file, in a 12-bit FAT of 4608 bytes.
  // Pointing it at 3 gives 2, 3, 4, 5, 3 and so on without end; 4000 lies past cluster 2848, the
  // last on this disc; 0 marks a free cluster. The row cut at 17500 bytes keeps only 604 bytes of
  // data, all of cluster 2 and 92 bytes of cluster 3.
  const Row rows[] = {
      {"truncated to 10000 bytes", [](std::string& img) { img.resize(10000); }, 4, 0, 0},
      {"truncated inside the data", [](std::string& img) { img.resize(17500); }, 0, kErrReadFault,
       0},
      {"zeroed boot sector",
       [](std::string& img) { std::fill(img.begin(), img.begin() + 512, '\0'); }, 4,
       kErrGeneralFailure, 0},
      {"0 sectors per cluster", [](std::string& img) { img[13] = 0; }, 4, kErrGeneralFailure, 0},
      {"more FAT sectors than the file holds",
       [](std::string& img) {
         // The little-endian count of sectors per FAT: 0x0FFF is 4095, so two FATs would need 8190
         // sectors on a disc of 2880.
         img[22] = static_cast<char>(0xFF);
         img[23] = 0x0F;
       },
       4, kErrGeneralFailure, 0},
      {"chain that loops",
       [](std::string& img) { fat_set(reinterpret_cast<uint8_t*>(&img[kFat]), 4608, 12, 5, 3); }, 0,
       kErrReadFault, 0},
      {"chain past the end",
       [](std::string& img) { fat_set(reinterpret_cast<uint8_t*>(&img[kFat]), 4608, 12, 5, 4000); },
       0, kErrReadFault, 0},
      {"chain into a free cluster",
       [](std::string& img) { fat_set(reinterpret_cast<uint8_t*>(&img[kFat]), 4608, 12, 5, 0); }, 0,
       kErrReadFault, 0},
      {"bad-cluster mark in the chain",
       [](std::string& img) {
         fat_set(reinterpret_cast<uint8_t*>(&img[kFat]), 4608, 12, 5, 0xFF7);
       },
       0, kErrReadFault, 0},
      {"size larger than the chain", [](std::string& img) { img[kRoot + 28 + 1] = 0x40; }, 0, 0,
       kErrReadFault},
      {"entry pointing at cluster 1", [](std::string& img) { img[kRoot + 26] = 1; }, 0,
       kErrReadFault, 0},
  };
  format(1440);
  {
    auto drive = open_drive();
    // Must be the first file on the fresh disc: the rows rely on its clusters 2-7 and on its entry
    // being the first of the root directory.
    ASSERT_EQ(put(*drive, "\\FILE.TXT", pattern(3000, 1)), 0);
    ASSERT_EQ(drive->make_dir("\\SUB", 0, 0), 0);
    ASSERT_EQ(put(*drive, "\\SUB\\IN.TXT", "in"), 0);
  }
  const std::string fresh = file_bytes(image);
  for (const Row& row : rows) {
    // Each row damages its own copy, so neither the damage nor the writes of one row reach the
    // next.
    std::string damaged = fresh;
    row.damage(damaged);
    put_bytes(image, damaged);
    auto drive = open_drive();
    int bios = 0;
    drive->disc_status(&bios);
    EXPECT_EQ(row.status == 0 ? 0 : bios, row.status) << row.what;
    std::unique_ptr<DriveFile> f;
    const int open_rc = drive->open("\\FILE.TXT", 0, &f);
    // open_error counts only where status is 0. With a bad boot sector the open must give general
    // failure whatever the row holds there, as in the first row.
    EXPECT_EQ(open_rc, row.status == 0 ? row.open_error : kErrGeneralFailure) << row.what;
    if (open_rc == 0) {
      char buffer[4096];
      unsigned n = 0;
      int read_rc = 0;
      while ((read_rc = f->read(buffer, sizeof buffer, &n)) == 0 && n > 0) {
      }
      EXPECT_EQ(read_rc, row.read_error) << row.what;
      f->close();
    }
    // Whatever else a program tries, the image never grows and stays an
    // image of its own length.
    DirEntries entries;
    drive->list("\\", &entries);
    drive->list("\\SUB", &entries);
    // The results are dropped on purpose: depending on the damage these calls may fail or succeed,
    // and only the length of the image is judged.
    put(*drive, "\\NEW.TXT", pattern(20000, 2));
    put(*drive, "\\SUB\\IN.TXT", pattern(5000, 4));
    drive->remove("\\FILE.TXT");
    drive->remove_tree("\\SUB");
    drive.reset();
    // For a truncated image this means its short length: a write to a sector past 10000 bytes must
    // not extend the file.
    EXPECT_EQ(file_bytes(image).size(), damaged.size()) << row.what;
  }
}

// Every prefix of the writes of a run of operations, as if the machine
// stopped after it, leaves a disc with nothing worse than lost clusters,
// and the files complete before the run intact.
TEST_F(FatImage, WritesCutOffAnywhereLeaveAtWorstLostClusters) {
  // Runs once to count the writes and then once for every cut, so it has to issue the same writes
  // in the same order each time. Results are ignored because steps may fail once writes are lost.
  auto run_ops = [](Drive& drive) {
    put(drive, "\\NEW.BIN", pattern(9000, 5));
    put(drive, "\\KEEP.TXT", pattern(4000, 6));  // created over: truncated, rewritten
    drive.make_dir("\\DIR", 0, 0);
    put(drive, "\\DIR\\A.TXT", pattern(1500, 7));
    drive.rename("\\OLD.TXT", "\\DIR\\MOVED.TXT");
    drive.rename("\\REN.TXT", "\\RENAMED.TXT");
    drive.remove("\\GONE.TXT");
    std::unique_ptr<DriveFile> f;
    unsigned done = 0;
    if (drive.open("\\GROW.TXT", 2, &f) == 0) {
      int64_t end = 0;
      f->seek(0, 2, &end);
      const std::string more = pattern(3000, 8);
      // GROW.TXT has 1000 bytes in two clusters, so the first 24 new bytes fill the old last
      // cluster and the rest needs new ones.
      f->write(more.data(), static_cast<unsigned>(more.size()), &done);
      f->close();
    }
    // The last cluster of BIG.BIN lies in the first FAT sector, the free
    // clusters it grows into several sectors further on.
    if (drive.open("\\BIG.BIN", 2, &f) == 0) {
      int64_t end = 0;
      f->seek(0, 2, &end);
      const std::string more = pattern(2000, 14);
      f->write(more.data(), static_cast<unsigned>(more.size()), &done);
      f->close();
    }
    std::string temp;
    if (drive.create_replacement("\\SAFE.TXT", 0, nullptr, &f, &temp) == 0) {
      f->write("replaced", 8, &done);
      // The close has to come before the commit, since the temporary file has no directory entry
      // until then.
      f->close();
      drive.commit_replacement(temp, "\\SAFE.TXT");
    }
  };
  format(1440);
  const std::string safe = pattern(2000, 9), old_text = pattern(700, 10);
  // Exactly 300 clusters, so that the very first byte added needs a new cluster. They are clusters
  // 2-301, and the 12-bit entry of 301 starts at byte 451 of the FAT, inside its first sector.
  const std::string big = pattern(300 * 512, 15);
  {
    auto drive = open_drive();
    ASSERT_EQ(put(*drive, "\\BIG.BIN", big), 0);
    // 700 clusters of ballast, 302-1001: the entries of the clusters after them start at byte 1503
    // of the FAT, in its third sector.
    ASSERT_EQ(put(*drive, "\\FILL.BIN", pattern(700 * 512, 16)), 0);
    ASSERT_EQ(put(*drive, "\\KEEP.TXT", pattern(6000, 11)), 0);
    ASSERT_EQ(put(*drive, "\\OLD.TXT", old_text), 0);
    ASSERT_EQ(put(*drive, "\\REN.TXT", pattern(900, 17)), 0);
    ASSERT_EQ(put(*drive, "\\GONE.TXT", pattern(1000, 12)), 0);
    ASSERT_EQ(put(*drive, "\\GROW.TXT", pattern(1000, 13)), 0);
    ASSERT_EQ(put(*drive, "\\SAFE.TXT", safe), 0);
  }
  const std::string before = file_bytes(image);
  auto medium = std::make_shared<MemoryMedium>();
  medium->bytes.assign(before.begin(), before.end());
  auto counts = std::make_shared<SectorFaultCounts>();
  {
    // An empty plan loses nothing; this run only counts. The scope ends the drive before the count
    // is read, so writes made while it is destroyed would be included.
    auto drive =
        make_fat_drive(make_fault_sector_device(make_memory_sector_device(medium), {}, counts));
    run_ops(*drive);
  }
  const int64_t total_writes = counts->writes;
  // Guards the loop below: if the operations failed early there would be few writes to cut, and
  // the test would pass without showing much.
  ASSERT_GT(total_writes, 20);
  // cut is the first write that is lost: 1 loses them all, total_writes + 1 loses none and checks
  // the finished run.
  for (int64_t cut = 1; cut <= total_writes + 1; ++cut) {
    medium->bytes.assign(before.begin(), before.end());
    {
      SectorFaultPlan plan;
      plan.lose_from = cut;
      auto drive = make_fat_drive(
          make_fault_sector_device(make_memory_sector_device(medium), plan, nullptr));
      run_ops(*drive);
    }
    put_bytes(image, std::string(medium->bytes.begin(), medium->bytes.end()));
    // The exit code is not judged, as lost clusters alone make it nonzero. Instead each line of
    // output must be on the list of harmless ones, so a complaint not foreseen here fails the
    // test.
    const RunResult r = tool(kFsck, {"-n", image});
    // Between chaining a cluster to the end of a file and writing its new
    // size, the chain is longer than the file; fsck cuts it back to the
    // file as it was, which loses nothing of it.
    auto grow_window = [](const std::string& line) {
      return line == "/GROW.TXT" ||
             line == "  File size is 1000 bytes, cluster chain length is > 1024 bytes." ||
             line == "  Truncating file to 1000 bytes." || line == "/BIG.BIN" ||
             line == "  File size is 153600 bytes, cluster chain length is > 153600 bytes." ||
             line == "  Truncating file to 153600 bytes.";
    };
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      // "Reclaimed" reports lost clusters. Differing FATs are what a stop between writing the
      // first copy and the second leaves behind.
      const bool harmless =
          line.empty() || line.rfind("fsck.fat", 0) == 0 || line.rfind("Reclaimed", 0) == 0 ||
          line == "Leaving filesystem unchanged." || line.find(" files, ") != std::string::npos ||
          line == "FATs differ but appear to be intact." || line == "  Using first FAT." ||
          grow_window(line);
      EXPECT_TRUE(harmless) << "cut after " << cut - 1 << " writes: " << line << "\n" << r.out;
    }
    auto drive = open_drive();
    const std::string safe_now = get(*drive, "\\SAFE.TXT");
    // A replacement must show the whole old content or the whole new one at every cut, never a
    // missing or partial file.
    EXPECT_TRUE(safe_now == safe || safe_now == "replaced") << cut;
    const std::string moved = get(*drive, "\\DIR\\MOVED.TXT");
    const std::string old_now = get(*drive, "\\OLD.TXT");
    // Fails only when MOVED.TXT opens without the right content and OLD.TXT no longer reads as
    // before.
    EXPECT_TRUE(moved == old_text || old_now == old_text || moved.rfind("<error", 0) == 0) << cut;
    // A rename in its own directory leaves the file under one name or the
    // other, at every moment.
    const std::string renamed = get(*drive, "\\RENAMED.TXT");
    EXPECT_TRUE(renamed == pattern(900, 17) || get(*drive, "\\REN.TXT") == pattern(900, 17)) << cut;
    // Only the old part is compared, because the 2000 added bytes may or may not have become part
    // of the file.
    EXPECT_TRUE(get(*drive, "\\BIG.BIN").substr(0, big.size()) == big) << cut;
    EXPECT_TRUE(get(*drive, "\\FILL.BIN") == pattern(700 * 512, 16)) << cut;
  }
}

// The DOS services over an image drive, as update's disc checks and space
// reports use them: no disc, an unformatted disc and a 720 KB disc.
TEST_F(FatImage, DosServicesSeeTheDiscBehindTheDrive) {
  setenv("DOSDRIVE_A", image.c_str(), 1);
  // Called after the variable is set, and not again when the image changes: the later calls must
  // notice each new disc by themselves.
  dos_init();
  struct Unmap {
    // Being a destructor, it also runs when an ASSERT leaves the test early, so drive A does not
    // stay mapped for the tests that follow.
    ~Unmap() {
      unsetenv("DOSDRIVE_A");
      dos_init();
    }
  } unmap_at_the_end;
  unsigned char sector[512];
  int media = 0, spc = 0, bps = 0;
  uint32_t total = 0, free_clusters = 0;
  // 0x8000 marks the failure and the low byte is the BIOS status: 0x80 for no disc here, 4 for the
  // zeroed disc below.
  EXPECT_EQ(bios_read_sectors('a', 0, 0, 1, 1, sector), 0x8080);
  EXPECT_EQ(dos_diskinfo('a', &media, &total, &spc, &bps, &free_clusters), -1);
  put_bytes(image, std::string(737280, '\0'));
  EXPECT_EQ(bios_read_sectors('a', 0, 0, 1, 1, sector), 0x8000 | 4);
  format(720, "SEVEN");
  EXPECT_EQ(bios_read_sectors('a', 0, 1, 1, 1, sector), 0);
  ASSERT_EQ(dos_diskinfo('a', &media, &total, &spc, &bps, &free_clusters), 0);
  EXPECT_EQ(media, 0xF9);
  EXPECT_EQ(spc, 2);
  EXPECT_EQ(bps, 512);
  // 1440 sectors less 1 boot sector, 6 for the FATs and 7 for the root directory leave 1426, or
  // 713 clusters of 2 sectors.
  EXPECT_EQ(total, 713u);
  EXPECT_EQ(free_clusters, 713u);
  EXPECT_EQ(dos_label('a'), "SEVEN");
  const int h = dos_create("a:\\X.TXT", 0);
  ASSERT_GE(h, 0);
  const std::string text = pattern(1500, 3);
  EXPECT_EQ(dos_write(h, text.data(), static_cast<unsigned>(text.size())), 1500);
  EXPECT_EQ(dos_close(h), 0);
  // 1500 bytes take 2 of the 713 clusters. A cluster is 1024 bytes here, so the figure is the same
  // in clusters and in kilobytes.
  EXPECT_EQ(dos_freespace('a'), 711);
  expect_clean(image, "dos services");
}

// A created file reaches the directory only at its close, whole; until
// then the disc holds at most lost clusters of it (and the old file it
// replaces is gone, as DOS truncates it).
TEST_F(FatImage, ACreatedFileIsEnteredOnlyWhenClosed) {
  format(1440);
  {
    auto drive = open_drive();
    ASSERT_EQ(put(*drive, "\\OLD.TXT", pattern(3000, 1)), 0);
  }
  auto drive = open_drive();
  for (const char* name : {"\\NEW.TXT", "\\OLD.TXT"}) {
    std::unique_ptr<DriveFile> f;
    ASSERT_EQ(drive->create(name, 0, &f), 0) << name;
    const std::string content = pattern(5000, 2);
    unsigned done = 0;
    ASSERT_EQ(f->write(content.data(), static_cast<unsigned>(content.size()), &done), 0);
    {
      // What another program sees on the disc meanwhile.
      auto other = open_drive();
      DirEntry entry;
      // name + 1 skips the backslash. OLD.TXT must be missing as well: its entry went when the
      // create truncated it.
      EXPECT_EQ(other->find_entry("\\", name + 1, &entry), kErrFileNotFound) << name;
    }
    ASSERT_EQ(f->close(), 0) << name;
    auto other = open_drive();
    EXPECT_TRUE(get(*other, name) == content) << name;
  }
  drive.reset();
  expect_clean(image, "entered at close");
}

TEST_F(FatImage, ReplacingTheImageIsPuttingInAnotherDisc) {
  format(1440);
  {
    auto drive = open_drive();
    ASSERT_EQ(put(*drive, "\\ONE.TXT", "disc one"), 0);
  }
  const std::string one = file_bytes(image);
  // Another size than the first disc, so a drive that kept the old geometry would read the wrong
  // places.
  format(720);
  {
    auto drive = open_drive();
    ASSERT_EQ(put(*drive, "\\TWO.TXT", "disc two"), 0);
  }
  const std::string two = file_bytes(image);
  struct Row {
    const char* what;
    void (*swap)(const TempTree& tree);
  };
  // Three ways a path comes to hold another disc: a different file under the name, the same file
  // with new content and length, and a link that leads elsewhere.
  const Row rows[] = {
      {"mv",
       [](const TempTree& t) {
         ASSERT_EQ(rename(t.path("two.img").c_str(), t.path("a.img").c_str()), 0);
       }},
      {"cp over",
       [](const TempTree& t) { put_bytes(t.path("a.img"), file_bytes(t.path("two.img"))); }},
      {"ln -sf",
       [](const TempTree& t) {
         unlink(t.path("a.img").c_str());
         ASSERT_EQ(symlink(t.path("two.img").c_str(), t.path("a.img").c_str()), 0);
       }},
  };
  for (const Row& row : rows) {
    // Removed first, as put_bytes would write through a link left at this path. two.img is written
    // anew for each row because the mv uses it up.
    unlink(image.c_str());
    put_bytes(image, one);
    put_bytes(tree.path("two.img"), two);
    auto drive = open_drive();
    // Makes the drive read the first disc before the swap, so that there is something old to drop.
    EXPECT_EQ(names(*drive, "\\"), std::vector<std::string>{"ONE.TXT"}) << row.what;
    std::unique_ptr<DriveFile> f;
    ASSERT_EQ(drive->open("\\ONE.TXT", 2, &f), 0) << row.what;
    row.swap(tree);
    int bios = 0;
    EXPECT_EQ(drive->disc_status(&bios), 0) << row.what;
    EXPECT_EQ(names(*drive, "\\"), std::vector<std::string>{"TWO.TXT"}) << row.what;
    DiskInfo info;
    ASSERT_EQ(drive->disk_info(&info), 0) << row.what;
    EXPECT_EQ(info.media, 0xF9) << row.what;
    // The file of the old disc writes nowhere.
    unsigned done = 0;
    EXPECT_EQ(f->write("stale", 5, &done), kErrInvalidDiscChange) << row.what;
    f->close();
    EXPECT_EQ(get(*drive, "\\TWO.TXT"), "disc two") << row.what;
    drive.reset();
    // Also covers the close of the stale file, whose result is not checked: it must not have
    // written to the new disc either.
    EXPECT_TRUE(file_bytes(image) == two) << row.what;
  }
  // Taking the disc out, and a link that another user planted.
  unlink(image.c_str());
  auto drive = open_drive();
  int bios = 0;
  EXPECT_EQ(drive->disc_status(&bios), kErrNotReady);
  EXPECT_EQ(bios, 0x80);
  DiskInfo info;
  EXPECT_EQ(drive->disk_info(&info), kErrNotReady);
  std::unique_ptr<DriveFile> f;
  EXPECT_EQ(drive->create("\\X.TXT", 0, &f), kErrNotReady);
  // Giving the link to another user takes root, so other users skip this part. lchown changes the
  // owner of the link, not of the image it leads to; the link in the table above, made by the
  // running user, is followed.
  if (geteuid() == 0) {
    ASSERT_EQ(symlink(tree.path("two.img").c_str(), image.c_str()), 0);
    ASSERT_EQ(lchown(image.c_str(), 12345, 12345), 0);
    EXPECT_EQ(drive->disc_status(&bios), kErrNotReady);
    EXPECT_EQ(drive->create("\\X.TXT", 0, &f), kErrNotReady);
    EXPECT_TRUE(file_bytes(tree.path("two.img")) == two);
    // Nor does the link make the path pass for the image it leads to.
    HostKind kind = HostKind::kRegularFile;
    make_image_sector_device(image, &kind);
    // kind was preset to the opposite answer, so the call itself must have set it.
    EXPECT_EQ(kind, HostKind::kOther);
  }
}

TEST(FatMemoryDisc, ADiscSwappedInMemoryDropsWhatWasCachedOfTheOld) {
  auto medium = std::make_shared<MemoryMedium>();
  medium->present = false;
  auto drive = make_fat_drive(make_memory_sector_device(medium));
  int bios = 0;
  EXPECT_EQ(drive->disc_status(&bios), kErrNotReady);
  // An unformatted disc.
  medium->present = true;
  medium->bytes.assign(1474560, 0);
  // The bytes are changed behind the back of the drive; raising the generation is how the medium
  // tells its devices that it is another disc.
  ++medium->generation;
  EXPECT_EQ(drive->disc_status(&bios), kErrGeneralFailure);
  EXPECT_EQ(bios, 4);
  std::unique_ptr<DriveFile> f;
  EXPECT_EQ(drive->create("\\A.TXT", 0, &f), kErrGeneralFailure);
  // Formatted in place: the drive sees it at the next look.
  auto formatter = make_memory_sector_device(medium);
  bool changed = false;
  formatter->check(&changed);
  BootSector boot;
  standard_floppy(1440, &boot);
  ASSERT_EQ(format_volume(formatter.get(), boot, "FIRST", 0, 0, true), 0);
  ++medium->generation;
  EXPECT_EQ(drive->disc_status(&bios), 0);
  std::string label;
  ASSERT_EQ(drive->label(&label), 0);
  EXPECT_EQ(label, "FIRST");
  ASSERT_EQ(drive->create("\\A.TXT", 0, &f), 0);
  unsigned done = 0;
  ASSERT_EQ(f->write("abc", 3, &done), 0);
  // Another disc goes in with the file still open.
  formatter->check(&changed);
  ASSERT_EQ(format_volume(formatter.get(), boot, "SECOND", 0, 0, true), 0);
  ++medium->generation;
  // Taken after the format and before the drive touches the new disc, so any byte the stale file
  // writes would show up below.
  const std::vector<uint8_t> second = medium->bytes;
  ASSERT_EQ(drive->label(&label), 0);
  EXPECT_EQ(label, "SECOND");
  EXPECT_EQ(f->write("def", 3, &done), kErrInvalidDiscChange);
  // The close matters most: it would enter A.TXT in the root directory of the wrong disc.
  EXPECT_EQ(f->close(), kErrInvalidDiscChange);
  EXPECT_TRUE(medium->bytes == second);
  // Set without raising the generation: the drive must notice the protection on a disc it already
  // knows.
  medium->write_protected = true;
  EXPECT_EQ(drive->create("\\B.TXT", 0, &f), kErrWriteProtect);
}

}  // namespace
