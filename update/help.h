// The help texts of update: the command-line help (mode 0), the reply help
// of the per-file question (mode 1) and the reply help of the disc question
// (mode 2), shown page by page through the pager.
#pragma once

constexpr char kUpdateVersion[] = "2.4b";

// Prints the help of the mode. Returns 0 when it was shown to its end, 1
// when the user stopped it at a page break.
int print_help(const char* version, int mode);
