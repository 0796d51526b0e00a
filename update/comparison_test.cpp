/*
 * Checks the update rules on entries held in memory, with no disc read. Small builders turn option
 * letters into counts and make an entry whose copy already has its date, time and size. The
 * decision tests keep one order: begin_status_line, then compare_outcome, which appends its text
 * and leaves its flags in the entry, then decide_update, which reads those flags. A lambda takes
 * the place of the contents comparison, so a test can tell whether it was asked for. The asking
 * rule is tested separately.
 */
#include "update/comparison.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Repeated letters add up because the count matters to the rules: "ss" gives s a count of 2, and
// "jjo" gives j 2 and o 1.
OptCount counts(const std::string& letters) {
  OptCount opt;
  for (char c : letters) ++opt[c];
  return opt;
}

// The status line is begun here, with attr 0x20 and before is_dir is set, so a test that changes
// either and then checks the line must call begin_status_line again.
EntryState entry(uint16_t date, uint16_t time, uint64_t size, bool copy, uint16_t cdate,
                 uint16_t ctime, uint64_t csize) {
  EntryState e;
  std::snprintf(e.name, sizeof e.name, "%s", "X.TXT");
  e.date = date;
  e.time = time;
  e.size = size;
  e.attr = 0x20;
  e.src_path = "c:\\s\\x.txt";
  e.dst_path = "d:\\x.txt";
  e.copyexists = copy ? 1 : 0;
  e.copy_date = cdate;
  e.copy_time = ctime;
  e.copy_size = csize;
  e.copy_attr = 0x20;
  begin_status_line(&e);
  return e;
}

// The name is padded to 12 characters and the marks to 6, which makes the 18 of the field. The
// name of 12 characters with all four marks fills it exactly, leaving no space between the two.
TEST(StatusLine, NameFieldAndMarks) {
  EntryState e;
  std::snprintf(e.name, sizeof e.name, "%s", "README.TXT");
  e.attr = 0x21;
  begin_status_line(&e);
  EXPECT_EQ(e.status, " \nreadme.txt  <ar>  ");
  EntryState d;
  std::snprintf(d.name, sizeof d.name, "%s", "SUB");
  d.attr = 0x10;
  d.is_dir = true;
  begin_status_line(&d);
  EXPECT_EQ(d.status, " \nsub         <d>   ");
  EntryState all;
  std::snprintf(all.name, sizeof all.name, "%s", "ABCDEFGH.IJK");
  all.attr = 0x27;
  begin_status_line(&all);
  EXPECT_EQ(all.status, " \nabcdefgh.ijk<ahrs>");
}

TEST(Decision, Table) {
  struct Row {
    const char* name;
    EntryState e;
    std::string opts;
    // The word the lambda returns if it is called: 1 reads as differing contents, 0x8002 produces
    // a message naming the copy, and 0x0004 one naming the source.
    int inspect_result;
    std::string outcome;
    bool update;
    int unusual;
  };
  // The older copy differs by T - 1 on the same date. The newer ones have D + 1 with time 0, so
  // they come out newer only if the date is compared before the time.
  const uint16_t D = 0x5000;
  const uint16_t T = 0x6000;
  const Row rows[] = {
      {"no copy", entry(D, T, 5, false, 0, 0, 0), "", 0, "  no copy found", true, 0},
      {"same", entry(D, T, 5, true, D, T, 5), "", 0, "  copy is same ", false, 0},
      {"same with u", entry(D, T, 5, true, D, T, 5), "u", 0, "  copy is same ", true, 0},
      {"older", entry(D, T, 5, true, D, T - 1, 5), "", 0, "  copy is older", true, 0},
      {"newer", entry(D, T, 5, true, D + 1, 0, 5), "", 0, "! copy is newer", false, 1},
      {"newer with o", entry(D, T, 5, true, D + 1, 0, 5), "o", 0, "! copy is newer", true, 1},
      {"newer under ss", entry(D, T, 5, true, D + 1, 0, 5), "ss", 0, "! copy is newer", false, 0},
      {"newer with jj", entry(D, T, 5, true, D + 1, 0, 5), "jjo", 0, "! copy is newer", false, 0},
      {"size differs", entry(D, T, 5, true, D, T, 6), "", 0, "! copy not same", false, 1},
      {"size differs with o", entry(D, T, 5, true, D, T, 6), "o", 0, "! copy not same", true, 1},
      // Both sizes show 0xFFFFFFFF in a DOS search; the decision sees them whole.
      {"sizes beyond 4 GiB differ", entry(D, T, 5ull << 30, true, D, T, (5ull << 30) + (1 << 20)),
       "", 0, "! copy not same", false, 1},
      {"sizes beyond 4 GiB same", entry(D, T, 5ull << 30, true, D, T, 5ull << 30), "", 0,
       "  copy is same ", false, 0},
      {"contents differ", entry(D, T, 5, true, D, T, 5), "i", 1, "! copy not same", false, 1},
      {"contents differ with u", entry(D, T, 5, true, D, T, 5), "iu", 1, "! copy not same", true, 1},
      {"inspection fails on the copy", entry(D, T, 5, true, D, T, 5), "i", 0x8002,
       "!file inspection fail - unable to open d:\\x.txt", false, 1},
      {"inspection read error", entry(D, T, 5, true, D, T, 5), "i", 0x0004,
       "!file inspection fail - read error on c:\\s\\x.txt", false, 1},
      {"a inspects an archived file", entry(D, T, 5, true, D, T, 5), "a", 1, "! copy not same",
       false, 1},
      {"n never updates", entry(D, T, 5, false, 0, 0, 0), "n", 0, "  no copy found", false, 0},
      {"e needs a copy", entry(D, T, 5, false, 0, 0, 0), "e", 0, "  no copy found", false, 0},
  };
  for (const Row& row : rows) {
    // compare_outcome writes to the entry, so it works on a duplicate and the row stays as it was.
    EntryState e = row.e;
    OptCount opt = counts(row.opts);
    bool asked = false;
    CompareResult r = compare_outcome(&e, opt, [&] {
      asked = true;
      return row.inspect_result;
    });
    // field_len is where the name field ends, so the expected text in a row holds the outcome
    // alone.
    EXPECT_EQ(e.status.substr(e.field_len), row.outcome) << row.name;
    EXPECT_EQ(decide_update(e, opt), row.update) << row.name;
    EXPECT_EQ(e.unusual, row.unusual) << row.name;
    // A row settled without reading the contents never runs the lambda, and its inspect_result
    // then has nothing to be compared with.
    if (asked) {
      EXPECT_EQ(r.lastresult, row.inspect_result) << row.name;
    }
  }
}

// With option a and the archive bit set, equal contents allow the bit to be cleared. The same
// entry without options is the same by date, time and size, yet it must neither call the lambda
// nor ask for clearing.
TEST(Decision, ArchiveClearedWhenSame) {
  EntryState e = entry(1, 1, 5, true, 1, 1, 5);
  CompareResult r = compare_outcome(&e, counts("a"), [] { return 0; });
  EXPECT_TRUE(r.clear_archive);
  EntryState plain = entry(1, 1, 5, true, 1, 1, 5);
  bool asked = false;
  r = compare_outcome(&plain, counts(""), [&] {
    asked = true;
    return 0;
  });
  EXPECT_FALSE(asked) << "contents are read only with i, or a and the archive bit";
  EXPECT_FALSE(r.clear_archive);
}

// The source directory is dated a day later than its copy, which for a file would mean an update;
// under j the line says it was not updated and the decision must agree.
TEST(Decision, DirectoriesWithJ) {
  EntryState d = entry(2, 0, 0, true, 1, 0, 0);
  d.is_dir = true;
  d.attr = 0x10;
  d.copy_attr = 0x10;
  begin_status_line(&d);
  compare_outcome(&d, counts("j"), [] { return 0; });
  EXPECT_EQ(d.status.substr(d.field_len), "  copy is older  !not updated");
  EXPECT_FALSE(decide_update(d, counts("j")));
  EntryState same = entry(1, 0, 0, true, 1, 0, 0);
  same.is_dir = true;
  same.attr = 0x10;
  same.copy_attr = 0x10;
  begin_status_line(&same);
  // The lambda would report a difference, so the outcome "same" proves that option i does not
  // compare the contents of a directory.
  compare_outcome(&same, counts("i"), [] { return 1; });
  EXPECT_EQ(same.status.substr(same.field_len), "  copy is same (not inspected)");
}

TEST(AskingRule, ReadOnlyCopies) {
  struct Row {
    const char* name;
    int src_attr;
    int copy_attr;
    std::string opts;
    bool ask;
  };
  const Row rows[] = {
      {"plain copy", 0x20, 0x20, "", false},
      {"p asks", 0x20, 0x20, "p", true},
      {"read-only copy asks", 0x20, 0x21, "", true},
      {"w covers it", 0x20, 0x21, "w", false},
      {"c covers it", 0x20, 0x21, "c", false},
      {"r does not cover a writable source", 0x20, 0x21, "r", true},
      {"r covers both read-only", 0x21, 0x21, "r", false},
      {"both read-only asks", 0x21, 0x21, "", true},
  };
  for (const Row& row : rows) {
    EntryState e = entry(1, 1, 1, true, 1, 1, 1);
    e.attr = row.src_attr;
    e.copy_attr = row.copy_attr;
    // Set by hand because examine_entry, which works it out in a real run, is not called here.
    // Option r depends on it: 0x21 on both sides is covered, while a 0x20 source with a 0x21 copy
    // still asks.
    e.Bothreadonly = (row.src_attr & 1) && (row.copy_attr & 1);
    EXPECT_EQ(must_ask(e, counts(row.opts)), row.ask) << row.name;
  }
}

}  // namespace
