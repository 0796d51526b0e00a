// What the dialog logic of wtarnel asks of the window system, as Windows 3.1
// gave it: message boxes with a caption, a button set and an icon, and a
// timer that ticks until it is killed. The FLTK layer implements these for
// the real window; the tests implement them with scripted replies and a
// timer they advance by hand, so every command and every state of a list
// run can be driven without a display.
#pragma once

#include <string>

enum class MbButtons { kOk, kYesNo, kRetryCancel };
enum class MbIcon { kQuestion, kInformation, kStop, kExclamation };

// The replies of a message box, with their Windows numbers.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdRetry = 4;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Every message box of the program carries this caption.
inline constexpr const char* kCaption = "WTARNEL";

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows text (code page 437) with kCaption and waits for a reply: one of
  // the kId values of the buttons given. A system-modal box stays above
  // every other window of the program.
  virtual int message_box(const std::string& text, MbButtons buttons, MbIcon icon,
                          bool system_modal = false) = 0;
};

// One timer of a dialog. start() returns false when no timer can be had;
// while started, the owner's tick routine runs once per interval until
// kill().
class Timer {
 public:
  virtual ~Timer() = default;
  virtual bool start(int interval_ms) = 0;
  virtual void kill() = 0;
};
