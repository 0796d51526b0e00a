// tarnel's help text: five pages, with a forced pager question between
// them. When the user stops at a question the rest is not shown.
#pragma once

#include <functional>

#include "tarnel/report.h"

extern const char* const kTarnelVersion;  // "1.2"

// Prints the pages to report's standard output; pause() is asked between
// pages (the pager's forced question) and a non-zero answer ends the help.
void print_help(Report& report, const std::function<int()>& pause);
