// What a terminal shows on the cursor's line, worked out from the text a
// program wrote to it: the characters of the line and the cursor's column.
// A text that is shown for a while on that line (the progress of a long
// copy) is drawn and wiped again from this, so the line reads as the
// program printed it. Code page 437 text, one column a character; a line
// holding a tab, an escape or another control byte whose effect on the
// terminal is not known here is unknown until the next line feed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ScreenLine {
 public:
  // Follows text as the terminal would take it: a carriage return goes to
  // the start of the line, a backspace one column back (never before the
  // start), a line feed to a new empty line, a character overwrites the
  // column it is written at.
  void feed(std::string_view text);
  // Something not known here was written: the line is unknown until the
  // next line feed.
  void forget() { known_ = false; }
  // The characters of the line, from its start to the last one written.
  const std::string& text() const { return text_; }
  std::size_t column() const { return column_; }
  bool known() const { return known_; }

 private:
  std::string text_;
  std::size_t column_ = 0;
  bool known_ = true;
};
