// The two words every Linux program answers, --help and --version. They
// count only as a program's first word and only spelled exactly so: every
// DOS word keeps its meaning ("/?", "-?", "/h" and the option letters stay
// the programs' own, and "--help" after another word is whatever the
// program makes of it).
#pragma once

#include <string>

enum class LinuxWord { kNone, kHelp, kVersion };

// Which of the two the program's words (argv[0] the program) ask for.
LinuxWord linux_word(int argc, const char* const* argv);

// The line --version prints, in the GNU form: the program's name, the
// suite in brackets (with the suite's version when the program's own
// differs), then the program's version: "update (dosbackup 1.0) 2.4b",
// "tildscan (dosbackup) 1.0".
std::string version_line(const char* program, const char* program_version);
