// The sixth-character rule: which names tildscan reports. A name matches
// when its base name has at least six characters and the sixth is the
// target character; the extension never counts.
#pragma once

// True when name[0..5] are all present, none is "." or NUL, and name[5] is
// target. The comparison is byte for byte, so a lower-case target never
// finds the upper-case names the directory search returns.
bool sixth_char_matches(const char* name, char target);
