/*
 * Turns the user's commands into changes of the DOS layer's current drive and directory, edits of
 * the backup list, and starts of tarnel. The current directory is held by the DOS layer, not here:
 * an action changes it there and refresh() then reads the path, file and directory lists back.
 * init() has to run first, as it alone fills the drive list. Backup entries are plain path
 * strings, untouched by later moves.
 */
#include "wtarnel/main_dialog.h"

#include "dosutil/dos_services.h"
#include "wtarnel/dir_lists.h"
#include "wtarnel/messages.h"

// The pointer leads into items and is good only until the list is changed or replaced.
const std::string* ListBox::selection() const {
  if (selected < 0 || static_cast<size_t>(selected) >= items.size()) return nullptr;
  return &items[static_cast<size_t>(selected)];
}

MainDialog::MainDialog(DialogHost& host, std::string about_text)
    : host_(host), about_text_(std::move(about_text)) {
  const size_t backslash = about_text_.find('\\');
  if (backslash != std::string::npos) about_text_.resize(backslash);
}

void MainDialog::init() {
  drives_.items = list_drives();
  // Stays -1 if the current drive is not in the list.
  drives_.selected = -1;
  for (size_t i = 0; i < drives_.items.size(); ++i)
    if (drive_of_entry(drives_.items[i]) == dos_getdrive()) drives_.selected = static_cast<int>(i);
  refresh();
}

// Fresh ListBox objects also drop the old selections, whose indexes could now name other entries.
// The drive list is left alone, so its selection survives a change of directory.
void MainDialog::refresh() {
  cwd_line_ = current_directory();
  files_ = ListBox{list_files()};
  dirs_ = ListBox{list_directories()};
}

ListBox& MainDialog::list_ref(int list_id) {
  switch (list_id) {
    case kIdDriveList:
      return drives_;
    case kIdDirList:
      return dirs_;
    case kIdFileList:
      return files_;
    default:
      return backup_;
  }
}

const ListBox& MainDialog::list(int list_id) const {
  return const_cast<MainDialog*>(this)->list_ref(list_id);
}

// An index outside the list clears the selection instead of being stored.
void MainDialog::select(int list_id, int index) {
  ListBox& box = list_ref(list_id);
  box.selected = index >= 0 && static_cast<size_t>(index) < box.items.size() ? index : -1;
}

void MainDialog::command(int id) {
  switch (id) {
    case kIdOk:
      if (focus_ == kIdDriveList || focus_ == kIdDirList || focus_ == kIdBackupList)
        double_click(focus_);
      break;
    case kIdAdd:
      // Duplicates are kept, so a directory added twice is run twice.
      backup_.items.push_back(current_directory());
      break;
    case kIdRemove:
      if (backup_.selection()) {
        backup_.items.erase(backup_.items.begin() + backup_.selected);
        // Without this the index would slide onto the following entry, and a second Remove would
        // take that one too.
        backup_.selected = -1;
      }
      break;
    case kIdRemoveAll:
      backup_ = ListBox{};
      break;
    case kIdQuickBackup:
      quick_backup();
      break;
    case kIdBackupFromList:
      list_run();
      break;
    case kIdExit:
    case kIdMenuExit:
    case kIdClose:
      close();
      break;
    case kIdMenuWindowed:
      minimized_checked_ = false;
      windowed_checked_ = true;
      // The windowed mark is set from the start, but with kShowNormal; choosing the item switches
      // to kShowNoActivate, and no command goes back.
      show_cmd_ = kShowNoActivate;
      break;
    case kIdMenuMinimized:
      windowed_checked_ = false;
      minimized_checked_ = true;
      show_cmd_ = kShowMinNoActive;
      break;
    case kIdMenuHelp:
      host_.open_help();
      break;
    case kIdMenuAbout:
      host_.message_box(about_text_, MbButtons::kOk, MbIcon::kInformation);
      break;
    default:
      break;
  }
}

void MainDialog::double_click(int list_id) {
  switch (list_id) {
    case kIdDriveList:
      change_drive();
      break;
    case kIdDirList:
      change_directory();
      break;
    case kIdBackupList: {
      const std::string* entry = backup_.selection();
      host_.show_entry_box(entry ? *entry : std::string());
      break;
    }
    default:
      break;  // the file list only shows the files
  }
}

void MainDialog::change_drive() {
  const std::string* entry = drives_.selection();
  if (!entry) return;
  const char letter = drive_of_entry(*entry);
  if (!letter) return;
  const char previous = dos_getdrive();
  char cwd[kCwdBufferSize];
  // Entering the drive's own current directory is what tells whether
  // the drive can be read at all (a floppy without a disc cannot).
  if (dos_setdrive(letter) != 0 || dos_getcwd(0, cwd) != 0 || dos_chdir(cwd) != 0) {
    host_.message_box(kNoDriveText, MbButtons::kOk, MbIcon::kStop);
    // The drive is restored first, because dos_getcwd(0, ...) asks for the current drive's
    // directory. The selection then returns to that drive's entry, since the click had already
    // moved it.
    dos_setdrive(previous);
    if (dos_getcwd(0, cwd) == 0) dos_chdir(cwd);
    const std::string text = drive_entry(previous);
    for (size_t i = 0; i < drives_.items.size(); ++i)
      if (drives_.items[i] == text) drives_.selected = static_cast<int>(i);
  }
  refresh();
}

void MainDialog::change_directory() {
  const std::string* entry = dirs_.selection();
  if (!entry) return;
  const std::string dir = directory_of_entry(*entry);
  // A directory that cannot be entered is not reported: the lists go on
  // showing the directory that is still current.
  if (!dir.empty()) dos_chdir(dir.c_str());
  // This replaces dirs_, so entry must not be used after it.
  refresh();
}

void MainDialog::quick_backup() {
  const std::string cwd = current_directory();
  if (host_.message_box("Run TARNEL on directory " + cwd + "?", MbButtons::kYesNo,
                        MbIcon::kQuestion) != kIdYes)
    return;
  // The callback lets run_tarnel() close the dialog on a start failure; a tarnel that is merely
  // not found is reported and the dialog stays open.
  run_tarnel(host_.starter(), host_, show_cmd_, [this] { close(); });
}

void MainDialog::list_run() {
  if (host_.message_box("Run TARNEL on all directories in backup list?", MbButtons::kYesNo,
                        MbIcon::kQuestion) != kIdYes)
    return;
  // Every entry the run enters changes the current drive and directory, so both are noted here and
  // restored after the closing message.
  const std::string cwd = current_directory();
  const char drive = dos_getdrive();
  // The run gets its own copy of the entries.
  ListRun run(backup_.items, host_, host_.starter(), host_.list_timer(), show_cmd_);
  const int result = host_.run_progress_dialog(run);
  host_.message_box(result != 0 ? "Backup finished, No problems encountered."
                                : "Backup finished, Problems were encountered.",
                    MbButtons::kOk, MbIcon::kInformation);
  dos_setdrive(drive);
  dos_chdir(cwd.c_str());
  refresh();
}

void MainDialog::close() {
  // Keeps quit_help() to one call however often closing is asked for. Only a flag is set here; the
  // window layer reads it through closed().
  if (closed_) return;
  host_.quit_help();
  closed_ = true;
}
