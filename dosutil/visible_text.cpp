/*
 * Copies text byte by byte, replacing control bytes with printable forms; keep_high decides only
 * the fate of 0x80-0x9F.
 */
#include "dosutil/visible_text.h"

namespace {

void append_control(std::string* out, unsigned char c) {
  out->push_back('^');
  // Adding "@" (0x40) gives the letter: ESC, 0x1B, becomes 0x5B, "[".
  out->push_back(c == 0x7F ? '?' : static_cast<char>(c + '@'));
}

}  // namespace

std::string visible_text(std::string_view text, bool keep_high) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      append_control(&out, c);
    } else if (c >= 0x80 && c <= 0x9F && !keep_high) {
      out += "M-";
      append_control(&out, static_cast<unsigned char>(c - 0x80));
    } else {
      out.push_back(ch);
    }
  }
  return out;
}
