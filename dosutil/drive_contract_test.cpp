// The contract every drive backend keeps, run against each of them: a
// directory drive on a real temporary directory, the same behind the
// fault-injecting wrapper with no fault asked for, a removable one, the
// in-memory drive, and the image drive on a 1.44 MB disc in memory, in an
// image file, and behind the fault wrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dosutil/dir_drive_posix.h"
#include "dosutil/drive.h"
#include "dosutil/fat_drive.h"
#include "dosutil/fat_format.h"
#include "dosutil/fault_drive.h"
#include "dosutil/memory_drive.h"
#include "dosutil/testing/drive_io.h"
#include "dosutil/testing/test_support.h"

namespace {

using testing_support::read_n;
using testing_support::TempTree;
using testing_support::write_n;

// Runs one set of behavioural tests over a table of drive factories, so a rule written once is
// checked on every kind of drive listed. Each Backend row pairs a test name with a function that
// builds a drive, given the root of a temporary directory. The DriveContract fixture calls that
// function before each test, so a test starts on a newly built drive and reaches it through the
// Drive interface alone. The fixture's helpers turn failures into ordinary values, which lets most
// checks be a single comparison. Expectations that differ between rows are chosen from the row
// itself: its disc_order flag and the start of its name.
struct Backend {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores. GeometryIsPlausible also reads it: a name starting with "removable" is expected
  // to report media byte 0xF0, any other 0xF8.
  const char* name;
  std::function<std::unique_ptr<Drive>(const std::string& root)> make;
  bool disc_order = false;  // lists in the order entries were made, as a FAT disc does
};

// An empty 1.44 MB disc on a device.
std::unique_ptr<SectorDevice> formatted(std::unique_ptr<SectorDevice> device) {
  // check() demands an out-parameter; the answer is not used here.
  bool changed = false;
  device->check(&changed);
  BootSector boot;
  standard_floppy(1440, &boot);
  // Must follow standard_floppy, which fills in the sector count read here; the disc must in turn
  // exist before format_volume writes to it.
  device->create(boot.total_sectors);
  format_volume(device.get(), boot, "", 0, 0, false);
  return device;
}

std::unique_ptr<Drive> memory_image() {
  auto medium = std::make_shared<MemoryMedium>();
  // The medium starts without a disc, so the one the tests see is the one formatted() creates,
  // just as the image file backend starts from a path.
  medium->present = false;
  return make_fat_drive(formatted(make_memory_sector_device(medium)));
}

// A row that leaves out the last value keeps disc_order false. A new backend needs only a row here
// to go through every test below.
const Backend kBackends[] = {
    {"directory", [](const std::string& root) { return make_dir_drive(root, {}); }},
    {"fault_wrapper_without_faults",
     [](const std::string& root) { return make_fault_drive(make_dir_drive(root, {}), {}); }},
    {"removable_directory",
     [](const std::string& root) {
       return make_dir_drive(root, {true, "", true});
     }},
    {"memory", [](const std::string&) { return make_memory_drive(); }},
    {"removable_memory",
     [](const std::string&) {
       // 1474560 is 1440 * 1024, the same capacity that formatted() asks for with
       // standard_floppy(1440); 0xF0 is the media byte the "removable" name promises.
       return make_memory_drive({1474560, 512, 0xF0, ""});
     }},
    {"removable_fat_image", [](const std::string&) { return memory_image(); }, true},
    {"removable_fat_image_file",
     [](const std::string& root) {
       // The image lies inside the test's own temporary tree, so no two tests share a disc.
       return make_fat_drive(formatted(make_image_sector_device(root + "/a.img")));
     },
     true},
    {"removable_fat_image_behind_fault_wrapper",
     [](const std::string&) { return make_fault_drive(memory_image(), {}); }, true},
};

class DriveContract : public ::testing::TestWithParam<Backend> {
 protected:
  // A fatal failure here makes the framework skip the test body, so no test runs with a null
  // drive.
  void SetUp() override {
    drive = GetParam().make(tree.root());
    ASSERT_TRUE(drive);
  }

  // Creates path with the given content through the drive.
  void put(const std::string& path, const std::string& content, int attr = 0) {
    // An ASSERT in this helper leaves only the helper: the test is marked failed but goes on after
    // the call.
    std::unique_ptr<DriveFile> f;
    ASSERT_EQ(drive->create(path, attr, &f), 0) << path;
    ASSERT_EQ(write_n(*f, content.data(), static_cast<unsigned>(content.size())),
              static_cast<int>(content.size()));
    // The close is part of creating the file: a read-only attribute takes effect only here, which
    // is why put() can write content into a file it makes read-only.
    ASSERT_EQ(f->close(), 0);
  }

  // Any open error gives "<missing>", so a comparison fails with readable text instead of ending
  // the test. A read error ends the loop like the end of the file does, and shows as content that
  // is too short.
  std::string get(const std::string& path) {
    std::unique_ptr<DriveFile> f;
    if (drive->open(path, 0, &f) != 0) return "<missing>";
    std::string out;
    char buffer[4096];
    for (int n; (n = read_n(*f, buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<size_t>(n));
    f->close();
    return out;
  }

  // Keeps the order of the listing, so comparing the result checks the order as well as the names.
  std::vector<std::string> names(const std::string& dir) {
    DirEntries entries;
    std::vector<std::string> out;
    if (drive->list(dir, &entries) != 0) return {"<error>"};
    for (const DirEntry& e : entries) out.emplace_back(e.name);
    return out;
  }

  // Folds both results into one int: an attribute byte is never negative, so a negative value is a
  // DOS error. A missing file gives -kErrFileNotFound.
  int attr(const std::string& path) {
    int a = 0;
    const int rc = drive->get_attr(path, &a);
    return rc != 0 ? -rc : a;
  }

  // Declared before drive so that it is destroyed after it: the drive may still hold files open in
  // this tree.
  TempTree tree;
  std::unique_ptr<Drive> drive;
};

TEST_P(DriveContract, FilesRoundTripAndCarryArchive) {
  put("\\A.TXT", "alpha");
  EXPECT_EQ(get("\\A.TXT"), "alpha");
  EXPECT_EQ(attr("\\A.TXT"), kAttrArchive);
  DirEntry e;
  ASSERT_EQ(drive->find_entry("\\", "A.TXT", &e), 0);
  EXPECT_STREQ(e.name, "A.TXT");
  EXPECT_EQ(e.size, 5u);
  // A missing file and a missing directory on the way to it are different errors, and the look-up,
  // open and create must all keep them apart.
  EXPECT_EQ(drive->find_entry("\\", "B.TXT", &e), kErrFileNotFound);
  EXPECT_EQ(drive->find_entry("\\NODIR", "B.TXT", &e), kErrPathNotFound);
  std::unique_ptr<DriveFile> f;
  EXPECT_EQ(drive->open("\\B.TXT", 0, &f), kErrFileNotFound);
  EXPECT_EQ(drive->open("\\NODIR\\B.TXT", 0, &f), kErrPathNotFound);
  EXPECT_EQ(drive->create("\\NODIR\\B.TXT", 0, &f), kErrPathNotFound);
}

TEST_P(DriveContract, CreateTruncatesAndCreateNewRefusesAnExistingName) {
  put("\\A.TXT", "a long first content");
  // The second content is shorter on purpose: without truncation the file would read "shortg first
  // content".
  put("\\A.TXT", "short");
  EXPECT_EQ(get("\\A.TXT"), "short");
  std::unique_ptr<DriveFile> f;
  EXPECT_EQ(drive->create_new("\\A.TXT", 0, &f), kErrFileExists);
  // The refusal must come before anything is truncated.
  EXPECT_EQ(get("\\A.TXT"), "short");
  ASSERT_EQ(drive->create_new("\\B.TXT", 0, &f), 0);
  f->close();
  EXPECT_EQ(get("\\B.TXT"), "");
}

TEST_P(DriveContract, ReadOnlyEntriesRefuseChange) {
  put("\\RO.TXT", "keep", kAttrReadOnly);
  EXPECT_EQ(attr("\\RO.TXT"), kAttrReadOnly | kAttrArchive);
  std::unique_ptr<DriveFile> f;
  EXPECT_EQ(drive->open("\\RO.TXT", 1, &f), kErrAccessDenied);
  EXPECT_EQ(drive->open("\\RO.TXT", 2, &f), kErrAccessDenied);
  EXPECT_EQ(drive->create("\\RO.TXT", 0, &f), kErrAccessDenied);
  EXPECT_EQ(drive->remove("\\RO.TXT"), kErrAccessDenied);
  EXPECT_EQ(drive->rename("\\RO.TXT", "\\OTHER.TXT"), kErrAccessDenied);
  std::string temp;
  EXPECT_EQ(drive->create_replacement("\\RO.TXT", 0, nullptr, &f, &temp), kErrAccessDenied);
  EXPECT_EQ(get("\\RO.TXT"), "keep");
  // set_attr must work on a read-only entry, or the bit could never be cleared; the removal that
  // was refused above then succeeds.
  ASSERT_EQ(drive->set_attr("\\RO.TXT", 0), 0);
  EXPECT_EQ(drive->remove("\\RO.TXT"), 0);
}

TEST_P(DriveContract, AttributesRoundTrip) {
  put("\\F.TXT", "x");
  // Each value replaces the whole byte: going from hidden to system must drop hidden. The final 0
  // follows a read-only value and also shows that archive can be cleared.
  for (int a : {kAttrHidden, kAttrSystem, kAttrHidden | kAttrSystem | kAttrArchive, kAttrArchive,
                kAttrReadOnly | kAttrHidden | kAttrArchive, 0}) {
    ASSERT_EQ(drive->set_attr("\\F.TXT", a), 0) << a;
    EXPECT_EQ(attr("\\F.TXT"), a) << a;
  }
  EXPECT_EQ(drive->set_attr("\\F.TXT", kAttrDirectory), kErrAccessDenied);
  EXPECT_EQ(drive->set_attr("\\F.TXT", kAttrVolume), kErrAccessDenied);
  EXPECT_EQ(drive->set_attr("\\NONE.TXT", 0), kErrFileNotFound);
}

TEST_P(DriveContract, RemoveAndRename) {
  put("\\A.TXT", "a");
  put("\\B.TXT", "b");
  EXPECT_EQ(drive->remove("\\NONE.TXT"), kErrFileNotFound);
  EXPECT_EQ(drive->rename("\\A.TXT", "\\B.TXT"), kErrAccessDenied);
  EXPECT_EQ(drive->rename("\\NONE.TXT", "\\C.TXT"), kErrFileNotFound);
  ASSERT_EQ(drive->rename("\\A.TXT", "\\C.TXT"), 0);
  EXPECT_EQ(get("\\C.TXT"), "a");
  EXPECT_EQ(attr("\\A.TXT"), -kErrFileNotFound);
  ASSERT_EQ(drive->remove("\\C.TXT"), 0);
  EXPECT_EQ(names("\\"), (std::vector<std::string>{"B.TXT"}));
}

TEST_P(DriveContract, DirectoriesListDotsAndKeepTheirDate) {
  // DOS packs a date as years since 1980, month and day: 14 * 512 + 7 * 32 + 21 = 7413 for 21 July
  // 1994. The time counts seconds in twos, so 29 means 13:45:58.
  const uint16_t date = ((1994 - 1980) << 9) | (7 << 5) | 21;
  const uint16_t time = (13 << 11) | (45 << 5) | 29;
  ASSERT_EQ(drive->make_dir("\\SUB", date, time), 0);
  EXPECT_EQ(drive->make_dir("\\SUB", 0, 0), kErrAccessDenied);
  EXPECT_EQ(drive->make_dir("\\NODIR\\SUB", 0, 0), kErrPathNotFound);
  // B is made before A so that creation order and byte order give different listings.
  put("\\SUB\\B.TXT", "b");
  put("\\SUB\\A.TXT", "a");
  ASSERT_EQ(drive->make_dir("\\SUB\\DEEP", 0, 0), 0);
  // A FAT disc lists in the order the entries were made, a directory drive
  // in byte order.
  EXPECT_EQ(names("\\SUB"), GetParam().disc_order
                                ? (std::vector<std::string>{".", "..", "B.TXT", "A.TXT", "DEEP"})
                                : (std::vector<std::string>{".", "..", "A.TXT", "B.TXT", "DEEP"}));
  EXPECT_EQ(names("\\"), (std::vector<std::string>{"SUB"}));
  DirEntry e;
  ASSERT_EQ(drive->find_entry("\\", "SUB", &e), 0);
  EXPECT_EQ(e.attr, kAttrDirectory);
  // Three entries were made inside SUB since its date was set; a host file system would move the
  // directory's own time at each, yet the given date must still show.
  EXPECT_EQ(e.date, date);
  EXPECT_EQ(e.time, time);
  EXPECT_EQ(drive->remove_dir("\\SUB"), kErrAccessDenied);
  EXPECT_EQ(drive->remove("\\SUB"), kErrAccessDenied);
  DirEntries none;
  EXPECT_EQ(drive->list("\\NODIR", &none), kErrPathNotFound);
  ASSERT_EQ(drive->remove_tree("\\SUB"), 0);
  EXPECT_EQ(names("\\"), std::vector<std::string>{});
}

TEST_P(DriveContract, ReplacementStaysAsideUntilCommit) {
  put("\\T.TXT", "old");
  std::unique_ptr<DriveFile> f;
  std::string temp;
  ASSERT_EQ(drive->create_replacement("\\T.TXT", kAttrArchive, nullptr, &f, &temp), 0);
  ASSERT_EQ(write_n(*f, "new", 3), 3);
  // Checked while the replacement is written but still open: the old content must be readable and
  // the temporary name must not be listed.
  EXPECT_EQ(get("\\T.TXT"), "old");
  EXPECT_EQ(names("\\"), (std::vector<std::string>{"T.TXT"}));
  const uint16_t date = ((2001 - 1980) << 9) | (2 << 5) | 3, time = (4 << 11) | (5 << 5) | 3;
  // Set before the close, which applies it; the commit must then carry the date over to the final
  // name.
  ASSERT_EQ(f->set_time(date, time), 0);
  ASSERT_EQ(f->close(), 0);
  ASSERT_EQ(drive->commit_replacement(temp, "\\T.TXT"), 0);
  EXPECT_EQ(get("\\T.TXT"), "new");
  DirEntry e;
  ASSERT_EQ(drive->find_entry("\\", "T.TXT", &e), 0);
  EXPECT_EQ(e.date, date);
  EXPECT_EQ(e.time, time);
  EXPECT_EQ(names("\\"), (std::vector<std::string>{"T.TXT"}));

  ASSERT_EQ(drive->create_replacement("\\T.TXT", 0, nullptr, &f, &temp), 0);
  ASSERT_EQ(write_n(*f, "discarded", 9), 9);
  ASSERT_EQ(f->close(), 0);
  ASSERT_EQ(drive->abandon_replacement(temp), 0);
  EXPECT_EQ(get("\\T.TXT"), "new");
  EXPECT_EQ(names("\\"), (std::vector<std::string>{"T.TXT"}));

  // A replacement may also be for a name that does not exist yet. Archive is added to the
  // attributes asked for, as with create.
  ASSERT_EQ(drive->create_replacement("\\FRESH.TXT", kAttrHidden, nullptr, &f, &temp), 0);
  ASSERT_EQ(write_n(*f, "fresh", 5), 5);
  ASSERT_EQ(f->close(), 0);
  ASSERT_EQ(drive->commit_replacement(temp, "\\FRESH.TXT"), 0);
  EXPECT_EQ(get("\\FRESH.TXT"), "fresh");
  EXPECT_EQ(attr("\\FRESH.TXT"), kAttrHidden | kAttrArchive);
}

TEST_P(DriveContract, SeekPast64KiBAndTruncateByEmptyWrite) {
  // 70000 is beyond what 16 bits hold, so a position cut to 16 bits would show as 4464. The lone
  // 'z' marks the last byte.
  std::string big(70000, 'x');
  big[69999] = 'z';
  put("\\BIG.BIN", big);
  std::unique_ptr<DriveFile> f;
  ASSERT_EQ(drive->open("\\BIG.BIN", 2, &f), 0);
  int64_t pos = 0;
  ASSERT_EQ(f->seek(0, 2, &pos), 0);
  EXPECT_EQ(pos, 70000);
  ASSERT_EQ(f->seek(-1, 1, &pos), 0);
  EXPECT_EQ(pos, 69999);
  char c = 0;
  EXPECT_EQ(read_n(*f, &c, 1), 1);
  EXPECT_EQ(c, 'z');
  // Only failure is required for a position before the start, not a particular error; the next
  // seek counts from the start and so does not depend on where this one left the file.
  EXPECT_NE(f->seek(-5, 0, &pos), 0);
  ASSERT_EQ(f->seek(65536 + 10, 0, &pos), 0);
  EXPECT_EQ(pos, 65546);
  // The empty write cuts the file at the present position, 65546. A length kept in 16 bits would
  // come out as 10.
  EXPECT_EQ(write_n(*f, "", 0), 0);
  ASSERT_EQ(f->close(), 0);
  DirEntry e;
  ASSERT_EQ(drive->find_entry("\\", "BIG.BIN", &e), 0);
  EXPECT_EQ(e.size, 65546u);
}

TEST_P(DriveContract, DateSetOnAHandleIsAppliedAfterTheLastWrite) {
  std::unique_ptr<DriveFile> f;
  ASSERT_EQ(drive->create("\\D.TXT", 0, &f), 0);
  const uint16_t date = ((1999 - 1980) << 9) | (12 << 5) | 31, time = (23 << 11) | (59 << 5) | 29;
  ASSERT_EQ(f->set_time(date, time), 0);
  // Writing after set_time is the point: a host updates a file's time on a write, and the date
  // asked for must win both on the open handle and after the close.
  ASSERT_EQ(write_n(*f, "late write", 10), 10);
  uint16_t d = 0, t = 0;
  ASSERT_EQ(f->get_time(&d, &t), 0);
  EXPECT_EQ(d, date);
  ASSERT_EQ(f->close(), 0);
  DirEntry e;
  ASSERT_EQ(drive->find_entry("\\", "D.TXT", &e), 0);
  EXPECT_EQ(e.date, date);
  EXPECT_EQ(e.time, time);
}

TEST_P(DriveContract, GeometryIsPlausible) {
  DiskInfo info;
  ASSERT_EQ(drive->disk_info(&info), 0);
  EXPECT_EQ(info.bytes_per_sector, 512);
  const int cluster = info.sectors_per_cluster * 512;
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1536 & 1535 is
  // 1024.
  EXPECT_TRUE(cluster >= 512 && cluster <= 32768 && (cluster & (cluster - 1)) == 0) << cluster;
  EXPECT_GT(info.total_clusters, 0u);
  EXPECT_LE(info.free_clusters, info.total_clusters);
  // rfind with position 0 can match only at the start, so this is a test for the prefix.
  EXPECT_EQ(info.media, std::string(GetParam().name).rfind("removable", 0) == 0 ? 0xF0 : 0xF8);
  // Starts at -1 so that the check for 0 below proves the call wrote it.
  int status = -1;
  EXPECT_EQ(drive->disc_status(&status), 0);
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, DriveContract, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& param) {
                           // Names each instance after its row, as in
                           // Backends/DriveContract.RemoveAndRename/memory, instead of by its
                           // index.
                           return std::string(param.param.name);
                         });

}  // namespace
