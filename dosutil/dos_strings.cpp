/*
 * Works byte by byte in the caller's buffers and allocates nothing, so split words point into the
 * line itself and last only as long as it does.
 */
#include "dosutil/dos_strings.h"

namespace {

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

int split_words(char* line, char** words, int capacity) {
  if (line == nullptr) return 0;
  int count = 0;
  char* p = line;
  for (;;) {
    while (is_separator(*p)) ++p;
    if (*p == '\0') return count;
    // Reached only when another word begins, so trailing blanks after a full table still give the
    // plain count.
    if (count >= capacity) return -capacity;
    words[count++] = p;
    while (*p != '\0' && !is_separator(*p)) ++p;
    // Stepping past the line's own NUL would read beyond it.
    if (*p == '\0') return count;
    *p++ = '\0';
  }
}

char* copy_end(char* dst, const char* src) {
  if (dst == nullptr || src == nullptr) return nullptr;
  while ((*dst = *src++) != '\0') ++dst;
  return dst;
}

void lower_case(char* s) {
  if (s == nullptr) return;
  for (; *s != '\0'; ++s) {
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s - 'A' + 'a');
  }
}

int join_words(char* const* words, int count, char* out, int room) {
  if (room <= 0) return -1;
  int length = 0;
  out[0] = '\0';
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      // Keeps a byte for the NUL: room 4 just holds "a b". The previous round already terminated
      // out.
      if (length + 1 >= room) return -1;
      out[length++] = ' ';
    }
    for (const char* w = words[i]; w != nullptr && *w != '\0'; ++w) {
      if (length + 1 >= room) {
        out[length] = '\0';
        return -1;
      }
      out[length++] = *w;
    }
    out[length] = '\0';
  }
  return length;
}
