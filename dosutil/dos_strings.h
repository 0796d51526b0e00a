// The string routines every program shares. They work on code page 437
// bytes in caller-owned buffers, as the programs' own logic expects.
#pragma once

#include <cstddef>

// Splits line in place at blanks, tabs and newlines, storing a pointer to
// each word in words. Returns the number of words; when a further word
// begins while the table is full, the negated capacity. A null line gives 0.
int split_words(char* line, char** words, int capacity);

// Copies src with its NUL to dst and returns a pointer to the copied NUL, so
// copies chain. A null dst or src copies nothing and returns null.
char* copy_end(char* dst, const char* src);

// Folds A-Z to a-z in place; a null string is ignored.
void lower_case(char* s);

// Joins count words with single blanks into out, which holds room bytes.
// Returns the length of the text, 0 for no words (out becomes empty), or -1
// when room is not above 0 or the text would need room characters or more;
// out then holds an incomplete text that must not be used. A null word
// joins as an empty one.
int join_words(char* const* words, int count, char* out, int room);
