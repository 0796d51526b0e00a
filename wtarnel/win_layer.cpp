#include "wtarnel/win_layer.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "dosutil/cp437.h"

DialogUnits dialog_units() {
  fl_open_display();
  fl_font(FL_HELVETICA, kDialogFontSize);
  // Windows takes the average width over the alphabet in both cases.
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  DialogUnits units;
  units.base_x = static_cast<int>((fl_width(alphabet) / 26 + 1) / 2);
  units.base_y = fl_height();
  if (units.base_x < 1) units.base_x = 1;
  if (units.base_y < 1) units.base_y = 1;
  return units;
}

std::string label_text(const std::string& dos_text) {
  std::string out;
  for (char c : utf8_from_cp437(dos_text)) {
    if (c == '&' || c == '@') out += c;
    out += c;
  }
  return out;
}

ListBoxWidget::ListBoxWidget(int id, int x, int y, int w, int h, ControlEvents& events)
    : Fl_Hold_Browser(x, y, w, h), id_(id), events_(events) {
  format_char(0);  // names are shown as they are, never as markup
  textsize(kDialogFontSize);
  box(FL_DOWN_BOX);
  color(FL_WHITE);
  when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
  callback([](Fl_Widget* widget, void*) {
    auto* self = static_cast<ListBoxWidget*>(widget);
    self->events_.select(self->id_, self->value() - 1);
  });
}

int ListBoxWidget::handle(int event) {
  if (event == FL_FOCUS) events_.focus(id_);
  if (event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
    events_.enter(id_);
    return 1;
  }
  const bool double_click =
      event == FL_PUSH && Fl::event_button() == FL_LEFT_MOUSE && Fl::event_clicks() > 0;
  const int handled = Fl_Hold_Browser::handle(event);
  if (double_click) {
    Fl::event_clicks(0);  // a third click is no second double click
    events_.double_click(id_);
    return 1;
  }
  return handled;
}

void ListBoxWidget::set_items(const std::vector<std::string>& items, int selected) {
  // Lines that did not change are left as they are, so that a list keeps
  // the place it was scrolled to.
  if (items != shown_) {
    clear();
    for (const std::string& item : items) add(utf8_from_cp437(item).c_str());
    shown_ = items;
  }
  if (selected >= 0)
    select(selected + 1);
  else
    deselect();
}

PushButton::PushButton(int id, int x, int y, int w, int h, const char* text, ControlEvents& events)
    : Fl_Button(x, y, w, h, text), id_(id), events_(events) {
  labelsize(kDialogFontSize);
  callback([](Fl_Widget* widget, void*) {
    auto* self = static_cast<PushButton*>(widget);
    self->events_.press(self->id_);
  });
}

int PushButton::handle(int event) {
  if (event == FL_FOCUS) events_.focus(id_);
  // On Windows Enter presses the push button that has the focus.
  if (event == FL_KEYBOARD && Fl::focus() == this &&
      (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
    do_callback();
    return 1;
  }
  return Fl_Button::handle(event);
}

namespace {

struct BoxState {
  int reply = 0;
  int cancel_id = 0;  // what Esc and the close box answer; 0: nothing
};

struct BoxButton {
  const char* text;
  int id;
};

std::vector<BoxButton> buttons_of(MbButtons buttons) {
  switch (buttons) {
    case MbButtons::kYesNo:
      return {{"&Yes", kIdYes}, {"&No", kIdNo}};
    case MbButtons::kRetryCancel:
      return {{"&Retry", kIdRetry}, {"Cancel", kIdCancel}};
    default:
      return {{"OK", kIdOk}};
  }
}

}  // namespace

int show_message_box(const std::string& text, MbButtons buttons, MbIcon icon, bool system_modal) {
  const DialogUnits du = dialog_units();
  const std::string label = label_text(text);
  fl_font(FL_HELVETICA, kDialogFontSize);
  int text_w = du.x(240);
  int text_h = 0;
  fl_measure(label.c_str(), text_w, text_h);
  const int icon_size = 32;
  const int margin = du.x(8);
  const int button_w = du.x(40);
  const int button_h = du.y(14);
  const std::vector<BoxButton> set = buttons_of(buttons);
  const int buttons_w =
      static_cast<int>(set.size()) * button_w + (static_cast<int>(set.size()) - 1) * margin;
  const int content_w = std::max(icon_size + margin + text_w, buttons_w);
  const int w = content_w + 2 * margin;
  const int top_h = std::max(icon_size, text_h);
  const int h = margin + top_h + margin + button_h + margin;

  // Centred on the screen, as Windows placed its message boxes.
  Fl_Double_Window window((Fl::w() - w) / 2, (Fl::h() - h) / 2, w, h, kCaption);
  Fl_Box icon_box(margin, margin, icon_size, icon_size);
  icon_box.box(FL_OVAL_BOX);
  icon_box.labelfont(FL_HELVETICA_BOLD);
  icon_box.labelsize(22);
  struct IconLook {
    Fl_Color face;
    const char* sign;
    Fl_Color ink;
  };
  const IconLook look = icon == MbIcon::kQuestion      ? IconLook{FL_BLUE, "?", FL_WHITE}
                        : icon == MbIcon::kInformation ? IconLook{FL_BLUE, "i", FL_WHITE}
                        : icon == MbIcon::kStop        ? IconLook{FL_RED, "X", FL_WHITE}
                                                       : IconLook{FL_YELLOW, "!", FL_BLACK};
  icon_box.color(look.face);
  icon_box.label(look.sign);
  icon_box.labelcolor(look.ink);
  Fl_Box message(margin + icon_size + margin, margin, text_w, top_h);
  message.copy_label(label.c_str());
  message.labelsize(kDialogFontSize);
  message.align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP);

  // The close box and Esc answer Cancel where the box has one (OK for a
  // box with OK alone); a Yes/No box has to be answered with a button.
  BoxState state;
  state.cancel_id = buttons == MbButtons::kRetryCancel ? kIdCancel
                    : buttons == MbButtons::kOk        ? kIdOk
                                                       : 0;
  std::vector<std::unique_ptr<Fl_Button>> widgets;
  int bx = (w - buttons_w) / 2;
  for (size_t i = 0; i < set.size(); ++i) {
    std::unique_ptr<Fl_Button> b;
    if (i == 0)
      b = std::make_unique<Fl_Return_Button>(bx, h - margin - button_h, button_w, button_h);
    else
      b = std::make_unique<Fl_Button>(bx, h - margin - button_h, button_w, button_h);
    b->copy_label(set[i].text);
    b->labelsize(kDialogFontSize);
    b->user_data(reinterpret_cast<void*>(static_cast<intptr_t>(set[i].id)));
    b->callback(
        [](Fl_Widget* widget, void* data) {
          static_cast<BoxState*>(widget->window()->user_data())->reply =
              static_cast<int>(reinterpret_cast<intptr_t>(data));
        },
        b->user_data());
    bx += button_w + margin;
    widgets.push_back(std::move(b));
  }
  window.end();
  window.user_data(&state);
  window.callback([](Fl_Widget* widget, void*) {
    auto* st = static_cast<BoxState*>(widget->user_data());
    if (st->cancel_id) st->reply = st->cancel_id;
  });
  // Every box is modal over the program's windows. The desktop has no
  // system-modal windows, so a system-modal box is modal in the same way.
  (void)system_modal;
  window.set_modal();
  window.show();
  while (state.reply == 0) Fl::wait();
  window.hide();
  return state.reply;
}

bool FlTimer::start(int interval_ms) {
  kill();
  interval_s_ = interval_ms / 1000.0;
  Fl::add_timeout(interval_s_, fire, this);
  running_ = true;
  return true;
}

void FlTimer::kill() {
  if (running_) Fl::remove_timeout(fire, this);
  running_ = false;
}

void FlTimer::fire(void* self) {
  auto* timer = static_cast<FlTimer*>(self);
  Fl::repeat_timeout(timer->interval_s_, fire, self);
  timer->tick_();
}
