// The scan run in this process on a mounted drive whose geometry is fixed
// (so the long form's disc line is exact) or unreadable, with a fixed
// clock for the date option.
#include "tildscan/scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dosutil/dos_clock_posix.h"
#include "dosutil/dos_services.h"
#include "dosutil/drive.h"
#include "dosutil/host_text.h"
#include "dosutil/testing/test_support.h"

namespace {

using testing_support::TempTree;

// A drive that passes everything to a host directory drive but answers the
// geometry itself: fixed, or unreadable.
class GeometryDrive : public DriveWrapper {
 public:
  // Ownership of the inner drive moves to the wrapper; only the two calls overridden below look at
  // the flag and the fixed figures.
  GeometryDrive(std::unique_ptr<Drive> inner, bool readable, DiskInfo info)
      : DriveWrapper(std::move(inner)), readable_(readable), info_(info) {}

  int disk_info(DiskInfo* info) override {
    if (!readable_) return kErrNotReady;
    *info = info_;
    return 0;
  }
  // Follows the same flag as disk_info, so the two calls cannot disagree on readiness, and sets
  // the BIOS status on both paths.
  int disc_status(int* bios_status) override {
    *bios_status = readable_ ? 0 : 0x80;
    return readable_ ? 0 : kErrNotReady;
  }

 private:
  bool readable_;
  DiskInfo info_;
};

// Tuesday 22 December 2026, afternoon.
int fixed_clock(DateTime* out) {
  *out = DateTime{0, 10, 30, 15, 22, 12, 2026};
  return 0;
}

class ScanOnDrive : public ::testing::Test {
 protected:
  void mount(bool readable) {
    // A cluster is 4 * 512 = 2048 bytes, so 2500 free clusters make 5120000 bytes, and 7500 of
    // 10000 in use make 75%. Changing a figure here changes the disc line the long-form test
    // expects.
    DiskInfo info;
    info.sectors_per_cluster = 4;
    info.bytes_per_sector = 512;
    info.total_clusters = 10000;
    info.free_clusters = 2500;
    dos_mount('C', std::make_unique<GeometryDrive>(make_drive(t_.root()), readable, info));
    // A scan given no directory word starts in the current directory, so the mounted drive has to
    // be current and at its root for the banner to read c:\*.*.
    ASSERT_EQ(dos_setdrive('c'), 0);
    ASSERT_EQ(dos_chdir("c:\\"), 0);
  }
  // File dates are local time; the runs of the built program have UTC, and
  // so does this one.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    dos_zone_changed();
  }
  // Runs before the fixture's members are destroyed, so the layer is set up afresh while the
  // directory of t_ still exists.
  void TearDown() override { dos_init(); }

  // Runs one top level and returns what it printed.
  std::string scan_output(const std::vector<std::string>& args, int* result) {
    std::vector<std::string> words{"tildscan"};
    words.insert(words.end(), args.begin(), args.end());
    // A new run state for each call: a match or a stop in one scan cannot carry over into the next
    // scan of the same test.
    TildscanRun run;
    run.clock = fixed_clock;
    // Text still buffered from earlier would otherwise land in the captured output.
    out_flush_now();
    ::testing::internal::CaptureStdout();
    *result = scan(&run, words);
    // The scan's own buffered text must reach stdout before the capture ends, or it would be
    // missing from the result.
    out_flush_now();
    return ::testing::internal::GetCapturedStdout();
  }

  TempTree t_;
};

const std::string kBanner = "Tildscan v1.0 checking againsts ~ of c:\\*.* and lower files\n";

TEST_F(ScanOnDrive, OneFileAndOneSubdirectoryOnTwoKilobyteClusters) {
  t_.write("abcde~1.txt", std::string(100, 'x'));
  t_.set_mtime("abcde~1.txt", 731167500);  // 3 March 1993 14:05 UTC
  mount(true);
  // Made through the layer, hence after mount. The date packs years since 1980 from bit 9, the
  // month from bit 5 and the day below; the time holds the hour from bit 11, here 10:00.
  ASSERT_EQ(mkdir_dated(((1993 - 1980) << 9) | (3 << 5) | 2, (10 << 11), "c:\\abcde~d"), 0);
  int result = -1;
  // The 100-byte file fills one 2048-byte cluster. The sub-directory also shows 2048, but the
  // total counts files only, so it stays at 2048.
  EXPECT_EQ(scan_output({"/l"}, &result),
            kBanner + "\n" +
                "  Name             Data/File size  Date & Time written  Attributes\n" +
                "abcde~1.txt            100/2048      3-03-93    14:05   < a >\n" +
                "abcde~d   <directory>      2048      2-03-93    10:00   < d >\n" + "\n" +
                "1 file (2048 bytes of disc) and 1 sub-directory\n" +
                "Disc is 75% full with 5120000 bytes free\n");
  EXPECT_EQ(result, 0);
}

// The banner and the empty line are already out when the geometry fails, so both precede the
// error.
TEST_F(ScanOnDrive, UnreadableGeometryStopsTheLongFormBeforeTheListing) {
  t_.write("abcde~1.txt", "");
  mount(false);
  int result = -1;
  EXPECT_EQ(scan_output({"/l"}, &result),
            kBanner + "\n" + "Illegal specification of files to list\n");
  EXPECT_EQ(result, 1);
  // The short form does not need the geometry.
  EXPECT_EQ(scan_output({}, &result), kBanner + "\n" + "abcde~1.txt     \n");
  EXPECT_EQ(result, 0);
}

// The files at 13:00 and 11:00 today lie either side of noon, so "pm" keeps only the first. A date
// in error falls back to today with the direction kept: "/-32" still lists all three, "/+3/3/2100"
// drops the one from the 20th.
TEST_F(ScanOnDrive, DateHeadingAndSelectionFromTheInjectedClock) {
  t_.write("abcde~1.txt", "");
  t_.set_mtime("abcde~1.txt", 1797944400);  // 22 December 2026 13:00
  t_.write("abcde~2.txt", "");
  t_.set_mtime("abcde~2.txt", 1797937200);  // 22 December 2026 11:00
  t_.write("abcde~3.txt", "");
  t_.set_mtime("abcde~3.txt", 1797757200);  // 20 December 2026 09:00
  mount(true);
  struct Row {
    std::vector<std::string> args;
    std::string out;
  } rows[] = {
      {{"/+-1"},
       kBanner + "List files created on and after Mon 21 Dec 2026\n\n" +
           "abcde~1.txt     abcde~2.txt     \n"},
      {{"/+pm", "#d"},
       kBanner + "Sorting in date order, files created on and after Tue 22 Dec 2026\n\n" +
           "abcde~1.txt     \n"},
      {{"/--1"},
       kBanner + "List files created on and before Mon 21 Dec 2026\n\n" + "abcde~3.txt     \n"},
      {{"/-+10"},
       kBanner + "List files created on and before Fri 1 Jan 2027\n\n" +
           "abcde~1.txt     abcde~2.txt     abcde~3.txt     \n"},
      {{"/-32"},
       kBanner + "Date error, list files created on and before Tue 22 Dec 2026\n\n" +
           "abcde~1.txt     abcde~2.txt     abcde~3.txt     \n"},
      {{"/+3/3/2100"},
       kBanner + "Date error, list files created on and after Tue 22 Dec 2026\n\n" +
           "abcde~1.txt     abcde~2.txt     \n"},
      {{"/+21 d 26"},
       kBanner + "List files created on and after Mon 21 Dec 2026\n\n" +
           "abcde~1.txt     abcde~2.txt     \n"},
  };
  for (const auto& row : rows) {
    // Reset for each row, so a result left by the previous row cannot pass for this one.
    int result = -1;
    EXPECT_EQ(scan_output(row.args, &result), row.out) << row.args[0];
    EXPECT_EQ(result, 0) << row.args[0];
  }
}

}  // namespace
