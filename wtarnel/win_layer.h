// A thin Windows-3.1-like layer over FLTK for wtarnel's dialogs: dialog
// templates in dialog units (4 horizontal and 8 vertical units to the
// average character of the dialog font), list boxes that report single
// clicks, double clicks, Enter and focus by control id, push buttons that
// Enter presses as on Windows, message boxes with a caption, a button set
// and an icon, and a timer. Texts come in code page 437 and are shown in
// UTF-8 with FLTK's label markup escaped, so a name with "&" or "@" shows
// as it is.
#pragma once

#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>

#include <functional>
#include <string>
#include <vector>

#include "wtarnel/dialog_services.h"

// The dialog font ("MS Sans Serif" 8 on Windows) and its base units.
struct DialogUnits {
  int base_x = 6;   // average character width in pixels
  int base_y = 13;  // character height in pixels

  // Pixels of dialog units, rounded as Windows' MapDialogRect rounds.
  int x(int units) const { return (units * base_x + 2) / 4; }
  int y(int units) const { return (units * base_y + 4) / 8; }
};

// The base units of the dialog font on this display; opens the display.
DialogUnits dialog_units();
// The dialog font.
constexpr int kDialogFontSize = 11;
// The height of a menu bar, in vertical dialog units.
constexpr int kMenuBarUnits = 11;

// UTF-8 label text of code page 437 text, FLTK markup escaped.
std::string label_text(const std::string& dos_text);

// What a control tells its dialog.
struct ControlEvents {
  std::function<void(int id)> focus;
  std::function<void(int id, int index)> select;  // index -1: none
  std::function<void(int id)> double_click;
  std::function<void(int id)> enter;  // Enter on a list box
  std::function<void(int id)> press;  // a push button
};

class ListBoxWidget : public Fl_Hold_Browser {
 public:
  ListBoxWidget(int id, int x, int y, int w, int h, ControlEvents& events);
  int handle(int event) override;
  // Replaces the lines (code page 437) and the selection (-1: none).
  void set_items(const std::vector<std::string>& items, int selected);

 private:
  int id_;
  ControlEvents& events_;
  std::vector<std::string> shown_;
};

class PushButton : public Fl_Button {
 public:
  PushButton(int id, int x, int y, int w, int h, const char* text, ControlEvents& events);
  int handle(int event) override;

 private:
  int id_;
  ControlEvents& events_;
};

// A modal message box with kCaption; returns the kId of the button pressed.
int show_message_box(const std::string& text, MbButtons buttons, MbIcon icon, bool system_modal);

// A timer that runs tick once per interval until killed.
class FlTimer : public Timer {
 public:
  explicit FlTimer(std::function<void()> tick) : tick_(std::move(tick)) {}
  ~FlTimer() override { kill(); }
  bool start(int interval_ms) override;
  void kill() override;

 private:
  static void fire(void* self);
  std::function<void()> tick_;
  double interval_s_ = 0;
  bool running_ = false;
};
