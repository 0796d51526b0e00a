/*
 * Decides whether a source entry is kept out by an exception name. Path and exceptions pass
 * through the same padding into fixed-width fields, so the match is a plain character comparison
 * of their ends; the host name check skips that form and compares whole strings.
 */
#include "update/selection.h"

#include <cstring>

#include "dosutil/dos_strings.h"

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/' || c == '.';
}

}  // namespace

int canonical_name(const char* text, char* out, int max) {
  int width = 8;
  if (text[0] != 0 && text[1] == ':') {
    // The drive is a field of its own before a root "\", else it shares the
    // first name's field ("c:name").
    width = (text[2] == '\\' || text[2] == '/') ? 2 : 10;
  }
  char fill = kCanonFill;
  bool star = false;
  int field = 0;
  int len = 0;
  // Only a dot in the last component gives the name its own extension; a
  // dot in a directory name must not keep "junk" in c:\sub.d from matching.
  bool last_has_dot = false;
  // Keeps one position free for the closing NUL, so a form that would fill all max characters
  // fails.
  auto put = [&](char c) {
    if (len + 1 >= max) return false;
    out[len++] = c;
    return true;
  };
  for (const char* p = text;; ++p) {
    char c = *p;
    if (c == 0 || is_separator(c)) {
      for (; field < width; ++field) {
        if (!put(fill)) return 0;
      }
      if (c == 0) break;
      if (!put(c == '/' ? '\\' : c)) return 0;
      last_has_dot = (c == '.');
      width = (c == '.') ? 3 : 8;
      fill = kCanonFill;
      star = false;
      field = 0;
      continue;
    }
    if (c == '*') {
      star = true;
      fill = '?';
    }
    if (star) c = '?';
    // Characters past the width are dropped though still counted: "longfilename" becomes
    // "longfile".
    if (field < width) {
      if (!put(c)) return 0;
    }
    ++field;
  }
  // Makes "junk" and "junk." equal: four fillers, the dot, three fillers, 12 characters.
  if (!last_has_dot) {
    if (!put('.')) return 0;
    for (int i = 0; i < 3; ++i) {
      if (!put(kCanonFill)) return 0;
    }
  }
  out[len] = 0;
  return len;
}

int exception_match(const char* path, const std::vector<std::string>& exceptions, int count) {
  if (count <= 0) return 0;
  char canon_path[kCanonMax];
  int path_len = canonical_name(path, canon_path, kCanonMax);
  if (path_len == 0) return 0;
  char canon_exc[kCanonMax];
  for (int i = count - 1; i >= 0; --i) {
    if (i >= static_cast<int>(exceptions.size())) continue;
    int exc_len = canonical_name(exceptions[i].c_str(), canon_exc, kCanonMax);
    if (exc_len == 0 || exc_len > path_len) continue;
    bool match = true;
    // Compares backwards from the end: "junk" (12) meets the last 12 of the 24 characters of
    // "c:\x\junk". Only the exception's "?" is a wildcard, and it matches a filler too.
    for (int k = 1; k <= exc_len && match; ++k) {
      char e = canon_exc[exc_len - k];
      match = (e == '?' || e == canon_path[path_len - k]);
    }
    if (match) return 1;
  }
  return 0;
}

// Only the host name is lowered here, so an exception holding capitals would never match;
// wildcards have no effect.
int exception_host_match(std::string_view host_name, const std::vector<std::string>& exceptions,
                         int count) {
  if (host_name.empty() || count <= 0 || exceptions.empty()) return 0;
  std::string lower(host_name);
  lower_case(lower.data());
  for (int i = 0; i < count && i < static_cast<int>(exceptions.size()); ++i) {
    if (exceptions[i] == lower) return 1;
  }
  return 0;
}
