/*
 * Splits a reply in one left-to-right pass, carrying a pending negation between characters;
 * unknown characters become items of their own rather than errors.
 */
#include "update/disc_reply.h"

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_letter(char c) {
  return c >= 'a' && c <= 'z';
}

}  // namespace

std::vector<ReplyItem> parse_disc_reply(const std::string& typed) {
  std::vector<ReplyItem> items;
  bool flag = false;
  for (size_t i = 0; i < typed.size(); ++i) {
    char c = lower(typed[i]);
    bool negated = flag;
    // The negation is spent on the very next character, even a skipped one: "~-n" gives a plain n.
    flag = false;
    if (c == '~' || c == '!') {
      // A second mark cancels the first, so "~~n" is a plain n.
      flag = !negated;
      continue;
    }
    if (c == '-' || c == '/') continue;
    ReplyItem item;
    item.letter = c;
    item.negated = negated;
    if (c >= '0' && c <= '9') {
      item.letter = '0';
      long n = 0;
      // A number longer than any disc number stays out of range rather
      // than wrapping into one.
      while (i < typed.size() && typed[i] >= '0' && typed[i] <= '9') {
        // Once n reaches 1000 further digits are dropped: 12345 gives 1234.
        if (n < 1000) n = n * 10 + (typed[i] - '0');
        ++i;
      }
      // Back onto the last digit, as the loop's own ++i follows.
      --i;
      item.number = n;
    } else if (c == 'x') {
      item.text = typed.substr(i + 1);
      i = typed.size();
    } else if (c == '^') {
      // A non-letter here stays unread and becomes the next item.
      if (i + 1 < typed.size() && is_letter(lower(typed[i + 1]))) {
        item.text += lower(typed[i + 1]);
        ++i;
        if (i + 1 < typed.size() && is_letter(lower(typed[i + 1]))) {
          item.text += lower(typed[i + 1]);
          ++i;
        }
      }
    }
    items.push_back(item);
  }
  return items;
}
