// The replies to the two disc questions of a series ("Do you wish to
// continue?" when a disc of another series is loaded, and "Please load
// drive ..."): a line read letter by letter, "~" or "!" negating the next
// letter. This parser only splits the line into its letters with their
// negation, a number where digits stand and the command text after "x";
// what each letter does is the business of the question that asked.
#pragma once

#include <string>
#include <vector>

struct ReplyItem {
  char letter = 0;  // lower case; '0' for a number, '^' with its pair in pair
  bool negated = false;
  long number = 0;   // the digits read from here, for '0'
  std::string text;  // for 'x': the rest of the line as typed; for '^':
                     // the pair of drive letters given ("" for a bare ^,
                     // one letter when the second is missing)
};

// typed: the reply as the user typed it (the letters count in either
// case; the command after "x" keeps its case). "-" and "/" are passed over;
// a blank is a letter of its own (' ').
std::vector<ReplyItem> parse_disc_reply(const std::string& typed);
