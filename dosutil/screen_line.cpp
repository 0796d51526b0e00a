/*
 * Applies each byte to a stored line and column; only a line feed empties the line and makes it
 * known again.
 */
#include "dosutil/screen_line.h"

void ScreenLine::feed(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      text_.clear();
      column_ = 0;
      known_ = true;
    } else if (c == '\r') {
      // The characters stay: "abc\rX" gives "Xbc" with the column at 1.
      column_ = 0;
    } else if (c == '\b') {
      if (column_ > 0) --column_;
    } else if (c == '\a') {
      // The bell moves nothing.
    } else if (c < 0x20 || c == 0x7F) {
      known_ = false;
    } else {
      if (column_ < text_.size()) {
        text_[column_] = ch;
      } else {
        text_.append(column_ - text_.size(), ' ');
        text_.push_back(ch);
      }
      ++column_;
    }
  }
}
