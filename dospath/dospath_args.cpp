/*
 * Sorts the words into options and paths in one pass from left to right, so a later -u or -w
 * overrides an earlier one. A bad option does not stop the pass: the first complaint stays in
 * error, which the caller has to test first.
 */
#include "dospath/dospath_args.h"

DospathArgs parse_dospath_args(const std::vector<std::string>& words) {
  DospathArgs args;
  bool options_end = false;
  for (const std::string& word : words) {
    // Also takes "" and a lone "-" as paths, so word[1] exists below.
    if (options_end || word.size() < 2 || word[0] != '-') {
      args.paths.push_back(word);
      continue;
    }
    if (word == "--") {
      options_end = true;
    } else if (word == "--help") {
      args.help = true;
    } else if (word == "--version") {
      args.version = true;
    } else if (word == "--unix") {
      args.way = DospathWay::kToHost;
    } else if (word == "--windows" || word == "--dos") {
      args.way = DospathWay::kToDos;
    } else if (word == "--list") {
      args.list = true;
    } else if (word[1] == '-') {
      if (args.error.empty()) args.error = "unknown option " + word;
    } else {
      // For "-lu", i = 1 sets list and i = 2 sets way.
      for (size_t i = 1; i < word.size(); ++i) {
        switch (word[i]) {
          case 'u':
            args.way = DospathWay::kToHost;
            break;
          case 'w':
            args.way = DospathWay::kToDos;
            break;
          case 'l':
            args.list = true;
            break;
          case 'h':
            args.help = true;
            break;
          default:
            if (args.error.empty()) args.error = std::string("unknown option -") + word[i];
        }
      }
    }
  }
  // An earlier complaint is kept, and help or version needs no path.
  if (args.error.empty() && !args.help && !args.version && args.paths.empty()) {
    args.error = "no path given";
  }
  return args;
}
