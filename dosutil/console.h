// The console: the pager, one-letter questions, line input, direct text and
// the interrupt counter. Prompts and echo go to the controlling terminal
// when standard input is one, otherwise to standard output in order with the
// program's output, so a transcript reads as a person saw it. Keys are read
// one at a time without echo; without a terminal they come from standard
// input, and its end reads as Ctrl-Z.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

// Raised by Ctrl-C (SIGINT), Ctrl-Break (SIGQUIT) and Ctrl-Z at a question;
// any non-zero value means the program is to stop its work.
extern volatile std::sig_atomic_t abort_count;

// Counts printed lines and asks "more" when a page is full. Returns 0 go on,
// 1 stop (n, or abort_count already raised), 2 quit (q), 3 abandoned.
// A negative count resets; 99 forces the question.
int more(int lines);
// Lets the rest of the output run on without questions, as the answer c
// does.
void more_continue();
// Asks a one-letter question; the help texts are a list ended by a null
// pointer. Returns 0 y, 1 n, 2 q, -1 c, 3 abandoned.
int ask(const char* question, int default_letter, ...);
// Reads a line with echo into buffer (size bytes, NUL included); keys
// beyond the room are refused, backspace at the start does nothing, and
// control keys other than tab are not stored. Enter ends the line (it is
// not echoed). Ctrl-Z, which is also what the end of input reads as, ends
// the line too; on an empty line it raises abort_count, as an interrupt
// during the line does, so a script that runs out of replies stops the
// program instead of looping, while its last line without a newline still
// counts. Returns buffer.
char* read_line(char* buffer, std::size_t size);
// Writes text straight to the console.
void put_text(const char* text);
// What an arrow or function key reads as: the terminal's escape sequence
// (ESC, "[" or "O", its parameters) is one key, 0, as the first byte DOS
// gives for an extended key. It is no letter: no line stores it and no
// question takes it as an answer. A NUL byte reads the same.
constexpr int kExtendedKey = 0;

// One key without echo, in code page 437; Enter is '\r' (a "\r\n" pair
// from a file is one Enter), the erase key backspace (8), the end of input
// Ctrl-Z (0x1A), an interrupt while waiting Ctrl-C (3) with abort_count
// already raised, and an escape sequence kExtendedKey. An ESC that no
// sequence follows (the end of input, a pause, or another byte after it)
// is ESC (0x1B).
int get_key();
// The console's rows (the terminal's, 25 otherwise).
int console_rows();
// Whether the pager may stop a listing to ask. Not when the keys come from
// a terminal and standard output goes elsewhere: the user sent the listing
// to a file or a pipe, and it goes there whole. Without a terminal the
// answers come from standard input, as on DOS.
bool pager_may_stop();

// Test hooks. console_use_fds reads keys from in_fd and writes the console
// to out_fd, converted as the real console is; console_use_text reads keys
// from keys and appends the console's output to *captured, both code page
// 437 without conversion (the end of keys is the end of input). Either
// call with in_fd -1 or a null captured puts the real console back.
// more_reset forgets the page length and line count, as at program start.
void console_use_fds(int in_fd, int out_fd);
void console_use_text(const std::string& keys, std::string* captured);
void more_reset();

// update's handler: every Ctrl-C or Ctrl-Break is counted, none ends it.
void install_update_interrupt();
// tarnel's and tildscan's: the first is counted, a second ends the program.
void install_counting_interrupt();
