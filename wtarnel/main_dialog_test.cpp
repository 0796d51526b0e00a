// The main dialog's logic over real directory drives: what the drive,
// directory, file and backup lists hold after each command, the Options
// marks and the show command, Help, About, Quick Backup and the list run
// as the main dialog starts it and reports it.
#include "wtarnel/main_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dosutil/dos_services.h"
#include "dosutil/memory_drive.h"
#include "dosutil/testing/test_support.h"
#include "wtarnel/dir_lists.h"
#include "wtarnel/testing/fakes.h"

namespace {

using testing_support::TempTree;
using Items = std::vector<std::string>;

// Host names are UTF-8 here, as on every current Linux: the locale is set so
// before the layer first asks (it asks once), whatever the caller's is.
const bool kUtf8Locale = [] {
  setenv("LC_ALL", "C.UTF-8", 1);
  return true;
}();

// C: is a temporary tree, D: another, A: a removable drive whose disc is
// swapped for one without the directory that was current on it, so that
// the drive cannot be entered.
class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.mkdir("c/alpha/inner");
    tree.mkdir("c/beta");
    tree.mkdir("c/Long Directory");
    tree.write("c/file1.txt", "x");
    tree.write("c/alpha/a.txt", "x");
    tree.mkdir("d/work");
    setenv("DOSDRIVE_C", tree.path("c").c_str(), 1);
    setenv("DOSDRIVE_D", tree.path("d").c_str(), 1);
    tree.mkdir("floppy/disc1");
    setenv("DOSDRIVE_A", (tree.path("floppy") + ";removable").c_str(), 1);
    dos_init();
    ASSERT_EQ(dos_chdir("a:\\DISC1"), 0);
    ASSERT_EQ(std::remove(tree.path("floppy/disc1").c_str()), 0);
    dos_setdrive('c');
    ASSERT_EQ(dos_chdir("c:\\"), 0);
    dialog.init();
  }
  void TearDown() override {
    for (const char* v : {"DOSDRIVE_A", "DOSDRIVE_C", "DOSDRIVE_D"}) unsetenv(v);
    dos_init();
  }

  // Selects the entry with this text and double-clicks the list.
  void open(int list_id, const std::string& text) {
    select_text(list_id, text);
    dialog.double_click(list_id);
  }
  void select_text(int list_id, const std::string& text) {
    const Items& items = dialog.list(list_id).items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == text) {
        dialog.select(list_id, static_cast<int>(i));
        return;
      }
    FAIL() << text << " is not in list " << list_id;
  }
  const Items& items(int list_id) { return dialog.list(list_id).items; }

  TempTree tree;
  FakeHost host;
  MainDialog dialog{host, "About wtarnel\\ and not this"};
};

TEST_F(MainDialogTest, StartFillsTheListsAsTheListingMessageDoes) {
  EXPECT_EQ(items(kIdDriveList), (Items{"[-a-]", "[-c-]", "[-d-]"}));
  EXPECT_EQ(dialog.list(kIdDriveList).selected, 1);
  // No parent entry at a root; a long name shows under its 8.3 alias.
  EXPECT_EQ(items(kIdDirList), (Items{"[ALPHA]", "[BETA]", "[LONGDI~1]"}));
  EXPECT_EQ(items(kIdFileList), (Items{"FILE1.TXT"}));
  EXPECT_TRUE(items(kIdBackupList).empty());
  EXPECT_EQ(dialog.cwd_line(), "C:\\");
  EXPECT_EQ(dialog.focus(), kIdQuickBackup);
  EXPECT_EQ(dialog.show_cmd(), kShowNormal);
  EXPECT_TRUE(dialog.windowed_checked());
  EXPECT_FALSE(dialog.minimized_checked());
}

TEST_F(MainDialogTest, WalkingIntoADirectoryAndBackUp) {
  open(kIdDirList, "[ALPHA]");
  EXPECT_EQ(dialog.cwd_line(), "C:\\ALPHA");
  EXPECT_EQ(items(kIdDirList), (Items{"[..]", "[INNER]"}));
  EXPECT_EQ(items(kIdFileList), (Items{"A.TXT"}));
  // Enter on the directory list acts as a double-click on it.
  select_text(kIdDirList, "[INNER]");
  dialog.set_focus(kIdDirList);
  dialog.command(kIdOk);
  EXPECT_EQ(dialog.cwd_line(), "C:\\ALPHA\\INNER");
  EXPECT_EQ(items(kIdDirList), (Items{"[..]"}));
  EXPECT_TRUE(items(kIdFileList).empty());
  open(kIdDirList, "[..]");
  open(kIdDirList, "[..]");
  EXPECT_EQ(dialog.cwd_line(), "C:\\");
  EXPECT_EQ(items(kIdDirList), (Items{"[ALPHA]", "[BETA]", "[LONGDI~1]"}));
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(MainDialogTest, NamesWithSignsAndCodePageLetters) {
  // "&" and "@" are DOS name characters; "\xf6" is the division sign of
  // code page 437, a UTF-8 name on the host.
  for (const char* name : {"a&b", "x@y",
                           "\xc3\xb7"
                           "div"})
    tree.mkdir(std::string("c/") + name);
  dialog.init();
  for (const char* entry : {"[A&B]", "[X@Y]",
                            "[\xf6"
                            "DIV]"}) {
    open(kIdDirList, entry);
    EXPECT_EQ(dialog.cwd_line(), "C:\\" + directory_of_entry(entry)) << entry;
    dialog.command(kIdAdd);
    open(kIdDirList, "[..]");
  }
  EXPECT_EQ(items(kIdBackupList), (Items{"C:\\A&B", "C:\\X@Y",
                                         "C:\\\xf6"
                                         "DIV"}));
}

TEST_F(MainDialogTest, EnterAndDoubleClickWithoutEffect) {
  // Enter on a list with no selection, on the file list, or on a button
  // does nothing; nor does a double-click on the file list.
  dialog.set_focus(kIdDirList);
  dialog.command(kIdOk);
  dialog.set_focus(kIdFileList);
  dialog.select(kIdFileList, 0);
  dialog.command(kIdOk);
  dialog.double_click(kIdFileList);
  dialog.set_focus(kIdAdd);
  dialog.command(kIdOk);
  dialog.command(kIdCancel);
  EXPECT_EQ(dialog.cwd_line(), "C:\\");
  EXPECT_TRUE(items(kIdBackupList).empty());
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_FALSE(dialog.closed());
}

TEST_F(MainDialogTest, ADirectoryThatIsGoneIsNotReported) {
  select_text(kIdDirList, "[BETA]");
  ASSERT_EQ(dos_rmdir("c:\\beta"), 0);
  dialog.double_click(kIdDirList);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(dialog.cwd_line(), "C:\\");
  EXPECT_EQ(items(kIdDirList), (Items{"[ALPHA]", "[LONGDI~1]"}));
}

TEST_F(MainDialogTest, ChangingDrive) {
  open(kIdDirList, "[ALPHA]");
  open(kIdDriveList, "[-d-]");
  EXPECT_EQ(dialog.cwd_line(), "D:\\");
  EXPECT_EQ(items(kIdDirList), (Items{"[WORK]"}));
  // Each drive keeps its own current directory.
  open(kIdDriveList, "[-c-]");
  EXPECT_EQ(dialog.cwd_line(), "C:\\ALPHA");
}

TEST_F(MainDialogTest, ADriveWithoutDiscGoesBackToThePreviousDrive) {
  open(kIdDirList, "[ALPHA]");
  open(kIdDriveList, "[-d-]");
  open(kIdDriveList, "[-a-]");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "Unable to access drive. If this is a floppy drive, make sure a disk is inserted");
  EXPECT_EQ(host.boxes[0].buttons, MbButtons::kOk);
  EXPECT_EQ(host.boxes[0].icon, MbIcon::kStop);
  EXPECT_EQ(dialog.cwd_line(), "D:\\");
  EXPECT_EQ(dialog.list(kIdDriveList).selected, 2);  // [-d-]
  EXPECT_EQ(dos_getdrive(), 'd');
}

TEST_F(MainDialogTest, BackupListEdits) {
  dialog.command(kIdAdd);
  open(kIdDirList, "[ALPHA]");
  dialog.command(kIdAdd);
  dialog.command(kIdAdd);
  EXPECT_EQ(items(kIdBackupList), (Items{"C:\\", "C:\\ALPHA", "C:\\ALPHA"}));
  // Remove with nothing selected does nothing; with a selection it takes
  // that one entry only.
  dialog.command(kIdRemove);
  EXPECT_EQ(items(kIdBackupList).size(), 3u);
  dialog.select(kIdBackupList, 1);
  dialog.command(kIdRemove);
  EXPECT_EQ(items(kIdBackupList), (Items{"C:\\", "C:\\ALPHA"}));
  // Changing drive leaves the entries as they were added.
  open(kIdDriveList, "[-d-]");
  EXPECT_EQ(items(kIdBackupList), (Items{"C:\\", "C:\\ALPHA"}));
  dialog.command(kIdRemoveAll);
  EXPECT_TRUE(items(kIdBackupList).empty());
}

TEST_F(MainDialogTest, EntryBoxShowsTheSelectedEntry) {
  open(kIdDirList, "[LONGDI~1]");
  dialog.command(kIdAdd);
  dialog.set_focus(kIdBackupList);
  dialog.command(kIdOk);  // Enter with no selection: an empty box
  dialog.select(kIdBackupList, 0);
  dialog.double_click(kIdBackupList);
  EXPECT_EQ(host.entry_boxes, (Items{"", "C:\\LONGDI~1"}));
}

TEST_F(MainDialogTest, OptionsSetTheShowCommandAndTheirMarks) {
  struct Row {
    int command;
    int show_cmd;
    bool windowed;
    bool minimized;
  };
  const Row rows[] = {{kIdMenuWindowed, kShowNoActivate, true, false},
                      {kIdMenuMinimized, kShowMinNoActive, false, true},
                      {kIdMenuMinimized, kShowMinNoActive, false, true},
                      {kIdMenuWindowed, kShowNoActivate, true, false}};
  for (const Row& row : rows) {
    dialog.command(row.command);
    EXPECT_EQ(dialog.show_cmd(), row.show_cmd) << row.command;
    EXPECT_EQ(dialog.windowed_checked(), row.windowed) << row.command;
    EXPECT_EQ(dialog.minimized_checked(), row.minimized) << row.command;
  }
}

TEST_F(MainDialogTest, HelpAboutAndClose) {
  dialog.command(kIdMenuHelp);
  EXPECT_EQ(host.help_opened, 1);
  dialog.command(kIdMenuAbout);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "About wtarnel");  // up to the first backslash
  EXPECT_EQ(host.boxes[0].icon, MbIcon::kInformation);
  struct Row {
    int command;
  };
  for (int command : {kIdExit, kIdMenuExit, kIdClose}) {
    FakeHost other;
    MainDialog d(other, "");
    d.init();
    d.command(command);
    EXPECT_TRUE(d.closed()) << command;
    EXPECT_EQ(other.help_quit, 1) << command;
  }
}

TEST_F(MainDialogTest, QuickBackupAsksThenStartsTarnelInTheCurrentDirectory) {
  open(kIdDirList, "[LONGDI~1]");
  dialog.command(kIdMenuMinimized);
  host.replies = {kIdNo};
  dialog.command(kIdQuickBackup);
  EXPECT_TRUE(host.fake_starter.starts.empty());
  dialog.command(kIdQuickBackup);
  EXPECT_EQ(host.texts(), (Items{"Run TARNEL on directory C:\\LONGDI~1?",
                                 "Run TARNEL on directory C:\\LONGDI~1?"}));
  EXPECT_EQ(host.boxes[1].buttons, MbButtons::kYesNo);
  EXPECT_EQ(host.boxes[1].icon, MbIcon::kQuestion);
  ASSERT_EQ(host.fake_starter.starts.size(), 1u);
  // The host directory holds the real long name.
  EXPECT_EQ(host.fake_starter.starts[0].host_dir,
            host.fake_starter.starts[0].host_root + "/Long Directory");
  EXPECT_EQ(host.fake_starter.starts[0].show_cmd, kShowMinNoActive);
  EXPECT_FALSE(dialog.closed());
}

TEST_F(MainDialogTest, QuickBackupStartFailures) {
  // A missing tarnel is reported and the dialog goes on; any other start
  // failure is reported and closes the program.
  host.fake_starter.next_failure = {kStartFileNotFound, 0, "/opt/suite/bin/tarnel"};
  dialog.command(kIdQuickBackup);
  EXPECT_EQ(host.boxes.back().text, "/opt/suite/bin/tarnel not found");
  // The path is the host's (UTF-8); the box text is code page 437.
  host.fake_starter.next_failure = {kStartFileNotFound, 0, "/home/j\xc3\xb6rg/tarnel"};
  dialog.command(kIdQuickBackup);
  EXPECT_EQ(host.boxes.back().text, "/home/j\x94rg/tarnel not found");
  EXPECT_EQ(host.boxes.back().icon, MbIcon::kStop);
  EXPECT_FALSE(dialog.closed());
  host.fake_starter.next_failure = {kStartBadProgram, 0, ""};
  dialog.command(kIdQuickBackup);
  EXPECT_EQ(host.boxes.back().text,
            "Error 11 attempting to run TARNEL.EXE. \nCheck it works via DOS.");
  EXPECT_TRUE(host.boxes.back().system_modal);
  EXPECT_TRUE(dialog.closed());
  EXPECT_EQ(host.help_quit, 1);
}

TEST_F(MainDialogTest, ADriveWithoutAHostDirectoryStartsNoTarnel) {
  // A drive with no host directory behind it (a disc image) has nowhere
  // tarnel could start: Quick Backup says so and the dialog goes on, and a
  // list run with such an entry has problems.
  dos_mount('e', make_memory_drive());
  dialog.init();
  open(kIdDriveList, "[-e-]");
  ASSERT_EQ(dialog.cwd_line(), "E:\\");
  dialog.command(kIdAdd);
  dialog.command(kIdQuickBackup);
  EXPECT_EQ(host.texts(), (Items{"Run TARNEL on directory E:\\?",
                                 "E:\\ is on a disc image: TARNEL cannot be started there"}));
  EXPECT_EQ(host.boxes.back().icon, MbIcon::kStop);
  EXPECT_FALSE(dialog.closed());
  host.boxes.clear();
  dialog.command(kIdBackupFromList);
  EXPECT_EQ(host.texts(), (Items{"Run TARNEL on all directories in backup list?",
                                 "E:\\ is on a disc image: TARNEL cannot be started there",
                                 "Backup finished, Problems were encountered."}));
  EXPECT_TRUE(host.fake_starter.starts.empty());
}

TEST_F(MainDialogTest, ListRunOverThreeEntriesThenBackWhereItStarted) {
  for (const char* dir : {"[ALPHA]", "[..]", "[BETA]", "[..]", "[LONGDI~1]"}) {
    open(kIdDirList, dir);
    if (std::string(dir) != "[..]") dialog.command(kIdAdd);
  }
  open(kIdDirList, "[..]");
  open(kIdDriveList, "[-d-]");
  open(kIdDirList, "[WORK]");
  host.boxes.clear();
  dialog.command(kIdBackupFromList);
  EXPECT_EQ(host.texts(), (Items{"Run TARNEL on all directories in backup list?",
                                 "Backup finished, No problems encountered."}));
  EXPECT_EQ(host.boxes[1].icon, MbIcon::kInformation);
  const auto& starts = host.fake_starter.starts;
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0].host_dir, tree.path("c") + "/alpha");
  EXPECT_EQ(starts[1].host_dir, tree.path("c") + "/beta");
  EXPECT_EQ(starts[2].host_dir, tree.path("c") + "/Long Directory");
  EXPECT_EQ(host.index_texts, (Items{"1", "2", "3"}));
  EXPECT_EQ(host.count_text, "3");
  EXPECT_EQ(dialog.cwd_line(), "D:\\WORK");
  EXPECT_EQ(items(kIdDirList), (Items{"[..]"}));
}

TEST_F(MainDialogTest, ListRunAnsweredNoDoesNothing) {
  dialog.command(kIdAdd);
  host.replies = {kIdNo};
  dialog.command(kIdBackupFromList);
  EXPECT_EQ(host.texts(), (Items{"Run TARNEL on all directories in backup list?"}));
  EXPECT_TRUE(host.fake_starter.starts.empty());
}

TEST_F(MainDialogTest, EmptyListRunReportsNoProblemsAtOnce) {
  dialog.command(kIdBackupFromList);
  EXPECT_EQ(host.texts(), (Items{"Run TARNEL on all directories in backup list?",
                                 "Backup finished, No problems encountered."}));
  EXPECT_TRUE(host.fake_starter.starts.empty());
}

TEST_F(MainDialogTest, ARunWithProblemsDoesNotSpoilTheNextCleanOne) {
  open(kIdDirList, "[BETA]");
  dialog.command(kIdAdd);
  open(kIdDirList, "[..]");
  ASSERT_EQ(dos_rmdir("c:\\beta"), 0);
  host.replies = {kIdYes, kIdCancel};
  dialog.command(kIdBackupFromList);
  EXPECT_EQ(host.texts().back(), "Backup finished, Problems were encountered.");
  EXPECT_EQ(dialog.cwd_line(), "C:\\");
  tree.mkdir("c/beta");
  dialog.command(kIdBackupFromList);
  EXPECT_EQ(host.texts().back(), "Backup finished, No problems encountered.");
  EXPECT_EQ(host.fake_starter.starts.size(), 1u);
}

}  // namespace
