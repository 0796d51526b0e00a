// End-to-end: backups over a series of floppy disc images and their
// restore, driven the way a user drives them. The test reads update's
// output up to each disc prompt, puts another disc in the drive (replaces
// the image file behind it), types the reply, and at the end compares the
// whole transcript and what each disc holds. Every image written must pass
// fsck.fat -n, and mtools must list its series file and parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dosutil/testing/session.h"
#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Session;
using testing_support::Stdio;

constexpr char kFsck[] = "/usr/sbin/fsck.fat";
constexpr char kMkfs[] = "/usr/sbin/mkfs.fat";
constexpr char kMdir[] = "/usr/bin/mdir";
constexpr char kMformat[] = "/usr/bin/mformat";
constexpr char kMcopy[] = "/usr/bin/mcopy";
constexpr char kMattrib[] = "/usr/bin/mattrib";
constexpr char kMdel[] = "/usr/bin/mdel";
constexpr char kPrompt[] = "Press Enter when ready (or h for help) ";
constexpr int kWaitMs = 60000;  // only a hung program ever waits this long

RunResult tool(const std::string& binary, const std::vector<std::string>& args) {
  RunOptions opts;
  opts.env = {{"MTOOLS_SKIP_CHECK", "1"}, {"MTOOLS_NO_VFAT", ""}};
  return testing_support::run(binary, args, opts);
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Bytes that differ from place to place, so a part put back at the wrong
// offset shows.
// What update says when it wants disc n of a series on a blank disc.
std::string empty_disc_prompt(int n) {
  return "Please load drive a: with an empty disc which will be " + std::to_string(n) +
         " in\nthis series.\n" + kPrompt + "\r\n";
}

// The end of disc n of series name, when more discs follow.
std::string disc_completed(int n, const std::string& name) {
  return "Update to drive a: disc " + std::to_string(n) + " in series <<" + name +
         ">> completed.\nPlease make sure it is named & numbered correctly.\n";
}

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 509) & 0xFF);
  return s;
}

class DiscSeries : public UpdateTree {
 protected:
  void SetUp() override {
    UpdateTree::SetUp();
    cwd = "c";
    tree.mkdir("discs");
  }

  std::string image(const std::string& name) const { return tree.path("discs/" + name); }

  // A new empty disc of size_kb, as mkfs.fat makes it.
  void blank(const std::string& name, int size_kb = 1440) {
    std::remove(image(name).c_str());
    // mkfs.fat gives sizes it has no floppy format for a fixed disc's media
    // byte; mformat knows the 160 KB floppy.
    RunResult r = size_kb == 160 ? tool(kMformat, {"-C", "-f", "160", "-i", image(name), "::"})
                                 : tool(kMkfs, {"-C", image(name), std::to_string(size_kb)});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  // Puts the disc named in the drive whose image is a.img (or b.img).
  void load(const std::string& drive_image, const std::string& disc) {
    std::ifstream in(image(disc), std::ios::binary);
    std::ofstream out(image(drive_image) + ".new", std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.close();
    ASSERT_EQ(std::rename((image(drive_image) + ".new").c_str(), image(drive_image).c_str()), 0);
  }
  // Takes the disc out of the drive and keeps it under its own name.
  void unload(const std::string& drive_image, const std::string& disc) {
    ASSERT_EQ(std::rename(image(drive_image).c_str(), image(disc).c_str()), 0);
  }

  RunOptions options() const {
    RunOptions o;
    o.cwd = tree.path(cwd);
    o.env = {{"DOSDRIVE_C", tree.path("c")},
             {"DOSDRIVE_D", tree.path("d")},
             {"DOSDRIVE_A", image("a.img")},
             {"DOSDRIVE_B", image("b.img")}};
    return o;
  }

  // Waits for the n-th appearance of text on standard output.
  static bool wait_count(Session& s, const std::string& text, size_t n) {
    for (int waited = 0; waited < kWaitMs; waited += 20) {
      if (count_of(s.out(), text) >= n) return true;
      s.wait_for_out(std::string("\x01never\x01"), 20);
    }
    return false;
  }

  // The names on a disc, as mtools lists them, with the attributes of
  // the series file checked on the way.
  std::vector<std::string> disc_names(const std::string& disc) {
    RunResult r = tool(kMdir, {"-a", "-b", "-i", image(disc), "::"});
    EXPECT_EQ(r.exit_code, 0) << disc << r.err;
    std::vector<std::string> names;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("::/", 0) == 0) names.push_back(line.substr(3));
    }
    return names;
  }

  void expect_clean(const std::string& disc) {
    RunResult r = tool(kFsck, {"-n", image(disc)});
    EXPECT_EQ(r.exit_code, 0) << disc << "\n" << r.out << r.err;
  }

  // The attribute letters mattrib shows for a file on a disc.
  std::string attributes(const std::string& disc, const std::string& name) {
    RunResult r = tool(kMattrib, {"-i", image(disc), "::/" + name});
    return r.out.substr(0, std::min<size_t>(r.out.size(), 10));
  }

  // Writes a file of bytes onto a disc with mtools.
  void put_on_disc(const std::string& disc, const std::string& name, const std::string& bytes,
                   bool series_file = false) {
    tree.write("staged.tmp", bytes);
    tree.set_mtime("staged.tmp", kOld);
    RunResult r =
        tool(kMcopy, {"-o", "-m", "-i", image(disc), tree.path("staged.tmp"), "::/" + name});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (series_file) {
      r = tool(kMattrib, {"-i", image(disc), "+s", "+r", "::/" + name});
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
  }

  // The bytes of a file on a disc, as mtools reads them.
  std::string on_disc(const std::string& disc, const std::string& name) {
    std::remove(tree.path("got.tmp").c_str());
    RunResult r = tool(kMcopy, {"-n", "-i", image(disc), "::/" + name, tree.path("got.tmp")});
    EXPECT_EQ(r.exit_code, 0) << disc << " " << name << r.err;
    return tree.exists("got.tmp") ? tree.read("got.tmp") : std::string();
  }

  // Takes a file off a disc, whatever its attributes.
  void remove_from_disc(const std::string& disc, const std::string& name) {
    RunResult r = tool(kMattrib, {"-i", image(disc), "-r", "-s", "-h", "::/" + name});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = tool(kMdel, {"-i", image(disc), "::/" + name});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // The backup of c:\prog\big.dat, of the bytes given and dated mtime,
  // onto 160 KB discs kept as <prefix>1.img, <prefix>2.img ...; returns
  // the number of discs.
  int back_up_small(const std::string& prefix, const std::string& bytes, long long mtime) {
    tree.mkdir("c/prog");
    tree.write("c/prog/big.dat", bytes);
    tree.set_mtime("c/prog/big.dat", mtime);
    blank("a.img", 160);
    Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/ms"}, options(), Stdio::kPipes);
    int discs = 1;
    for (; discs < 12; ++discs) {
      bool prompted = false;
      for (int waited = 0; waited < kWaitMs && !prompted; waited += 20) {
        prompted = count_of(s.out(), kPrompt) >= static_cast<size_t>(discs);
        if (!prompted && !s.wait_for_out("Update request completed", 20)) continue;
        if (!prompted) break;
      }
      if (!prompted) break;
      unload("a.img", prefix + std::to_string(discs) + ".img");
      blank("a.img", 160);
      s.type("\n");
    }
    EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
    unload("a.img", prefix + std::to_string(discs) + ".img");
    return discs;
  }

  // The backup of c:\prog onto three 1.44 MB discs: two small files and
  // one of 3000000 bytes in three parts. The discs are kept as disc1.img
  // to disc3.img; returns the transcript.
  std::string back_up_three_discs() {
    tree.mkdir("c/prog");
    source("prog/a.txt", "first file\n");
    source("prog/b.txt", "second file\n");
    tree.write("c/prog/big.dat", pattern(3000000, 1));
    tree.set_mtime("c/prog/big.dat", kOld);
    blank("a.img");
    Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/m"}, options(), Stdio::kPipes);
    for (int disc = 1; disc <= 2; ++disc) {
      EXPECT_TRUE(wait_count(s, kPrompt, static_cast<size_t>(disc))) << s.out();
      unload("a.img", "disc" + std::to_string(disc) + ".img");
      blank("a.img");
      s.type("\n");
    }
    EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
    unload("a.img", "disc3.img");
    return s.out();
  }
};

TEST_F(DiscSeries, AFileLargerThanADiscGoesOntoThreeDiscsAndComesBackWhole) {
  const std::string transcript = back_up_three_discs();
  EXPECT_EQ(transcript,
            "Update v2.4b from c:\\prog\\*.* to a:\\\n"
            "Options: multiple update discs\n"
            " \n"
            "a.txt       <a>     no copy found   copy made     <a> \n"
            "b.txt       <a>     no copy found   copy made     <a> \n"
            "big.dat     <a>     no copy found  \xC2\xBD"
            "copy made     <a> \n"
            "\n"
            "Disc a: is 99% full with 512 bytes free\n" +
                disc_completed(1, "_prog___") + "\n" + empty_disc_prompt(2) +
                " \n"
                "big.dat     <a>     no copy found  \xC2\xBD"
                "copy made     <a> \n"
                "\n"
                "Disc a: is 99% full with 512 bytes free\n" +
                disc_completed(2, "_prog___") + "\n" + empty_disc_prompt(3) +
                " \n"
                "big.dat     <a>     no copy found   copy made     <a> \n"
                "\n"
                "Disc a: is 6% full with 1367552 bytes free\n"
                "Update to drive a: disc 3 in series <<_prog___>> completed.\n"
                "Please make sure it is named & numbered correctly. \n"
                "Update request completed. \n");
  const std::vector<std::vector<std::string>> expected = {
      {"A.TXT", "B.TXT", "BIG.DAT", "BIG_____.01-", "_PROG___.01-"},
      {"BIG.DAT", "BIG_____.02-", "_PROG___.02-"},
      {"BIG.DAT", "BIG_____.03_", "_PROG___.03_"},
  };
  for (int disc = 1; disc <= 3; ++disc) {
    const std::string name = "disc" + std::to_string(disc) + ".img";
    EXPECT_EQ(disc_names(name), expected[disc - 1]) << name;
    expect_clean(name);
  }
  EXPECT_EQ(attributes("disc2.img", "_PROG___.02-").find('S') != std::string::npos, true);

  // The restore onto an empty drive d:, disc by disc.
  tree.mkdir("d/prog");
  load("a.img", "disc1.img");
  Session r(UPDATE_BINARY, {"a:*.*", "d:\\prog"}, options(), Stdio::kPipes);
  for (int disc = 2; disc <= 3; ++disc) {
    EXPECT_TRUE(wait_count(r, kPrompt, static_cast<size_t>(disc - 1))) << r.out();
    load("a.img", "disc" + std::to_string(disc) + ".img");
    r.type("\n");
  }
  EXPECT_EQ(r.finish(kWaitMs), 0) << r.out();
  EXPECT_EQ(r.out(),
            "Update v2.4b from a:\\*.* to d:\\prog\\\n"
            " \n"
            "a.txt       <a>     no copy found   copy made     <a> \n"
            "b.txt       <a>     no copy found   copy made     <a> \n"
            "big.dat     <\xC2\xBD"
            "a>    no copy found   copy \xC2\xBD"
            "made     \n"
            "\n"
            "Update from drive a: disc 1 in series <<_prog___>> completed.\n"
            "\n"
            "Please load drive a: with disc 2 in this series.\n"
            "Press Enter when ready (or h for help) \r\n"
            " \n"
            "big.dat     <\xC2\xBD"
            "a>    no copy found   copy \xC2\xBD"
            "made     \n"
            "\n"
            "Update from drive a: disc 2 in series <<_prog___>> completed.\n"
            "\n"
            "Please load drive a: with disc 3 in this series.\n"
            "Press Enter when ready (or h for help) \r\n"
            " \n"
            "big.dat     <\xC2\xBD"
            "a>    no copy found   copy made     <a> \n"
            "\n"
            "Update from drive a: disc 3 in series <<_prog___>> completed. \n"
            "Update request completed. \n");
  EXPECT_EQ(tree.read("d/prog/big.dat"), tree.read("c/prog/big.dat"));
  EXPECT_EQ(tree.read("d/prog/a.txt"), "first file\n");
  EXPECT_EQ(tree.read("d/prog/b.txt"), "second file\n");
  for (const char* name : {"a.txt", "b.txt", "big.dat"}) {
    EXPECT_EQ(tree.mtime(std::string("d/prog/") + name), kOld) << name;
  }
  EXPECT_EQ(tree.list("d/prog"), (std::vector<std::string>{"a.txt", "b.txt", "big.dat"}));
}

// The restore asks for disc 2; the user loads disc 3. The wrong number is
// reported and disc 2 asked for again; then "c" takes disc 3 as it is. Its
// part of big.dat does not follow on from the part read, so big.dat is not
// restored at all and the run ends with errors: no file that looks whole.
TEST_F(DiscSeries, WrongDiscNumberIsRefusedAndAPartAfterAGapIsNeverWritten) {
  back_up_three_discs();
  tree.mkdir("d/prog");
  load("a.img", "disc1.img");
  Session r(UPDATE_BINARY, {"a:*.*", "d:\\prog"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(r, kPrompt, 1)) << r.out();
  load("a.img", "disc3.img");
  r.type("\n");
  ASSERT_TRUE(wait_count(r, kPrompt, 2)) << r.out();
  r.type("c\n");
  EXPECT_EQ(r.finish(kWaitMs), 99) << r.out();
  const std::string out = r.out();
  const std::string after_disc1 = out.substr(out.find("disc 1 in series"));
  EXPECT_EQ(after_disc1,
            "disc 1 in series <<_prog___>> completed.\n"
            "\n"
            "Please load drive a: with disc 2 in this series.\n"
            "Press Enter when ready (or h for help) \r\n"
            "\n"
            "!!!Error: Drive a: disc 3 is wrong disc number in this multiple series.\n"
            "\n"
            "Please load drive a: with disc 2 in this series.\n"
            "Press Enter when ready (or h for help) c\r\n"
            " \n"
            "big.dat     <\xC2\xBD"
            "a>    no copy found  !!!part 3 of split file follows no part "
            "read - not restored \n"
            "\n"
            "Update from drive a: disc 3 in series <<_prog___>> completed. \n"
            "Update request completed with errors. \n");
  EXPECT_FALSE(tree.exists("d/prog/big.dat"));
  EXPECT_EQ(tree.list("d/prog"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// The input ends at the prompt for disc 2, as Ctrl-C ends it: the run is
// aborted, and big.dat, of which only the first part was read, is not left
// behind; an earlier copy of it stays as it was.
TEST_F(DiscSeries, ARestoreStoppedBetweenDiscsLeavesTheEarlierCopy) {
  back_up_three_discs();
  tree.mkdir("d/prog");
  tree.write("d/prog/big.dat", "the copy of last year\n");
  tree.set_mtime("d/prog/big.dat", kOld - 86400);
  load("a.img", "disc1.img");
  Session r(UPDATE_BINARY, {"a:*.*", "d:\\prog"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(r, kPrompt, 1)) << r.out();
  r.end_input();
  EXPECT_EQ(r.finish(kWaitMs), 255) << r.out();
  const std::string out = r.out();
  EXPECT_EQ(
      out.substr(out.find("big.dat")),
      "big.dat     <\xC2\xBD"
      "a>    copy is older   copy \xC2\xBD"
      "updated  \n"
      "\n"
      "Update from drive a: disc 1 in series <<_prog___>> completed.\n"
      "\n"
      "Please load drive a: with disc 2 in this series.\n"
      "Press Enter when ready (or h for help) \r \n"
      "!!!Split file d:\\prog\\big.dat not restored - the discs with its later parts were not "
      "read; any earlier copy is unchanged \n");
  EXPECT_EQ(tree.read("d/prog/big.dat"), "the copy of last year\n");
  EXPECT_EQ(tree.list("d/prog"), (std::vector<std::string>{"a.txt", "b.txt", "big.dat"}));
}

// A blank disc where disc 2 of the series is wanted: it carries no series
// file, so it is refused and disc 2 asked for again.
TEST_F(DiscSeries, AnUnmarkedDiscIsNotTakenForALaterDisc) {
  back_up_three_discs();
  tree.mkdir("d/prog");
  load("a.img", "disc1.img");
  Session r(UPDATE_BINARY, {"a:*.*", "d:\\prog", "/s"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(r, kPrompt, 1)) << r.out();
  blank("a.img");
  r.type("\n");
  ASSERT_TRUE(wait_count(r, kPrompt, 2)) << r.out();
  EXPECT_NE(r.out().find("\n!!!Error: This is the wrong disc as it is not marked as being\n"
                         "in a multiple series.\n\nPlease load drive a: with disc 2 in this "
                         "series.\n"),
            std::string::npos)
      << r.out();
  r.type("q\n");
  EXPECT_EQ(r.finish(kWaitMs), 255) << r.out();
  EXPECT_FALSE(tree.exists("d/prog/big.dat"));
}

// A disc of another series: the first time in a run only a warning and a
// question; refused, the run ends and nothing is written.
TEST_F(DiscSeries, ADiscOfAnotherSeriesIsRefusedWhenTheUserSaysNo) {
  tree.mkdir("c/prog");
  source("prog/a.txt", "first file\n");
  blank("a.img");
  put_on_disc("a.img", "_OTHER__.01_", "", true);
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/m"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(s, "Do you wish to continue?(n default, h gives help) ", 1)) << s.out();
  s.type("x true\n");
  ASSERT_TRUE(wait_count(s, "Do you wish to continue?(n default, h gives help) ", 2)) << s.out();
  s.type("n\n");
  EXPECT_EQ(s.finish(kWaitMs), 255) << s.out();
  EXPECT_EQ(s.out(),
            "Update v2.4b from c:\\prog\\*.* to a:\\\n"
            "Options: multiple update discs\n"
            "\n"
            "!!!Multiple disc series name <<_other__>> does not agree with expected\n"
            "name of <<_prog___>>\n"
            "!!!WARNING: This may be the wrong disc to update to.\n"
            "Do you wish to continue?(n default, h gives help) x true\n"
            "Do you wish to continue?(n default, h gives help) n\n"
            " \n");
  EXPECT_EQ(disc_names("a.img"), (std::vector<std::string>{"_OTHER__.01_"}));
  expect_clean("a.img");
}

// Accepted, the disc goes on as disc 1 of the series it carries; a disc
// of a third series later in the same run is an error, and the disc is
// asked for again.
TEST_F(DiscSeries, AnotherSeriesWarnsTheFirstTimeAndIsAnErrorLater) {
  tree.mkdir("c/prog");
  tree.write("c/prog/big.dat", pattern(2000000, 2));
  blank("a.img");
  put_on_disc("a.img", "_OTHER__.01_", "", true);
  blank("third.img");
  put_on_disc("third.img", "_THIRD__.02-", "", true);
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/m"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(s, "Do you wish to continue?(n default, h gives help) ", 1)) << s.out();
  s.type("y\n");
  ASSERT_TRUE(wait_count(s, kPrompt, 1)) << s.out();
  unload("a.img", "disc1.img");
  load("a.img", "third.img");
  s.type("\n");
  ASSERT_TRUE(wait_count(s, kPrompt, 2)) << s.out();
  blank("a.img");
  s.type("\n");
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  unload("a.img", "disc2.img");
  const std::string out = s.out();
  EXPECT_EQ(out.substr(out.find("Please load")),
            empty_disc_prompt(2) +
                "\n"
                "!!!Multiple disc series name <<_third__>> does not agree with expected\n"
                "name of <<_other__>>\n"
                "!!!Error: You have loaded a disc from a different disc series.\n"
                "\n" +
                empty_disc_prompt(2) +
                " \n"
                "big.dat     <a>     no copy found   copy made     <a> \n"
                "\n"
                "Disc a: is 37% full with 912384 bytes free\n"
                "Update to drive a: disc 2 in series <<_other__>> completed.\n"
                "Please make sure it is named & numbered correctly. \n"
                "Update request completed. \n");
  EXPECT_EQ(disc_names("disc1.img"),
            (std::vector<std::string>{"_OTHER__.01-", "BIG.DAT", "BIG_____.01-"}));
  EXPECT_EQ(disc_names("disc2.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.02_", "_OTHER__.02_"}));
  EXPECT_EQ(disc_names("third.img"), (std::vector<std::string>{"_THIRD__.02-"}));
  for (const char* disc : {"disc1.img", "disc2.img", "third.img"}) expect_clean(disc);
}

// The replies at the disc prompt: x runs a command and asks again, a
// digit other than the disc asked for is illegal, q during a split asks
// whether to stop although the series would be left inconsistent, and two
// refusals in one reply stop at once.
TEST_F(DiscSeries, DiscPromptRepliesAndTheInconsistentStop) {
  tree.mkdir("c/prog");
  tree.write("c/prog/big.dat", pattern(2000000, 3));
  blank("a.img");
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/ms"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(s, kPrompt, 1)) << s.out();
  unload("a.img", "disc1.img");
  blank("a.img");
  s.type("x true\n");
  ASSERT_TRUE(wait_count(s, kPrompt, 2)) << s.out();
  s.type("7\n");
  ASSERT_TRUE(wait_count(s, kPrompt, 3)) << s.out();
  s.type("q\n");
  ASSERT_TRUE(wait_count(s, "Do you wish to continue updating?(y)", 1)) << s.out();
  s.type("y\n");
  ASSERT_TRUE(wait_count(s, kPrompt, 4)) << s.out();
  s.type("qq\n");
  EXPECT_EQ(s.finish(kWaitMs), 255) << s.out();
  const std::string out = s.out();
  EXPECT_EQ(out.substr(out.find("Please load")),
            "Please load drive a: with an empty disc which will be 2 in\n"
            "this series.\n"
            "Press Enter when ready (or h for help) x true\r\n"
            "\n"
            "Please load drive a: with an empty disc which will be 2 in\n"
            "this series.\n"
            "Press Enter when ready (or h for help) 7\r\n"
            "Illegal reply 7 - answer h if help required.\n"
            "\n"
            "\n"
            "\n"
            "Please load drive a: with an empty disc which will be 2 in\n"
            "this series.\n"
            "Press Enter when ready (or h for help) q\r\n"
            "\n"
            "!!!Warning: Aborting may result in an inconsistant update\n"
            "Do you wish to continue updating?(y)y\r\n"
            "\n"
            "Please load drive a: with an empty disc which will be 2 in\n"
            "this series.\n"
            "Press Enter when ready (or h for help) qq\r \n");
  EXPECT_EQ(disc_names("disc1.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.01-", "_PROG___.01-"}));
  expect_clean("disc1.img");
  EXPECT_EQ(disc_names("a.img"), std::vector<std::string>{});
}

// Option n: the discs are asked for as in a real backup, but nothing is
// written to any of them, not even a series file.
TEST_F(DiscSeries, OptionNAsksForTheDiscsAndWritesNothing) {
  tree.mkdir("c/prog");
  tree.write("c/prog/big.dat", pattern(2000000, 4));
  blank("a.img");
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/mn"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(s, kPrompt, 1)) << s.out();
  unload("a.img", "disc1.img");
  blank("a.img");
  s.type("\n");
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  const std::string out = s.out();
  EXPECT_NE(out.find("Please load drive a: with an empty disc which will be 2 in\nthis series."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Update to drive a: disc 2 in series <<_prog___>> completed."),
            std::string::npos)
      << out;
  EXPECT_EQ(disc_names("disc1.img"), std::vector<std::string>{});
  EXPECT_EQ(disc_names("a.img"), std::vector<std::string>{});
}

// "^ab": disc 1 on a:, disc 2 on b: at once without waiting for Enter, and
// then a: again. a: still holds disc 1 there, which is refused; only then
// does the prompt wait, in the same drive.
TEST_F(DiscSeries, AlternatingDrivesMoveOnWithoutWaiting) {
  tree.mkdir("c/prog");
  tree.write("c/prog/big.dat", pattern(3000000, 5));
  blank("a.img");
  blank("b.img");
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/m^ab"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(s, kPrompt, 1)) << s.out();
  unload("a.img", "disc1.img");
  blank("a.img");
  s.type("\n");
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  unload("a.img", "disc3.img");
  unload("b.img", "disc2.img");
  const std::string out = s.out();
  EXPECT_EQ(out.substr(out.find("Update to drive a: disc 1")),
            disc_completed(1, "_prog___") +
                "\n"
                "Please load drive b: with an empty disc which will be 2 in\n"
                "this series.\r\n"
                " \n"
                "big.dat     <a>     no copy found  \xC2\xBD"
                "copy made     <a> \n"
                "\n"
                "Disc b: is 99% full with 512 bytes free\n"
                "Update to drive b: disc 2 in series <<_prog___>> completed.\n"
                "Please make sure it is named & numbered correctly.\n"
                "\n"
                "Please load drive a: with an empty disc which will be 3 in\n"
                "this series.\r\n"
                "\n"
                "!!!Error: Drive a: disc 1 is wrong disc number in this multiple series.\n"
                "\n" +
                empty_disc_prompt(3) +
                " \n"
                "big.dat     <a>     no copy found   copy made     <a> \n"
                "\n"
                "Disc a: is 6% full with 1368576 bytes free\n"
                "Update to drive a: disc 3 in series <<_prog___>> completed.\n"
                "Please make sure it is named & numbered correctly. \n"
                "Update request completed. \n");
  EXPECT_EQ(disc_names("disc1.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.01-", "_PROG___.01-"}));
  EXPECT_EQ(disc_names("disc2.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.02-", "_PROG___.02-"}));
  EXPECT_EQ(disc_names("disc3.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.03_", "_PROG___.03_"}));
  for (const char* disc : {"disc1.img", "disc2.img", "disc3.img"}) expect_clean(disc);
}

// Small 160 KB discs: the disc number steps from 09 to 10 with a carry, in
// the series files, the data part names and the prompts, and the ten
// discs give the file back whole.
TEST_F(DiscSeries, TheDiscNumberCarriesFromNineToTen) {
  tree.mkdir("c/prog");
  tree.write("c/prog/big.dat", pattern(1500000, 6));
  tree.set_mtime("c/prog/big.dat", kOld);
  blank("a.img", 160);
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/ms"}, options(), Stdio::kPipes);
  int discs = 1;
  for (; discs < 12; ++discs) {
    bool prompted = false;
    for (int waited = 0; waited < kWaitMs && !prompted; waited += 20) {
      prompted = count_of(s.out(), kPrompt) >= static_cast<size_t>(discs);
      if (!prompted && !s.wait_for_out("Update request completed", 20)) continue;
      if (!prompted) break;
    }
    if (!prompted) break;
    unload("a.img", "disc" + std::to_string(discs) + ".img");
    blank("a.img", 160);
    s.type("\n");
  }
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  unload("a.img", "disc" + std::to_string(discs) + ".img");
  ASSERT_EQ(discs, 10) << s.out();
  EXPECT_NE(
      s.out().find("Please load drive a: with an empty disc which will be 10 in\nthis series."),
      std::string::npos);
  EXPECT_EQ(disc_names("disc9.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.09-", "_PROG___.09-"}));
  EXPECT_EQ(disc_names("disc10.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.10_", "_PROG___.10_"}));
  for (int d = 1; d <= 10; ++d) expect_clean("disc" + std::to_string(d) + ".img");

  tree.mkdir("d/prog");
  load("a.img", "disc1.img");
  Session r(UPDATE_BINARY, {"a:*.*", "d:\\prog", "/s"}, options(), Stdio::kPipes);
  for (int d = 2; d <= 10; ++d) {
    ASSERT_TRUE(wait_count(r, kPrompt, static_cast<size_t>(d - 1))) << r.out();
    load("a.img", "disc" + std::to_string(d) + ".img");
    r.type("\n");
  }
  EXPECT_EQ(r.finish(kWaitMs), 0) << r.out();
  EXPECT_NE(r.out().find("Update from drive a: disc 10 in series <<_prog___>> completed."),
            std::string::npos)
      << r.out();
  EXPECT_EQ(tree.read("d/prog/big.dat"), tree.read("c/prog/big.dat"));
  EXPECT_EQ(tree.mtime("d/prog/big.dat"), kOld);
}

// The entry tables hold 2048 files. With a series active, the 2049th file
// ends the run with the table message, as the discs could not be told
// apart any more; without one the tables start again and every file is
// copied.
TEST_F(DiscSeries, The2049thFileEndsASeriesRunButNotAnOrdinaryOne) {
  tree.mkdir("c/many");
  for (int i = 0; i < 2049; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    tree.write(std::string("c/many/") + name, "");
  }
  tree.mkdir("d/many");
  RunResult plain = update({"c:\\many\\*.*", "d:\\many", "/ss"});
  EXPECT_EQ(plain.exit_code, 0) << plain.out.substr(0, 2000);
  EXPECT_EQ(tree.list("d/many").size(), 2049u);
  EXPECT_EQ(plain.out.find("Insufficient space in Update tables"), std::string::npos);

  blank("a.img");
  RunResult mmd = tool("/usr/bin/mmd", {"-i", image("a.img"), "::/MANY"});
  ASSERT_EQ(mmd.exit_code, 0) << mmd.err;
  RunOptions opts = options();
  opts.input = "";
  RunResult series =
      testing_support::run(UPDATE_BINARY, {"c:\\many\\*.*", "a:\\many", "/msss"}, opts);
  EXPECT_EQ(series.exit_code, 255);
  EXPECT_EQ(series.out.substr(0, 400),
            " \n\n!!!Insufficient space in Update tables to record more than 2048 files on a\n"
            "multiple update - sorry\n \n");
  RunResult listing = tool(kMdir, {"-b", "-i", image("a.img"), "::/MANY"});
  EXPECT_EQ(count_of(listing.out, "::/MANY/F"), 2048u);
  expect_clean("a.img");
}

// Updating an existing series: the discs are loaded in order. Disc 1 is
// an intermediate disc (marked "-"): only what it holds is updated there;
// the new file waits for the open end, disc 3. Then, rewriting with "_"
// from disc 2 on, a stray copy there of a file that disc 1 holds goes.
TEST_F(DiscSeries, UpdatingASeriesKeepsEachFileOnItsDiscAndNewFilesGoToTheOpenEnd) {
  back_up_three_discs();
  source("prog/a.txt", "first file, changed\n", kNew);
  source("prog/c.txt", "a new file\n", kNew);
  load("a.img", "disc1.img");
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:"}, options(), Stdio::kPipes);
  for (int disc = 2; disc <= 3; ++disc) {
    ASSERT_TRUE(wait_count(s, kPrompt, static_cast<size_t>(disc - 1))) << s.out();
    unload("a.img", "disc" + std::to_string(disc - 1) + ".img");
    load("a.img", "disc" + std::to_string(disc) + ".img");
    s.type("\n");
  }
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  unload("a.img", "disc3.img");
  EXPECT_EQ(s.out(),
            "Update v2.4b from c:\\prog\\*.* to a:\\\n"
            " \n"
            "a.txt       <a>     copy is older   copy updated  <a> \n"
            "b.txt       <a>     copy is same  \n"
            "big.dat     <a>     copy is same  \n"
            "\n"
            "Disc a: is 99% full with 512 bytes free\n"
            "Update to drive a: disc 1 in series <<_prog___>> completed.\n"
            "\n"
            "Please load drive a: with disc 2 in this series.\n"
            "Press Enter when ready (or h for help) \r\n"
            " \n"
            "big.dat     <a>     copy is same  \n"
            "\n"
            "Disc a: is 99% full with 512 bytes free\n"
            "Update to drive a: disc 2 in series <<_prog___>> completed.\n"
            "\n"
            "Please load drive a: with disc 3 in this series.\n"
            "Press Enter when ready (or h for help) \r\n"
            " \n"
            "big.dat     <a>     copy is same  \n"
            "c.txt       <a>     no copy found   copy made     <a> \n"
            "\n"
            "Disc a: is 6% full with 1367040 bytes free\n"
            "Update to drive a: disc 3 in series <<_prog___>> completed. \n"
            "Update request completed. \n");
  EXPECT_EQ(disc_names("disc1.img"), (std::vector<std::string>{"A.TXT", "B.TXT", "BIG.DAT",
                                                               "BIG_____.01-", "_PROG___.01-"}));
  EXPECT_EQ(disc_names("disc3.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.03_", "_PROG___.03_", "C.TXT"}));

  // A stray old copy of a.txt on disc 2, and "_" given at the prompt for
  // disc 2: every file is looked at again there and the copy is a
  // surplus one.
  put_on_disc("disc2.img", "A.TXT", "first file\n");
  load("a.img", "disc1.img");
  Session again(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/s"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(again, kPrompt, 1)) << again.out();
  unload("a.img", "disc1.img");
  load("a.img", "disc2.img");
  again.type("_\n");
  ASSERT_TRUE(wait_count(again, kPrompt, 2)) << again.out();
  unload("a.img", "disc2.img");
  load("a.img", "disc3.img");
  again.type("\n");
  EXPECT_EQ(again.finish(kWaitMs), 0) << again.out();
  unload("a.img", "disc3.img");
  EXPECT_NE(again.out().find("\na.txt       <a>     copy is older  !deleted duplicate copy"),
            std::string::npos)
      << again.out();
  std::vector<std::string> disc2 = disc_names("disc2.img");
  EXPECT_EQ(std::count(disc2.begin(), disc2.end(), "A.TXT"), 0) << disc2.size();
  for (const char* disc : {"disc1.img", "disc2.img", "disc3.img"}) expect_clean(disc);
}

// Without option m a file that does not fit on the floppy brings the offer
// of more discs; the reply m starts the series there and then, and the
// file is split over the discs that follow.
TEST_F(DiscSeries, TheReplyMStartsASeriesForAFileThatDoesNotFit) {
  tree.mkdir("c/prog");
  source("prog/a.txt", "first file\n");
  tree.write("c/prog/big.dat", pattern(2000000, 7));
  blank("a.img");
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(s, "update?(n) ", 1)) << s.out();
  s.type("m\n");
  ASSERT_TRUE(wait_count(s, kPrompt, 1)) << s.out();
  unload("a.img", "disc1.img");
  blank("a.img");
  s.type("\n");
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  unload("a.img", "disc2.img");
  const std::string out = s.out();
  EXPECT_EQ(out.substr(0, out.find("\nDisc a:")),
            "Update v2.4b from c:\\prog\\*.* to a:\\\n"
            " \n"
            "a.txt       <a>     no copy found   copy made     <a> \n"
            "big.dat     <a>     no copy found !!!Insufficient disc space to make copy \n"
            "  Reply m for Update to use additional floppies -   update?(n) m"
            "\r                                                                               \r"
            "\r\r"
            "big.dat     <a>     no copy found  \xC2\xBD"
            "copy made     <a> \n");
  EXPECT_EQ(disc_names("disc1.img"),
            (std::vector<std::string>{"A.TXT", "BIG.DAT", "BIG_____.01-", "_PROG___.01-"}));
  EXPECT_EQ(disc_names("disc2.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.02_", "_PROG___.02_"}));
  for (const char* disc : {"disc1.img", "disc2.img"}) expect_clean(disc);
}

// Ctrl-C at the disc prompt ends the run at once: the disc already done
// keeps its series file and parts, and nothing is written to the disc in
// the drive.
TEST_F(DiscSeries, CtrlCAtTheDiscPromptEndsTheRun) {
  tree.mkdir("c/prog");
  tree.write("c/prog/big.dat", pattern(2000000, 8));
  blank("a.img");
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/m"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(s, kPrompt, 1)) << s.out();
  unload("a.img", "disc1.img");
  blank("a.img");
  ASSERT_TRUE(s.signal(SIGINT, kWaitMs));
  EXPECT_EQ(s.finish(kWaitMs), 255) << s.out();
  const std::string out = s.out();
  EXPECT_EQ(out.substr(out.find("Please load")),
            "Please load drive a: with an empty disc which will be 2 in\n"
            "this series.\n"
            "Press Enter when ready (or h for help) \r \n");
  EXPECT_EQ(disc_names("disc1.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.01-", "_PROG___.01-"}));
  EXPECT_EQ(disc_names("a.img"), std::vector<std::string>{});
  expect_clean("disc1.img");
}

// A digit at the prompt that is the disc asked for takes the loaded disc
// as that disc although its series file says another number: it is
// renumbered when its pass ends.
TEST_F(DiscSeries, TheNumberAskedForRenumbersTheLoadedDisc) {
  tree.mkdir("c/prog");
  tree.write("c/prog/big.dat", pattern(2000000, 9));
  blank("a.img");
  blank("old.img");
  put_on_disc("old.img", "_PROG___.05-", "", true);
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/m"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(s, kPrompt, 1)) << s.out();
  unload("a.img", "disc1.img");
  load("a.img", "old.img");
  s.type("2\n");
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  unload("a.img", "disc2.img");
  EXPECT_EQ(disc_names("disc2.img"),
            (std::vector<std::string>{"_PROG___.02_", "BIG.DAT", "BIG_____.02_"}));
  expect_clean("disc2.img");
}

// At the disc prompt: an empty drive and an unformatted disc are reported
// and the prompt comes again; h shows the disc-reply help through the
// pager; a good disc then goes on.
TEST_F(DiscSeries, AMissingOrUnformattedDiscAndTheHelpAtThePrompt) {
  tree.mkdir("c/prog");
  tree.write("c/prog/big.dat", pattern(2000000, 10));
  blank("a.img");
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/m"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(s, kPrompt, 1)) << s.out();
  unload("a.img", "disc1.img");
  s.type("\n");
  ASSERT_TRUE(wait_count(s, kPrompt, 2)) << s.out();
  tree.write("discs/a.img", std::string(1474560, '\0'));
  s.type("\n");
  ASSERT_TRUE(wait_count(s, kPrompt, 3)) << s.out();
  s.type("h\n");
  ASSERT_TRUE(wait_count(s, "more(y)  ", 1)) << s.out();
  s.type("q\n");
  ASSERT_TRUE(wait_count(s, kPrompt, 4)) << s.out();
  blank("a.img");
  s.type("\n");
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  const std::string out = s.out();
  const std::string wanted =
      "Press Enter when ready (or h for help) \r\n"
      "!!!ERROR: Drive a: disc not loaded\n"
      "\n" +
      empty_disc_prompt(2) +
      "!!!ERROR: Drive a: unformatted disc - to format reply:  x format a: /4\n"
      "\n"
      "Please load drive a: with an empty disc which will be 2 in\n"
      "this series.\n"
      "Press Enter when ready (or h for help) h\r\n"
      "\n"
      "Answer with one or more of the following letters\n"
      "\n"
      "   n  abort the update\n"
      "   q  quit - abort the update\n"
      "   y  yes - update to this disc\n"
      "\n"
      "The following replies allow correction when a multiple\n"
      "disc series has become inconsistent or sparsely filled.\n"
      "To be used with extreme care.\n"
      "\n"
      "   c  continue - assume correct disc loaded\n"
      "   1  or any other digit that matches currently requested\n"
      "        - renumber current disc with this value\n"
      "   _  make this the last disc in the series\n"
      "\n"
      "In addition the normal set of options may also be given.\n"
      "The X option can be used to FORMAT a disc eg x format a:\n"
      "\n"
      "more(y)  ";
  EXPECT_NE(out.find(wanted), std::string::npos) << out;
  EXPECT_NE(out.find("Update to drive a: disc 2 in series <<_prog___>> completed."),
            std::string::npos)
      << out;
}

// A command file is replayed for every disc: each pass runs all its lines
// again, and the files placed on an earlier disc are passed over.
TEST_F(DiscSeries, ACommandFileIsReplayedForEveryDisc) {
  tree.mkdir("c/prog");
  source("prog/a.txt", "first file\n");
  tree.write("c/prog/big.dat", pattern(2000000, 11));
  tree.write("c/prog/cmds.dat", "update c:\\prog\\a.txt a:\nupdate c:\\prog\\big.dat a:\n");
  cwd = "c/prog";
  blank("a.img");
  Session s(UPDATE_BINARY, {"@cmds.dat", "/m"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(s, kPrompt, 1)) << s.out();
  unload("a.img", "disc1.img");
  blank("a.img");
  s.type("\n");
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  unload("a.img", "disc2.img");
  const std::string out = s.out();
  EXPECT_EQ(out.substr(out.find("Press Enter")),
            "Press Enter when ready (or h for help) \r\n"
            " \n"
            "cmds.dat >> update c:\\prog\\a.txt a: \n"
            " \n"
            " \n"
            "cmds.dat >> update c:\\prog\\big.dat a: \n"
            " \n"
            "big.dat     <a>     no copy found   copy made     <a> \n"
            "\n"
            "Disc a: is 37% full with 911872 bytes free\n"
            "Update to drive a: disc 2 in series <<_prog___>> completed.\n"
            "Please make sure it is named & numbered correctly. \n"
            "Update request completed. \n");
  EXPECT_EQ(disc_names("disc1.img"),
            (std::vector<std::string>{"A.TXT", "BIG.DAT", "BIG_____.01-", "_PROG___.01-"}));
  EXPECT_EQ(disc_names("disc2.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.02_", "_PROG___.02_"}));
}

// A file that would need more than 99 parts on these discs is not split:
// the run says so, goes on with the other files and fails.
TEST_F(DiscSeries, AFileNeedingMoreThan99PartsIsRefused) {
  tree.mkdir("c/prog");
  source("prog/a.txt", "first file\n");
  tree.write("c/prog/huge.dat", pattern(16000000, 12));
  blank("a.img", 160);
  RunOptions opts = options();
  RunResult r = testing_support::run(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/m"}, opts);
  EXPECT_EQ(r.exit_code, 99) << r.out;
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\prog\\*.* to a:\\\n"
            "Options: multiple update discs\n"
            " \n"
            "a.txt       <a>     no copy found   copy made     <a> \n"
            "huge.dat    <a>     no copy found  !!!too large to split over the discs of this "
            "series - not updated \n"
            "\n"
            "Disc a: is 0% full with 159744 bytes free\n"
            "Update to drive a: disc 1 in series <<_prog___>> completed.\n"
            "Please make sure it is named & numbered correctly. \n"
            "Update request completed with errors. \n");
  EXPECT_EQ(disc_names("a.img"), (std::vector<std::string>{"A.TXT", "_PROG___.01_"}));
  expect_clean("a.img");
}

// The first disc is checked too: with no disc in the drive, or an
// unformatted one, the command is refused with the disc message.
TEST_F(DiscSeries, NoDiscOrAnUnformattedOneAtTheStart) {
  tree.mkdir("c/prog");
  source("prog/a.txt", "first file\n");
  struct Row {
    const char* what;
    bool present;
    const char* message;
  } rows[] = {
      {"no disc", false, "\n!!!ERROR: Drive a: disc not loaded\n \n"},
      {"unformatted", true,
       "\n!!!ERROR: Drive a: unformatted disc - to format reply:  x format a: /4\n \n"},
  };
  for (const Row& row : rows) {
    std::remove(image("a.img").c_str());
    if (row.present) tree.write("discs/a.img", std::string(1474560, '\0'));
    RunResult r = testing_support::run(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/m"}, options());
    EXPECT_EQ(r.exit_code, 1) << row.what;
    EXPECT_EQ(r.out, row.message) << row.what;
  }
}

// A part that cannot be written whole is removed with its header, so no
// disc holds a header for bytes it lacks; the next disc takes the part up
// again from the same place, and the series restores whole.
TEST_F(DiscSeries, AFailedPartIsTakenUpAgainOnTheNextDisc) {
  tree.mkdir("c/prog");
  tree.write("c/prog/big.dat", pattern(2000000, 13));
  blank("a.img");
  RunOptions opts = options();
  // The fifth write of the run (the fourth block of the first part) fails.
  opts.env["DOSDRIVE_A"] = image("a.img") + ";fail_write=5";
  opts.env["DOSUTIL_TEST_FAULTS"] = "1";
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/m"}, opts, Stdio::kPipes);
  for (int disc = 1; disc <= 2; ++disc) {
    ASSERT_TRUE(wait_count(s, kPrompt, static_cast<size_t>(disc))) << s.out();
    unload("a.img", "disc" + std::to_string(disc) + ".img");
    blank("a.img");
    s.type("\n");
  }
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  unload("a.img", "disc3.img");
  const std::string out = s.out();
  EXPECT_EQ(out.substr(0, out.find("\nDisc a:")),
            "Update v2.4b from c:\\prog\\*.* to a:\\\n"
            "Options: multiple update discs\n"
            " \n"
            "big.dat     <a>     no copy found  !!!Update failed  (split header) \n"
            "  !!!Error in writing file a:\\big_____.01- - copy not made \n");
  EXPECT_EQ(disc_names("disc1.img"), std::vector<std::string>{"_PROG___.01-"});
  EXPECT_EQ(disc_names("disc2.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.01-", "_PROG___.02-"}));
  EXPECT_EQ(disc_names("disc3.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.02_", "_PROG___.03_"}));
  for (const char* disc : {"disc1.img", "disc2.img", "disc3.img"}) expect_clean(disc);

  tree.mkdir("d/prog");
  load("a.img", "disc1.img");
  Session r(UPDATE_BINARY, {"a:*.*", "d:\\prog", "/s"}, options(), Stdio::kPipes);
  for (int disc = 2; disc <= 3; ++disc) {
    ASSERT_TRUE(wait_count(r, kPrompt, static_cast<size_t>(disc - 1))) << r.out();
    load("a.img", "disc" + std::to_string(disc) + ".img");
    r.type("\n");
  }
  EXPECT_EQ(r.finish(kWaitMs), 0) << r.out();
  EXPECT_EQ(tree.read("d/prog/big.dat"), tree.read("c/prog/big.dat"));
}

// "x format a:" at the disc prompt makes a fresh disc in the empty drive
// with the suite's format command, and the series goes on onto it.
TEST_F(DiscSeries, XFormatAtThePromptMakesTheNextDisc) {
  tree.mkdir("c/prog");
  tree.write("c/prog/big.dat", pattern(2000000, 14));
  blank("a.img");
  RunOptions opts = options();
  std::string format_dir = FORMAT_BINARY;
  format_dir.resize(format_dir.rfind('/'));
  const char* path = std::getenv("PATH");
  opts.env["PATH"] = format_dir + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/m"}, opts, Stdio::kPipes);
  ASSERT_TRUE(wait_count(s, kPrompt, 1)) << s.out();
  unload("a.img", "disc1.img");
  s.type("x format a:\n");
  ASSERT_TRUE(wait_count(s, "press ENTER when ready...", 1)) << s.out();
  s.type("\n");
  ASSERT_TRUE(wait_count(s, "ENTER for none)? ", 1)) << s.out();
  s.type("\n");
  ASSERT_TRUE(wait_count(s, "Format another (Y/N)? ", 1)) << s.out();
  s.type("n\n");
  ASSERT_TRUE(wait_count(s, kPrompt, 2)) << s.out();
  s.type("\n");
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  unload("a.img", "disc2.img");
  EXPECT_NE(s.out().find("Format complete."), std::string::npos) << s.out();
  EXPECT_EQ(disc_names("disc2.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.02_", "_PROG___.02_"}));
  expect_clean("disc2.img");
}

// A split file that grew: each disc rewrites its part in place, the last
// part no longer fits and goes on onto a new fourth disc, and the four
// discs restore the grown file.
TEST_F(DiscSeries, ASplitFileThatGrewGoesOnOntoANewDisc) {
  back_up_three_discs();
  const std::string grown = pattern(3000000, 1) + pattern(1500000, 15);
  tree.write("c/prog/big.dat", grown);
  tree.set_mtime("c/prog/big.dat", kNew);
  load("a.img", "disc1.img");
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/s"}, options(), Stdio::kPipes);
  for (int disc = 2; disc <= 4; ++disc) {
    ASSERT_TRUE(wait_count(s, kPrompt, static_cast<size_t>(disc - 1))) << s.out();
    unload("a.img", "disc" + std::to_string(disc - 1) + ".img");
    if (disc <= 3) {
      load("a.img", "disc" + std::to_string(disc) + ".img");
    } else {
      blank("a.img");
    }
    s.type("\n");
  }
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  unload("a.img", "disc4.img");
  EXPECT_NE(s.out().find("Please load drive a: with an empty disc which will be 4 in"),
            std::string::npos)
      << s.out();
  EXPECT_EQ(disc_names("disc3.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.03-", "_PROG___.03-"}));
  EXPECT_EQ(disc_names("disc4.img"),
            (std::vector<std::string>{"BIG.DAT", "BIG_____.04_", "_PROG___.04_"}));
  for (int d = 1; d <= 4; ++d) expect_clean("disc" + std::to_string(d) + ".img");

  tree.mkdir("d/prog");
  load("a.img", "disc1.img");
  Session r(UPDATE_BINARY, {"a:*.*", "d:\\prog", "/s"}, options(), Stdio::kPipes);
  for (int disc = 2; disc <= 4; ++disc) {
    ASSERT_TRUE(wait_count(r, kPrompt, static_cast<size_t>(disc - 1))) << r.out();
    load("a.img", "disc" + std::to_string(disc) + ".img");
    r.type("\n");
  }
  EXPECT_EQ(r.finish(kWaitMs), 0) << r.out();
  EXPECT_EQ(tree.read("d/prog/big.dat"), grown);
  EXPECT_EQ(tree.mtime("d/prog/big.dat"), kNew);
}

// A restore over an older copy: the file being put together stays out of
// sight while the later discs are read (each pass lists the directory
// again), and replaces the old copy when its last part is in.
TEST_F(DiscSeries, ARestoreOverAnOlderCopyReplacesItWhenTheLastPartIsIn) {
  back_up_three_discs();
  tree.mkdir("d/prog");
  tree.write("d/prog/big.dat", "the copy of last year\n");
  tree.set_mtime("d/prog/big.dat", kOld - 86400);
  load("a.img", "disc1.img");
  Session r(UPDATE_BINARY, {"a:*.*", "d:\\prog", "/s"}, options(), Stdio::kPipes);
  for (int disc = 2; disc <= 3; ++disc) {
    ASSERT_TRUE(wait_count(r, kPrompt, static_cast<size_t>(disc - 1))) << r.out();
    EXPECT_EQ(tree.read("d/prog/big.dat"), "the copy of last year\n") << "before disc " << disc;
    load("a.img", "disc" + std::to_string(disc) + ".img");
    r.type("\n");
  }
  EXPECT_EQ(r.finish(kWaitMs), 0) << r.out();
  EXPECT_EQ(tree.read("d/prog/big.dat"), tree.read("c/prog/big.dat"));
  EXPECT_EQ(tree.mtime("d/prog/big.dat"), kOld);
  EXPECT_EQ(tree.list("d/prog"), (std::vector<std::string>{"a.txt", "b.txt", "big.dat"}));
}

}  // namespace
}  // namespace update_test

namespace update_test {
namespace {

// One series of big.dat in two parts read from a: onto b:, where b: holds
// the same parts of an older version of the file (discs without a series
// file, as copies of the discs would be). With option c each part is
// copied as it is, data part file and header, after the warning; the
// b: discs then hold exactly the new parts. Without c the run refuses at
// the first part and leaves b: as it was.
TEST_F(DiscSeries, SplitPartsFromFloppyToFloppyNeedOptionCAndAreCopiedAsTheyAre) {
  ASSERT_EQ(back_up_small("old", pattern(300000, 2), kOld), 2);
  ASSERT_EQ(back_up_small("new", pattern(300000, 3), kNew), 2);
  for (const char* disc : {"old1.img", "old2.img"}) {
    for (const char* name : {"_PROG___.01-", "_PROG___.02_"}) {
      if (disc_names(disc).back() == name) remove_from_disc(disc, name);
    }
  }
  ASSERT_EQ(disc_names("old1.img"), (std::vector<std::string>{"BIG.DAT", "BIG_____.01-"}));
  const std::string old_part = on_disc("old1.img", "BIG_____.01-");

  // Without c.
  load("a.img", "new1.img");
  load("b.img", "old1.img");
  {
    Session r(UPDATE_BINARY, {"a:*.*", "b:"}, options(), Stdio::kPipes);
    r.end_input();
    EXPECT_EQ(r.finish(kWaitMs), 255) << r.out();
    EXPECT_EQ(r.out(),
              "Update v2.4b from a:\\*.* to b:\\\n"
              " \n"
              "!!!ERROR: Sorry but unable to update split files from one floppy to another\n"
              " \n");
  }
  EXPECT_EQ(on_disc("b.img", "BIG_____.01-"), old_part);
  EXPECT_EQ(on_disc("b.img", "BIG.DAT"), on_disc("old1.img", "BIG.DAT"));

  // With c, disc by disc.
  Session r(UPDATE_BINARY, {"a:*.*", "b:", "/c"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(r, kPrompt, 1)) << r.out();
  unload("b.img", "copy1.img");
  load("b.img", "old2.img");
  load("a.img", "new2.img");
  r.type("\n");
  EXPECT_EQ(r.finish(kWaitMs), 0) << r.out();
  unload("b.img", "copy2.img");
  EXPECT_EQ(r.out(),
            "Update v2.4b from a:\\*.* to b:\\\n"
            "Options: continue\n"
            " \n"
            "!!!Warning: Copying split files from floppy to floppy will probably not work\n"
            " \n"
            "big.dat     <\xC2\xBD"
            "a>    copy is older  \xC2\xBD"
            "copy updated  <a> \n"
            "\n"
            "Disc b: is 99% full with 512 bytes free\n"
            "Update from drive a: disc 1 in series <<_prog___>> completed.\n"
            "\n"
            "Please load drive a: with disc 2 in this series.\n"
            "Press Enter when ready (or h for help) \r\n"
            " \n"
            "!!!Warning: Copying split files from floppy to floppy will probably not work\n"
            " \n"
            "big.dat     <\xC2\xBD"
            "a>   \xC2\xBD"
            "updating copy   copy updated  <a> \n"
            "\n"
            "Disc b: is 88% full with 17920 bytes free\n"
            "Update from drive a: disc 2 in series <<_prog___>> completed. \n"
            "Update request completed. \n");
  EXPECT_EQ(disc_names("copy1.img"), (std::vector<std::string>{"BIG.DAT", "BIG_____.01-"}));
  EXPECT_EQ(disc_names("copy2.img"), (std::vector<std::string>{"BIG.DAT", "BIG_____.02_"}));
  EXPECT_EQ(on_disc("copy1.img", "BIG_____.01-"), on_disc("new1.img", "BIG_____.01-"));
  EXPECT_EQ(on_disc("copy1.img", "BIG.DAT"), on_disc("new1.img", "BIG.DAT"));
  EXPECT_EQ(on_disc("copy2.img", "BIG_____.02_"), on_disc("new2.img", "BIG_____.02_"));
  EXPECT_EQ(on_disc("copy2.img", "BIG.DAT"), on_disc("new2.img", "BIG.DAT"));
  EXPECT_EQ(on_disc("copy1.img", "BIG_____.01-") + on_disc("copy2.img", "BIG_____.02_"),
            pattern(300000, 3));
  for (const char* disc : {"copy1.img", "copy2.img", "new1.img", "new2.img"}) expect_clean(disc);
}

// b: holds the header of part 3 of an older three-part series of big.dat
// (and its data part file); the series read from a: has two parts. No part
// read is the part on b:, so b: counts as holding no copy: the file is put
// together from the parts read and replaces that header whole.
TEST_F(DiscSeries, AnotherPartOnTheDestinationFloppyCountsAsNoCopy) {
  ASSERT_EQ(back_up_small("old", pattern(400000, 4), kOld), 3);
  ASSERT_EQ(back_up_small("new", pattern(300000, 5), kNew), 2);
  blank("b.img");
  put_on_disc("b.img", "BIG.DAT", on_disc("old3.img", "BIG.DAT"));
  put_on_disc("b.img", "BIG_____.03_", on_disc("old3.img", "BIG_____.03_"));
  load("a.img", "new1.img");
  Session r(UPDATE_BINARY, {"a:*.*", "b:"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(r, kPrompt, 1)) << r.out();
  load("a.img", "new2.img");
  r.type("\n");
  EXPECT_EQ(r.finish(kWaitMs), 0) << r.out();
  EXPECT_EQ(r.out(),
            "Update v2.4b from a:\\*.* to b:\\\n"
            " \n"
            "big.dat     <\xC2\xBD"
            "a>    no copy found   copy \xC2\xBD"
            "made     \n"
            "\n"
            "Disc b: is 16% full with 1214976 bytes free\n"
            "Update from drive a: disc 1 in series <<_prog___>> completed.\n"
            "\n"
            "Please load drive a: with disc 2 in this series.\n"
            "Press Enter when ready (or h for help) \r\n"
            " \n"
            "big.dat     <\xC2\xBD"
            "a>    no copy found   copy made     <a> \n"
            "\n"
            "Disc b: is 26% full with 1074688 bytes free\n"
            "Update from drive a: disc 2 in series <<_prog___>> completed. \n"
            "Update request completed. \n");
  EXPECT_EQ(on_disc("b.img", "BIG.DAT"), pattern(300000, 5));
  expect_clean("b.img");
}

// A restore under option a clears the archive bits of what it has backed
// up: each part's header and its data part file, disc by disc; the series
// file keeps its own.
TEST_F(DiscSeries, OptionAOnARestoreClearsTheArchiveBitOfEachPartAndItsDataFile) {
  ASSERT_EQ(back_up_small("disc", pattern(300000, 6), kOld), 2);
  for (const char* name : {"BIG.DAT", "BIG_____.01-"}) {
    ASSERT_NE(attributes("disc1.img", name).find('A'), std::string::npos) << name;
  }
  tree.mkdir("d/prog");
  load("a.img", "disc1.img");
  Session r(UPDATE_BINARY, {"a:*.*", "d:\\prog", "/as"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(r, kPrompt, 1)) << r.out();
  unload("a.img", "read1.img");
  load("a.img", "disc2.img");
  r.type("\n");
  EXPECT_EQ(r.finish(kWaitMs), 0) << r.out();
  unload("a.img", "read2.img");
  EXPECT_EQ(tree.read("d/prog/big.dat"), pattern(300000, 6));
  for (const auto& [disc, name] :
       std::vector<std::pair<std::string, std::string>>{{"read1.img", "BIG.DAT"},
                                                        {"read1.img", "BIG_____.01-"},
                                                        {"read2.img", "BIG.DAT"},
                                                        {"read2.img", "BIG_____.02_"}}) {
    EXPECT_EQ(attributes(disc, name).find('A'), std::string::npos) << disc << " " << name;
  }
  EXPECT_NE(attributes("read1.img", "_PROG___.01-").find('S'), std::string::npos);
  expect_clean("read1.img");
  expect_clean("read2.img");
}

// The source changes between passes: at the prompt for disc 2 the user
// loads a disc 2 from which big.dat's last part has gone. The series ends
// there with big.dat unfinished, so it is read again once, from the first
// disc that still had work: with the right disc 2 the second time the file
// comes back whole; with the same wrong one the run ends, says what was
// left and fails, and asks for no disc again.
TEST_F(DiscSeries, AnUnfinishedRestoreRereadsTheSeriesOnceFromTheDiscWithWorkLeft) {
  ASSERT_EQ(back_up_small("disc", pattern(300000, 7), kOld), 2);
  load("lost2.img", "disc2.img");
  remove_from_disc("lost2.img", "BIG.DAT");
  remove_from_disc("lost2.img", "BIG_____.02_");
  const std::string reread =
      "Update from drive a: disc 2 in series <<_prog___>> completed.\n"
      "\n"
      "#### Rereading drive a: series <<_prog___>> starting at disc 1\n"
      "\n"
      "Please load drive a: with disc 1 in this series.\n"
      "Press Enter when ready (or h for help) ";
  for (const bool found_again : {true, false}) {
    SCOPED_TRACE(found_again ? "the right disc 2 the second time" : "the same wrong disc 2");
    tree.mkdir("d/prog");
    std::remove(tree.path("d/prog/big.dat").c_str());
    load("a.img", "disc1.img");
    Session r(UPDATE_BINARY, {"a:*.*", "d:\\prog"}, options(), Stdio::kPipes);
    ASSERT_TRUE(wait_count(r, kPrompt, 1)) << r.out();
    load("a.img", "lost2.img");
    r.type("\n");
    ASSERT_TRUE(wait_count(r, kPrompt, 2)) << r.out();
    EXPECT_NE(r.out().find(reread), std::string::npos) << r.out();
    load("a.img", "disc1.img");
    r.type("\n");
    ASSERT_TRUE(wait_count(r, kPrompt, 3)) << r.out();
    load("a.img", found_again ? "disc2.img" : "lost2.img");
    r.type("\n");
    const int status = r.finish(kWaitMs);
    const std::string out = r.out();
    EXPECT_EQ(count_of(out, kPrompt), 3u) << out;
    if (found_again) {
      EXPECT_EQ(status, 0) << out;
      EXPECT_EQ(tree.read("d/prog/big.dat"), pattern(300000, 7));
      EXPECT_EQ(out.substr(out.rfind("Please load drive a: with disc 2")),
                "Please load drive a: with disc 2 in this series.\n"
                "Press Enter when ready (or h for help) \r\n"
                " \n"
                "big.dat     <\xC2\xBD"
                "a>    no copy found   copy made     <a> \n"
                "\n"
                "Update from drive a: disc 2 in series <<_prog___>> completed. \n"
                "Update request completed. \n");
    } else {
      EXPECT_NE(status, 0) << out;
      EXPECT_FALSE(tree.exists("d/prog/big.dat"));
      EXPECT_EQ(out.substr(out.rfind("Please load drive a: with disc 2")),
                "Please load drive a: with disc 2 in this series.\n"
                "Press Enter when ready (or h for help) \r\n"
                " \n"
                "\n"
                "Update from drive a: disc 2 in series <<_prog___>> completed. \n"
                "!!!Split file d:\\prog\\big.dat not restored - the discs with its later parts "
                "were not read; any earlier copy is unchanged \n"
                "Update request completed with errors. \n");
    }
  }
  expect_clean("disc1.img");
  expect_clean("disc2.img");
}

// A file is added to the source tree while the backup waits for disc 2,
// in the middle of the listing. Each file keeps its own entry: the new
// one goes onto disc 2, b.txt (on disc 1) is not written again, and
// big.dat goes on with its second part; the three discs restore all four
// files.
TEST_F(DiscSeries, AFileAddedBetweenDiscsTakesNoOtherFilesPlace) {
  tree.mkdir("c/prog");
  source("prog/a.txt", "first file\n");
  source("prog/b.txt", "second file\n");
  tree.write("c/prog/big.dat", pattern(3000000, 8));
  tree.set_mtime("c/prog/big.dat", kOld);
  blank("a.img");
  Session s(UPDATE_BINARY, {"c:\\prog\\*.*", "a:", "/m"}, options(), Stdio::kPipes);
  for (int disc = 1; disc <= 2; ++disc) {
    ASSERT_TRUE(wait_count(s, kPrompt, static_cast<size_t>(disc))) << s.out();
    if (disc == 1) source("prog/a0.txt", "added file\n");
    unload("a.img", "disc" + std::to_string(disc) + ".img");
    blank("a.img");
    s.type("\n");
  }
  EXPECT_EQ(s.finish(kWaitMs), 0) << s.out();
  unload("a.img", "disc3.img");
  const std::string out = s.out();
  EXPECT_EQ(out.substr(out.find("this series.\nPress Enter")),
            "this series.\n"
            "Press Enter when ready (or h for help) \r\n"
            " \n"
            "a0.txt      <a>     no copy found   copy made     <a> \n"
            "big.dat     <a>     no copy found  \xC2\xBD"
            "copy made     <a> \n"
            "\n"
            "Disc a: is 99% full with 512 bytes free\n" +
                disc_completed(2, "_prog___") + "\n" + empty_disc_prompt(3) +
                " \n"
                "big.dat     <a>     no copy found   copy made     <a> \n"
                "\n"
                "Disc a: is 6% full with 1367040 bytes free\n"
                "Update to drive a: disc 3 in series <<_prog___>> completed.\n"
                "Please make sure it is named & numbered correctly. \n"
                "Update request completed. \n");
  const std::vector<std::vector<std::string>> expected = {
      {"A.TXT", "B.TXT", "BIG.DAT", "BIG_____.01-", "_PROG___.01-"},
      {"A0.TXT", "BIG.DAT", "BIG_____.02-", "_PROG___.02-"},
      {"BIG.DAT", "BIG_____.03_", "_PROG___.03_"},
  };
  for (int disc = 1; disc <= 3; ++disc) {
    const std::string name = "disc" + std::to_string(disc) + ".img";
    EXPECT_EQ(disc_names(name), expected[disc - 1]) << name;
    expect_clean(name);
  }

  tree.mkdir("d/prog");
  load("a.img", "disc1.img");
  Session r(UPDATE_BINARY, {"a:*.*", "d:\\prog", "/s"}, options(), Stdio::kPipes);
  for (int disc = 2; disc <= 3; ++disc) {
    ASSERT_TRUE(wait_count(r, kPrompt, static_cast<size_t>(disc - 1))) << r.out();
    load("a.img", "disc" + std::to_string(disc) + ".img");
    r.type("\n");
  }
  EXPECT_EQ(r.finish(kWaitMs), 0) << r.out();
  EXPECT_EQ(tree.list("d/prog"), (std::vector<std::string>{"a.txt", "a0.txt", "b.txt", "big.dat"}));
  for (const char* name : {"a.txt", "a0.txt", "b.txt", "big.dat"}) {
    EXPECT_EQ(tree.read(std::string("d/prog/") + name), tree.read(std::string("c/prog/") + name))
        << name;
  }
}

// A restore onto a floppy without a series: disc 2 brings another file
// before big.dat's last part, and after it the part no longer fits. The
// part goes ahead without a question, so it fails for want of room (it
// was once evaluated again without end): big.dat is not restored, nothing
// of it is left on b:, and the run ends with errors.
TEST_F(DiscSeries, ALaterPartWithNoRoomLeftFailsInsteadOfAskingWithoutEnd) {
  ASSERT_EQ(back_up_small("disc", pattern(300000, 9), kOld), 2);
  blank("other2.img");
  put_on_disc("other2.img", "AAA.DAT", pattern(100000, 10));
  put_on_disc("other2.img", "BIG.DAT", on_disc("disc2.img", "BIG.DAT"));
  put_on_disc("other2.img", "BIG_____.02_", on_disc("disc2.img", "BIG_____.02_"));
  put_on_disc("other2.img", "_PROG___.02_", "", true);
  blank("b.img");
  put_on_disc("b.img", "JUNK.BIN", pattern((2847 - 700) * 512, 11));
  load("a.img", "disc1.img");
  Session r(UPDATE_BINARY, {"a:*.*", "b:"}, options(), Stdio::kPipes);
  ASSERT_TRUE(wait_count(r, kPrompt, 1)) << r.out();
  load("a.img", "other2.img");
  r.type("\n");
  EXPECT_EQ(r.finish(kWaitMs), 99) << r.out();
  const std::string out = r.out();
  EXPECT_EQ(out.substr(out.find("Press Enter")),
            "Press Enter when ready (or h for help) \r\n"
            " \n"
            "aaa.dat     <a>     no copy found   copy made     <a> \n"
            "big.dat     <\xC2\xBD"
            "a>    no copy found !!!Insufficient disc space to make copy \n"
            "\n"
            "Disc b: is 82% full with 258048 bytes free\n"
            "Update from drive a: disc 2 in series <<_prog___>> completed. \n"
            "Update request completed with errors. \n");
  EXPECT_EQ(disc_names("b.img"), (std::vector<std::string>{"JUNK.BIN", "AAA.DAT"}));
  expect_clean("b.img");
}

}  // namespace
}  // namespace update_test
