/*
 * Sorts words by their first character into a Params that the caller owns, so option counts from
 * several calls add up. parse_args passes "/" and "-" groups to parse_options, "#" words to
 * parse_cycle and "+" words to replace_inifile, and stores plain names itself. An error makes the
 * result -1 but reading goes on, unless parse_options raises its stop flag. Settings act from the
 * moment they are read, so "/ss" silences only later warnings. split_parameter_line makes such a
 * word list from a line of text.
 */
#include "tarnel/args.h"

#include <cstring>
#include <optional>
#include <utility>

#include "dosutil/dos_strings.h"

namespace {

// The index is the day number stored in change_day, with Sunday as 0.
const char* const kDaySuffix[7] = {"su", "mo", "tu", "we", "th", "fr", "sa"};

char fold(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}
// Expects a folded character; a capital is not a letter here.
bool is_letter(char ch) {
  return ch >= 'a' && ch <= 'z';
}

// The warning that a later word of the same kind replaced an earlier one;
// shown unless s asks for quiet.
bool warnings_shown(const Params& params) {
  // One s leaves the warnings on; "/ss" turns them off.
  return params.count('s') <= 1;
}

// A "+" word, or "~+" (no file): the later word wins.
void replace_inifile(Params& params, const std::string& word, std::optional<std::string> file,
                     Report& report) {
  // Only a file that is set now brings the warning, so a word that follows a cancel replaces it
  // silently.
  if (params.inifile && warnings_shown(params))
    report.err("!!!Warning: multiple + files specified - %s takes precedence\n",
               shown(word).c_str());
  params.inifile = std::move(file);
}

// One "#" word (or "!#", which is accepted with no letters). Returns false
// when the word is in error.
bool parse_cycle(Params& params, const std::string& word, bool cancel, int level, Report& report) {
  CycleSpec& cycle = params.cycle;
  if (cycle.accepted() && warnings_shown(params)) {
    report.err("!!!Warning: multiple # specifications found - %s", shown(word).c_str());
    report.err(cycle.level > level ? " ignored\n" : " takes precedence\n");
  }
  // A word from a weaker source is dropped without being an error and before a field is touched.
  // Equal levels pass, so the later word of one source wins.
  if (level < cycle.level) return true;
  cycle.level = level;
  // Order 0 means the kind was not named. separator and maximum are not reset and keep what an
  // earlier word gave them.
  cycle.order[0] = cycle.order[1] = cycle.order[2] = 0;
  cycle.pending = 0;
  cycle.next_order = 1;
  if (params.debugflag) report.out("# command %s\n", word.c_str());
  // The new level is already stored, so a cancel also holds off later words from weaker sources.
  if (cancel) return true;

  const char* p = word.c_str() + 1;
  if (*p == 0) {
    cycle.order[kCycleDay] = cycle.next_order++;
    cycle.separator[kCycleDay] = 0;
    cycle.maximum[kCycleDay] = 0;
    return true;
  }
  bool ok = true;
  while (*p) {
    const char c = fold(*p++);
    int n = 0;
    while (*p >= '0' && *p <= '9') {
      // Further digits are read but not added once n reaches 100000, so n stays below 1000000 and
      // cannot overflow.
      if (n < 100000) n = n * 10 + (*p - '0');
      ++p;
    }
    if (params.debugflag) report.out("Checking %c count %i - left is <%s>\n", c, n, p);
    // The word fails, but reading goes on and "d1" still stores a maximum of 1.
    if (n == 1) {
      report.err("Cycle count of 1 is meaningless for /%c as maps to the same file\n", c);
      ok = false;
    }
    if (c == '.' || c == '-' || c == '_' || c == '\\') {
      // A separator waits in pending for the next kind letter. A second one before that letter is
      // reported and dropped, without failing the word.
      if (cycle.pending)
        report.err("Character <%c> already defined to preceed filename addition so <%c> ignored\n",
                   cycle.pending, c);
      else
        cycle.pending = c;
      continue;
    }
    int kind = -1;
    int limit = 0;
    const char* too_large = nullptr;
    if (c == 'd') {
      kind = kCycleDay, limit = 7, too_large = "Day cycle count of %d is greater than 7\n";
    } else if (c == 'w') {
      kind = kCycleWeek, limit = 52, too_large = "Week cycle count of %d is greater than 52\n";
    } else if (c == 'm') {
      kind = kCycleMonth, limit = 12, too_large = "Month cycle count of %d is greater than 12\n";
    }
    // pending survives an unknown letter: in "#.xd" the dot still goes to the day.
    if (kind < 0) {
      report.err(
          "%s parameter must be followed by d (day), w (week) or m (month) to indicate dumping "
          "cycle\n",
          word.c_str());
      ok = false;
      continue;
    }
    // In "#w-d" the week gets order 1 and no separator, the day order 2 and '-'.
    cycle.order[kind] = cycle.next_order++;
    cycle.separator[kind] = cycle.pending;
    cycle.pending = 0;
    if (n > limit) {
      report.err(too_large, n);
      ok = false;
    } else {
      cycle.maximum[kind] = n;
    }
  }
  return ok;
}

// One option group ("/..." or "-..."). Returns false when a character was in
// error; *stop is set when parsing must end at once.
bool parse_options(Params& params, const std::string& word, Report& report, bool* stop) {
  bool ok = true;
  bool negate = false;
  const char* p = word.c_str() + 1;
  while (*p) {
    const char typed = *p++;
    const char ch = fold(typed);
    // Taken and cleared for each character, so a "~" reaches only the next one. Two in a row
    // cancel out, and a "-" or "/" in between uses the negation up.
    const bool negated = negate;
    negate = false;
    switch (ch) {
      case '~':
      case '!':
        negate = !negated;
        continue;
      case '-':
      case '/':
        continue;
      case '\'':
        params.debugflag = true;
        continue;
      case 'h':
      case '?':
        params.help = true;
        *stop = true;
        // Errors met earlier in the group still count; the letters behind the help option are not
        // read.
        return ok;
      case 'l':
        params.no_structure = !negated;
        continue;
      case 'g':
      case 'q':
        report.err("Option /%c is illegal\n", typed);
        ok = false;
        continue;
      case ':': {
        // p[0] is tested first: when it is the terminator, p[1] lies beyond the string.
        if (p[0] == 0 || p[1] == 0) {
          report.err("Option /: must be followed by two characters (:xy)\n");
          *stop = true;
          return false;
        }
        // x is folded for the letter test and stored that way; y stays as typed.
        const char x = fold(p[0]);
        const char y = p[1];
        p += 2;
        if (is_letter(x)) {
          report.err("Option /: illegal: Disc substitution not supported over a network\n");
          *stop = true;
          return false;
        }
        if (params.subst.size() >= static_cast<size_t>(kMaxSubstitutions)) {
          report.out(" \nTable overflow for :%c%c\n", x, y);
          *stop = true;
          return false;
        }
        params.subst.push_back(SubstPair{x, y});
        continue;
      }
      case '\\': {
        params.change_dir = !negated;
        if (*p == 0) continue;
        bool matched = false;
        // The loop does not stop at a match, so a lone letter shared by two days picks the later:
        // "s" matches su, then sa, and gives 6.
        for (int day = 0; day < 7; ++day) {
          if (kDaySuffix[day][0] == p[0] && (p[1] == 0 || p[1] == kDaySuffix[day][1])) {
            params.change_day = day;
            matched = true;
          }
        }
        if (matched) return ok;  // the day ends the word
        continue;
      }
      default:
        break;
    }
    if (is_letter(ch)) {
      int& count = params.count_ref(ch);
      // Counts stay within -127 to 127; a further step is ignored without an error.
      if (negated ? count > -127 : count < 127) count += negated ? -1 : 1;
      continue;
    }
    report.err("Option /%c is illegal\n", typed);
    ok = false;
  }
  return ok;
}

}  // namespace

int parse_args(Params& params, const std::vector<std::string>& words, int level, Report& report) {
  bool ok = true;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.empty()) continue;
    const char first = word[0];
    if (first == '-' || first == '/') {
      bool stop = false;
      if (!parse_options(params, word, report, &stop)) ok = false;
      if (stop) break;
    } else if (first == '!' || first == '~') {
      // A lone "!" or "~" gives 0 here and so ends up among the exceptions.
      const char second = word.size() > 1 ? word[1] : 0;
      if (second == '#') {
        if (!parse_cycle(params, word, true, level, report)) ok = false;
      } else if (second == '+' || second == '&') {
        replace_inifile(params, word, std::nullopt, report);
      } else if (params.exceptions.size() >= static_cast<size_t>(kMaxExceptions)) {
        report.err("Too many exception filenames\n");
        ok = false;
      } else {
        params.exceptions.push_back(word);
      }
    } else if (first == '#') {
      if (!parse_cycle(params, word, false, level, report)) ok = false;
    } else if (first == '@') {
      if (params.cmdfiles.size() >= static_cast<size_t>(kMaxCommandFiles)) {
        report.err("Too many command filenames\n");
        ok = false;
      } else {
        params.cmdfiles.push_back(word);
      }
    } else if (first == '+' || first == '&') {
      // The name is stored without its sign, while the warning shows the word as typed.
      replace_inifile(params, word, word.substr(1), report);
    } else if (first == '?') {
      params.help = true;
      break;
    } else if (!params.pfromdir) {
      params.pfromdir = word;
    } else if (!params.todirpath) {
      params.todirpath = word;
    } else {
      report.err("Illegal parameter <%s> - use option /h for help", shown(word).c_str());
      ok = false;
    }
  }
  return ok ? 0 : -1;
}

bool split_parameter_line(const std::string& first, const std::string& line,
                          std::vector<std::string>* words) {
  std::string text = first + " " + line;
  // split_words takes a writable, terminated buffer, so it gets a copy of the text.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  char* table[kMaxLineWords];
  const int count = split_words(buffer.data(), table, kMaxLineWords);
  words->clear();
  // The list is already cleared, so a line with too many words leaves it empty.
  if (count < 0) return false;
  for (int i = 0; i < count; ++i) words->emplace_back(table[i]);
  return true;
}
