#include "tildscan/scan.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/dos_types.h"
#include "dosutil/host_text.h"
#include "dosutil/parse_spec.h"
#include "tildscan/date_parser.h"
#include "tildscan/entry_table.h"
#include "tildscan/help.h"
#include "tildscan/level_words.h"
#include "tildscan/long_listing.h"
#include "tildscan/sixth_char.h"

namespace {

// Every kind of entry: hidden, system, volume label and directory.
constexpr int kFindEverything = 0xFFFF;
constexpr int kFindDirectories = kAttrDirectory;

// The state of one level, owned by its call of scan.
struct Level {
  LevelOptions options;
  std::string pfrompath;  // the complete search path
  size_t name_part = 0;   // where its name part begins
  bool found_here = false;
  int column = 0;  // entries on the open short-listing line
  int per_line = 5;
  DiscGeometry geometry;
  DirectoryTotals totals;
  EntryTable table;
  // When the level searches "*.*", its listing already sees every
  // sub-directory, so the walk takes them from here instead of reading the
  // directory a second time.
  bool subdirectories_known = false;
  std::vector<std::string> subdirectories;
};

bool is_dot_name(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

bool stopping(const TildscanRun& run) {
  return abort_count != 0 || run.stop_requested;
}

// Counts printed lines for the pager. An answer that stops the listing (n,
// q, or a question abandoned with Ctrl-Z) holds for the whole run.
void page(TildscanRun* run, int lines) {
  if (more(lines) != 0) run->stop_requested = true;
}

void print_indent(int depth) {
  for (int i = 0; i < depth; ++i) out_puts("  ");
}

// The trace of the date option: the text buffer as a dump, then the date
// the parser made of it and its message.
void trace_date_option(TildscanRun* run, const DateOption& date) {
  unsigned char buffer[kDateTextMax] = {};
  std::memcpy(buffer, date.text.data(),
              date.text.size() < sizeof buffer ? date.text.size() : sizeof buffer);
  for (int row = 0; row < kDateTextMax; row += 16) {
    const int end = row + 16 < kDateTextMax ? row + 16 : kDateTextMax;
    out_printf("%6xH ", row);
    for (int k = row; k < row + 16; ++k) {
      if (k >= end) {
        out_putc(' ');
      } else {
        const unsigned char c = buffer[k];
        out_putc((c >= 0x20 && c < 0x7F) ? c : 0xDB);  // the solid block
      }
    }
    out_putc(' ');
    for (int k = row; k < end; ++k) {
      if (buffer[k] < 16) {
        out_printf("0%1x ", buffer[k]);
      } else {
        out_printf("%2x ", buffer[k]);
      }
    }
    out_puts("\n");
    page(run, 1);
  }
  out_printf("Date string = %s, resulting date = %s\n", date.text.c_str(),
             format_time_and_date(date.parsed).c_str());
  if (date.error != nullptr) out_printf("Error = %s\n", date.error);
}

void print_banner(TildscanRun* run, const Level& level) {
  const LevelOptions& o = level.options;
  out_printf("Tildscan v%s checking againsts %c of %s", kTildscanVersion, run->target,
             level.pfrompath.c_str());
  if (o.tree) out_puts(" and lower files");
  out_puts("\n");
  page(run, 1);
  bool sort_line_waiting = false;
  if (o.sort_key != kSortName && !o.totals_only) {
    out_puts(sort_line(o.sort_key).c_str());
    if (o.date.given) {
      out_puts(",");
      sort_line_waiting = true;
    } else {
      out_puts("\n");
      page(run, 1);
    }
  }
  if (o.date.given) {
    if (o.date.error != nullptr && sort_line_waiting) {
      out_puts("\n");
      page(run, 1);
    }
    if (o.date.too_long) {
      out_printf("!!!%s: %s\n", kDateTextTooLong, o.date.text.c_str());
      page(run, 1);
    }
    out_printf("%s\n", date_heading(o.date, sort_line_waiting).c_str());
    page(run, 1);
  }
  if (!o.totals_only) {
    out_puts("\n");
    page(run, 1);
  }
}

// Reads the drive's geometry for the long form. False when it cannot be read.
bool read_geometry(Level* level) {
  int media = 0;
  int sectors_per_cluster = 0;
  int bytes_per_sector = 0;
  uint32_t total = 0;
  uint32_t free_clusters = 0;
  if (dos_diskinfo(level->pfrompath[0], &media, &total, &sectors_per_cluster, &bytes_per_sector,
                   &free_clusters) != 0) {
    return false;
  }
  if (total < free_clusters) total = free_clusters;
  level->geometry.total_clusters = total;
  level->geometry.free_clusters = free_clusters;
  level->geometry.cluster_size =
      static_cast<uint32_t>(sectors_per_cluster) * static_cast<uint32_t>(bytes_per_sector);
  return true;
}

// The directory search of one level, yielding only the entries it lists.
class MatchSearch {
 public:
  MatchSearch(const TildscanRun& run, Level* level) : run_(run), level_(*level) {}

  // The next listed entry; false when the search is done (or a stop is due).
  bool next(Entry* entry) {
    for (;;) {
      if (stopping(run_)) return false;
      char name[13] = {};
      uint16_t date = 0;
      uint16_t time = 0;
      uint32_t size = 0;
      int attr = 0;
      // Only the names that can be listed (and the directories, when this
      // search also finds the sub-directories) are read in full.
      const int rc =
          first_ ? dos_find_filtered(
                       level_.pfrompath.c_str(), kFindEverything,
                       [this](const char* n, int kind) {
                         return sixth_char_matches(n, run_.target) ||
                                (level_.subdirectories_known && kind != 0);
                       },
                       name, &date, &time, &size, &attr, &block_)
                 : dos_find(nullptr, kFindEverything, name, &date, &time, &size, &attr, &block_);
      first_ = false;
      if (rc != 0) return false;
      // What a directory search with the mask of directories would give:
      // no hidden or system directories, no "." or "..".
      if (level_.subdirectories_known && (attr & kAttrDirectory) &&
          !(attr & (kAttrHidden | kAttrSystem)) && !is_dot_name(name)) {
        level_.subdirectories.emplace_back(name);
      }
      if (!sixth_char_matches(name, run_.target)) continue;
      const uint32_t stamp = (static_cast<uint32_t>(date) << 16) | time;
      if (!date_option_admits(level_.options.date, stamp)) continue;
      std::memcpy(entry->name, name, sizeof entry->name);
      entry->name[sizeof entry->name - 1] = '\0';
      lower_case(entry->name);
      entry->stamp = stamp;
      entry->size = size;
      entry->attributes = static_cast<uint16_t>(attr & 0xFF);
      return true;
    }
  }

 private:
  const TildscanRun& run_;
  Level& level_;
  SearchBlock block_;
  bool first_ = true;
};

const char* short_tag(const Entry& e) {
  if (e.attributes & kAttrDirectory) return "<d>";
  if (e.attributes & kAttrVolume) return "<v>";
  if (e.attributes & kAttrHidden) return "<h>";
  return "   ";
}

// Prints one batch in its listed order. False when a stop is due.
bool print_batch(TildscanRun* run, Level* level) {
  const LevelOptions& o = level->options;
  const EntryTable& table = level->table;
  for (int k = 0; k < table.count; ++k) {
    const Entry& e = table.entries[table.order[k]];
    if (o.long_listing) {
      if (k == 0 && o.depth == 0 && !o.totals_only) {
        out_puts(kLongHeader);
        page(run, 1);
      }
      const std::string line = long_entry_line(e, level->geometry.cluster_size, &level->totals);
      if (!o.totals_only) {
        print_indent(o.depth);
        out_puts(line.c_str());
        page(run, 1);
      }
    } else {
      if (level->column == 0) print_indent(o.depth);
      out_printf("%-12s%s", e.name, short_tag(e));
      if (++level->column >= level->per_line) {
        out_puts("\n");
        level->column = 0;
        page(run, 1);
      } else {
        out_puts(" ");
      }
    }
    if (stopping(*run)) return false;
  }
  return true;
}

// Lists the matching entries of the level's directory, batch by batch.
// False when a stop is due.
bool list_directory(TildscanRun* run, Level* level) {
  LevelOptions& o = level->options;
  EntryTable& table = level->table;
  MatchSearch search(*run, level);
  Entry pending;
  bool have_pending = false;
  bool exhausted = false;
  while (!exhausted) {
    table.count = 0;
    if (have_pending) {
      table.store(pending);
      have_pending = false;
    }
    Entry e;
    while (!table.full()) {
      if (!search.next(&e)) {
        exhausted = true;
        break;
      }
      table.store(e);
    }
    // A full table is only an overflow when another entry to list follows:
    // that one opens the next batch.
    if (!exhausted) {
      if (search.next(&pending)) {
        have_pending = true;
      } else {
        exhausted = true;
      }
    }
    if (stopping(*run)) return false;
    if (table.count > 0) level->found_here = true;
    if (!exhausted && o.sort_key != kSortDos) {
      out_puts("Too many directory entries for sorting - directory listing unsorted.\n");
      o.sort_key = kSortDos;
    }
    if (run->debug) {
      if (o.have_directory) out_printf("pfromdir = %s ", o.pfromdir.c_str());
      out_printf("pfrompath = %s\n", level->pfrompath.c_str());
      out_printf("no of entries = %d\n", table.count);
    }
    sort_batch(&table, o.sort_key);
    if (level->found_here && o.nest_markers && o.depth > 0) {
      print_indent(o.depth);
      out_printf("<< %s\n", level->pfrompath.c_str());
      page(run, 1);
    }
    if (!print_batch(run, level)) return false;
  }
  if (stopping(*run)) return false;
  if (level->column != 0) {
    out_puts("\n");
    page(run, 1);
  }
  if (level->found_here) {
    const bool framed = o.nest_markers && o.depth > 0;
    const bool totals = o.long_listing && !o.no_totals;
    if (framed) {
      print_indent(o.depth);
      out_puts(">> ");
    }
    if (totals) {
      if (o.depth == 0) {
        out_puts("\n");
        page(run, 1);
      }
      out_puts(totals_text(level->totals).c_str());
    }
    if (framed || totals) {
      out_puts("\n");
      page(run, 1);
    }
  }
  return !stopping(*run);
}

// The words that carry this level's options to a sub-directory level.
std::vector<std::string> child_words(const std::string& program, const std::string& child_path,
                                     const LevelOptions& o) {
  std::vector<std::string> words{program, child_path};
  if (o.date.given) words.push_back(o.date.argument);
  words.push_back(sort_option_word(o.sort_key));
  if (o.long_listing) words.push_back("/l");
  if (o.no_totals) words.push_back("/n");
  words.push_back("/t");
  if (o.totals_only) words.push_back("/e");
  for (int i = 0; i <= o.depth; ++i) words.push_back("/0");
  words.push_back("/1");
  words.push_back("/2");
  return words;
}

// Enters scan for every sub-directory, in directory-search order. False
// when a level below asked to stop.
bool walk_subdirectories(TildscanRun* run, const Level& level, const std::string& program) {
  const std::string dir_part = level.pfrompath.substr(0, level.name_part);
  const std::string kept_name = level.pfrompath.substr(level.name_part - 1);
  const std::string spec = dir_part + "*.*";
  SearchBlock block;
  bool first = true;
  size_t known = 0;
  for (;;) {
    if (stopping(*run)) return false;
    char name[13] = {};
    if (level.subdirectories_known) {
      if (known == level.subdirectories.size()) return true;
      std::snprintf(name, sizeof name, "%s", level.subdirectories[known++].c_str());
    } else {
      uint16_t date = 0;
      uint16_t time = 0;
      uint32_t size = 0;
      int attr = 0;
      const int rc = dos_find(first ? spec.c_str() : nullptr, kFindDirectories, name, &date, &time,
                              &size, &attr, &block);
      first = false;
      if (rc != 0) return true;
      if (!(attr & kAttrDirectory)) continue;
      if (is_dot_name(name)) continue;
    }
    lower_case(name);
    const std::string child_path = dir_part + name + kept_name;
    // A path that no buffer of the layer can hold is as unreachable as one
    // too deep: it is named and skipped, and the walk goes on.
    if (level.options.depth >= kMaxDepth || child_path.size() > static_cast<size_t>(kPathMax)) {
      out_printf("\nDirectory tree too deep - \ndirectory %s not listed\n", child_path.c_str());
      continue;
    }
    if (scan(run, child_words(program, child_path, level.options)) != 0 || stopping(*run)) {
      return false;
    }
  }
}

}  // namespace

int scan(TildscanRun* run, const std::vector<std::string>& words) {
  LevelWords read = read_level_words(words, run->debug);
  run->debug = read.debug;
  // The date is read, and traced, where its word stands: a debug flag
  // given after it does not trace it, and the trace comes before a help
  // or an error that a later word asks for.
  if (read.options.date.given) {
    evaluate_date_option(&read.options.date, run->clock);
    if (read.options.date.trace) trace_date_option(run, read.options.date);
  }
  switch (read.outcome) {
    case WordsOutcome::kHelp:
      print_help();
      return 0;
    case WordsOutcome::kIllegalOption:
      out_printf("Illegal option %c\n", read.illegal_letter);
      return 1;
    case WordsOutcome::kTooManyParameters:
      out_printf("Too many parameters: %s\n", read.extra_parameter.c_str());
      return 1;
    case WordsOutcome::kRun:
      break;
  }
  if (read.target_given) {
    run->target = read.target;
    run->target_given = 1;
  }

  auto level = std::make_unique<Level>();
  level->options = read.options;
  LevelOptions& o = level->options;
  if (o.depth == 0) more(-1);

  char path[kPathBufferSize];
  unsigned kind = 0;
  const char* name_part = parse_spec(o.pfromdir.c_str(), path, &kind);
  if (name_part == nullptr) {
    out_puts("Illegal directory specification\n");
    return 1;
  }
  level->pfrompath = path;
  level->name_part = static_cast<size_t>(name_part - path);
  level->subdirectories_known = std::strcmp(name_part, "*.*") == 0;

  if (!o.no_banner) print_banner(run, *level);
  if (o.long_listing) {
    if (!read_geometry(level.get())) {
      out_puts("Illegal specification of files to list\n");
      return 1;
    }
  } else {
    level->per_line = o.depth == 0 ? 5 : 4;
  }

  if (!list_directory(run, level.get())) return 1;
  if (!walk_subdirectories(run, *level, words.empty() ? "tildscan" : words[0])) return 1;

  if (stopping(*run)) return 1;
  if (level->found_here) run->found_any = true;
  if (o.depth == 0 && !run->found_any) {
    out_printf("No files found with sixth char of %c found\n", run->target);
    page(run, 1);
  }
  if (o.long_listing && o.depth == 0 && !o.no_totals) {
    out_puts(disc_line(level->geometry).c_str());
  }
  return 0;
}

int tildscan_main(int argc, char** argv) {
  install_counting_interrupt();
  TildscanRun run;
  const int result = scan(&run, dos_args(argc, argv));
  const int status = (result != 0 || abort_count != 0) ? 1 : 0;
  out_flush();
  return status;
}
