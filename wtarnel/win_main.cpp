#include "wtarnel/win_main.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_RGB_Image.H>

#include <cstdint>
#include <memory>
#include <vector>

#include "dosutil/host_text.h"
#include "wtarnel/host_programs.h"
#include "wtarnel/icon.h"
#include "wtarnel/main_dialog.h"
#include "wtarnel/win_layer.h"

namespace {

// A static text of a template. The labels are one line each on Windows;
// the desktop's sans-serif font runs a little wider than the dialog font
// the templates were measured in, so no label is wrapped into a second
// line that would cover the control below it.
Fl_Box* static_text(const DialogUnits& du, int y_offset, int x, int y, int w, int h,
                    const char* text, Fl_Align align = FL_ALIGN_LEFT) {
  auto* box = new Fl_Box(du.x(x), y_offset + du.y(y), du.x(w), du.y(h));
  if (text) box->copy_label(text);
  box->labelsize(kDialogFontSize);
  box->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP | align);
  return box;
}

class MainWindow : public DialogHost {
 public:
  explicit MainWindow(const std::string& about_text)
      : du_(dialog_units()),
        dialog_(*this, about_text),
        list_timer_([this] { tick_run(); }),
        reaper_([this] { starter_.reap(); }) {}

  int run();

  // DialogHost
  int message_box(const std::string& text, MbButtons buttons, MbIcon icon,
                  bool system_modal) override {
    return show_message_box(text, buttons, icon, system_modal);
  }
  void open_help() override;
  void quit_help() override {}
  void show_entry_box(const std::string& text) override;
  int run_progress_dialog(ListRun& run) override;
  Timer& list_timer() override { return list_timer_; }
  ProgramStarter& starter() override { return starter_; }

 private:
  void build();
  void sync();
  void tick_run();
  static void menu_pick(Fl_Widget* menu, void* id);

  DialogUnits du_;
  MainDialog dialog_;
  HostStarter starter_;
  FlTimer list_timer_;
  FlTimer reaper_;
  ControlEvents events_;
  std::unique_ptr<Fl_RGB_Image> icon_;
  std::unique_ptr<Fl_Double_Window> window_;
  Fl_Menu_Bar* menu_ = nullptr;
  ListBoxWidget* lists_[4] = {};
  Fl_Box* cwd_line_ = nullptr;
  int menu_h_ = 0;
  // While a list run is on: its run and its dialog's two numbers.
  ListRun* run_ = nullptr;
  Fl_Box* run_index_ = nullptr;
  Fl_Box* run_count_ = nullptr;
};

constexpr int kListIds[4] = {kIdDriveList, kIdDirList, kIdFileList, kIdBackupList};

void MainWindow::build() {
  menu_h_ = du_.y(kMenuBarUnits);
  window_ = std::make_unique<Fl_Double_Window>(du_.x(40), du_.y(90), du_.x(381),
                                               menu_h_ + du_.y(208), "Windows TARNEL Front End");
  window_->xclass("wtarnel");
  icon_ = make_icon_image();
  window_->icon(icon_.get());

  menu_ = new Fl_Menu_Bar(0, 0, du_.x(381), menu_h_);
  menu_->textsize(kDialogFontSize);
  // Each item carries its command id; the menu bar carries the window.
  menu_->user_data(this);
  auto item = [this](const char* path, int id, int flags = 0) {
    menu_->add(path, 0, menu_pick, reinterpret_cast<void*>(static_cast<intptr_t>(id)), flags);
  };
  item("&File/E&xit", kIdMenuExit);
  item("&Options/&Windowed", kIdMenuWindowed, FL_MENU_TOGGLE | FL_MENU_VALUE);
  item("&Options/&Minimized", kIdMenuMinimized, FL_MENU_TOGGLE);
  item("&Help/&Help...", kIdMenuHelp);
  item("&Help/&About WTARNEL...", kIdMenuAbout);

  events_.focus = [this](int id) { dialog_.set_focus(id); };
  events_.select = [this](int id, int index) { dialog_.select(id, index); };
  events_.double_click = [this](int id) {
    dialog_.double_click(id);
    sync();
  };
  events_.enter = [this](int id) {
    dialog_.set_focus(id);
    dialog_.command(kIdOk);
    sync();
  };
  events_.press = [this](int id) {
    dialog_.command(id);
    sync();
  };

  // Template (and tab) order.
  const int top = menu_h_;
  auto button = [&](int id, const char* text, int x, int y, int w, int h) {
    return new PushButton(id, du_.x(x), top + du_.y(y), du_.x(w), du_.y(h), text, events_);
  };
  auto list = [&](int id, int x, int y, int w, int h) {
    auto* l = new ListBoxWidget(id, du_.x(x), top + du_.y(y), du_.x(w), du_.y(h), events_);
    for (int i = 0; i < 4; ++i)
      if (kListIds[i] == id) lists_[i] = l;
    return l;
  };
  PushButton* quick = button(kIdQuickBackup, "Quick Backup", 5, 185, 70, 14);
  button(kIdBackupFromList, "Backup from List", 85, 185, 70, 14);
  button(kIdExit, "Exit", 165, 185, 50, 14);
  list(kIdDriveList, 5, 21, 50, 125);
  list(kIdDirList, 60, 21, 80, 125);
  list(kIdFileList, 145, 21, 80, 125);
  button(kIdAdd, ">>Add>>", 230, 30, 50, 15);
  list(kIdBackupList, 285, 21, 90, 125)->has_scrollbar(Fl_Browser_::BOTH);
  button(kIdRemove, "<<Remove<<", 230, 56, 50, 15);
  button(kIdRemoveAll, "Remove All", 230, 90, 50, 15);
  static_text(du_, top, 5, 6, 25, 13, "Drives:");
  static_text(du_, top, 285, 5, 45, 12, "Backup List:");
  static_text(du_, top, 60, 5, 80, 14, "Directories:");
  static_text(du_, top, 145, 5, 80, 12, "Files:");
  static_text(du_, top, 5, 152, 90, 9, "Current Working Directory:");
  cwd_line_ = static_text(du_, top, 5, 161, 280, 14, nullptr);
  window_->end();

  window_->callback(
      [](Fl_Widget*, void* data) {
        auto* self = static_cast<MainWindow*>(data);
        // Esc is the Cancel command, which does nothing here; the close box
        // and the window manager's close are the close message.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        self->dialog_.command(kIdClose);
        self->sync();
      },
      this);
  quick->take_focus();
}

void MainWindow::menu_pick(Fl_Widget* menu, void* id) {
  auto* self = static_cast<MainWindow*>(menu->user_data());
  self->dialog_.command(static_cast<int>(reinterpret_cast<intptr_t>(id)));
  self->sync();
}

// Shows the logic's state: the lists, the current-directory line and the
// Options check marks; hides the window once the dialog has closed.
void MainWindow::sync() {
  for (int i = 0; i < 4; ++i) {
    const ListBox& box = dialog_.list(kListIds[i]);
    lists_[i]->set_items(box.items, box.selected);
  }
  cwd_line_->copy_label(label_text(dialog_.cwd_line()).c_str());
  auto mark = [this](const char* path, bool on) {
    auto* item = const_cast<Fl_Menu_Item*>(menu_->find_item(path));
    if (!item) return;
    if (on)
      item->set();
    else
      item->clear();
  };
  mark("&Options/&Windowed", dialog_.windowed_checked());
  mark("&Options/&Minimized", dialog_.minimized_checked());
  window_->redraw();
  if (dialog_.closed()) window_->hide();
}

void MainWindow::open_help() {
  const std::string page = help_page();
  if (page.empty() || !starter_.open_viewer(page))
    message_box(page.empty() ? "The help page wtarnel.html is not installed"
                             : "Unable to open the help page " + cp437_from_host(page),
                MbButtons::kOk, MbIcon::kStop, false);
}

// The red entry box: one line, cyan on red, ended by a click on it or by
// a key that would move its list's selection.
class EntryBox : public Fl_Double_Window {
 public:
  EntryBox(int x, int y, int w, int h) : Fl_Double_Window(x, y, w, h) {}
  int handle(int event) override {
    if (event == FL_PUSH) {
      done = true;
      return 1;
    }
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) &&
        (Fl::event_key() == FL_Up || Fl::event_key() == FL_Down || Fl::event_key() == ' ')) {
      done = true;
      return 1;
    }
    return Fl_Double_Window::handle(event);
  }
  bool done = false;
};

void MainWindow::show_entry_box(const std::string& text) {
  // The box lies over the row of labels across the whole dialog, so that
  // a long entry shows in full.
  EntryBox box(window_->x() + du_.x(0), window_->y() + menu_h_ + du_.y(6), du_.x(381), du_.y(10));
  box.clear_border();
  Fl_Box line(0, 0, du_.x(381), du_.y(10));
  line.box(FL_BORDER_BOX);
  line.color(fl_rgb_color(255, 0, 0));
  line.labelcolor(fl_rgb_color(0, 255, 255));
  line.labelsize(kDialogFontSize);
  line.align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
  const std::string label = label_text(text);
  line.copy_label(label.c_str());
  box.end();
  box.set_modal();
  box.show();
  while (box.shown() && !box.done) Fl::wait();
  box.hide();
}

// Puts a new text into a static text, redrawing it only when it changed.
void show_text(Fl_Box* box, const std::string& text) {
  if (box->label() && text == box->label()) return;
  box->copy_label(text.c_str());
  box->redraw();
}

void MainWindow::tick_run() {
  if (!run_) return;
  run_->tick();
  show_text(run_index_, run_->index_text());
}

int MainWindow::run_progress_dialog(ListRun& run) {
  Fl_Double_Window dialog(window_->x() + du_.x(133), window_->y() + menu_h_ + du_.y(75), du_.x(114),
                          du_.y(58), "TARNEL Backup");
  ControlEvents events;
  events.focus = [](int) {};
  events.press = [&run](int) { run.cancel(); };
  PushButton cancel(kIdCancel, du_.x(30), du_.y(38), du_.x(50), du_.y(14), "Cancel", events);
  static_text(du_, 0, 13, 5, 87, 8, "BACKING UP FROM LIST", FL_ALIGN_CENTER);
  static_text(du_, 0, 24, 20, 29, 8, "Directory", FL_ALIGN_RIGHT);
  run_index_ = static_text(du_, 0, 54, 20, 8, 8, "1", FL_ALIGN_RIGHT);
  static_text(du_, 0, 64, 20, 11, 8, "of", FL_ALIGN_CENTER);
  run_count_ = static_text(du_, 0, 74, 20, 15, 8, "99", FL_ALIGN_CENTER);
  dialog.end();
  // The close message and Esc are the Cancel command: the run ends with 0.
  dialog.callback([](Fl_Widget*, void* data) { static_cast<ListRun*>(data)->cancel(); }, &run);
  dialog.set_modal();
  dialog.show();
  cancel.take_focus();
  run_ = &run;
  Fl::flush();
  run.init();
  while (!run.ended()) {
    show_text(run_index_, run.index_text());
    show_text(run_count_, run.count_text());
    Fl::wait();
  }
  run_ = nullptr;
  run_index_ = run_count_ = nullptr;
  dialog.hide();
  return run.result();
}

int MainWindow::run() {
  build();
  dialog_.init();
  sync();
  window_->show();
  reaper_.start(kPollIntervalMs);
  while (window_->shown()) Fl::wait();
  reaper_.kill();
  return 0;
}

}  // namespace

int run_main_dialog(const std::string& about_text) {
  MainWindow window(about_text);
  return window.run();
}
