// Variable file names: a specification with bracketed parts such as
// file[1-3].[a,c] stands for a family of names, handed out one at a time.
// One expansion is in progress at a time; the caller's specification text
// must stay in place from the first call to the last.
#pragma once

// The longest specification an expansion takes, NUL included.
constexpr int kVarNameMax = 256;

// First call (first non-zero): checks spec and returns the first name, with
// *note "n" (no variable part), "y" (variable parts only in the last name)
// or null (a variable part lies in a directory name); on error returns null
// with *note the message to print. Later calls return the next name with
// *note "y"; null with *note null when all are handed out; null with
// *note "System error\n" when the text changed under the expansion.
char* expand_varname(const char* spec, int first, const char** note);
