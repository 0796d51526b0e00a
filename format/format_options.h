// The words of `format`: the drive, the size of the disc to make, the
// volume label and the quick format. Parsed into a plain struct before
// anything touches a disc, so that each rule is tested alone.
#pragma once

#include <string>
#include <vector>

struct FormatOptions {
  char drive = 0;      // upper-case letter; 0 when none was given
  int size_kb = 1440;  // 160, 180, 320, 360, 720, 1200, 1440 or 2880
  bool label_given = false;
  std::string label;  // upper case, code page 437, up to 11 bytes
  bool quick = false;
  bool help = false;  // "/?": the help text, nothing formatted
  std::string error;  // the message of a word that was refused, empty when all were taken
};

// Parses the words after the program name: "a:", "/f:SIZE" (in KB, or
// 1.2, 1.44, 2.88), "/4" (360 KB), "/v:LABEL", "/q", in any case and order;
// "/?" asks for the help text.
FormatOptions parse_format_words(const std::vector<std::string>& words);

// True when text may be a volume label: 1 to 11 bytes that DOS allows in a
// name, blanks inside included.
bool valid_volume_label(const std::string& text);
