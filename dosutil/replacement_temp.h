// The host names of the directory drive's replacement files in progress:
// ".~dosutil.<pid>.<n>.tmp", written and read here only. No listing or
// look-up shows them; a temporary left by a process that has ended is
// removed only where a later run writes, and only by the user who owns it.
#pragma once

#include <string>
#include <string_view>

// The name of the n-th temporary of process pid.
std::string replacement_temp_name(long pid, unsigned long n);
// True for a name replacement_temp_name makes, with *pid the process that
// writes it.
bool parse_replacement_temp_name(std::string_view host_name, long* pid);
