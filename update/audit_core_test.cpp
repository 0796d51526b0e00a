// End-to-end checks of the command line, the selection, the comparison and
// the copy: the built update runs on small temp trees with C: at c/ and D:
// at d/, and its whole output and the files it leaves are compared.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dosutil/dos_services.h"
#include "dosutil/testing/test_support.h"
#include "update/options.h"

namespace audit_core {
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
                {"DOSDRIVE_D", tree.path("d") + d_options}};
    opts.input = input;
    return testing_support::run(UPDATE_BINARY, args, opts);
  }

  testing_support::TempTree tree;
  std::string c_options;
  std::string d_options;
};

TEST_F(CoreTree, NegatedWKeepsARewrittenCopyWritable) {
  // ~w: the copy of a read-only source is not made read-only, also when an
  // existing copy is rewritten (the new copy starts with the old copy's
  // attributes, not the source's).
  source("src/ro.txt", "one");
  tree.set_mode("c/src/ro.txt", 0444);
  RunResult r = update({"ro.txt", "d:", "/~w"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\ro.txt to d:\\\nOptions: dont write protect copy\n"
                   " \nro.txt      <ar>    no copy found   copy made     <a> \n \n");
  EXPECT_NE(tree.mode("d/ro.txt") & 0200, 0u);

  tree.set_mode("c/src/ro.txt", 0644);
  source("src/ro.txt", "two", kNew);
  tree.set_mode("c/src/ro.txt", 0444);
  r = update({"ro.txt", "d:", "/~w"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\ro.txt to d:\\\nOptions: dont write protect copy\n"
                   " \nro.txt      <ar>    copy is older   copy updated  <a> \n \n");
  EXPECT_EQ(tree.read("d/ro.txt"), "two");
  EXPECT_NE(tree.mode("d/ro.txt") & 0200, 0u) << "~w keeps the rewritten copy writable";
  EXPECT_EQ(attr_of("d:\\ro.txt") & 0x01, 0);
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
      {"a letter without a phrase starts the next line",
       "adej", "\nOptions: unset archive bit, including directory, update if exists\n  "},
      {"two without a phrase on the next line", "adejxy",
       "\nOptions: unset archive bit, including directory, update if exists\n  "},
      {"phrases on both lines", "adejt",
       "\nOptions: unset archive bit, including directory, update if exists,\n   update down file tree"},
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

TEST_F(CoreTree, SourceReadErrorOnARemovableDiscLeavesNoHalfCopy) {
  // On a removable disc the copy is written in place. When the source
  // cannot be read to its end, the part written is no copy at all: it is
  // deleted and said so, rather than left under the real name with today's
  // date (where the next run would take it for a newer copy).
  const std::string data = pattern_bytes(30000);
  source("src/big.bin", data, kNew);
  c_options = ";fail_read=2";  // the second block of the source
  d_options = ";removable";
  struct Row {
    const char* name;
    bool had_copy;
    const char* outcome;
  };
  for (const Row& row : {Row{"new copy", false, "  no copy found  !!!Update failed  \n  !!!"
                                                 "Error in reading file c:\\src\\big.bin - copy not made"},
                         Row{"old copy", true, "  copy is older  !!!Update failed  \n  !!!"
                                                "Error in reading file c:\\src\\big.bin - copy deleted"}}) {
    if (tree.exists("d/big.bin")) tree.set_mode("d/big.bin", 0644);
    if (row.had_copy) copy("big.bin", std::string(30000, 'o'), kOld);
    RunResult r = update({"big.bin", "d:"});
    EXPECT_EQ(r.exit_code, 99) << row.name;
    std::string out = r.out;
    size_t report = out.find("\nDisc d: is ");
    ASSERT_NE(report, std::string::npos) << row.name << ": " << out;
    EXPECT_EQ(out.substr(0, report),
              std::string("Update v2.4b from c:\\src\\big.bin to d:\\\n \nbig.bin     <a>   ") +
                  row.outcome + " \n")
        << row.name;
    EXPECT_EQ(tree.list("d"), std::vector<std::string>{}) << row.name;
  }
}

}  // namespace
}  // namespace audit_core
