// The built program run as a user meets it: small trees on a directory
// drive C: mapped to a temporary directory, the working directory inside
// it, typed replies on standard input, the whole output compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "dosutil/dos_services.h"
#include "dosutil/dos_types.h"
#include "dosutil/testing/test_support.h"
#include "tildscan/date_parser.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempTree;

const std::string kBanner = "Tildscan v1.0 checking againsts ~ of c:\\*.* and lower files\n";
// What the console shows around a reply at the pager.
const std::string kMorePrompt = "more(y)  ";
const std::string kWipe = std::string(1, '\r').append(75, ' ').append(1, '\r');

RunResult tildscan(const TempTree& tree, const std::vector<std::string>& args,
                   const std::string& input = "", const std::string& cwd = "",
                   const std::string& drive_options = "") {
  RunOptions o;
  o.env["DOSDRIVE_C"] = tree.root() + drive_options;
  o.cwd = tree.path(cwd);
  o.input = input;
  return testing_support::run(TILDSCAN_BINARY, args, o);
}

// The layer in this process, on the same drive, for what a host tool
// cannot set: hidden bits and directory dates.
class LayerOn {
 public:
  explicit LayerOn(const TempTree& tree) {
    setenv("DOSDRIVE_C", tree.root().c_str(), 1);
    dos_init();
  }
  ~LayerOn() {
    unsetenv("DOSDRIVE_C");
    dos_init();
  }
};

uint16_t packed_date(int d, int m, int y) {
  return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
}
uint16_t packed_time(int h, int min) {
  return static_cast<uint16_t>((h << 11) | (min << 5));
}

std::string pad_right(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// Seconds since the epoch of some UTC moments (the runs have TZ=UTC).
constexpr long long k1993_03_02_1000 = 731066400;
constexpr long long k1993_03_03_1405 = 731167500;
constexpr long long k1994_01_01_0000 = 757382400;
constexpr long long k2001_07_04_0930 = 994239000;
constexpr long long k2026_01_02_0800 = 1767340800;

TEST(TildscanRun, ShortListingFramesMatchingSubdirectories) {
  TempTree t;
  t.write("abcde~1.txt", "");
  t.write("abcde~2.txt", "");
  t.write("abcde~3.txt", "");
  t.write("abcde~4.txt", "");
  t.write("abcde~5.txt", "");
  t.write("abcde~6.txt", "");
  t.write("abcd~.txt", "");  // fifth place
  t.write("abc.de~", "");    // extension
  t.write("plain.txt", "");
  t.mkdir("abcde~d");  // a matching sub-directory, listed and entered
  t.write("abcde~d/abcde~a", "");
  t.write("abcde~d/abcde~b", "");
  t.write("abcde~d/abcde~c", "");
  t.write("abcde~d/abcde~e", "");
  t.write("abcde~d/abcde~f", "");
  t.write("abcde~d/inner/abcde~x.y", "");
  t.write("nomatch/other.txt", "");  // a directory without matches prints nothing

  const RunResult r = tildscan(t, {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            kBanner + "\n" +
                "abcde~1.txt     abcde~2.txt     abcde~3.txt     abcde~4.txt     abcde~5.txt    \n"
                "abcde~6.txt     abcde~d     <d> \n"
                "  << c:\\abcde~d\\*.*\n"
                "  abcde~a         abcde~b         abcde~c         abcde~e        \n"
                "  abcde~f         \n"
                "  >> \n"
                "    << c:\\abcde~d\\inner\\*.*\n"
                "    abcde~x.y       \n"
                "    >> \n");
  EXPECT_EQ(r.err, "");
}

TEST(TildscanRun, NothingFoundAndTheTargetCharacter) {
  TempTree t;
  t.write("abcde$.txt", "");
  t.write("abcdea.txt", "");
  t.write("sub/abcde$", "");

  RunResult r = tildscan(t, {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner + "\nNo files found with sixth char of ~ found\n");

  r = tildscan(t, {".", "$"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Tildscan v1.0 checking againsts $ of c:\\*.* and lower files\n\n"
            "abcde$.txt      \n"
            "  << c:\\sub\\*.*\n"
            "  abcde$          \n"
            "  >> \n");

  // The character is folded with its word, and the search returns upper
  // case: a letter finds nothing.
  r = tildscan(t, {".", "A"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Tildscan v1.0 checking againsts a of c:\\*.* and lower files\n\n"
            "No files found with sixth char of a found\n");
}

TEST(TildscanRun, DivisionSignAsTheTargetCharacter) {
  TempTree t;
  t.write("abcde\u00f7.txt", "");  // the division sign, byte 0xF6 of code page 437
  t.write("abcde~.txt", "");
  const RunResult r = tildscan(t, {"c:", "\u00f7"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Tildscan v1.0 checking againsts \u00f7 of c:\\*.* and lower files\n\n"
            "abcde\u00f7.txt      \n");
}

TEST(TildscanRun, HostNamesDosCannotHoldAreCheckedUnderTheirAliases) {
  TempTree t;
  t.write("abcd e.txt", "");     // shows as ABCDE~1.TXT: "~" in the sixth place
  t.write("longname.txt", "");   // a valid 8.3 name: LONGNAME.TXT
  t.write("longname1.txt", "");  // shows as LONGNA~1.TXT: "~" in the seventh place
  t.write(".hidden", "");
  RunResult r = tildscan(t, {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner + "\nabcde~1.txt     \n");

  // From the tenth alias of a basis on, five letters of it are kept.
  for (int i = 2; i <= 10; ++i) t.write("longname" + std::to_string(i) + ".txt", "");
  r = tildscan(t, {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner + "\nabcde~1.txt     longn~10.txt    \n");
}

TEST(TildscanRun, DirectoryArgumentsAndPatterns) {
  TempTree t;
  t.write("work/abcde~1.c", "");
  t.write("work/abcde~2.h", "");
  t.write("work/sub/abcde~3.c", "");
  t.write("work/sub/abcde~4.h", "");

  RunResult r = tildscan(t, {"WORK\\*.C"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Tildscan v1.0 checking againsts ~ of c:\\work\\*.c and lower files\n\n"
            "abcde~1.c       \n"
            "  << c:\\work\\sub\\*.c\n"
            "  abcde~3.c       \n"
            "  >> \n");

  // Relative to the current directory.
  r = tildscan(t, {}, "", "work/sub");
  EXPECT_EQ(r.out,
            "Tildscan v1.0 checking againsts ~ of c:\\work\\sub\\*.* and lower files\n\n"
            "abcde~3.c       abcde~4.h       \n");

  // A path that does not exist lists nothing; a drive that does not exist
  // is refused.
  r = tildscan(t, {"c:\\nowhere"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Tildscan v1.0 checking againsts ~ of c:\\nowhere and lower files\n\n"
            "No files found with sixth char of ~ found\n");
  r = tildscan(t, {"q:"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Illegal directory specification\n");
  r = tildscan(t, {".."});  // above the root of the drive
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Illegal directory specification\n");
}

TEST(TildscanRun, HiddenEntriesAndTheVolumeLabel) {
  TempTree t;
  t.write("abcde~h.txt", "");
  t.write("abcde~s.sys", "");
  t.mkdir("abcde~hd");
  t.write("abcde~hd/abcde~in", "");  // inside a hidden directory: not visited
  t.write("abcde~p.txt", "");
  {
    LayerOn layer(t);
    ASSERT_EQ(dos_setattr("c:\\abcde~h.txt", kAttrHidden | kAttrArchive), 0);
    ASSERT_EQ(dos_setattr("c:\\abcde~s.sys", kAttrSystem | kAttrArchive), 0);
    ASSERT_EQ(dos_setattr("c:\\abcde~hd", kAttrHidden | kAttrDirectory), 0);
  }
  const RunResult r = tildscan(t, {}, "", "", ";label=ABCDE~VOLUME");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "\n" +
                       "abcde~h.txt <h> abcde~hd    <d> abcde~p.txt     abcde~s.sys     "
                       "abcde~vo.lum<v>\n");
}

TEST(TildscanRun, TreeFourteenLevelsDeepNamesTheTooDeepDirectories) {
  TempTree t;
  std::string host;
  std::string dos = "c:";
  for (int i = 1; i <= 12; ++i) {
    host += (i > 1 ? "/d" : "d") + std::to_string(i);
    dos += "\\d" + std::to_string(i);
  }
  t.write(host + "/d13/abcde~13", "");
  t.write(host + "/d13/d14/abcde~14", "");
  t.mkdir(host + "/d13/e14");
  t.write(host + "/f13/abcde~f", "");  // a sibling at depth 13 is still listed

  const RunResult r = tildscan(t, {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string indent(26, ' ');
  EXPECT_EQ(r.out, kBanner + "\n" + indent + "<< " + dos + "\\d13\\*.*\n" + indent +
                       "abcde~13        \n" + indent + ">> \n" +
                       "\nDirectory tree too deep - \ndirectory " + dos +
                       "\\d13\\d14\\*.* not listed\n" + "\nDirectory tree too deep - \ndirectory " +
                       dos + "\\d13\\e14\\*.* not listed\n" + indent + "<< " + dos +
                       "\\f13\\*.*\n" + indent + "abcde~f         \n" + indent + ">> \n");
}

TEST(TildscanRun, HelpAndTheWordErrors) {
  TempTree t;
  const std::string help =
      "\nTildscan v1.0 format is:    tildscan dir char /options\n\n"
      "The directory dir, or if not specified, the current directory, is searched to\n"
      "see if any filenames have a 6th character of char (default ~). If so this is\n"
      "reported. All directories below this directory are also searched.\n\n"
      "Any file listed for the ~ character cannot be copied to a UNIX based networked\n"
      "filestore unless the ~ character is remapped. If using TARNEL this is done by\n"
      "the option /:~\u00f7 which replaces the ~ by the \u00f7 in the name of the backup copy.\n\n"
      "The following options modify the action taken:\n\n"
      "   h  print this help information and terminate\n"
      "   l  long listing of files\n\n"
      "Examples are:\n"
      "   tildscan                check all files in current directory for ~\n"
      "   tildscan c:  \u00f7          check all files in current directory for \u00f7\n"
      "   tildscan c:\\            check all files on C: drive for ~\n"
      "   tildscan c:\\ \u00f7          check all files on C: drive for \u00f7\n";
  struct Row {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  } rows[] = {
      {{"/h"}, 0, help},
      {{"/?"}, 0, help},
      {{"/lh", "/x"}, 0, help},
      {{"/H"}, 0, help},
      {{"/x"}, 1, "Illegal option x\n"},
      {{"/lx"}, 1, "Illegal option x\n"},
      {{"#x"}, 1, "Illegal option x\n"},
      {{".", "~", "third"}, 1, "Too many parameters: third\n"},
      {{"/'x"},
       0,
       kBanner + "\n" + "pfrompath = c:\\*.*\nno of entries = 0\n" +
           "No files found with sixth char of ~ found\n"},
  };
  for (const auto& row : rows) {
    const RunResult r = tildscan(t, row.args);
    std::string words;
    for (const auto& a : row.args) words += a + " ";
    EXPECT_EQ(r.exit_code, row.exit_code) << words;
    EXPECT_EQ(r.out, row.out) << words;
  }
}

// The long form on a directory drive: its cluster size and free space come
// from the host, so the expected columns take the cluster size from the
// layer and the closing disc line is checked for its form.
class LongListing : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.write("abcde~1.txt", std::string(1000, 'x'));
    t_.set_mtime("abcde~1.txt", k1993_03_03_1405);
    t_.set_mode("abcde~1.txt", 0444);
    t_.write("abcde~2.txt", "");
    t_.set_mtime("abcde~2.txt", k2001_07_04_0930);
    t_.write("plain.txt", "x");
    LayerOn layer(t_);
    ASSERT_EQ(mkdir_dated(packed_date(2, 3, 1993), packed_time(10, 0), "c:\\abcde~d"), 0);
    int media = 0, spc = 0, bps = 0;
    uint32_t total = 0, free_clusters = 0;
    ASSERT_EQ(dos_diskinfo('c', &media, &total, &spc, &bps, &free_clusters), 0);
    cluster_ = std::to_string(spc * bps);
    cluster_size_ = static_cast<unsigned>(spc * bps);
    t_.write("abcde~d/abcde~x", std::string(5000, 'y'));
    t_.set_mtime("abcde~d/abcde~x", k2026_01_02_0800);
  }
  void TearDown() override { t_.set_mode("abcde~1.txt", 0644); }

  // The disc size of a file of n bytes.
  std::string on_disc(unsigned n) const {
    return std::to_string((n + cluster_size_ - 1) / cluster_size_ * cluster_size_);
  }
  // Splits off the closing disc line and checks its form.
  static std::string without_disc_line(const std::string& out) {
    const size_t at = out.rfind("Disc is ");
    if (at == std::string::npos) return out + "<no disc line>";
    const std::string line = out.substr(at);
    const size_t percent = line.find("% full with ");
    EXPECT_NE(percent, std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 12), " bytes free\n") << line;
    return out.substr(0, at);
  }

  TempTree t_;
  std::string cluster_;
  unsigned cluster_size_ = 0;
};

TEST_F(LongListing, ExactColumnsTotalsAndThreeDigitYears) {
  const RunResult r = tildscan(t_, {"/l"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(
      without_disc_line(r.out),
      kBanner + "\n" + "  Name             Data/File size  Date & Time written  Attributes\n" +
          "abcde~1.txt           1000/" + pad_right(on_disc(1000), 8) +
          "  3-03-93    14:05   < r a >\n" +
          "abcde~2.txt              0/0         4-07-101     9:30   < a >\n" +
          "abcde~d   <directory>      " + pad_right(cluster_, 8) + "  2-03-93    10:00   < d >\n" +
          "\n" + "2 files (" + on_disc(1000) + " bytes of disc) and 1 sub-directory\n" +
          "  << c:\\abcde~d\\*.*\n" + "  abcde~x               5000/" +
          pad_right(on_disc(5000), 8) + "  2-01-126     8:00   < a >\n" + "  >> 1 file (" +
          on_disc(5000) + " bytes of disc)\n");
}

TEST_F(LongListing, SortedBySizeAndByDate) {
  // A directory's own size is 0, so it sorts with the empty file.
  RunResult r = tildscan(t_, {"/l#s/n"});  // the key goes on to the other letters
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "Sorting in size order\n\n" +
                       "  Name             Data/File size  Date & Time written  Attributes\n" +
                       "abcde~2.txt              0/0         4-07-101     9:30   < a >\n" +
                       "abcde~d   <directory>      " + pad_right(cluster_, 8) +
                       "  2-03-93    10:00   < d >\n" + "abcde~1.txt           1000/" +
                       pad_right(on_disc(1000), 8) + "  3-03-93    14:05   < r a >\n" +
                       "  << c:\\abcde~d\\*.*\n" + "  abcde~x               5000/" +
                       pad_right(on_disc(5000), 8) + "  2-01-126     8:00   < a >\n" + "  >> \n");

  r = tildscan(t_, {"/l", "#d", "/n"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "Sorting in date order\n\n" +
                       "  Name             Data/File size  Date & Time written  Attributes\n" +
                       "abcde~d   <directory>      " + pad_right(cluster_, 8) +
                       "  2-03-93    10:00   < d >\n" + "abcde~1.txt           1000/" +
                       pad_right(on_disc(1000), 8) + "  3-03-93    14:05   < r a >\n" +
                       "abcde~2.txt              0/0         4-07-101     9:30   < a >\n" +
                       "  << c:\\abcde~d\\*.*\n" + "  abcde~x               5000/" +
                       pad_right(on_disc(5000), 8) + "  2-01-126     8:00   < a >\n" + "  >> \n");
}

TEST_F(LongListing, TotalsOnlyAndNoTotals) {
  // e: no sort line, no empty line, no header, no entry lines; totals and
  // the disc line stay.
  RunResult r = tildscan(t_, {"#s", "/e"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_disc_line(r.out),
            kBanner + "\n" + "2 files (" + on_disc(1000) + " bytes of disc) and 1 sub-directory\n" +
                "  << c:\\abcde~d\\*.*\n" + "  >> 1 file (" + on_disc(5000) + " bytes of disc)\n");
  // e and n: the banner and the nest markers only.
  r = tildscan(t_, {"/en"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "  << c:\\abcde~d\\*.*\n" + "  >> \n");
  // n alone in the long form: no totals and no disc line.
  r = tildscan(t_, {"/l/n"});
  EXPECT_EQ(r.out.find("Disc is"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("bytes of disc"), std::string::npos) << r.out;
}

TEST(TildscanRun, BatchOfTwoHundredAndOneListedUnsortedAndSoAreTheLevelsBelow) {
  TempTree t;
  std::vector<std::string> names;
  for (int i = 10; i <= 76; ++i) {
    for (const char* ext : {"a", "b", "c"}) {
      names.push_back("abcde~" + std::to_string(i) + "." + ext);
      t.write(names.back(), "");
    }
  }
  ASSERT_EQ(names.size(), 201u);
  t.write("sub/abcde~1", std::string(500, 'x'));  // by size it would come second
  t.write("sub/abcde~2", "x");

  // "c" at the first question: continue without further questions.
  const RunResult r = tildscan(t, {"#s"}, "c\r");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string want = kBanner + "Sorting in size order\n\n" +
                     "Too many directory entries for sorting - directory listing unsorted.\n";
  int paged = 3;  // banner, sort line, empty line
  for (size_t i = 0; i < names.size(); ++i) {
    want += pad_right(names[i], 12) + "   ";
    const bool line_end = i % 5 == 4 || i + 1 == names.size();
    want += i % 5 == 4 ? "\n" : (line_end ? " \n" : " ");
    if (line_end && ++paged == 23) want += kMorePrompt + "\bc" + kWipe;
  }
  want +=
      "  << c:\\sub\\*.*\n"
      "  abcde~1         abcde~2         \n"
      "  >> \n";
  EXPECT_EQ(r.out, want);
}

TEST(TildscanRun, ExactlyTwoHundredMatchesAreStillSorted) {
  TempTree t;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "abcde~" + std::to_string(100 + i).substr(1) + ".x";
    t.write(name, std::string(static_cast<size_t>(200 - i), 'x'));
  }
  t.write("zzzz.txt", "");  // a further entry that does not match
  const RunResult r = tildscan(t, {"#s"}, "c\r");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Too many directory entries"), std::string::npos);
  // Largest name (smallest file) first.
  EXPECT_EQ(r.out.substr(0, kBanner.size() + 39),
            kBanner + "Sorting in size order\n\nabcde~99.x      ");
}

class Pager : public ::testing::Test {
 protected:
  void SetUp() override {
    // 30 lines of five names, more than a 25-row screen holds.
    for (int i = 0; i < 150; ++i) {
      names_.push_back("abcde~" + std::to_string(100 + i % 100).substr(1) +
                       (i < 100 ? ".y" : ".z"));
      t_.write(names_.back(), "");
    }
    std::sort(names_.begin(), names_.end());  // the directory lists in byte order
  }
  // The output up to the first question: 23 lines and the question.
  std::string first_page() const {
    std::string out = kBanner + "\n";
    for (size_t i = 0; i < 105; ++i) {
      out += pad_right(names_[i], 12) + "   " + (i % 5 == 4 ? "\n" : " ");
    }
    return out + kMorePrompt;
  }
  TempTree t_;
  std::vector<std::string> names_;
};

TEST_F(Pager, NoAndQuitStopTheRunWithStatusOne) {
  RunResult r = tildscan(t_, {}, "n\r");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, first_page() + "\bn" + kWipe);
  r = tildscan(t_, {}, "xQ\r");  // only the last key counts; upper case folds
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, first_page() + "\bx\bQ" + kWipe);
}

TEST_F(Pager, CtrlZAbandonsTheQuestion) {
  RunResult r = tildscan(t_, {}, "\x1a");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, first_page());
  // The end of input reads as Ctrl-Z too.
  r = tildscan(t_, {});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, first_page());
}

TEST_F(Pager, YesListsTheNextPage) {
  const RunResult r = tildscan(t_, {}, "\r");  // Enter takes the default y
  EXPECT_EQ(r.exit_code, 0);
  std::string want = first_page() + kWipe;
  for (size_t i = 105; i < names_.size(); ++i) {
    want += pad_right(names_[i], 12) + "   " + (i % 5 == 4 ? "\n" : " ");
  }
  EXPECT_EQ(r.out, want);
}

class DateOptionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.write("abcde~o", "");
    t_.set_mtime("abcde~o", k1993_03_02_1000);
    t_.write("abcde~d", "");
    t_.set_mtime("abcde~d", k1993_03_03_1405);
    t_.write("abcde~n", "");
    t_.set_mtime("abcde~n", k1994_01_01_0000);
    t_.write("sub/abcde~so", "");
    t_.set_mtime("sub/abcde~so", k1993_03_02_1000);
    t_.write("sub/abcde~sn", "x");
    t_.set_mtime("sub/abcde~sn", k1994_01_01_0000);
    t_.write("abcde~t", "");  // made today
  }
  TempTree t_;
};

// Today's date as the program prints it (the runs have TZ=UTC), or a
// given day of this month.
std::string today_utc(int day_of_month = 0) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  DateTime d;
  d.day = static_cast<int16_t>(day_of_month != 0 ? day_of_month : tm.tm_mday);
  d.month = static_cast<int16_t>(tm.tm_mon + 1);
  d.year = static_cast<int16_t>(tm.tm_year + 1900);
  return format_date(d);
}

TEST_F(DateOptionRun, AfterListsTheDayAndLaterInEveryLevel) {
  const RunResult r = tildscan(t_, {"/+3/3/93"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "List files created on and after Wed 3 Mar 1993\n\n" +
                       "abcde~d         abcde~n         abcde~t         \n" +
                       "  << c:\\sub\\*.*\n" + "  abcde~sn        \n" + "  >> \n");
}

TEST_F(DateOptionRun, BeforeListsTheWholeDayAndEarlier) {
  const RunResult r = tildscan(t_, {"/-3/3/93"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "List files created on and before Wed 3 Mar 1993\n\n" +
                       "abcde~d         abcde~o         \n" + "  << c:\\sub\\*.*\n" +
                       "  abcde~so        \n" + "  >> \n");
}

TEST_F(DateOptionRun, SortLineContinuesIntoTheHeading) {
  const RunResult r = tildscan(t_, {"#s", "/-1 feb 93"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kBanner +
                       "Sorting in size order, files created on and before Mon 1 Feb 1993\n\n" +
                       "No files found with sixth char of ~ found\n");
}

TEST_F(DateOptionRun, ErrorsListFromTodayAndSayWhy) {
  const std::string today = today_utc();
  RunResult r = tildscan(t_, {"#s", "/+3/4/93x"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "Sorting in size order,\n" +
                       "Date error, list files created on and after " + today + "\n\n" +
                       "abcde~t         \n");

  r = tildscan(t_, {"/+1234567890/12345678"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "!!!Date text longer than 17 characters: 1234567890/12345678\n" +
                       "Date error, list files created on and after " + today + "\n\n" +
                       "abcde~t         \n");

  r = tildscan(t_, {"/'+3x", "/2"});  // the trace of the date option
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(
      r.out.substr(0, r.out.find("pfrompath")),
      "     0H 3x\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"
      "\u2588 33 78 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
      "    10H \u2588                00 \n"
      "Date string = 3x, resulting date = 0:00 on " +
          today_utc(3) + "\n" +
          "Error = Alphabetic characters other than unique months, am or pm not permitted\n");
}

TEST_F(DateOptionRun, TheTraceFollowsTheFlagWhereTheDateWordStands) {
  const std::string trace =
      "     0H 3x\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"
      "\u2588 33 78 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
      "    10H \u2588                00 \n"
      "Date string = 3x, resulting date = 0:00 on " +
      today_utc(3) + "\n" +
      "Error = Alphabetic characters other than unique months, am or pm not permitted\n";
  // Read before the flag: not traced.
  RunResult r = tildscan(t_, {"/+3x", "/'", "/2", "sub"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Date string"), std::string::npos) << r.out;
  // The trace comes before the help a later word asks for.
  r = tildscan(t_, {"/'+3x", "/h"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, trace.size() + 25), trace + "\nTildscan v1.0 format is:");
}

TEST_F(DateOptionRun, EmptyDateIsTodayAndTheWalkKeepsTheOption) {
  const RunResult r = tildscan(t_, {"/+"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "List files created on and after " + today_utc() + "\n\n" +
                       "abcde~t         \n");
}

}  // namespace
