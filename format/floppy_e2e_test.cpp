// Floppy images as users meet them: `format` makes and rewrites them, and
// update, tildscan and tarnel work on them through DOSDRIVE_A. Every image
// written is checked with fsck.fat -n and read back with mtools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "dosutil/testing/test_support.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunResult;

// 2020-01-01 10:00:00 UTC.
constexpr long long kOld = 1577872800;

// What update prints to clear a question's line: 79 spaces, one short of an 80-column line, then a
// carriage return.
const std::string kWipe = std::string(79, ' ') + "\r";

// The path up to its last slash; a path without a slash comes back whole.
std::string folder_of(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// Gives each test a directory tree as C: and the path of an image as A:. The image file does not
// exist until a test makes it, so a test that needs a disc starts with a format.
class Floppy : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.mkdir("c/work");
    tree.mkdir("c/restore");
  }

  RunOptions options(const std::string& input) {
    // Each call builds the options anew, so a test may change its copy, for example to map another
    // drive, without touching later runs.
    RunOptions opts;
    opts.cwd = tree.path("c/work");
    // The same environment serves the programs under test and the host's tools. MTOOLS_SKIP_CHECK
    // keeps mtools from rejecting a disc over its own geometry checks. PATH names the folders of
    // the built update and format before the system's.
    opts.env = {{"DOSDRIVE_C", tree.path("c")},
                {"DOSDRIVE_A", image},
                {"MTOOLS_SKIP_CHECK", "1"},
                {"TARNEL_TEST_DATE", "2026-02-02"},
                {"PATH", folder_of(UPDATE_BINARY) + ":" + folder_of(FORMAT_BINARY) + ":" +
                             "/usr/bin:/bin"}};
    opts.input = input;
    return opts;
  }

  RunResult run(const char* binary, const std::vector<std::string>& args,
                const std::string& input = "") {
    return testing_support::run(binary, args, options(input));
  }

  RunResult tool(const std::string& binary, const std::vector<std::string>& args) {
    return testing_support::run(binary, args, options(""));
  }

  // A fresh 1.44 MB disc without a label.
  void blank_disc(const std::string& size = "/f:1440") {
    // The input answers three questions: Enter for the inserted disc, an empty line for no label,
    // and "n" to another disc. A failed ASSERT in a helper leaves only the helper, so the calling
    // test still goes on.
    ASSERT_EQ(run(FORMAT_BINARY, {"a:", size}, "\r\n\nn").exit_code, 0);
  }

  void expect_clean(const std::string& what) {
    // With -n fsck.fat only reports and changes nothing, so the check can stand between two steps
    // of a test.
    const RunResult r = tool("/usr/sbin/fsck.fat", {"-n", image});
    EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.out << r.err;
  }

  // Formats the image at path (not the one behind A:) with a label.
  void format_at(const std::string& path, const std::string& label) {
    // One answer fewer than blank_disc gives, as /v: supplies the label and the label question is
    // not asked.
    RunOptions opts = options("\r\nn");
    opts.env["DOSDRIVE_A"] = path;
    ASSERT_EQ(testing_support::run(FORMAT_BINARY, {"a:", "/v:" + label}, opts).exit_code, 0);
  }

  // Reads in binary mode, as the images are compared byte for byte. A file that cannot be opened
  // gives an empty string.
  std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string image_bytes() { return bytes_of(image); }

  // mtools reads the file (a path below the image's root, in lower case)
  // back byte for byte.
  void expect_on_image(const std::string& name, const std::string& content) {
    // "::" is how mtools names the root of the image given with -i.
    std::string on_disc = "::";
    for (char c : name) on_disc += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // Removes the result of an earlier call, so that old contents cannot pass for this copy.
    std::remove(tree.path("mcopy.out").c_str());
    const RunResult r =
        tool("/usr/bin/mcopy", {"-n", "-i", image, on_disc, tree.path("mcopy.out")});
    ASSERT_EQ(r.exit_code, 0) << on_disc << r.err;
    // Compares inside EXPECT_TRUE, so that a failure does not print files of many thousand bytes.
    EXPECT_TRUE(tree.read("mcopy.out") == content) << on_disc;
  }

  void source(const std::string& relative, const std::string& content) {
    tree.write("c/" + relative, content);
    // Must follow the write, which would otherwise leave the current time. The fixed time makes
    // the dates in the listings and update's comparison of ages predictable.
    tree.set_mtime("c/" + relative, kOld);
  }

  testing_support::TempTree tree;
  // Built from tree, so it must be declared after it: members are initialised in the order of
  // their declaration.
  std::string image = tree.path("a.img");
};

// The serial number comes from the clock; everything else is fixed.
std::string without_serial(const std::string& out) {
  return std::regex_replace(out, std::regex("Serial Number is [0-9A-F]{4}-[0-9A-F]{4}"),
                            "Serial Number is XXXX-XXXX");
}

TEST_F(Floppy, FormatMakesTheImageAndTalksAsFormatDid) {
  const RunResult r = run(FORMAT_BINARY, {"a:"}, "\r\nwork disc\r\nn");
  EXPECT_EQ(r.exit_code, 0);
  // The numbers follow from the layout. The image has 2,880 sectors of 512 bytes, of which 33 hold
  // the boot sector, the FATs and the root directory. The other 2,847 are the allocation units,
  // and 2,847 times 512 is 1,457,664 bytes.
  EXPECT_EQ(without_serial(r.out),
            "Insert new diskette for drive A:\n"
            "and press ENTER when ready...\n\n"
            "Formatting 1.44M\n"
            "Format complete.\n\n"
            "Volume label (11 characters, ENTER for none)? work disc\n"
            "\n"
            "   1,457,664 bytes total disc space\n"
            "   1,457,664 bytes available on disc\n\n"
            "         512 bytes in each allocation unit.\n"
            "       2,847 allocation units available on disc.\n\n"
            "Volume Serial Number is XXXX-XXXX\n\n"
            "Format another (Y/N)? n\n");
  EXPECT_EQ(image_bytes().size(), 1474560u);
  expect_clean("format");
  const RunResult listing = tool("/usr/bin/mdir", {"-i", image, "::"});
  // The label was typed in lower case and is stored in upper case.
  EXPECT_NE(listing.out.find("Volume in drive : is WORK DISC"), std::string::npos) << listing.out;
  // The serial number in the listing is the one format printed.
  const std::regex serial("Serial Number is ([0-9A-F]{4}-[0-9A-F]{4})");
  // The matches point into r.out and listing.out, so both strings must live until the comparison
  // at the end.
  std::smatch printed, listed;
  // ASSERT rather than EXPECT, since after a failed search there would be no serial numbers to
  // compare.
  ASSERT_TRUE(std::regex_search(r.out, printed, serial));
  ASSERT_TRUE(std::regex_search(listing.out, listed, serial));
  EXPECT_EQ(printed[1], listed[1]);
}

TEST_F(Floppy, EverySizeFormatsWithItsGeometry) {
  struct Row {
    std::vector<std::string> words;
    size_t bytes;
    unsigned char media;
    const char* size_line;
  };
  // The 360K disc is asked for with /4, and the last row gives no size and so gets the default of
  // 1.44M. 720K and 1.2M share the media byte 0xF9, and 1.44M and 2.88M share 0xF0, so the length
  // of the image is checked as well.
  const Row rows[] = {
      {{"a:", "/f:160"}, 163840, 0xFE, "Formatting 160K\n"},
      {{"a:", "/f:180"}, 184320, 0xFC, "Formatting 180K\n"},
      {{"a:", "/f:320"}, 327680, 0xFF, "Formatting 320K\n"},
      {{"a:", "/4"}, 368640, 0xFD, "Formatting 360K\n"},
      {{"a:", "/f:720"}, 737280, 0xF9, "Formatting 720K\n"},
      {{"a:", "/f:1200"}, 1228800, 0xF9, "Formatting 1.2M\n"},
      {{"a:", "/f:2880"}, 2949120, 0xF0, "Formatting 2.88M\n"},
      {{"a:", "/v:x"}, 1474560, 0xF0, "Formatting 1.44M\n"},
  };
  // All rows use the same image path, so from the second on each formats over a disc of another
  // size, and the file must shrink or grow to the new length.
  for (const Row& row : rows) {
    const RunResult r = run(FORMAT_BINARY, row.words, "\r\n\nn");
    EXPECT_EQ(r.exit_code, 0) << row.size_line << r.out;
    EXPECT_NE(r.out.find(row.size_line), std::string::npos) << r.out;
    const std::string bytes = image_bytes();
    EXPECT_EQ(bytes.size(), row.bytes) << row.size_line;
    // Guards the access to byte 21 below.
    ASSERT_GT(bytes.size(), 21u);
    // Byte 21 of a FAT boot sector is the media descriptor. The cast matters: as a signed char,
    // 0xF0 would be negative and never equal the table's value.
    EXPECT_EQ(static_cast<unsigned char>(bytes[21]), row.media) << row.size_line;
    expect_clean(row.size_line);
  }
}

TEST_F(Floppy, QuickFormatKeepsTheDataAreaAndNeedsTheSameGeometry) {
  blank_disc();
  // Fills about 40 clusters with a known letter, so that a quick format which cleared the data
  // area would be seen.
  source("work/keep.txt", std::string(20000, 'k'));
  ASSERT_EQ(run(UPDATE_BINARY, {"c:\\work\\*.*", "a:\\"}).exit_code, 0);
  const std::string before = image_bytes();
  const RunResult quick = run(FORMAT_BINARY, {"a:", "/q", "/v:again"}, "\r\nn");
  EXPECT_EQ(quick.exit_code, 0) << quick.out;
  EXPECT_NE(quick.out.find("Checking existing disc format.\nQuickFormatting 1.44M\n"),
            std::string::npos)
      << quick.out;
  const std::string after = image_bytes();
  // With equal lengths, both tails below cover the same sectors. Sector 33 is the first after one
  // boot sector, two FATs of 9 sectors and 14 sectors of root directory; the new label lies in
  // that directory and so does not disturb the comparison.
  ASSERT_EQ(after.size(), before.size());
  // The data area (from sector 33 on) is untouched; the file is gone from
  // the directory.
  EXPECT_TRUE(after.substr(33 * 512) == before.substr(33 * 512));
  const RunResult listing = tool("/usr/bin/mdir", {"-i", image, "::"});
  EXPECT_NE(listing.out.find("No files"), std::string::npos) << listing.out;
  expect_clean("quick format");

  // A 720 KB quick format of a 1.44 MB disc is refused, and a full one
  // offered in its place.
  const RunResult refused = run(FORMAT_BINARY, {"a:", "/q", "/f:720"}, "\r\n");
  // The input ends at the Y/N question, and that counts as a no: exit code 3, with the disc as the
  // first quick format left it.
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_EQ(refused.out,
            "Insert new diskette for drive A:\n"
            "and press ENTER when ready...\n\n"
            "Checking existing disc format.\n"
            "Invalid existing format.\n"
            "This disc cannot be quick-formatted.\n"
            "Proceed with a full format (Y/N)? \n");
  EXPECT_TRUE(image_bytes() == after);
}

TEST_F(Floppy, FormatRefusesWhatIsNoRemovableDiscAndStopsAtTheEndOfInput) {
  // Lies in the directory that is later offered as drive A:, and must survive every attempt to
  // format.
  tree.write("c/work/precious.txt", "keep");
  struct Row {
    std::vector<std::string> words;
    std::string input;
    int exit_code;
    const char* out;
  };
  // A drive or command line that cannot be used ends with 1 before any disc is asked for. In the
  // last row the command is valid, but the input ends at the prompt to insert a disc, which gives
  // 3.
  const Row rows[] = {
      {{"c:"}, "\r\n", 1, "Drive C: is a directory, not a disc image: it cannot be formatted\n"},
      {{"b:"}, "\r\n", 1, "Invalid drive specification - B:\n"},
      {{},
       "",
       1,
       "Required parameter missing - drive\nUsage: format drive: [/v:label] [/q] "
       "[/f:size] [/4]\n"},
      {{"a:", "/x"}, "", 1, "Invalid switch - /x\n"},
      {{"a:"}, "", 3, "Insert new diskette for drive A:\nand press ENTER when ready...\n"},
  };
  for (const Row& row : rows) {
    const RunResult r = run(FORMAT_BINARY, row.words, row.input);
    EXPECT_EQ(r.exit_code, row.exit_code) << row.out;
    EXPECT_EQ(r.out, row.out);
  }
  // A directory drive marked removable (a mounted floppy) is no image
  // either.
  RunOptions mounted = options("\r\n");
  // The suffix after the semicolon marks the directory as a removable drive; the answer must still
  // be that of a directory.
  mounted.env["DOSDRIVE_A"] = tree.path("c/work") + ";removable";
  const RunResult dir = testing_support::run(FORMAT_BINARY, {"a:"}, mounted);
  EXPECT_EQ(dir.exit_code, 1);
  EXPECT_EQ(dir.out, "Drive A: is a directory, not a disc image: it cannot be formatted\n");
  // A mapping that names nothing usable is named in the message.
  RunOptions nowhere = options("\r\n");
  // Here even the folder of the image is absent, unlike the A: of the fixture, whose folder exists
  // and whose image format may create.
  nowhere.env["DOSDRIVE_B"] = tree.path("gone/b.img");
  const RunResult gone = testing_support::run(FORMAT_BINARY, {"b:"}, nowhere);
  EXPECT_EQ(gone.exit_code, 1);
  EXPECT_EQ(gone.out, "Invalid drive specification - B: (DOSDRIVE_B=" + tree.path("gone/b.img") +
                          " names no directory and no disc image)\n");
  // The refused runs made neither the folder for B: nor an image for A:, not even the run that got
  // as far as its first prompt.
  EXPECT_FALSE(tree.exists("gone"));
  EXPECT_EQ(tree.read("c/work/precious.txt"), "keep");
  EXPECT_FALSE(tree.exists("a.img"));

  // A write-protected disc (an image without its write bit) is left as it
  // was, also by root.
  blank_disc();
  const std::string before = image_bytes();
  // The kernel lets root write to a file whatever its mode says, so for root the refusal has to
  // come from a look at the mode itself.
  tree.set_mode("a.img", 0444);
  const RunResult r = run(FORMAT_BINARY, {"a:", "/v:new"}, "\r\n");
  EXPECT_EQ(r.exit_code, 1);
  // "Checking existing disc format." appears because an image is already there; the first format
  // of an absent image prints no such line.
  EXPECT_EQ(r.out,
            "Insert new diskette for drive A:\n"
            "and press ENTER when ready...\n\n"
            "Checking existing disc format.\n"
            "Formatting 1.44M\n"
            "Write protect error\n"
            "Format terminated.\n");
  EXPECT_TRUE(image_bytes() == before);
}

// Input that ends after the Enter leaves a disc without a label and ends
// the command as a "no" to another disc would.
TEST_F(Floppy, TheEndOfInputAfterTheEnterEndsFormatWithTheDiscMade) {
  // The input is a single carriage return, so both the label question and the one about another
  // disc meet the end of input.
  const RunResult r = run(FORMAT_BINARY, {"a:", "/f:360"}, "\r");
  EXPECT_EQ(r.exit_code, 0);
  // This disc has units of two sectors: 354 units of 1,024 bytes are 362,496 bytes, and the
  // remaining 6,144 of the 368,640 are the 12 sectors before the data area.
  EXPECT_EQ(without_serial(r.out),
            "Insert new diskette for drive A:\n"
            "and press ENTER when ready...\n\n"
            "Formatting 360K\n"
            "Format complete.\n\n"
            "Volume label (11 characters, ENTER for none)? \n"
            "\n"
            "     362,496 bytes total disc space\n"
            "     362,496 bytes available on disc\n\n"
            "       1,024 bytes in each allocation unit.\n"
            "         354 allocation units available on disc.\n\n"
            "Volume Serial Number is XXXX-XXXX\n\n"
            "Format another (Y/N)? \n");
  expect_clean("end of input");
  EXPECT_EQ(image_bytes().size(), 368640u);
}

TEST_F(Floppy, FormatAnotherFormatsTheDiscAgain) {
  // The answers in order: Enter for the first disc, "y" to another, Enter for the second, "n" to a
  // third. /v: saves the label question both times.
  const RunResult r = run(FORMAT_BINARY, {"a:", "/v:one"}, "\r\ny\r\nn");
  EXPECT_EQ(r.exit_code, 0);
  size_t count = 0;
  // Counts the rounds by their closing message; each search starts one character after the last
  // hit, so no hit is counted twice.
  for (size_t at = r.out.find("Format complete."); at != std::string::npos;
       at = r.out.find("Format complete.", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u) << r.out;
  expect_clean("format another");
}

TEST_F(Floppy, UpdateBacksUpOntoAnImageAndRestoresFromIt) {
  blank_disc();
  source("work/one.txt", "one\r\n");
  // 70,003 bytes, spread over many clusters. The different ending shows a copy whose last part is
  // missing.
  source("work/big.bin", std::string(70000, 'b') + "end");
  source("work/sub/two.txt", "two");
  // Without write permission the file has the read-only attribute, which is followed through
  // update's listing (<ar>), the image (R) and the restored file's mode.
  tree.set_mode("c/work/one.txt", 0444);
  const RunResult first = run(UPDATE_BINARY, {"c:\\work\\*.*", "a:\\", "/t"});
  EXPECT_EQ(first.exit_code, 0);
  // The free space can be checked by hand: big.bin takes 137 clusters of 512 bytes, and one.txt,
  // sub and two.txt one each. These 140 clusters are 71,680 bytes, and 1,457,664 less 71,680 is
  // 1,385,984. The share used, 4.9%, is shown without its fraction.
  EXPECT_EQ(first.out,
            "Update v2.4b from c:\\work\\*.* to a:\\\n"
            "Options: update down file tree\n"
            " \n"
            "big.bin     <a>     no copy found   copy made     <a> \n"
            "one.txt     <ar>    no copy found   copy made     <ar> \n"
            "sub         <d>     no copy found   created \n"
            "  << c:\\work\\sub\\*.* \n"
            "two.txt     <a>     no copy found   copy made     <a> \n"
            "  >> \n"
            "\n"
            "Disc a: is 4% full with 1385984 bytes free \n");
  expect_clean("first backup");
  // A second run must find every copy the same, which shows that sizes, dates and attributes
  // written to the image read back equal. The free space must not change either.
  const RunResult again = run(UPDATE_BINARY, {"c:\\work\\*.*", "a:\\", "/t"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out,
            "Update v2.4b from c:\\work\\*.* to a:\\\n"
            "Options: update down file tree\n"
            " \n"
            "big.bin     <a>     copy is same  \n"
            "one.txt     <ar>    copy is same  \n"
            "sub         <d>     copy is same  \n"
            "  << c:\\work\\sub\\*.* \n"
            "two.txt     <a>     copy is same  \n"
            "  >> \n"
            "\n"
            "Disc a: is 4% full with 1385984 bytes free \n");

  expect_clean("second run");

  // mtools reads the copies back byte for byte, with their dates and
  // attributes.
  for (const char* name : {"big.bin", "one.txt", "sub/two.txt"}) {
    expect_on_image(name, tree.read(std::string("c/work/") + name));
  }
  const RunResult listing = tool("/usr/bin/mdir", {"-i", image, "::"});
  EXPECT_NE(listing.out.find("BIG      BIN     70003 2020-01-01  10:00 \n"
                             "ONE      TXT         5 2020-01-01  10:00 \n"
                             "SUB          <DIR>"),
            std::string::npos)
      << listing.out;
  const RunResult sub = tool("/usr/bin/mdir", {"-i", image, "::SUB"});
  EXPECT_NE(sub.out.find("TWO      TXT         3 2020-01-01  10:00 \n"), std::string::npos)
      << sub.out;
  // The -/ option makes mattrib go down into subdirectories, so one listing covers the whole disc.
  const RunResult attrs = tool("/usr/bin/mattrib", {"-i", image, "-/", "::"});
  EXPECT_EQ(attrs.out,
            "             ::/\n"
            "  A          ::/BIG.BIN\n"
            "  A    R     ::/ONE.TXT\n"
            "             ::/SUB\n"
            "  A          ::/SUB/TWO.TXT\n");

  // Now the image is the source, and the files go to an empty directory on C:.
  const RunResult restore = run(UPDATE_BINARY, {"a:\\*.*", "c:\\restore\\", "/t"});
  EXPECT_EQ(restore.exit_code, 0) << restore.out;
  EXPECT_EQ(tree.read("c/restore/one.txt"), "one\r\n");
  EXPECT_EQ(tree.read("c/restore/big.bin"), tree.read("c/work/big.bin"));
  EXPECT_EQ(tree.read("c/restore/sub/two.txt"), "two");
  // Exact equality is possible because FAT keeps times in steps of two seconds and kOld falls on
  // an even second.
  EXPECT_EQ(tree.mtime("c/restore/sub/two.txt"), kOld);
  EXPECT_EQ(tree.mtime("c/restore/big.bin"), kOld);
  EXPECT_EQ(tree.mtime("c/restore/one.txt"), kOld);
  // No write bit at all may be set, as on the source.
  EXPECT_EQ(tree.mode("c/restore/one.txt") & 0222, 0u);
}

TEST_F(Floppy, AFullImageStopsTheCopyWithUpdatesOwnMessage) {
  blank_disc("/f:160");
  // The 160K disc has 313 clusters of 512 bytes and a.bin takes 196. The 117 left hold 59,904
  // bytes, too few for b.bin, which is of the same size.
  source("work/a.bin", std::string(100000, 'a'));
  source("work/b.bin", std::string(100000, 'b'));
  const RunResult r = run(UPDATE_BINARY, {"c:\\work\\*.*", "a:\\"});
  // The run has no input, so the question about the full disc meets its end, and update stops with
  // 255.
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\work\\*.* to a:\\\n"
            " \n"
            "a.bin       <a>     no copy found   copy made     <a> \n"
            "b.bin       <a>     no copy found !!!Insufficient disc space to make copy \n"
            "  Reply m for Update to use additional floppies -   update?(n) \r \n");
  expect_clean("full disc");
  expect_on_image("a.bin", std::string(100000, 'a'));
  // The file that did not fit must leave no directory entry behind, or a later run could take it
  // for a copy.
  const RunResult listing = tool("/usr/bin/mdir", {"-i", image, "::"});
  EXPECT_EQ(listing.out.find("B        BIN"), std::string::npos) << listing.out;
}

// A disc put in while update waits at its question (the image replaced by
// mv, cp or ln -sf) is another disc: update finds no copy on it, the copy
// goes onto it, nothing of the
// first disc's FAT or directories is written to it, and the first disc is
// left as it was.
TEST_F(Floppy, ReplacingTheImageAtAQuestionIsPuttingInAnotherDisc) {
  struct Row {
    const char* how;
    bool first_kept;  // the first disc's file survives the change
  };
  // mv and ln -sf give the name to another file and leave the first disc's file alone. cp writes
  // into the existing file, so the first disc's contents are lost also under its second name.
  const Row rows[] = {{"mv", true}, {"cp", false}, {"ln -sf", true}};
  const std::string first_kept = tree.path("first.img");
  const std::string second = tree.path("second.img");
  tree.write("other.txt", std::string(30000, 'o'));
  tree.write("bee.txt", "bee\r\n");
  for (const Row& row : rows) {
    // Clears what the row before left, so that each row starts without the replaced image, the
    // second name of the old disc or the unused second disc.
    std::remove(image.c_str());
    std::remove(first_kept.c_str());
    std::remove(second.c_str());
    format_at(image, "first");
    source("work/a.txt", "old");
    ASSERT_EQ(run(UPDATE_BINARY, {"c:\\work\\*.*", "a:\\"}).exit_code, 0);
    // Put only on the first disc: if this name later shows up in the listing, directory data of
    // the first disc was written to the second.
    ASSERT_EQ(
        tool("/usr/bin/mcopy", {"-i", image, tree.path("other.txt"), "::OTHER.TXT"}).exit_code, 0);
    // A second hard link to the first disc's file keeps it readable after the name a.img has gone
    // to another file.
    ASSERT_EQ(::link(image.c_str(), first_kept.c_str()), 0);
    const std::string first_before = bytes_of(image);
    format_at(second, "second");
    ASSERT_EQ(tool("/usr/bin/mcopy", {"-i", second, tree.path("bee.txt"), "::BEE.TXT"}).exit_code,
              0);
    source("work/a.txt", "the new text");
    // An hour later than the copy already made, so that update first reports "copy is older" and
    // asks. It must come after source(), which sets kOld.
    tree.set_mtime("c/work/a.txt", kOld + 3600);

    const std::string change = std::string(row.how) + " " + second + " " + image;
    // The input is a command behind "x ", which update runs from its question, then "y" for the
    // question that is asked again.
    const RunResult r = run(UPDATE_BINARY, {"c:\\work\\*.*", "a:\\", "/p"}, "x " + change + "\ry");
    EXPECT_EQ(r.exit_code, 0) << row.how << "\n" << r.out << r.err;
    // After the command the line is wiped and the same file is looked up afresh: "copy is older"
    // turns into "no copy found". The free space is that of the second disc: 1,457,664 less 1,024
    // bytes, one cluster each for BEE.TXT and A.TXT.
    EXPECT_EQ(r.out,
              "Update v2.4b from c:\\work\\*.* to a:\\\n"
              "Options: prompt for update\n"
              " \n"
              "a.txt       <a>     copy is older   update?(n) x " +
                  change + "\r" + kWipe + "\r\ra.txt       <a>     no copy found   update?(n) y\r" +
                  kWipe +
                  "\r\ra.txt       <a>     no copy found   copy made     <a> \n"
                  "\n"
                  "Disc a: is 0% full with 1456640 bytes free \n")
        << row.how;
    expect_clean(row.how);
    const RunResult listing = tool("/usr/bin/mdir", {"-i", image, "::"});
    EXPECT_NE(listing.out.find("Volume in drive : is SECOND"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("BEE      TXT"), std::string::npos) << listing.out;
    // OTHER.TXT existed on the first disc alone.
    EXPECT_EQ(listing.out.find("OTHER"), std::string::npos) << listing.out;
    ASSERT_EQ(tool("/usr/bin/mcopy", {"-n", "-i", image, "::A.TXT", tree.path("a.out")}).exit_code,
              0);
    EXPECT_EQ(tree.read("a.out"), "the new text") << row.how;
    // The file that was on the second disc before it was put in must be whole, so the new copy did
    // not take its cluster.
    ASSERT_EQ(
        tool("/usr/bin/mcopy", {"-n", "-i", image, "::BEE.TXT", tree.path("bee.out")}).exit_code,
        0);
    EXPECT_EQ(tree.read("bee.out"), "bee\r\n") << row.how;
    // Skipped for cp, which overwrote the file that both names share.
    if (row.first_kept) {
      EXPECT_TRUE(bytes_of(first_kept) == first_before) << row.how;
    }
  }
}

// "x format a:" typed at update's question formats the disc through the
// command interpreter, with the format installed beside update or the one
// on PATH, and update carries on with the empty disc.
TEST_F(Floppy, XFormatAtTheQuestionFormatsTheDisc) {
  struct Row {
    const char* where;
    const char* update;  // the update run, below the tree
    bool beside;         // format lies beside update, and PATH does not lead to it
  };
  const Row rows[] = {
      {"beside update", "bin/update", true},
      {"beside update, in a folder whose name the shell would split", "my 'bin'/update", true},
      {"on PATH", "bin/update-alone", false},
  };
  source("work/a.bin", std::string(100000, 'a'));
  source("work/b.bin", std::string(100000, 'b'));
  tree.mkdir("bin");
  // A space and quotes in the folder's name: unless the path is quoted with care, the shell would
  // split it or drop the quotes.
  tree.mkdir("my 'bin'");
  for (const char* folder : {"bin", "my 'bin'"}) {
    ASSERT_EQ(tool("/bin/cp", {UPDATE_BINARY, FORMAT_BINARY, tree.path(folder)}).exit_code, 0);
  }
  ASSERT_EQ(tool("/bin/cp", {UPDATE_BINARY, tree.path("bin/update-alone")}).exit_code, 0);
  for (const Row& row : rows) {
    // Needed in each row, as the row before ended with an empty disc labelled FRESH; a.bin must be
    // copied again for b.bin not to fit.
    blank_disc("/f:160");
    // One input serves both programs: the command for update's question, then Enter and "n" for
    // format, which reads on where update stopped.
    RunOptions opts = options("x format a: /f:160 /v:fresh\r\rn");
    opts.env["PATH"] = row.beside ? "/usr/bin:/bin" : folder_of(FORMAT_BINARY) + ":/usr/bin:/bin";
    const RunResult r =
        testing_support::run(tree.path(row.update), {"c:\\work\\*.*", "a:\\"}, opts);
    // The end of input at the question that follows ends the run as a stop.
    EXPECT_EQ(r.exit_code, 255) << row.where << r.err;
    // The transcript shows format's own dialogue in the middle of update's. Afterwards b.bin is
    // looked up on the new disc and asked about again; 313 units of 512 bytes are the 160,256
    // bytes of an empty 160K disc.
    EXPECT_EQ(without_serial(r.out),
              "Update v2.4b from c:\\work\\*.* to a:\\\n"
              " \n"
              "a.bin       <a>     no copy found   copy made     <a> \n"
              "b.bin       <a>     no copy found !!!Insufficient disc space to make copy \n"
              "  Reply m for Update to use additional floppies -   update?(n) "
              "x format a: /f:160 /v:fresh\r"
              "Insert new diskette for drive A:\n"
              "and press ENTER when ready...\n\n"
              "Checking existing disc format.\n"
              "Formatting 160K\n"
              "Format complete.\n\n\n"
              "     160,256 bytes total disc space\n"
              "     160,256 bytes available on disc\n\n"
              "         512 bytes in each allocation unit.\n"
              "         313 allocation units available on disc.\n\n"
              "Volume Serial Number is XXXX-XXXX\n\n"
              "Format another (Y/N)? n\n" +
                  kWipe + "\r\rb.bin       <a>     no copy found   update?(n) \r \n")
        << row.where;
    expect_clean(row.where);
    const RunResult listing = tool("/usr/bin/mdir", {"-i", image, "::"});
    EXPECT_NE(listing.out.find("Volume in drive : is FRESH"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("No files"), std::string::npos) << listing.out;
  }
}

// update killed (SIGKILL) before each of its writes to the image in turn:
// fsck.fat finds nothing worse than lost clusters (and the second FAT
// copy a step behind the first), the files that were
// complete before the run read back unchanged, every file on the disc is
// its old copy or its whole new one (never a part under its name, which a
// later run would take for a newer copy), and the next run completes the
// backup.
TEST_F(Floppy, UpdateKilledAtAnyWriteLeavesAtWorstLostClusters) {
  blank_disc();
  const std::string same = std::string(3000, 's') + "same end";
  const std::string old_text = "the old copy";
  source("work/same.txt", same);
  source("work/old.txt", old_text);
  ASSERT_EQ(run(UPDATE_BINARY, {"c:\\work\\*.*", "a:\\"}).exit_code, 0);
  const std::string keep = std::string(5000, 'k') + "keep end";
  tree.write("keep.txt", keep);
  // Put on the disc by mtools and absent from C:, so the backup has no reason to touch it: it must
  // survive each interrupted run.
  ASSERT_EQ(tool("/usr/bin/mcopy", {"-i", image, tree.path("keep.txt"), "::KEEP.TXT"}).exit_code,
            0);
  std::string big(50000, '\0');
  // The bytes vary with their position, by seven letters from one to the next and one more every
  // 513 bytes, so that neighbouring clusters written in the wrong order show. A run of one letter
  // would hide that.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7 + i / 513) % 26);
  source("work/old.txt", std::string(30000, 'n') + "new end");
  // Newer than the copy on the disc, so this run replaces an existing file and does not only add
  // new ones.
  tree.set_mtime("c/work/old.txt", kOld + 3600);
  source("work/new1.bin", big);
  source("work/new3.txt", "ten bytes!");
  source("work/sub/new2.txt", std::string(5000, '2'));
  // The common starting point: every round begins with these bytes, so the number of the write is
  // the only thing that differs.
  const std::string base = image_bytes();

  struct Copy {
    const char* on_disc;
    std::string source;
    std::string before;  // what the disc held before the run; empty when nothing
  };
  // The before field selects the check made after a kill. Where it equals the source, the file
  // must be there unchanged. Otherwise the file may be absent, but if present it must be the old
  // text or the new one in full.
  const Copy copies[] = {
      {"::KEEP.TXT", keep, keep},
      {"::SAME.TXT", same, same},
      {"::OLD.TXT", tree.read("c/work/old.txt"), old_text},
      {"::NEW1.BIN", big, ""},
      {"::NEW3.TXT", "ten bytes!", ""},
      {"::SUB/NEW2.TXT", std::string(5000, '2'), ""},
  };
  // Each line of fsck.fat's report must match one of these alternatives from end to end. The empty
  // first alternative is for blank lines; any other complaint fails the test.
  const std::regex harmless(
      "|fsck\\.fat .*|Leaving filesystem unchanged\\.|.* files, .* clusters|"
      "FATs differ but appear to be intact\\.|  Using first FAT\\.|Reclaimed .*");
  const char* asan = std::getenv("ASAN_OPTIONS");
  int kills = 0;
  for (int n = 1;; ++n) {
    // A bound on the rounds, in case no run ever gets through without being killed.
    ASSERT_LT(n, 2000) << "update never ran to its end";
    {
      // The inner block closes the stream, and so flushes the image, before update opens it.
      std::ofstream out(image, std::ios::binary | std::ios::trunc);
      out << base;
    }
    RunOptions opts = options("");
    // The preloaded library gets the file to watch and the number of the write before which it
    // ends the process.
    opts.env["LD_PRELOAD"] = KILL_AT_WRITE_LIBRARY;
    opts.env["KILL_AT_WRITE_FILE"] = image;
    opts.env["KILL_AT_WRITE_N"] = std::to_string(n);
    // The sanitizers' runtime comes after the preloaded library here.
    opts.env["ASAN_OPTIONS"] =
        std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    const RunResult r = testing_support::run(UPDATE_BINARY, {"c:\\work\\*.*", "a:\\", "/t"}, opts);
    // A process ended by a signal is reported as 128 plus its number, here 137. The first run that
    // is not killed has fewer writes than n and is the last round.
    const bool killed = r.exit_code == 128 + SIGKILL;
    if (!killed) {
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    const std::string at = killed ? "killed before write " + std::to_string(n) : "whole run";
    const RunResult check = tool("/usr/sbin/fsck.fat", {"-n", image});
    std::istringstream lines(check.out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(std::regex_match(line, harmless)) << at << ": " << line << "\n" << check.out;
    }
    // Only asked of the complete run, because lost clusters alone already give fsck.fat a non-zero
    // exit code.
    if (!killed) {
      EXPECT_EQ(check.exit_code, 0) << check.out;
    }
    for (const Copy& copy : copies) {
      // Removed first, so that a file missing from the disc is not judged by the copy of the one
      // before.
      std::remove(tree.path("copy.out").c_str());
      const bool there =
          tool("/usr/bin/mcopy", {"-n", "-i", image, copy.on_disc, tree.path("copy.out")})
              .exit_code == 0;
      const std::string now = there ? tree.read("copy.out") : "";
      if (!killed) {
        EXPECT_TRUE(there && now == copy.source) << at << " " << copy.on_disc;
      } else if (copy.before == copy.source) {
        EXPECT_TRUE(there && now == copy.before) << at << " " << copy.on_disc;
      } else if (there) {
        // For a file that is new in this run, before is empty, so an entry without contents passes
        // as well; an incomplete text does not.
        EXPECT_TRUE(now == copy.before || now == copy.source)
            << at << " " << copy.on_disc << " holds " << now.size() << " other bytes";
      }
    }
    if (!killed) break;
    ++kills;
    // An ordinary run without the preloaded library, on the disc just as the kill left it. It has
    // to finish the backup without any repair in between.
    const RunResult again = run(UPDATE_BINARY, {"c:\\work\\*.*", "a:\\", "/t"});
    EXPECT_EQ(again.exit_code, 0) << at << "\n" << again.out;
    for (const Copy& copy : copies) {
      std::remove(tree.path("copy.out").c_str());
      EXPECT_EQ(tool("/usr/bin/mcopy", {"-n", "-i", image, copy.on_disc, tree.path("copy.out")})
                    .exit_code,
                0)
          << at << ", then run again: " << copy.on_disc;
      EXPECT_TRUE(tree.read("copy.out") == copy.source)
          << at << ", then run again: " << copy.on_disc;
    }
  }
  // The run wrote in many steps, and was stopped before each of them.
  EXPECT_GT(kills, 20);
}

// Discs made by the host's own tools take a backup as well as our own.
TEST_F(Floppy, UpdateWritesOntoImagesMadeByMkfsAndMformat) {
  struct Row {
    const char* maker;
    std::string binary;
    std::vector<std::string> args;
  };
  // With -C both tools create the image file themselves, one of 1440 KB and one of 720 KB.
  const Row rows[] = {
      {"mkfs.fat", "/usr/sbin/mkfs.fat", {"-C", image, "1440"}},
      {"mformat", "/usr/bin/mformat", {"-C", "-f", "720", "-i", image, "::"}},
  };
  source("work/a.txt", "made elsewhere\r\n");
  // Lies in a subdirectory and spans many clusters, so update must extend both a directory tree
  // and a long chain on a disc it did not format.
  source("work/sub/b.bin", std::string(40000, 'b'));
  for (const Row& row : rows) {
    // Removes the image of the row before, so that each tool makes its own from nothing.
    std::remove(image.c_str());
    ASSERT_EQ(tool(row.binary, row.args).exit_code, 0) << row.maker;
    const RunResult r = run(UPDATE_BINARY, {"c:\\work\\*.*", "a:\\", "/t"});
    EXPECT_EQ(r.exit_code, 0) << row.maker << "\n" << r.out;
    expect_clean(row.maker);
    expect_on_image("a.txt", "made elsewhere\r\n");
    expect_on_image("sub/b.bin", std::string(40000, 'b'));
  }
}

TEST_F(Floppy, UpdateSaysWhenNoDiscIsLoaded) {
  source("work/a.txt", "a");
  // No format has run, so DOSDRIVE_A names a file that does not exist: the drive is there, but
  // empty. update must fail and must not create the image.
  const RunResult r = run(UPDATE_BINARY, {"c:\\work\\*.*", "a:\\"});
  EXPECT_NE(r.exit_code, 0) << r.out;
  EXPECT_FALSE(tree.exists("a.img"));
}

TEST_F(Floppy, TildscanFindsTildeNamesOnAnImage) {
  blank_disc();
  tree.write("x.txt", "x");
  ASSERT_EQ(tool("/usr/bin/mmd", {"-i", image, "::DIR"}).exit_code, 0);
  // The extension is longer than three characters, so the entry gets a short name with a tilde,
  // the abcde~1.lon expected below. The second file does the same one directory down.
  ASSERT_EQ(tool("/usr/bin/mcopy", {"-i", image, tree.path("x.txt"), "::abcde.longext"}).exit_code,
            0);
  ASSERT_EQ(
      tool("/usr/bin/mcopy", {"-i", image, tree.path("x.txt"), "::DIR/fghij.other"}).exit_code, 0);
  const RunResult r = run(TILDSCAN_BINARY, {"a:"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // Names inside a subdirectory are indented by two spaces, between the lines that enter and leave
  // it.
  EXPECT_EQ(r.out,
            "Tildscan v1.0 checking againsts ~ of a:\\*.* and lower files\n"
            "\n"
            "abcde~1.lon     \n"
            "  << a:\\dir\\*.*\n"
            "  fghij~1.oth     \n"
            "  >> \n");
}

TEST_F(Floppy, TarnelMirrorsOntoAnImage) {
  blank_disc();
  source("work/a.txt", "hello\n");
  tree.mkdir("c/work/sub");
  RunOptions opts = options("");
  // Names the target for drive C:. Tarnel gets no arguments, and its output shows that it takes
  // the current directory, c:\work, as the source.
  opts.env["TARNEL$C"] = "a:\\back";
  const RunResult r = testing_support::run(TARNEL_BINARY, {}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Tarnel runs update twice, first for the directory entry itself and then for what is in it.
  // Each step uses 1,024 bytes: back and work take one cluster each, then a.txt and sub. So the
  // free space goes from 1,457,664 to 1,456,640 and on to 1,455,616.
  EXPECT_EQ(r.out,
            "Tarnel v1.2 \n"
            "from c:\\work\\*.* to a:\\back\\work\\\n"
            "Update v2.4b from c:\\work\\*.* to a:\\back\\\n"
            "Options: including directory\n"
            " \n"
            "work        <d>     no copy found   created \n"
            "\n"
            "Disc a: is 0% full with 1456640 bytes free \n"
            "Update v2.4b from c:\\work\\*.* to a:\\back\\work\\\n"
            " \n"
            "a.txt       <a>     no copy found   copy made     <a> \n"
            "sub         <d>     no copy found   created \n"
            "\n"
            "Disc a: is 0% full with 1455616 bytes free \n"
            "Tarnel completed\n");
  expect_clean("tarnel");
  expect_on_image("back/work/a.txt", "hello\n");
  const RunResult listing = tool("/usr/bin/mdir", {"-i", image, "::BACK/WORK"});
  EXPECT_NE(listing.out.find("A        TXT         6 2020-01-01  10:00 \n"), std::string::npos)
      << listing.out;
}

}  // namespace
