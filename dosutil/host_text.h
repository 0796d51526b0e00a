// Code page 437 at the host boundary. Inside, the programs work in code page
// 437 bytes; the host speaks UTF-8 when the locale says so. Command-line
// words, environment values and typed keys come in through here, and all
// that the programs print goes out through here. In a locale that is not
// UTF-8, bytes pass unchanged.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

// True when the locale's character set is UTF-8 (read once).
bool host_is_utf8();
// Host text to code page 437; a character code page 437 lacks, or bytes that
// are not valid UTF-8, become '?' and set *lossless false when given.
std::string cp437_from_host(std::string_view host, bool* lossless = nullptr);
// Code page 437 text to host text.
std::string host_from_cp437(std::string_view dos);
// A host file name in code page 437. In a UTF-8 locale this is
// cp437_from_host. In any other locale the character a byte outside ASCII
// stands for is unknown: each such byte becomes '?' and *lossless is false,
// so that the name gets an alias and no case folding ever changes its
// bytes.
std::string cp437_from_host_name(std::string_view host, bool* lossless);

// The program's words, converted, argv[0] included.
std::vector<std::string> dos_args(int argc, char** argv);
// An environment value in code page 437, or null when unset. The pointer
// stays valid until the variable is next read.
const char* dos_getenv(const char* name);

// Standard output and standard error, converted. Output is buffered; the
// console, the command interpreter and program exit flush it first so that
// everything appears in order, and into a file or a pipe it never waits
// long.
int out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int out_vprintf(const char* format, va_list args);
void out_puts(const char* text);  // no newline added
void out_putc(int ch);
int err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows what was printed so far to a person at a terminal. Into a pipe or a
// file the text goes out by time instead, within about half a second, and
// at once when the console, a child program, standard error or the
// program's end needs it out: a flush per line there would cost a system
// call per line.
void out_flush();
// Writes everything buffered, whatever standard output is.
void out_flush_now();
// Text that is host text already (a host path, a host name) goes out
// unchanged, after everything printed before it.
void out_host(std::string_view host_text);
void err_host(std::string_view host_text);

// Whether standard output is a terminal.
bool out_is_terminal();
// Shows text on the terminal after what standard output printed last, in
// place of a text shown before, until out_clear_transient or the next
// output of the program wipes it and leaves the line as it was printed:
// what a person reads in the end is what a file would hold. Shown only
// when standard output is a terminal and the line has room for it on its
// screen row; returns whether it shows.
bool out_show_transient(const char* text);
void out_clear_transient();
// Console text (a prompt, an echo) written to the terminal that standard
// output shows on, so that the terminal's line is still known; null when
// the terminal got text that is not known here (a child program's).
void out_note_terminal_text(const char* text);
