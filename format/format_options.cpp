/*
 * Turns the command words into one FormatOptions, reading left to right and stopping at the first
 * word refused. Matching uses an upper-cased copy, while messages quote the word as typed. Callers
 * must look at error and help before the other fields, since an early return leaves those partly
 * filled.
 */
#include "format/format_options.h"

#include "dosutil/dos_name.h"

namespace {

// The sizes a /f: word may name, with the short forms DOS took for them.
int size_from_text(const std::string& text) {
  struct Size {
    const char* word;
    int kb;
  };
  static const Size kSizes[] = {
      {"160", 160},  {"180", 180},   {"320", 320},   {"360", 360},   {"720", 720},   {"1200", 1200},
      {"1.2", 1200}, {"1440", 1440}, {"1.44", 1440}, {"2880", 2880}, {"2.88", 2880},
  };
  std::string t = dos_upper(text);
  // At most one suffix comes off, and never the whole text: "1.44mb" becomes "1.44" and gives
  // 1440, while a bare "K" stays and matches nothing.
  for (const char* suffix : {"KB", "K", "MB", "M"}) {
    const std::string s = suffix;
    if (t.size() > s.size() && t.compare(t.size() - s.size(), s.size(), s) == 0) {
      t.resize(t.size() - s.size());
      break;
    }
  }
  for (const Size& size : kSizes) {
    if (t == size.word) return size.kb;
  }
  // Zero means no match, which the caller turns into an error.
  return 0;
}

}  // namespace

bool valid_volume_label(const std::string& text) {
  if (text.empty() || text.size() > 11 || text[0] == ' ') return false;
  for (unsigned char c : text) {
    if (c != ' ' && dos_char_forbidden(c)) return false;
  }
  return true;
}

FormatOptions parse_format_words(const std::vector<std::string>& words) {
  FormatOptions o;
  for (const std::string& word : words) {
    const std::string upper = dos_upper(word);
    if (upper.size() == 2 && upper[1] == ':' && upper[0] >= 'A' && upper[0] <= 'Z') {
      if (o.drive != 0) {
        o.error = "Too many parameters - " + word;
        return o;
      }
      o.drive = upper[0];
    } else if (upper == "/?") {
      o.help = true;
      // Returning here skips the drive check below, so "/?" works alone.
      return o;
    } else if (upper == "/Q") {
      o.quick = true;
    } else if (upper == "/4") {
      // Shares size_kb with "/F:", so the later word wins: "/4 /f:720" gives 720.
      o.size_kb = 360;
    } else if (upper.rfind("/F:", 0) == 0) {
      o.size_kb = size_from_text(word.substr(3));
      if (o.size_kb == 0) {
        o.error = "Invalid size - " + word + " (160, 180, 320, 360, 720, 1200, 1440 or 2880)";
        return o;
      }
    } else if (upper.rfind("/V:", 0) == 0) {
      o.label = dos_upper(word.substr(3));
      if (!valid_volume_label(o.label)) {
        o.error = "Invalid volume label - " + word;
        return o;
      }
      o.label_given = true;
    } else if (!word.empty() && word[0] == '/') {
      o.error = "Invalid switch - " + word;
      return o;
    } else {
      o.error = "Invalid parameter - " + word;
      return o;
    }
  }
  if (o.drive == 0) o.error = "Required parameter missing - drive";
  return o;
}
