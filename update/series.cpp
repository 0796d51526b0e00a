/*
 * Decides whether the floppy in a drive is the one asked for, by comparing the series file in its
 * root with the record kept for that side of the run. mult builds the expected path while it is
 * unset, has find_series_file fill in the found one, then compares the series name first and the
 * disc number second. A disc of another series may lead to ask_other_series, which hands letters
 * it doesn't know to apply_shared_reply. The helpers index a fixed path layout without checking
 * it: label at offsets 3 to 10, digits at 12 and 13, marker at 14.
 */
#include "update/series.h"

#include <cstring>

#include "dosutil/command.h"
#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/dos_types.h"
#include "dosutil/host_text.h"
#include "update/disc_reply.h"
#include "update/help.h"
#include "update/selection.h"
#include "update/update_run.h"

namespace {

const char* side_word(int direction) {
  return direction ? "to" : "from";
}

// The entry a search of the root gives as the disc's series file: 0 with
// record->foundpath set, or 1 when the disc has none.
int find_series_file(SeriesRecord* record, char drive) {
  char pattern[8] = {drive, ':', '\\', '_', '*', '.', '*', 0};
  SearchBlock block;
  char name[13];
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t size = 0;
  int attr = 0;
  int rc = dos_find(pattern, kAttrSystem | kAttrHidden | kAttrReadOnly, name, &date, &time, &size,
                    &attr, &block);
  // The first search passes the pattern; later ones pass null and go on from the same block.
  // Ctrl-Break ends the loop and counts as no file found.
  for (; rc == 0 && abort_count == 0;
       rc = dos_find(nullptr, kAttrSystem | kAttrHidden | kAttrReadOnly, name, &date, &time, &size,
                     &attr, &block)) {
    if (!is_series_file(name, attr, size)) continue;
    std::snprintf(record->foundpath, sizeof record->foundpath, "%c:\\%s", drive, name);
    // Only "-" changes seriesend here; with "_" the record keeps the value it had. The index is
    // valid because is_series_file has checked the length.
    if (name[11] == '-') record->seriesend = 0;
    return 0;
  }
  return 1;
}

}  // namespace

bool series_name(const char* path_after_drive, char out[kSeriesNameChars + 1], bool* empty) {
  char canon[kCanonMax];
  *empty = true;
  // A failed conversion returns 0 and any other result has at least 12 characters, so this test
  // catches just the failure. out is then left untouched, which mult relies on for its default
  // name.
  if (canonical_name(path_after_drive, canon, kCanonMax) < kSeriesNameChars) return false;
  // Only the start of the path's first component is used: "prog\x.c" gives "prog___", and
  // "programs" loses its eighth letter.
  for (int i = 0; i < kSeriesNameChars; ++i) {
    char c = canon[i];
    if (c == kCanonFill) {
      out[i] = '_';
      continue;
    }
    *empty = false;
    if (c == '?' || c == '\\' || c == '.') c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out[i] = c;
  }
  out[kSeriesNameChars] = 0;
  return true;
}

bool is_series_file(const char* name, int attr, unsigned long size) {
  if (!(attr & kAttrSystem) || size != 0) return false;
  // The length test must come first, since the places read after it exist only in a 12-character
  // name.
  if (std::strlen(name) != 12 || name[0] != '_' || name[8] != '.') return false;
  if (name[9] < '0' || name[9] > '9' || name[10] < '0' || name[10] > '9') return false;
  return name[11] == '-' || name[11] == '_';
}

void step_disc_digits(char* path) {
  char* units = path + 13;
  char* tens = path + 12;
  // "99" wraps to "00"; the marker after the digits stays as it was.
  if (*units == '9') {
    *units = '0';
    *tens = *tens == '9' ? '0' : static_cast<char>(*tens + 1);
  } else {
    *units = static_cast<char>(*units + 1);
  }
}

void set_disc_digits(char* path, int number, char marker) {
  // Only the last two digits are kept: 7 is written as "07" and 123 as "23". The NUL goes to
  // offset 15, so path needs room for 16 characters.
  path[12] = static_cast<char>('0' + (number / 10) % 10);
  path[13] = static_cast<char>('0' + number % 10);
  path[14] = marker;
  path[15] = 0;
}

std::string series_label(const char* path) {
  std::string out(path + 3, 8);
  return out;
}

SeriesRecord& series_of(UpdateRun& run, int direction) {
  return direction ? run.target : run.source;
}

int& lastdisc_of(UpdateRun& run, int direction) {
  return direction ? run.tables.lastdisc : run.source.lastdisc;
}

bool apply_shared_reply(UpdateRun& run, int direction, OptCount& opt, const ReplyItem& item) {
  SeriesRecord& rec = series_of(run, direction);
  char c = item.letter;
  switch (c) {
    case '\'':
      run.tables.debugflag = item.negated ? 0 : 1;
      return false;
    case '_':
      // A negated "_" sets the flag too; item.negated isn't looked at here.
      lastdisc_of(run, direction) = 1;
      return false;
    case 'x':
      if (run_user_line(item.text.c_str()) < 0) {
        out_puts("Unable to execute command - insufficient memory\n");
      }
      return true;
    case '^': {
      std::string word = item.negated ? "~^" : "^";
      word += item.text;
      DescentOptions unused;
      // The reply is put back into option form, "^" or "~^" plus its text, so that the option
      // reader can parse it. Text of exactly one character is refused before that.
      OptionResult r = item.text.size() == 1
                           ? OptionResult{OptionEvent::kIllegal, '^', 0}
                           : read_option_word(word.c_str(), false, &opt, &run.tables, &unused);
      if (r.event != OptionEvent::kNone) {
        run.tables.swopcount = 0;
        run.tables.Swopdiscflag = 0;
        out_printf("\nIllegal reply %c - answer h if help required.\n\n", '^');
        return true;
      }
      subsdisc(rec.expectpath, run.tables);
      subsdisc(rec.foundpath, run.tables);
      return false;
    }
    default:
      break;
  }
  // A plain letter stores 1 and a negated one -1, so "~b" leaves opt['b'] at -1. The caller has
  // first pick of the letters: ask_other_series takes c, h, n and q itself, so they don't reach
  // this line from there.
  if (c >= 'a' && c <= 'w' && c != 'g' && c != 'l') {
    opt[c] = item.negated ? -1 : 1;
    return false;
  }
  out_printf("\nIllegal reply %c - answer h if help required.\n\n", c);
  return true;
}

namespace {

// The question after a disc of another series: 0 accepted, 3 declined.
int ask_other_series(UpdateRun& run, int direction, OptCount& opt) {
  SeriesRecord& rec = series_of(run, direction);
  // Both flags start afresh on each round. A reply that asks again therefore loses its "y", while
  // options it set remain set.
  for (;;) {
    bool yes = false;
    bool again = false;
    // With option c on, the disc is accepted without a prompt.
    if (opt.on('c')) {
      yes = true;
    } else {
      out_puts("Do you wish to continue?(n default, h gives help) ");
      // A question is out before the wait, also into a pipe.
      out_flush_now();
      char* line = run.buffer;
      read_line(line, run.buffer_size);
      out_puts("\n");
      if (abort_count != 0) return 3;
      // Only "y", "c" or a negated "n", "q" or blank sets yes; a reply with none of these
      // declines.
      for (const ReplyItem& item : parse_disc_reply(line)) {
        char c = item.letter;
        if (c == 'y' || c == 'c') {
          if (!item.negated) yes = true;
        } else if (c == 'n' || c == 'q' || c == ' ') {
          if (item.negated) yes = true;
        } else if (c == '?' || c == 'h') {
          if (!item.negated) {
            print_help(kUpdateVersion, 2);
            again = true;
          }
        } else if (apply_shared_reply(run, direction, opt, item)) {
          again = true;
        }
      }
      if (again) continue;
    }
    if (!yes) return 3;
    out_puts("\n");
    // The disc taken is what its own marker says: the open end of its
    // series, new files and all, or a disc with more after it.
    rec.seriesend = rec.foundpath[14] == '_' || lastdisc_of(run, direction) ? 1 : 0;
    std::memcpy(rec.expectpath, rec.foundpath, sizeof rec.expectpath);
    // The found "a:\_prog___.03-" is stored as "a:\_prog___.01_", the same form mult gives a new
    // expected path. Its name check reads only the first 12 characters, so digits and marker don't
    // affect it.
    set_disc_digits(rec.expectpath, 1, '_');
    return 0;
  }
}

}  // namespace

int mult(UpdateRun& run, int direction, OptCount& opt, char drive, const char* name_path) {
  SeriesRecord& rec = series_of(run, direction);
  int result = 0;
  // A leading blank means the path is still unset, so the name is built once and kept for later
  // discs. "a:\prog\x.c" gives "a:\_prog___.01_".
  if (rec.expectpath[0] == ' ') {
    char name[kSeriesNameChars + 1] = "_______";
    bool empty = true;
    const char* after = std::strlen(name_path) >= 3 ? name_path + 3 : "";
    if (!series_name(after, name, &empty)) empty = true;
    if (run.tables.debugflag) {
      char canon[kCanonMax] = {};
      canonical_name(after, canon, kCanonMax);
      out_printf("\nMULT: path %s canon %s ", name_path, canon);
    }
    std::snprintf(rec.expectpath, sizeof rec.expectpath, "%c:\\_%s.01_", drive, name);
    rec.empty_name = empty;
  }
  rec.founddisc = 0;
  bool judged = false;
  if (find_series_file(&rec, drive) == 0 && abort_count == 0) {
    if (run.tables.debugflag) out_printf("\nMULT NAME: %s ", rec.foundpath);
    // This must follow the search, which clears seriesend for a "-" disc; the lastdisc flag
    // overrides that.
    if (lastdisc_of(run, direction)) rec.seriesend = 1;
    rec.founddisc = (rec.foundpath[12] - '0') * 10 + (rec.foundpath[13] - '0');
    rec.active = 1;
    if (direction) opt['m'] = 1;
    lower_case(rec.foundpath);
    // When the path gave no name, the side read adopts the series of whatever disc is loaded, so
    // the comparison below succeeds. The 12 characters run from the drive to the dot and leave the
    // number alone.
    if (rec.empty_name && direction == 0) std::memcpy(rec.expectpath, rec.foundpath, 12);
    if (std::strncmp(rec.expectpath, rec.foundpath, 12) == 0) {
      if (rec.discno != rec.founddisc && !rec.acceptdisc) {
        out_printf("\n!!!Error: Drive %c: disc %d is wrong disc number in this multiple series.",
                   drive, rec.founddisc);
        // The search or the lastdisc flag may have changed seriesend, so a rejected disc puts back
        // the value from the start of the pass.
        rec.seriesend = rec.prevseriesend;
        result = 2;
        judged = true;
      }
    } else {
      out_printf(
          "\n!!!Multiple disc series name <<%s>> does not agree with expected\nname of <<%s>>\n",
          series_label(rec.foundpath).c_str(), series_label(rec.expectpath).c_str());
      rec.seriesend = 0;
      // warnonly is cleared at the end of each call, so a foreign disc gets the question only on
      // the first check unless the flag is set again; after that it is an error.
      if (!rec.warnonly) {
        out_puts("!!!Error: You have loaded a disc from a different disc series.");
        rec.seriesend = rec.prevseriesend;
        result = 2;
      } else {
        out_printf("!!!WARNING: This may be the wrong disc to update %s.\n", side_word(direction));
        result = ask_other_series(run, direction, opt);
      }
      judged = true;
    }
  }
  // A disc without a series file passes as disc 1, when acceptdisc is set, or when prevseriesend
  // is set. Asking for disc 2 with neither flag gives 2.
  if (!judged && rec.founddisc == 0 && !rec.acceptdisc && rec.discno != 1 && !rec.prevseriesend) {
    out_puts(
        "\n!!!Error: This is the wrong disc as it is not marked as being\nin a multiple series.");
    rec.seriesend = rec.prevseriesend;
    result = 2;
  }
  out_flush();
  // Ctrl-Break outranks any verdict reached above, even an accepted disc.
  if (abort_count != 0) result = 3;
  rec.warnonly = 0;
  return result;
}
