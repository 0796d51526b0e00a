/*
 * Turns the words of a command line into the options, target and outcome of one level. Words
 * starting with "/" or "#" go letter by letter through the option reader; the others count as
 * directory, then target character. Reading is strictly left to right, so a later sort key
 * replaces an earlier one, and the first word that ends reading leaves the earlier settings in the
 * result.
 */
#include "tildscan/level_words.h"

#include "dosutil/dos_strings.h"

namespace {

// Reads one option argument (first character "/" or "#"). Returns false
// when reading must stop (help or an illegal letter).
bool read_option_argument(const std::string& arg, LevelWords* out) {
  LevelOptions& o = out->options;
  const bool hash_argument = arg[0] == '#';
  // A "#" with no letter after it names no key: name order.
  if (hash_argument && arg.size() == 1) o.sort_key = kSortName;
  size_t i = 1;
  while (i < arg.size()) {
    char c = arg[i];
    if (hash_argument || c == '#') {
      if (c == '#') {
        ++i;
        c = i < arg.size() ? arg[i] : '\0';
      }
      const int key = sort_key_for_letter(c);
      if (key >= 0) {
        o.sort_key = key;
        ++i;
        // "#d" ends here and ignores what follows, while "/#dl" goes on to the l.
        if (hash_argument) return true;
        continue;
      }
      // Any other letter means name order and is then an option letter.
      o.sort_key = kSortName;
      if (c == '\0') return true;
    }
    // A date takes the rest of the argument: "/l+3" sets the long listing, then text "3" and
    // argument "/+3".
    if (c == '+' || c == '-') {
      o.date.given = true;
      o.date.before = c == '-';
      o.date.text = arg.substr(i + 1);
      o.date.argument = std::string("/") + c + o.date.text;
      // Copies the debug flag as it stands now, so a later ' does not change it.
      o.date.trace = out->debug;
      return true;
    }
    switch (c) {
      case '/':
        break;
      case 'h':
      case '?':
        out->outcome = WordsOutcome::kHelp;
        return false;
      case 'l':
        o.long_listing = true;
        break;
      case 'e':
        o.long_listing = true;
        o.totals_only = true;
        o.sort_key = kSortDos;
        break;
      case 'n':
        o.no_totals = true;
        break;
      case 't':
        o.tree = true;
        break;
      case '\'':
        out->debug = true;
        break;
      case '0':
        // Counts zeros: "/00" adds two levels.
        ++o.depth;
        break;
      case '1':
        o.nest_markers = true;
        break;
      case '2':
        o.no_banner = true;
        break;
      default:
        // Under debug an unknown letter is skipped.
        if (!out->debug) {
          out->outcome = WordsOutcome::kIllegalOption;
          out->illegal_letter = c;
          return false;
        }
        break;
    }
    ++i;
  }
  return true;
}

}  // namespace

LevelWords read_level_words(const std::vector<std::string>& words, bool debug) {
  LevelWords out;
  out.debug = debug;
  int parameters = 0;
  // Starts at 1: words[0] is not read as an argument.
  for (size_t w = 1; w < words.size(); ++w) {
    std::string arg = words[w];
    lower_case(arg.data());
    if (!arg.empty() && (arg[0] == '/' || arg[0] == '#')) {
      if (!read_option_argument(arg, &out)) return out;
      continue;
    }
    ++parameters;
    if (parameters == 1) {
      out.options.have_directory = true;
      out.options.pfromdir = arg;
    } else if (parameters == 2) {
      out.target_given = true;
      // Only the first character counts; an empty word still uses up the place.
      out.target = arg.empty() ? '\0' : arg[0];
    } else {
      out.outcome = WordsOutcome::kTooManyParameters;
      out.extra_parameter = arg;
      return out;
    }
  }
  return out;
}
