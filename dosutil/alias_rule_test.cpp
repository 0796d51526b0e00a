// The alias rule as a table: each row is one directory's host names with
// the aliases stored for them, and the DOS names they show under.
#include "dosutil/alias_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// One directory entry of a table row; an empty stored means that no alias is stored for it.
struct Entry {
  std::string host;
  std::string stored;
};

// The rule over names held in a vector.
std::vector<DosNameOf> assign_dos_names(const std::vector<HostEntryName>& names,
                                        const std::vector<std::string>& stored = {}) {
  // The list reaches names by reference, which holds because the rule is done when this call
  // returns. The leading :: picks the function under test instead of this overload.
  return ::assign_dos_names(HostNameList{names.size(), [&names](size_t i) { return names[i]; }},
                            stored);
}

// "host=DOS" for each entry, "*" after a fresh alias.
std::vector<std::string> assigned(const std::vector<Entry>& entries) {
  // Both vectors are filled in step, since the rule matches stored aliases to entries by position.
  std::vector<HostEntryName> names;
  std::vector<std::string> stored;
  for (const Entry& e : entries) {
    HostEntryName n;
    n.host = e.host;
    n.cp437 = e.host;  // the rows are ASCII
    names.push_back(n);
    stored.push_back(e.stored);
  }
  std::vector<std::string> out;
  const std::vector<DosNameOf> dos = assign_dos_names(names, stored);
  for (size_t i = 0; i < entries.size(); ++i) {
    // A kept alias prints like a real 8.3 name, without the star, so the rows show which names are
    // to be stored.
    out.push_back(entries[i].host + "=" + dos[i].dos + (dos[i].fresh ? "*" : ""));
  }
  return out;
}

// The expected names stand in the order of the entries, while the numbers follow the byte order of
// the host names: Long Name B.txt comes first in its row and still gets ~2.
TEST(AssignDosNames, Table) {
  struct Row {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> expected;
  };
  // Where two entries store LONGB~1.TXT, the name with two blanks sorts first, because a blank
  // (0x20) is below b (0x62); it keeps the alias and the other moves on to ~2. In the last row ~10
  // takes one character more than ~9, so the basis is cut from six letters to five and AAAAA~10 is
  // again eight characters long.
  const Row rows[] = {
      {"8.3 names show as themselves", {{"readme.txt", ""}, {"A.B", ""}},
       {"readme.txt=README.TXT", "A.B=A.B"}},
      {"long names numbered in byte order",
       {{"Long Name B.txt", ""}, {"Long Name A.txt", ""}},
       {"Long Name B.txt=LONGNA~2.TXT*", "Long Name A.txt=LONGNA~1.TXT*"}},
      {"case twins both aliased", {{"readme.txt", ""}, {"README.TXT", ""}},
       {"readme.txt=README~2.TXT*", "README.TXT=README~1.TXT*"}},
      {"a stored alias stays though another name sorts first",
       {{"Long Name 0.txt", ""}, {"Long Name.txt", "LONGNA~1.TXT"}},
       {"Long Name 0.txt=LONGNA~2.TXT*", "Long Name.txt=LONGNA~1.TXT"}},
      {"a real 8.3 name wins over a stored alias equal to it",
       {{"longna~1.txt", ""}, {"Long Name.txt", "LONGNA~1.TXT"}},
       {"longna~1.txt=LONGNA~1.TXT", "Long Name.txt=LONGNA~2.TXT*"}},
      // The owner of a case twin can write its attribute: an alias that
      // names another entry's real name or a name not made from its own
      // host name is never trusted.
      {"a stored alias of another basis is refused",
       {{"update.dat", ""}, {"Evil Twin", "UPDATE.DAT"}, {"x y", "UPDATE~1.DAT"}},
       {"update.dat=UPDATE.DAT", "Evil Twin=EVILTW~1*", "x y=XY~1*"}},
      {"a stored alias equal to a real name, same basis",
       {{"update.dat", ""}, {"UPDATE.DAT ", "UPDATE.DAT"}},
       {"update.dat=UPDATE.DAT", "UPDATE.DAT =UPDATE~1.DAT*"}},
      {"two entries storing one alias: the first in byte order keeps it",
       {{"Long b.txt", "LONGB~1.TXT"}, {"Long  b.txt", "LONGB~1.TXT"}},
       {"Long b.txt=LONGB~2.TXT*", "Long  b.txt=LONGB~1.TXT"}},
      {"malformed stored aliases are refused",
       {{"my file", "myfil~1"}, {"my  file", "MYFIL~01"}, {"my   file", "MYFIL~"}},
       {"my file=MYFILE~3*", "my  file=MYFILE~2*", "my   file=MYFILE~1*"}},
      {"a stored alias with another number is kept",
       {{"my file", "MYFILE~7"}, {"my  file", ""}},
       {"my file=MYFILE~7", "my  file=MYFILE~1*"}},
      {"device names are never aliases", {{"con", ""}, {".con", "CON"}},
       {"con=CON", ".con=CON~1*"}},
      {"numbers beyond nine shorten the basis",
       {{"aaaaaaaaa1", ""}, {"aaaaaaaaa2", ""}, {"aaaaaaaaa3", ""}, {"aaaaaaaaa4", ""},
        {"aaaaaaaaa5", ""}, {"aaaaaaaaa6", ""}, {"aaaaaaaaa7", ""}, {"aaaaaaaaa8", ""},
        {"aaaaaaaaa9", ""}, {"aaaaaaaaaa", ""}},
       {"aaaaaaaaa1=AAAAAA~1*", "aaaaaaaaa2=AAAAAA~2*", "aaaaaaaaa3=AAAAAA~3*",
        "aaaaaaaaa4=AAAAAA~4*", "aaaaaaaaa5=AAAAAA~5*", "aaaaaaaaa6=AAAAAA~6*",
        "aaaaaaaaa7=AAAAAA~7*", "aaaaaaaaa8=AAAAAA~8*", "aaaaaaaaa9=AAAAAA~9*",
        "aaaaaaaaaa=AAAAA~10*"}},
  };
  for (const Row& row : rows) EXPECT_EQ(assigned(row.entries), row.expected) << row.name;
}

// An entry whose code page 437 form lost a character gets an alias here, although its length would
// fit 8.3. The question mark of that form turns into an underscore, and the four-character basis
// needs no cut before the number.
TEST(AssignDosNames, LosslessOnlyNamesShowAsThemselves) {
  std::vector<HostEntryName> names(1);
  names[0].host = "caf\xc3\xa9.txt";
  names[0].cp437 = "caf?.txt";
  names[0].lossless = false;
  EXPECT_EQ(assign_dos_names(names)[0].dos, "CAF_~1.TXT");
}

// The order given with the names is theirs sorted byte by byte, where each
// name is its own; where one is an alias there is none.
TEST(AssignDosNames, OwnOrderIsTheOrderOfTheNames) {
  struct Row {
    std::vector<const char*> hosts;
    // Positions in hosts: {1, 0, 2} means that a.txt, at position 1, comes first.
    std::vector<uint32_t> order;
  };
  // In the third row A.B comes before AB, because a dot (0x2E) is below the letters, and A comes
  // before both as their shorter beginning. Each of the last two rows has an entry without a name
  // of its own, and one such entry is enough to leave the whole order empty, even for b.txt.
  const Row rows[] = {
      {{"b.txt", "a.txt", "c"}, {1, 0, 2}},
      {{"f0000010.dat", "f0000002.dat", "f0000001.da", "f0000001.dat"}, {2, 3, 1, 0}},
      {{"ab", "a", "abc.d", "a.b"}, {1, 3, 0, 2}},
      {{"z"}, {0}},
      {{}, {}},
      {{"b.txt", "Long Name.txt"}, {}},    // an alias
      {{"readme.txt", "README.TXT"}, {}},  // case twins
  };
  for (const Row& row : rows) {
    std::vector<HostEntryName> names;
    for (const char* h : row.hosts) {
      HostEntryName n;
      n.host = h;
      n.cp437 = h;
      names.push_back(n);
    }
    std::vector<uint32_t> order = {7};  // what was there goes
    ::assign_dos_names(HostNameList{names.size(), [&names](size_t i) { return names[i]; }}, {},
                       &order);
    // The row without hosts needs its own label, since hosts[0] would be out of range there.
    EXPECT_EQ(order, row.order) << (row.hosts.empty() ? "(none)" : row.hosts[0]);
  }
}

TEST(AliasFits, Table) {
  struct Row {
    const char* alias;
    const char* host;
    bool fits;
  };
  // Two digits cost the basis one more letter, so LONGN~12.TXT fits, while LONGNA~12.TXT has nine
  // characters before the dot. ~NODE_~1 holds two tildes and shows that the last one starts the
  // number.
  const Row rows[] = {
      {"LONGNA~1.TXT", "Long Name.txt", true},   {"LONGNA~12.TXT", "Long Name.txt", false},
      {"LONGN~12.TXT", "Long Name.txt", true},   {"longna~1.txt", "Long Name.txt", false},
      {"LONGNA~1", "Long Name.txt", false},      {"LONGNA~0.TXT", "Long Name.txt", false},
      {"OTHER~1.TXT", "Long Name.txt", false},   {"LONGNAME.TXT", "Long Name.txt", false},
      {"~NODE_~1", "~node_modules", true},       {"_~1", ".", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(alias_fits(row.alias, row.host), row.fits) << row.alias << " for " << row.host;
  }
}

TEST(DosDeviceName, Table) {
  // An extension does not hide a device, and the case of the letters does not matter.
  for (const char* name : {"CON", "con", "NUL.TXT", "COM1", "LPT9.X", "CLOCK$", "AUX", "PRN"}) {
    EXPECT_TRUE(dos_device_name(name)) << name;
  }
  // COM0 and COM10 lie just outside COM1 to COM9, the first by its digit and the second by its
  // length. CONS and CO show that the whole base must match.
  for (const char* name : {"CONS", "COM0", "COM10", "LPT", "NULL", "X.CON", "CO"}) {
    EXPECT_FALSE(dos_device_name(name)) << name;
  }
}

}  // namespace
