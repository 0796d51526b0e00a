#include "dosutil/parse_spec.h"

#include <cstring>

#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/dos_types.h"

namespace {

bool is_slash(char c) {
  return c == '\\' || c == '/';
}

char* fail(char* path, unsigned* kind) {
  path[0] = '\0';
  *kind = 0;
  return nullptr;
}

}  // namespace

char* parse_spec(const char* spec, char* path, unsigned* kind) {
  *kind = 0;
  const char* s = spec != nullptr ? spec : "";

  int drive = 0;
  if (s[0] != '\0' && s[1] == ':') {
    drive = static_cast<unsigned char>(s[0]);
    s += 2;
  }

  // An absolute specification needs only the drive: its current directory
  // may be unknown (started on no drive) or too deep to hold.
  char cwd[kCwdBufferSize];
  if (is_slash(s[0])) {
    if (!dos_drive_mapped(drive)) return fail(path, kind);
    cwd[0] = drive != 0 ? static_cast<char>(drive | 0x20) : dos_getdrive();
    cwd[1] = ':';
    cwd[2] = '\\';
    cwd[3] = '\0';
  } else if (dos_need_cwd(drive) != 0 || dos_getcwd(drive, cwd) != 0) {
    return fail(path, kind);
  }
  cwd[kCwdBufferSize - 1] = '\0';
  if (std::strlen(cwd) > static_cast<size_t>(kPathMax) - 1) return fail(path, kind);
  std::strcpy(path, cwd);
  // Only the part that comes from the current directory is folded here; what
  // the user typed keeps its case.
  lower_case(path + 2);

  char* insert;
  if (is_slash(s[0])) {
    insert = path + 2;
  } else {
    insert = path + std::strlen(path);
    if (!is_slash(insert[-1])) {
      *insert++ = '\\';
      *insert = '\0';
    }
    // One leading "." or ".." is resolved against the current directory;
    // later ones are copied like any other name.
    if (s[0] == '.' && s[1] == '\0') {
      s += 1;
    } else if (s[0] == '.' && is_slash(s[1])) {
      s += 2;
    } else if (s[0] == '.' && s[1] == '.' && (s[2] == '\0' || is_slash(s[2]))) {
      s += s[2] == '\0' ? 2 : 3;
      char* p = insert - 2;
      for (;;) {
        if (p < path || *p == ':') return fail(path, kind);
        if (is_slash(*p)) break;
        --p;
      }
      insert = p + 1;
    }
  }

  // The specification must fit with its NUL; a completion is checked below.
  if (static_cast<size_t>(insert - path) + std::strlen(s) > static_cast<size_t>(kPathMax)) {
    return fail(path, kind);
  }

  char* name = insert;
  bool no_wildcard = true;
  bool all_files = std::strcmp(s, "*.*") == 0;
  char* out = insert;
  for (;;) {
    const char ch = *s++;
    *out = ch;
    if (ch == '\0') break;
    ++out;
    if (ch == '*' || ch == '?') no_wildcard = false;
    if (is_slash(ch)) {
      name = out;
      all_files = std::strcmp(s, "*.*") == 0;
    }
  }
  const size_t length = static_cast<size_t>(out - path);

  unsigned result;
  if (out > path && out[-1] == '\\') {
    // A trailing backslash names a directory without asking the disc.
    if (length + 3 > static_cast<size_t>(kPathMax)) return fail(path, kind);
    std::strcpy(out, "*.*");
    name = out;
    result = kAttrDirectory | SPEC_ALL;
  } else if (no_wildcard) {
    const int attr = dos_getattr(path);
    if (attr < 0) {
      *kind = SPEC_MISSING;
      return name;
    }
    result = static_cast<unsigned>(attr) & 0xFF;
    if ((result & kAttrDirectory) != 0) {
      if (length + 4 > static_cast<size_t>(kPathMax)) return fail(path, kind);
      std::strcpy(out, "\\*.*");
      name = out + 1;
      result |= SPEC_ALL;
    }
  } else {
    result = all_files ? SPEC_ALL : SPEC_PATTERN;
  }
  if (name == path + 3) result |= SPEC_ROOT;
  *kind = result;
  return name;
}
