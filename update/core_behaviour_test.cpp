// End-to-end checks of the command line, the selection, the comparison and
// the copy: the built update runs on small temp trees with C: at c/ and D:
// at d/, and its whole output and the files it leaves are compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dosutil/dos_services.h"
#include "dosutil/testing/test_support.h"
#include "update/file_ops.h"
#include "update/options.h"

namespace core_behaviour {
namespace {

using testing_support::RunResult;

// 2020-01-01 10:00:00 UTC and a day later.
constexpr long long kOld = 1577872800;
constexpr long long kNew = kOld + 86400;

class CoreTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.mkdir("c/src");
    tree.mkdir("d");
  }

  void source(const std::string& relative, const std::string& content, long long mtime = kOld) {
    tree.write("c/" + relative, content);
    tree.set_mtime("c/" + relative, mtime);
  }
  void copy(const std::string& relative, const std::string& content, long long mtime = kOld) {
    tree.write("d/" + relative, content);
    tree.set_mtime("d/" + relative, mtime);
  }

  // The DOS attribute byte of a path, as the layer reads it.
  int attr_of(const std::string& dos_path) {
    dos_mount('d', make_drive(tree.path("d")));
    dos_mount('c', make_drive(tree.path("c")));
    return dos_getattr(dos_path.c_str());
  }

  RunResult update(const std::vector<std::string>& args, const std::string& input = "") {
    testing_support::RunOptions opts;
    opts.cwd = tree.path("c/src");
    opts.env = {{"DOSDRIVE_C", tree.path("c") + c_options},
                {"DOSDRIVE_D", tree.path("d") + d_options},
                {"DOSUTIL_TEST_FAULTS", "1"}};
    opts.input = input;
    return testing_support::run(UPDATE_BINARY, args, opts);
  }

  testing_support::TempTree tree;
  std::string c_options;
  std::string d_options;
};

TEST_F(CoreTree, CommandLineHelpWordForWord) {
  // The pager's question (answered c, so that it is asked once) is taken
  // out; the rest is the help text exactly.
  RunResult r = update({"/h"}, "c\n");
  EXPECT_EQ(r.exit_code, 0);
  std::string out = r.out;
  size_t q = out.find("more(");
  ASSERT_NE(q, std::string::npos) << out;
  size_t cr = out.find('\r', q);
  ASSERT_NE(cr, std::string::npos);
  cr = out.find('\r', cr + 1);
  ASSERT_NE(cr, std::string::npos);
  out.erase(q, cr + 1 - q);
  EXPECT_EQ(out.find("more("), std::string::npos) << "after c the pager asks no more";
  const std::string expected =
      "\nUpdate v2.4b format is:\n\n"
      "   update fromfilepath todirectorypath ~fromfile @commands /options\n\n"
      "Files that match the fromfilepath (which may contain *, ? or .)\n"
      "are copied into todirectorypath unless the same copy is already there.\n"
      "The todirectorypath must already exist - it is not created.\n"
      "Filenames that match fromfile (which may be repeated) are ignored.\n"
      "The file commands (optional) can contain update and other commands.\n"
      "The latter are not repeated when multiple floppy discs are being\n"
      "updated to unless indented by at least one space.\n\n"
      "The following options modify the action taken:\n\n"
      "   a  unset archive bit on file being copied from\n"
      "   aa only update if archive bit set and then unset it\n"
      "   b  dont set archive (backup) bit on file being updated to\n"
      "   d  directory - update directory as well as contents\n"
      "   e  only update to files that already exist\n"
      "   f  only update files\n"
      "   h  display this help information and terminate\n"
      "   i  inspect the contents of each file\n"
      "   j  ignore creation date/time differences on directories\n"
      "   k  cache disc i/o\n"
      "   m  update to multiple floppy discs\n"
      "   n  do not actually update any files \n"
      "   o  update old to new files - ie reverse normal update process \n"
      "   p  prompt for permission to update\n"
      "   r  update read only file to read only copy without prompting\n"
      "   s  list only those files being updated or unusually different\n"
      "   t  tree - update files from lower directories as well\n"
      "   u  update (ie copy) all files\n"
      "   v  verify any file updated\n"
      "   w  set read only (write protect) on files being updated\n"
      "   z  delete file if no copy found (use with care)\n"
      "   ?  display this help information and terminate\n"
      "   ~  negate meaning of next option\n"
      "   _  make this the last in a multiple disc series (use with care)\n"
      "   :xy substitute all references to disc x: with disc y:\n"
      "   ^xy substitute all references to disc x: with disc y: on alternate\n"
      "       multiple floppies thus alternating drives\n"
      "\n"
      "Examples are:\n"
      "   update *.* a:                   update all files to a:\n"
      "   update *.exe a: /e              update all *.exe files if already on a:\n"
      "   update *.* a: ~junk ~junk1      update all files except junk and junk1\n"
      "   update c:\\subdir\\*.* c:\\backup  update all files to another directory\n"
      "   update c:\\subdir a: /art        update all files including read only and\n"
      "                                     those in the directories below\n"
      "   update a:*.* c:\\subdir /abrt    restore lost files or update identical\n"
      "                                     filestore on another machine\n"
      "   update a:*.* c:\\subdir /or      restore directory to last update state\n"
      "   update c:\\subdir a: /d          update directory only to a:\n"
      "   update c:\\subdir\\file.dat a:\\subdir  update file.dat to a:subdir which\n"
      "                                    which must already exist\n"
      "   update @*                       update commands read from keyboard\n"
      "\nExamples using a command file are:\n"
      "   update @a:\\back.dat             update commands read from file a:\\back.dat\n"
      "     where a:\\back.dat could contain:\n"
      "       /* Title & back up PROG     comment\n"
      "       title c:\\prog\\*.for         title all *.for files\n"
      "       delete c:\\*.map             delete all *.map files\n"
      "       update c:\\prog\\*.for a:\\    update all *.for files\n"
      "       update c:\\prog\\*.exe a:\\    update all *.exe files\n"
      "   update @b:\\back.dat /:ab        update commands read from file b:\\back.dat\n"
      "                                   and all references to a: changed to b:.\n"
      "   update @a:\\back.dat /:cd        update commands read from file a:\\back.dat\n"
      "                                   and all references to c: changed to d:.\n"
      "   update @a:\\back.dat /^ab        update to multiple floppy discs on a: then\n"
      "                                   b: then a: again etc"
      " \n";
  EXPECT_EQ(out, expected);
}

TEST_F(CoreTree, FailedRewriteKeepsTheOldCopyWriteProtected) {
  // w lets update rewrite a read-only copy. When the rewrite fails, the old
  // copy is still there, whole, and it stays read-only.
  source("src/x.txt", "new contents", kNew);
  copy("x.txt", "old");
  tree.set_mode("d/x.txt", 0444);
  d_options = ";fail_write=1";
  RunResult r = update({"x.txt", "d:", "/w"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\x.txt to d:\\\nOptions: write protect copy\n"
            " \nx.txt       <a>     copy is older  !!!Update failed  \n  !!!"
            "Error in writing file d:\\x.txt - copy not corrupted \n \n");
  EXPECT_EQ(tree.read("d/x.txt"), "old");
  EXPECT_EQ(tree.mode("d/x.txt") & 0222, 0u) << "the old copy is still write protected";
}

TEST_F(CoreTree, NegatedWKeepsARewrittenCopyWritable) {
  // ~w: the copy of a read-only source is not made read-only, also when an
  // existing copy is rewritten (the new copy starts with the old copy's
  // attributes, not the source's).
  source("src/ro.txt", "one");
  tree.set_mode("c/src/ro.txt", 0444);
  RunResult r = update({"ro.txt", "d:", "/~w"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\ro.txt to d:\\\nOptions: dont write protect copy\n"
            " \nro.txt      <ar>    no copy found   copy made     <a> \n \n");
  EXPECT_NE(tree.mode("d/ro.txt") & 0200, 0u);

  tree.set_mode("c/src/ro.txt", 0644);
  source("src/ro.txt", "two", kNew);
  tree.set_mode("c/src/ro.txt", 0444);
  r = update({"ro.txt", "d:", "/~w"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\ro.txt to d:\\\nOptions: dont write protect copy\n"
            " \nro.txt      <ar>    copy is older   copy updated  <a> \n \n");
  EXPECT_EQ(tree.read("d/ro.txt"), "two");
  EXPECT_NE(tree.mode("d/ro.txt") & 0200, 0u) << "~w keeps the rewritten copy writable";
  EXPECT_EQ(attr_of("d:\\ro.txt") & 0x01, 0);
}

// A copy that is rewritten ends with the attributes its source gives it,
// whatever the host kept on the old copy (hidden, system, a cleared
// archive bit), and its line shows them.
TEST_F(CoreTree, ARewrittenCopyTakesItsSourcesAttributesWhateverTheOldOneHad) {
  struct Case {
    const char* what;
    int source;
    int copy;
    const char* line;
    int after;
  };
  constexpr int kA = kAttrArchive;
  constexpr int kH = kAttrHidden;
  constexpr int kS = kAttrSystem;
  const Case cases[] = {
      {"a hidden system copy of a plain file", kA, kH | kS | kA,
       "f.txt       <a>     copy is older   copy updated  <a> ", kA},
      {"a hidden copy of a hidden file", kH | kA, kH | kA,
       "f.txt       <ah>    copy is older   copy updated  <ah> ", kH | kA},
      {"a plain copy of a hidden system file", kH | kS | kA, kA,
       "f.txt       <ahs>   copy is older   copy updated  <ahs> ", kH | kS | kA},
      {"a copy backed up since", kA, 0, "f.txt       <a>     copy is older   copy updated  <a> ",
       kA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source("src/f.txt", "new!", kNew);
    copy("f.txt", "old", kOld);
    attr_of("d:\\f.txt");  // mounts both drives
    ASSERT_EQ(dos_setattr("c:\\src\\f.txt", c.source), 0);
    ASSERT_EQ(dos_setattr("d:\\f.txt", c.copy), 0);
    RunResult r = update({"*.*", "d:"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\*.* to d:\\\n \n" + std::string(c.line) + "\n \n");
    EXPECT_EQ(tree.read("d/f.txt"), "new!");
    EXPECT_EQ(attr_of("d:\\f.txt"), c.after);
  }
}

// A run over a destination that holds copies already: whatever the source
// listing leaves unread to save time, every line shows the attributes of
// its file, and every copy made or rewritten takes them, a copy made ahead
// of its turn too; files left as they are show no line under option s.
TEST_F(CoreTree, EachLineAndCopyShowsItsSourcesAttributesOnARerun) {
  constexpr int kA = kAttrArchive;
  constexpr int kH = kAttrHidden;
  constexpr int kS = kAttrSystem;
  struct File {
    const char* name;
    int attr;             // given to the source
    long long date;       // the source's
    long long copy_date;  // 0: no copy before the run
    int after;            // the copy's attributes after the run
  };
  const File files[] = {
      {"hid.txt", kH | kA, kNew, kOld, kH | kA},  // rewritten
      {"hs.txt", kH | kS | kA, kOld, kOld, kA},   // left as it is
      {"new_s.txt", kS | kA, kNew, 0, kS | kA},   // made ahead
      {"new_hs.txt", kH | kS | kA, kNew, 0, kH | kS | kA},
      {"backed.txt", 0, kNew, kOld, kA},       // archive bit cleared
      {"older.txt", kH | kA, kOld, kNew, kA},  // its copy is newer
      {"plain.txt", kA, kOld, kOld, kA},
  };
  for (const File& f : files) {
    source(std::string("src/") + f.name, "text", f.date);
    if (f.copy_date != 0) copy(f.name, "text", f.copy_date);
  }
  tree.mkdir("c/src/hdir");
  source("src/hdir/in.txt", "inside");
  attr_of("c:\\src");  // mounts both drives
  for (const File& f : files) {
    ASSERT_EQ(dos_setattr(("c:\\src\\" + std::string(f.name)).c_str(), f.attr), 0) << f.name;
  }
  ASSERT_EQ(dos_setattr("c:\\src\\hdir", kAttrDirectory | kH), 0);
  RunResult r = update({"*.*", "d:", "/ts"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "/\b\xE2\x94\x80\b\\\b \n"
            "backed.txt          copy is older   copy updated  <a>\xE2\x94\x82\b \n"
            "hdir        <d>     no copy found   created/\b \n"
            "hid.txt     <ah>    copy is older   copy updated  <ah>\xE2\x94\x80\b\\\b \n"
            "new_hs.txt  <ahs>   no copy found   copy made     <ahs>\xE2\x94\x82\b \n"
            "new_s.txt   <as>    no copy found   copy made     <as>/\b \n"
            "older.txt   <ah>  ! copy is newer\xE2\x94\x80\b\\\b\xE2\x94\x82\b/\b \n"
            "  << c:\\src\\hdir\\*.* \n"
            "in.txt      <a>     no copy found   copy made     <a> \n"
            "  >> \n \n");
  for (const File& f : files) EXPECT_EQ(attr_of("d:\\" + std::string(f.name)), f.after) << f.name;
}

// The content routines on a mounted fixed disc: whole files, byte ranges,
// appending, and the buffer as either side.
class ContentRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.mkdir("c");
    dos_mount('c', make_drive(tree.path("c")));
  }
  void TearDown() override { dos_mount('c', make_drive(root.path(""))); }

  struct Stamp {
    uint16_t date = 0;
    uint16_t time = 0;
  };
  Stamp stamp_of(const char* path) {
    Stamp s;
    int h = dos_open(path, 0);
    EXPECT_GE(h, 0) << path;
    if (h >= 0) {
      dos_getftime(h, &s.date, &s.time);
      dos_close(h);
    }
    return s;
  }

  testing_support::TempTree tree;
  testing_support::TempTree root;
  char buffer[64] = {};
  FileOpsContext context;
};

TEST_F(ContentRoutines, CopyWholeFilesAndRanges) {
  tree.write("c/src.bin", "0123456789abcdefghij");
  tree.set_mtime("c/src.bin", kOld);
  // Smaller than the file, so that the loop takes several blocks.
  const unsigned size = 8;

  EXPECT_EQ(filecpy("c:\\src.bin", "c:\\whole.bin", nullptr, buffer, size, 0x20, context), 0);
  EXPECT_EQ(tree.read("c/whole.bin"), "0123456789abcdefghij");
  EXPECT_EQ(tree.mtime("c/whole.bin"), kOld) << "the copy takes the source's date";

  CopyRecord range;
  range.from_offset = 3;
  range.count = 11;
  range.date = 0x5021;  // 1 Jan 2020
  range.time = 0x5000;  // 10:00
  EXPECT_EQ(filecpy("c:\\src.bin", "c:\\range.bin", &range, buffer, size, 0x20, context), 0);
  EXPECT_EQ(tree.read("c/range.bin"), "3456789abcd");
  Stamp s = stamp_of("c:\\range.bin");
  EXPECT_EQ(s.date, 0x5021) << "the record's date is given to the copy";
  EXPECT_EQ(s.time, 0x5000);

  // Appending stores where the part went.
  tree.write("c/part.bin", "XYZ");
  CopyRecord append;
  append.to_offset = 0xFFFFFFFFu;
  append.count = 4;
  EXPECT_EQ(filecpy("c:\\src.bin", "c:\\part.bin", &append, buffer, size, 0x20, context), 0);
  EXPECT_EQ(tree.read("c/part.bin"), "XYZ0123");
  EXPECT_EQ(append.to_offset, 3u);

  // A nonzero offset writes inside the existing copy.
  CopyRecord inside;
  inside.from_offset = 10;
  inside.to_offset = 1;
  inside.count = 2;
  EXPECT_EQ(filecpy("c:\\src.bin", "c:\\part.bin", &inside, buffer, size, 0x20, context), 0);
  EXPECT_EQ(tree.read("c/part.bin"), "Xab0123");

  struct Row {
    const char* name;
    const char* from;
    const char* to;
    CopyRecord record;
    int result;
  };
  CopyRecord at_end;
  at_end.to_offset = 0xFFFFFFFFu;
  CopyRecord into_missing;
  into_missing.to_offset = 5;
  CopyRecord beyond_memory;
  beyond_memory.from_offset = size + 1;
  const Row rows[] = {
      {"missing source", "c:\\none.bin", "c:\\x.bin", CopyRecord(), kOpenFail},
      {"an offset into a missing copy", "c:\\src.bin", "c:\\none.bin", into_missing,
       kCopySide | kOpenFail},
      {"memory offset beyond the buffer", nullptr, "c:\\x.bin", beyond_memory, kSeekFail},
      {"a memory copy cannot be appended to", "c:\\src.bin", nullptr, at_end,
       kCopySide | kOpenFail},
      {"a file larger than the buffer cannot be read into it", "c:\\src.bin", nullptr, CopyRecord(),
       kCopySide | kCorrupted | kWriteFail},
  };
  for (const Row& row : rows) {
    CopyRecord record = row.record;
    EXPECT_EQ(filecpy(row.from, row.to, &record, buffer, size, 0x20, context), row.result)
        << row.name;
  }
  EXPECT_FALSE(tree.exists("c/x.bin"));
  EXPECT_FALSE(tree.exists("c/none.bin"));
}

TEST_F(ContentRoutines, MemoryAsEitherSide) {
  tree.write("c/small.txt", "hello");
  // Into memory: the file fits.
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(filecpy("c:\\small.txt", nullptr, nullptr, buffer, sizeof buffer, 0, context), 0);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // From memory: the buffer from the offset to its end becomes the file.
  std::memcpy(buffer, "0123456789", 10);
  CopyRecord rec;
  rec.from_offset = 4;
  EXPECT_EQ(filecpy(nullptr, "c:\\mem.bin", &rec, buffer, 10, 0x20, context), 0);
  EXPECT_EQ(tree.read("c/mem.bin"), "456789");
  // Compared with memory.
  CopyRecord cmp;
  cmp.from_offset = 4;
  EXPECT_EQ(filecmp(nullptr, "c:\\mem.bin", &cmp, buffer, 10, context), 0);
  buffer[7] = '!';
  EXPECT_EQ(filecmp(nullptr, "c:\\mem.bin", &cmp, buffer, 10, context), kDiffer);
}

TEST_F(ContentRoutines, CompareFilesAndRanges) {
  tree.write("c/a.txt", "0123456789abcdef");
  tree.write("c/same.txt", "0123456789abcdef");
  tree.write("c/other.txt", "0123456789abcdeF");
  tree.write("c/short.txt", "0123456789abcde");
  tree.write("c/part.txt", "xx3456");
  const unsigned size = 8;  // four bytes a side: several rounds
  struct Row {
    const char* name;
    const char* from;
    const char* to;
    CopyRecord record;
    int result;
  };
  CopyRecord range;
  range.from_offset = 3;
  range.to_offset = 2;
  range.count = 4;
  CopyRecord past;
  past.from_offset = 3;
  past.to_offset = 2;
  past.count = 5;
  const Row rows[] = {
      {"same", "c:\\a.txt", "c:\\same.txt", CopyRecord(), 0},
      {"last byte differs", "c:\\a.txt", "c:\\other.txt", CopyRecord(), kDiffer},
      {"copy shorter", "c:\\a.txt", "c:\\short.txt", CopyRecord(), kDiffer},
      {"range that agrees", "c:\\a.txt", "c:\\part.txt", range, 0},
      {"range one past the copy's end", "c:\\a.txt", "c:\\part.txt", past, kDiffer},
      {"missing source", "c:\\none.txt", "c:\\a.txt", CopyRecord(), kOpenFail},
      {"missing copy", "c:\\a.txt", "c:\\none.txt", CopyRecord(), kCopySide | kOpenFail},
  };
  for (const Row& row : rows) {
    CopyRecord record = row.record;
    EXPECT_EQ(filecmp(row.from, row.to, &record, buffer, size, context), row.result) << row.name;
  }
}

OptCount letters(const char* given) {
  OptCount opt;
  for (const char* p = given; *p != 0; ++p) ++opt[*p];
  return opt;
}

TEST(CoreSummary, FinalCommaGoesWhateverEndsTheLine) {
  struct Row {
    const char* name;
    const char* given;
    std::string text;
  };
  const Row rows[] = {
      {"phrase last", "ade", "\nOptions: unset archive bit, including directory, update if exists"},
      {"a letter without a phrase starts the next line", "adej",
       "\nOptions: unset archive bit, including directory, update if exists\n  "},
      {"two without a phrase on the next line", "adejxy",
       "\nOptions: unset archive bit, including directory, update if exists\n  "},
      {"phrases on both lines", "adejt",
       "\nOptions: unset archive bit, including directory, update if exists,\n   update down file "
       "tree"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(option_summary(letters(row.given)), row.text) << row.name;
  }
}

std::string pattern_bytes(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// A directory drive marked removable (a mounted USB stick) replaces a copy
// as a fixed disc does: the new copy is written beside the old one and put
// in its place only when complete. A source that cannot be read to its end,
// or a stick that fills, leaves the previous good copy as it was and no
// half copy under any name; a hard link to the old copy (a snapshot of the
// backup) never changes, not even when the replacement succeeds.
TEST_F(CoreTree, RemovableDirectoryDriveReplacesLikeAFixedOne) {
  const std::string data = pattern_bytes(30000);
  const std::string old_data(30000, 'o');
  source("src/big.bin", data, kNew);
  struct Row {
    const char* name;
    std::string c_items;
    std::string d_items;
    bool had_copy;
    const char* outcome;
  };
  const Row rows[] = {
      {"read error, new copy", ";fail_read=2", ";removable", false,
       "  no copy found  !!!Update failed  \n  !!!"
       "Error in reading file c:\\src\\big.bin - copy not made"},
      {"read error, old copy", ";fail_read=2", ";removable", true,
       "  copy is older  !!!Update failed  \n  !!!"
       "Error in reading file c:\\src\\big.bin - copy not corrupted"},
      {"stick fills, old copy", "", ";removable;full_after=20000", true,
       "  copy is older  !!!Update failed  \n  !!!"
       "Error in writing file d:\\big.bin - copy not corrupted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& name : tree.list("d")) std::remove(tree.path("d/" + name).c_str());
    std::remove(tree.path("snapshot.bin").c_str());
    if (row.had_copy) {
      copy("big.bin", old_data, kOld);
      ASSERT_EQ(link(tree.path("d/big.bin").c_str(), tree.path("snapshot.bin").c_str()), 0);
    }
    c_options = row.c_items;
    d_options = row.d_items;
    RunResult r = update({"big.bin", "d:"});
    EXPECT_EQ(r.exit_code, 99);
    std::string out = r.out;
    size_t report = out.find("\nDisc d: is ");
    ASSERT_NE(report, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, report),
              std::string("Update v2.4b from c:\\src\\big.bin to d:\\\n \nbig.bin     <a>   ") +
                  row.outcome + " \n");
    if (row.had_copy) {
      EXPECT_EQ(tree.list("d"), std::vector<std::string>{"big.bin"}) << "no temporary is left";
      EXPECT_EQ(tree.read("d/big.bin"), old_data);
      EXPECT_EQ(tree.mtime("d/big.bin"), kOld);
      EXPECT_EQ(tree.read("snapshot.bin"), old_data);
    } else {
      EXPECT_EQ(tree.list("d"), std::vector<std::string>{});
    }
  }

  // A replacement that succeeds is a new file: the snapshot keeps the old.
  c_options = "";
  d_options = ";removable";
  RunResult r = update({"big.bin", "d:"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(tree.read("d/big.bin"), data);
  EXPECT_EQ(tree.read("snapshot.bin"), old_data);
}

TEST_F(CoreTree, MultipleDiscsAskForTheNextDiscWhenAFileDoesNotFit) {
  // Under m a file too big for the room left once put the same entry again
  // for ever, with no disc ever asked for. Now the disc is closed and the
  // next one asked for; with nobody to answer the run ends there.
  const std::string image = tree.path("a.img");
  RunResult made = testing_support::run("/usr/sbin/mkfs.fat", {"-C", image, "1440"}, {});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  tree.mkdir("stick");
  struct Row {
    const char* name;
    std::string drive;  // DOSDRIVE_A
    size_t big_bytes;
    const char* first_disc;  // what the first disc takes
  };
  const Row rows[] = {
      // What fits goes on; the big file waits for the next disc.
      {"removable directory drive", tree.path("stick") + ";removable;full_after=20000", 30000,
       "small.txt   <a>     no copy found   copy made     <a> \n"},
      // The big file is split: its first part fills the disc.
      {"floppy image", image, 1600000,
       "big.bin     <a>     no copy found  \xC2\xBD"
       "copy made     <a> \n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    source("src/big.bin", pattern_bytes(row.big_bytes));
    source("src/small.txt", "small");
    testing_support::RunOptions opts;
    opts.cwd = tree.path("c/src");
    opts.env = {
        {"DOSDRIVE_C", tree.path("c")}, {"DOSDRIVE_A", row.drive}, {"DOSUTIL_TEST_FAULTS", "1"}};
    // A run that puts the same file for ever is killed well before its
    // output fills the memory.
    opts.timeout_seconds = 10;
    RunResult r = testing_support::run(UPDATE_BINARY, {"*.*", "a:", "/m"}, opts);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_LT(r.out.size(), 2000u) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find(row.first_disc), std::string::npos) << r.out;
    const std::string prompt =
        "Please load drive a: with an empty disc which will be 2 in\nthis series.\n";
    EXPECT_NE(r.out.find(prompt), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace core_behaviour
