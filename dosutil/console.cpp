#include "dosutil/console.h"

#include <cstdarg>
#include <string>
#include <vector>

namespace {

constexpr int kBackspace = 0x08;
constexpr int kCtrlZ = 0x1A;
// The answer an extended key leaves: it matches no answer letter, and not
// the empty answer of a question without a default either.
constexpr int kNoLetter = 0x100;

constexpr char kAnswerYOrN[] = "\r\n\nAnswer y or n\r\n\n";

void put_char(int ch) {
  const char text[2] = {static_cast<char>(ch), '\0'};
  if (ch == 0) return;
  put_text(text);
}

// A help text on the console: its line feeds need their carriage returns.
void put_help(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    out.push_back(*p);
    if (*p == '\n') out.push_back('\r');
  }
  put_text(out.c_str());
}

void put_line_wipe() {
  const std::string wipe = "\r" + std::string(75, ' ') + "\r";
  put_text(wipe.c_str());
}

}  // namespace

int ask(const char* question, int default_letter, ...) {
  std::vector<const char*> help;
  va_list args;
  va_start(args, default_letter);
  while (const char* text = va_arg(args, const char*)) help.push_back(text);
  va_end(args);

  for (;;) {
    put_text(question);
    if (default_letter != 0) {
      put_char('(');
      put_char(default_letter);
      put_char(')');
    }
    put_text("  ");

    int answer = default_letter;
    for (;;) {
      const int key = get_key();
      if (abort_count != 0) break;
      if (key == '\r') break;
      if (key == ' ' || key == '\t') continue;
      if (key == kCtrlZ) {
        abort_count = abort_count + 1;
        break;
      }
      // An arrow or function key shows as a blank: it is no answer, and
      // Enter after it brings the help.
      answer = key == kExtendedKey ? kNoLetter : key;
      put_char(kBackspace);
      put_char(key == kBackspace || key == kExtendedKey ? ' ' : key);
    }
    if (abort_count != 0) return 3;

    if (answer >= 'A' && answer <= 'Z') answer = answer - 'A' + 'a';
    if (answer == kBackspace) answer = default_letter;
    int result;
    switch (answer) {
      case 0:
      case 'y':
        result = 0;
        break;
      case 'n':
        result = 1;
        break;
      case 'q':
        result = 2;
        break;
      case 'c':
        result = -1;
        break;
      default:
        if (help.empty()) {
          put_text(kAnswerYOrN);
        } else {
          for (const char* text : help) put_help(text);
        }
        continue;
    }
    put_line_wipe();
    return result;
  }
}

char* read_line(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  std::size_t pos = 0;
  for (;;) {
    const int key = get_key();
    if (abort_count != 0) break;
    if (key == '\r') break;
    if (key == kCtrlZ) {
      // The end of the input: a last line without its Enter is still a
      // line; only an empty one means there are no more replies.
      if (pos == 0) abort_count = abort_count + 1;
      break;
    }
    if (key == kBackspace) {
      if (pos > 0) {
        put_text("\b \b");
        --pos;
      }
      continue;
    }
    // Control keys (escape, arrow-key sequences) would move the cursor if
    // echoed; a command text has no use for them.
    if (key < 0x20 && key != '\t') continue;
    if (pos + 1 >= size) continue;
    buffer[pos++] = static_cast<char>(key);
    put_char(key);
  }
  buffer[pos] = '\0';
  return buffer;
}
