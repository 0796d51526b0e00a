/*
 * Matches a name's sixth character, giving up at an earlier dot or NUL.
 */
#include "tildscan/sixth_char.h"

bool sixth_char_matches(const char* name, char target) {
  for (int i = 0; i < 6; ++i) {
    if (name[i] == '\0' || name[i] == '.') return false;
  }
  return name[5] == target;
}
