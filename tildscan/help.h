// The help text of tildscan and its version string.
#pragma once

constexpr const char* kTildscanVersion = "1.0";

// Prints the help text on standard output.
void print_help();
