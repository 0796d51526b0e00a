/*
 * Turns option words into letter counts and substitution tables, then derives from them the banner
 * text, the warnings, the forced settings and the changes to a path. read_option_word adds each
 * word to the structs it is given, so several words build up one state, and read_pair fills the
 * two tables for it. option_warnings has to run before force_settings, which clears counts that
 * some warnings test. subsdisc and substitute_chars apply the tables to a path.
 */
#include "update/options.h"

#include <cstring>

#include "dosutil/host_text.h"

namespace {

bool is_letter(char c) { return c >= 'a' && c <= 'z'; }

// A negated letter takes one off whatever stood before, so "a~a" ends at 0 and one more "~a" at
// -1.
void step_count(int8_t* count, bool negated) {
  // A count never wraps: a hundred "a"s must not read as negated.
  if (negated) {
    if (*count > -127) --*count;
  } else if (*count < 127) {
    ++*count;
  }
}

bool table_has(const SubstTable& table, char letter) {
  for (int i = 0; i < table.count; ++i) {
    if (table.from[i] == letter) return true;
  }
  return false;
}

// Reads the pair x, y at p (the ":xy" form, also after "^"). Returns the
// characters used, or -1 for an illegal option, -2 for a table overflow.
int read_pair(const char* p, bool negated, OptionTables* tables, OptionResult* result) {
  char x = p[0];
  // y is read only when x is not the terminator, so a word that ends early is not read past its
  // end.
  char y = x != 0 ? p[1] : 0;
  if (x == 0 || y == 0) {
    tables->swopcount = 0;
    tables->Swopdiscflag = 0;
    return -1;
  }
  if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
  // A name substitution that puts path syntax into a copy's name (two
  // "~" made "..", a "\" a directory of somebody else's backup) would let a
  // name reach outside the copy's own place: such a pair is illegal.
  if (!is_letter(x) && std::strchr(". \\/:*?", y) != nullptr) {
    tables->swopcount = 0;
    tables->Swopdiscflag = 0;
    return -1;
  }
  SubstTable& table = is_letter(x) ? tables->drive_table : tables->name_table;
  // This comes before the full check, so a repeated letter is no overflow even with four pairs
  // stored. It still returns 2, which lets the caller step over the pair.
  if (is_letter(x) && table_has(table, x)) return 2;  // the first pair for a letter wins
  if (table.count == kSubstPairs) {
    result->event = OptionEvent::kTableOverflow;
    result->bad_char = x;
    result->bad_char2 = y;
    return -2;
  }
  table.from[table.count] = x;
  // A 0 marks a negated drive pair, which subsdisc takes as "keep the letter". Negation does not
  // affect a name pair, so no 0 gets into name_table to cut a path short.
  table.to[table.count] = (is_letter(x) && negated) ? 0 : y;
  ++table.count;
  return 2;
}

}  // namespace

OptionResult read_option_word(const char* word, bool child, OptCount* opt, OptionTables* tables,
                              DescentOptions* descent) {
  OptionResult result;
  bool flag = false;
  for (const char* p = word; *p != 0; ++p) {
    char c = *p;
    // The negation is taken and cleared at each character, so it reaches just the next one: in
    // "~/a" the slash uses it up and a counts as 1.
    bool negated = flag;
    flag = false;
    switch (c) {
      case '-':
      case '/':
        break;
      case '*':
        result.event = OptionEvent::kComment;
        return result;
      case '\'':
        tables->debugflag = negated ? 0 : 1;
        break;
      case '~':
      case '!':
        flag = !negated;
        break;
      case '_':
        tables->lastdisc = 1;
        break;
      case '?':
      case 'h':
        if (!negated) {
          result.event = OptionEvent::kHelp;
          return result;
        }
        break;
      case '^':
      case ':': {
        const char* pair = p + 1;
        static const char kDefaultSwop[] = "ab";
        if (c == '^') {
          // The step comes before the pair is read because read_pair resets swopcount to 0 on a
          // bad pair; stepping afterwards would leave it nonzero.
          tables->swopcount += negated ? -1 : 1;
          if (*pair == 0) pair = kDefaultSwop;  // a bare ^ stands for ^ab
          char x = pair[0];
          if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
          tables->swopdrive = x;
        }
        int used = read_pair(pair, negated, tables, &result);
        if (used == -2) return result;
        if (used == -1) {
          result.event = OptionEvent::kIllegal;
          result.bad_char = c;
          return result;
        }
        // Adding 2 leaves p on the pair's second character and the loop's ++p moves past it: in
        // ":aba" the last a is read as an option letter. The default pair lies outside the word,
        // so p must not move for it.
        if (pair != kDefaultSwop) p += used;
        break;
      }
      case '0':
      case '1':
        if (!child) {
          result.event = OptionEvent::kIllegal;
          result.bad_char = c;
          return result;
        }
        if (c == '0') {
          ++descent->depth;
        } else {
          descent->descent_flag = 1;
        }
        break;
      default:
        if (!is_letter(c) || c == 'g' || c == 'l' || c == 'q') {
          result.event = OptionEvent::kIllegal;
          result.bad_char = c;
          return result;
        }
        step_count(&opt->count[c - 'a'], negated);
        break;
    }
  }
  return result;
}

// Applies one pair at most: with a to b and b to c in the table, a path on a ends on b, not c. A
// capital drive letter matches too.
void subsdisc(char* path, const OptionTables& tables) {
  if (path == nullptr || path[0] == 0) return;
  char letter = path[0];
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  for (int i = 0; i < tables.drive_table.count; ++i) {
    if (tables.drive_table.from[i] != letter) continue;
    if (tables.debugflag) out_printf("\nSUBSDISC: %c ", letter);
    if (letter == tables.swopdrive && tables.Swopdiscflag) return;
    char to = tables.drive_table.to[i];
    // A negated pair has no partner: the letter stays.
    if (to != 0) path[0] = to;
    if (tables.debugflag) out_printf("now %c ", path[0]);
    return;
  }
}

void substitute_chars(char* path, const OptionTables& tables) {
  if (path == nullptr) return;
  // Each pair sees what the earlier ones wrote: with "-" to "_" and then "_" to "+", a "-" ends as
  // "+". One character replaces one, so the length stays.
  for (int i = 0; i < tables.name_table.count; ++i) {
    char from = tables.name_table.from[i];
    char to = tables.name_table.to[i];
    for (char* p = path; *p != 0; ++p) {
      if (*p == from) *p = to;
    }
  }
}

std::string option_summary(const OptCount& opt) {
  static const char* const kPhrases[kOptionLetters] = {
      " unset archive bit",    " unset copy archive (backup) bit",
      " continue",             " including directory",
      " update if exists",     " update files only",
      nullptr,                 nullptr,
      " inspect contents",     nullptr,
      " cache disc i/o",       nullptr,
      " multiple update discs", " DO NOT ACTUALLY UPDATE",
      " update old to new",    " prompt for update",
      nullptr,                 " update read only copy",
      " shortlist",            " update down file tree",
      " update all",           " verify updates",
      " write protect copy",   nullptr,
      nullptr,                 " delete if no copy"};
  static const char kHead[] = "\nOptions:";
  std::string line = kHead;
  int items = 0;
  for (int i = 0; i < kOptionLetters; ++i) {
    int count = opt.count[i];
    if (count == 0) continue;
    // items counts the places used on a line, three at most, and b takes two. With a, b and c it
    // goes 1, 3, 4, so c opens a new line and items restarts at 1.
    int size = (i == 'b' - 'a') ? 2 : 1;
    items += size;
    if (items > 3) {
      line += "\n  ";
      items = size;
    }
    // A letter without a phrase has already taken its place, so it can push the next phrase to a
    // new line.
    if (kPhrases[i] == nullptr) continue;
    if (count < 0) line += " dont";
    if (i == 0 && count >= 2) {
      line += " update only if archive bit set and";
      // This form prints two phrases, so it fills the line and the next counted letter starts a
      // new one.
      items = 3;
    }
    line += kPhrases[i];
    line += ",";
  }
  // The letters the word reader can count that have no phrase are j, x and y. They fill three
  // places without a line break, so the head's length alone shows that nothing was added.
  if (line.size() == sizeof(kHead) - 1) return std::string();
  // The last phrase's comma goes even when a letter without a phrase has
  // started a new line after it.
  size_t comma = line.rfind(',');
  if (comma != std::string::npos) line.erase(comma, 1);
  return line;
}

std::string option_warnings(const OptCount& opt, const OptionTables& tables,
                            const CommandSides& sides) {
  static const char kWarn[] = "!!!Warning: ";
  std::string out;
  if (opt.on('n') && opt.on('u')) {
    out += kWarn;
    out += "Option n (no update) overrides u (update)\n";
  }
  if (opt.on('c') && opt.on('p')) {
    out += kWarn;
    out += "Option p (prompt) overrides c (continue)\n";
  }
  if (opt.on('z') && tables.lastdisc) {
    out += kWarn;
    out += "Option z (zap) ignored as rewriting backup discs\n";
  }
  if (opt.on('o') || opt.on('z')) {
    out += kWarn;
    out += opt.on('z') ? "Deleting uncopied files" : "Updating old to new files";
    // The same test as in force_settings, so text and setting agree: "~p" leaves p at -1, which is
    // not 0 and stops the forcing.
    if (opt['p'] == 0 && !opt.on('c')) out += " so prompting forced.\nReply ~p to switch off";
    out += ".\n";
  }
  static const char kNotFloppy[] = " ignored as not updating to or from a floppy disc";
  if (opt.on('m') && !sides.dest_floppy) {
    out += kWarn;
    out += "Option m (multiple)";
    out += kNotFloppy;
    out += "\n";
  }
  if (tables.swopcount != 0 && !sides.source_floppy && !sides.dest_floppy) {
    out += kWarn;
    out += "Option ^ (swop drive)";
    out += kNotFloppy;
    out += "\n";
  }
  return out;
}

void force_settings(OptCount* opt, OptionTables* tables, const CommandSides& sides) {
  // Prompting is settled first, while o and z still have their given counts. The cut of s comes
  // last so that a forced p counts too: o at 1 with s at 2 ends as p 1 and s 1.
  if ((opt->on('o') || opt->on('z')) && !opt->on('c') && (*opt)['p'] == 0) (*opt)['p'] = 1;
  if (opt->on('m') && !sides.dest_floppy) (*opt)['m'] = 0;
  if (opt->on('z') && tables->lastdisc) (*opt)['z'] = 0;
  if (tables->swopcount != 0 && !sides.source_floppy && !sides.dest_floppy) {
    tables->swopcount = 0;
    tables->Swopdiscflag = 0;
  }
  if (opt->on('p') && (*opt)['s'] >= 2) (*opt)['s'] = 1;
}
