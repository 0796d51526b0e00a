// The command interpreter. A line a user wrote runs through the shell (or
// the program COMSPEC names, given "/c"); what the suite builds from file
// names never meets a shell. Each call waits for the child, flushing the
// program's output first. Results: the child's exit status (0-255, 128+N
// for a signal), or a negative value when it could not be started.
#pragma once

#include <string>
#include <vector>

// The DOS command tail limit that update lines keep.
constexpr int kCommandTailMax = 128;
constexpr int kRunNotStarted = -1;
constexpr int kRunTailTooLong = -2;

// A line that a user wrote (code page 437).
int run_user_line(const char* line);
// A host program with host-text arguments, found on PATH; no shell.
int run_host_program(const std::vector<std::string>& argv);
// An update line (code page 437, "update word word..."): split into words
// at blanks, tabs and newlines as a command tail is, each word one
// argument, and started directly. The program word "update" is the
// update_program(); another program word is a host program found on PATH.
// kRunTailTooLong, without starting anything, when the text after the
// program word (its leading blank included, as DOS counts a tail) is longer
// than kCommandTailMax characters; kRunNotStarted for a line without words.
int run_update_line(const char* line);
// The update that update lines start: the one beside the running program
// when there is one, else "update" as found on PATH.
std::string update_program();
