// The logic of wtarnel's main dialog: which drive and directory are
// current, what the drive, directory, file and backup lists hold, the
// check marks of the Options menu and the show command, and what every
// command does. It knows nothing of FLTK: the window layer passes the
// user's actions in (command(), double_click(), select(), set_focus()) and
// redraws from the state it reads back; what the dialog needs of the
// window system in return (message boxes, help, the entry box, the modal
// progress dialog) it asks of a DialogHost.
//
// The backup list lives only here and is lost when the program ends.
#pragma once

#include <string>
#include <vector>

#include "wtarnel/dialog_services.h"
#include "wtarnel/list_run.h"
#include "wtarnel/tarnel_start.h"

// Control and command ids of the main dialog.
constexpr int kIdDriveList = 4;
constexpr int kIdDirList = 5;
constexpr int kIdFileList = 6;
constexpr int kIdAdd = 7;
constexpr int kIdRemove = 8;
constexpr int kIdRemoveAll = 9;
constexpr int kIdBackupList = 10;
constexpr int kIdCwdLine = 12;
constexpr int kIdQuickBackup = 13;
constexpr int kIdBackupFromList = 14;
constexpr int kIdExit = 15;
constexpr int kIdMenuExit = 50;
constexpr int kIdMenuWindowed = 60;
constexpr int kIdMenuMinimized = 61;
constexpr int kIdMenuHelp = 80;
constexpr int kIdMenuAbout = 81;
// The close message (the window's close box, the system menu, Exit).
constexpr int kIdClose = -2;

class DialogHost : public MessageBoxes {
 public:
  // Opens the help page at its index; quit_help() says it is no longer
  // needed.
  virtual void open_help() = 0;
  virtual void quit_help() = 0;
  // Shows one backup-list entry in full in the red entry box, modal.
  virtual void show_entry_box(const std::string& text) = 0;
  // Runs the progress dialog over the list run, modal: calls run.init(),
  // delivers its ticks and its Cancel, and returns run.result() once
  // run.ended().
  virtual int run_progress_dialog(ListRun& run) = 0;
  // The list run's timer.
  virtual Timer& list_timer() = 0;
  virtual ProgramStarter& starter() = 0;
};

struct ListBox {
  std::vector<std::string> items;
  int selected = -1;  // -1: none

  const std::string* selection() const;
};

class MainDialog {
 public:
  MainDialog(DialogHost& host, std::string about_text);

  // Dialog initialisation: fills the lists and the current-directory line.
  void init();
  // A command by its control or menu id (kIdOk for the Enter key, kIdClose
  // for the close message); any other id does nothing.
  void command(int id);
  void double_click(int list_id);
  // A single click or a selection change: only the selection moves.
  void select(int list_id, int index);
  void set_focus(int control_id) { focus_ = control_id; }

  const ListBox& list(int list_id) const;
  const std::string& cwd_line() const { return cwd_line_; }
  int show_cmd() const { return show_cmd_; }
  bool windowed_checked() const { return windowed_checked_; }
  bool minimized_checked() const { return minimized_checked_; }
  int focus() const { return focus_; }
  bool closed() const { return closed_; }
  // The About text: the resource text up to its first backslash.
  const std::string& about_text() const { return about_text_; }

 private:
  ListBox& list_ref(int list_id);
  void refresh();
  void change_drive();
  void change_directory();
  void quick_backup();
  void list_run();
  void close();

  DialogHost& host_;
  std::string about_text_;
  ListBox drives_;
  ListBox dirs_;
  ListBox files_;
  ListBox backup_;
  std::string cwd_line_;
  int show_cmd_ = kShowNormal;
  bool windowed_checked_ = true;
  bool minimized_checked_ = false;
  int focus_ = kIdQuickBackup;
  bool closed_ = false;
};
