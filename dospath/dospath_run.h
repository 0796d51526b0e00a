// The dospath program: its words parsed, each path converted through the
// DOS layer, the results on standard output one line each and every
// failure on standard error. The exit status is 0 when every path was
// converted, 1 when any was not or the words were wrong.
#pragma once

int dospath_main(int argc, char** argv);

// The help text --help prints.
void print_dospath_help();

// What --version prints.
constexpr char kDospathVersion[] = "1.0";
