// Which source entries a command takes: the exception names (~name) and the
// fixed-field form that paths and exceptions are compared in. A path is laid
// out as 8.3 fields padded to their width, so that an exception matches a
// path when the path's last components equal the exception's field by
// field ("~junk" keeps out c:\x\junk but not junk.c or xjunk; "~*.bak"
// every .bak file at any depth; "~sub\junk" only junk inside sub).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The filler byte of an unused field position.
constexpr char kCanonFill = static_cast<char>(0xFF);
// Room for the fixed-field form of the longest path the layer delivers.
constexpr int kCanonMax = 1024;

// Writes the fixed-field form of text (NUL-terminated) into out and returns
// its length, or 0 when it does not fit in max characters (NUL included).
int canonical_name(const char* text, char* out, int max);

// 1 when the lower-case path matches any of the exceptions (lower case,
// without their leading "~" or "!"), else 0; also 0 for an empty list or a
// path or exception that has no fixed-field form.
int exception_match(const char* path, const std::vector<std::string>& exceptions, int count);

// 1 when an exception equals the entry's own host name without regard to
// case ("~node_modules" for the entry listed as NODE_~1), else 0. An entry
// whose host name is its 8.3 name is matched by exception_match already.
int exception_host_match(std::string_view host_name, const std::vector<std::string>& exceptions,
                         int count);
