#include "update/update_main.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include "dosutil/bios.h"
#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/host_text.h"
#include "dosutil/parse_spec.h"
#include "dosutil/varname.h"
#include "update/command_file.h"
#include "update/comparison.h"
#include "update/copy_action.h"
#include "update/descent.h"
#include "update/disc_change.h"
#include "update/help.h"
#include "update/placement.h"
#include "update/question.h"
#include "update/restore.h"
#include "update/selection.h"

namespace {

constexpr int kMaxArgs = 32;
constexpr unsigned kAllEntries = 0xFFFF;

// How a stage leaves a command: go on, or end update_main with a value.
struct Flow {
  bool stop = false;
  int value = 0;
  // The side (0 the source, 1 the destination) whose disc mult refused:
  // the commands stop and that disc is asked for again. -1 for none.
  int wrong_disc = -1;
};

Flow stop_with(int value) {
  return Flow{true, value};
}

// The entry's state after it has been dealt with: a directory, or placed on
// the current disc (disc 1 without a series). Split parts keep theirs.
void mark_entry_done(UpdateRun& run, const EntryState& e) {
  finish_entry(run, e);
}

void print_banner(UpdateRun& run, UpdateCall& call, const CommandSides& sides) {
  const OptCount& opt = call.optcount;
  const OptionTables& t = run.tables;
  if (!opt.on('s')) {
    out_printf("Update v%s from %s to %s", kUpdateVersion, call.source_path, call.dest_dir);
    if (!call.exceptions.empty()) {
      out_puts("\nIgnoring file & directory names: ");
      for (const std::string& name : call.exceptions) out_printf("%s ", name.c_str());
    }
    for (int i = 0; i < t.drive_table.count; ++i) {
      char from = t.drive_table.from[i];
      char to = t.drive_table.to[i];
      out_printf("\nSubstituting disc %c: for all instances of disc %c: %s", to != 0 ? to : ' ',
                 from, from == t.swopdrive ? "on alternate discs" : "");
    }
    for (int i = 0; i < t.name_table.count; ++i) {
      out_printf("\nSubstituting <%c> for <%c> in filename updated to", t.name_table.to[i],
                 t.name_table.from[i]);
    }
    out_puts(option_summary(opt).c_str());
    out_puts("\n");
  }
  out_puts(option_warnings(opt, t, sides).c_str());
  if (t.debugflag) out_printf("\nI/O buffer %d", static_cast<int>(run.buffer_size));
}

// The destination of a command. False when the command is refused.
bool resolve_destination(UpdateRun& run, UpdateCall& call) {
  std::string dst = call.dest_param;
  if (dst.size() > 1 && dst[1] == ':') subsdisc(dst.data(), run.tables);
  substitute_chars(dst.data(), run.tables);
  unsigned kind = 0;
  char* name = parse_spec(dst.c_str(), call.dest_dir, &kind);
  if (name == nullptr) {
    out_printf("\nIllegal specification of directory to update to: %s\n", dst.c_str());
    call.errcode = 1;
    return false;
  }
  lower_case(call.dest_dir);
  // Below a dry run (n) the descent makes no directories, so a child's
  // destination may be missing.
  const bool may_be_missing =
      call.descent.descent_flag && (call.optcount.on('m') || call.optcount.on('n'));
  if (!may_be_missing) {
    if (kind == SPEC_MISSING) {
      out_printf("\nUpdate directory %s not found\n", call.dest_dir);
      call.errcode = 1;
      return false;
    }
    if (!(kind & kAttrDirectory)) {
      out_printf("\nUpdating to %s which is not a directory\n", call.dest_dir);
      call.errcode = 1;
      return false;
    }
  }
  *name = 0;
  if (!call.child) run.own_destination = place_of_directory(call.dest_dir);
  take_target_geometry(&run.space, call.dest_dir[0]);
  if (run.space.media == 0) {
    // A floppy drive with no disc, or an unformatted one, says so rather
    // than pass for a full disc.
    int check = disc_check(call.dest_dir[0], run.buffer);
    if (check != 0) {
      report_disc_check(call.dest_dir[0], check);
      out_puts("\n");
      call.errcode = 1;
      return false;
    }
  }
  if (call.optcount.on('m') && run.space.dest_floppy) run.target.active = 1;

  std::string all = std::string(call.dest_dir) + "*.*";
  substitute_chars(all.data(), run.tables);
  SearchBlock block;
  char entry[13];
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t size = 0;
  int attr = 0;
  call.dest_entry_count = 0;
  // On a fixed disc the listing that counts the entries also answers the
  // look-ups, so that no copy needs a search of its own (the traces of the
  // look-up, and the cache of option k, keep their own way).
  call.dest_names.clear();
  call.dest_names.indexed =
      run.space.media == 0xF8 && !run.tables.debugflag && call.optcount['k'] <= 0;
  // Of a copy's attributes only read-only and directory count before it is
  // rewritten, and its other bits are worked out afresh from its source's
  // then: the listing need not read the ones the host keeps apart. A series
  // of discs carries a split file's bits on its copies, so it reads them.
  const bool plain = call.dest_names.indexed && !run.source.active && !run.target.active;
  int rc = plain
               ? dos_find_plain(all.c_str(), kAllEntries, entry, &date, &time, &size, &attr, &block)
               : dos_find(all.c_str(), kAllEntries, entry, &date, &time, &size, &attr, &block);
  for (; rc == 0; rc = dos_find(nullptr, kAllEntries, entry, &date, &time, &size, &attr, &block)) {
    if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0) continue;
    const bool to_find = !((attr & kAttrDirectory) && call.optcount.on('f'));
    if (call.dest_names.add_listed(entry, date, time, block.size_bytes, attr, to_find)) {
      ++call.dest_entry_count;
    }
  }
  // A destination that could not be read is no empty one: its copies would
  // all pass for missing, to be made again or, under z, to have their
  // sources deleted. Nothing is done in it.
  if (dos_search_failed(rc)) {
    call.dest_names.clear();
    report_unreadable_directory(call.dest_dir, std::strlen(call.dest_dir));
    call.errcode = 99;
    return false;
  }
  if (run.tables.debugflag) out_printf("Dir %d entries\n", call.dest_entry_count);
  return true;
}

// The check of each floppy side of a disc series, at the first name of a
// top-level command: the source side first, named after the destination,
// then the destination side, named after the source (or after the
// source's own series when the source is a series disc).
Flow check_series_discs(UpdateRun& run, UpdateCall& call) {
  OptCount& opt = call.optcount;
  run.source_drive = call.source_path[0];
  auto settle = [&](int result, int side) {
    if (abort_count != 0 || result == 3) return stop_with(-1);
    if (opt.on('m')) {
      call.saved['m'] = opt['m'];
      run.carry_m = true;
    }
    Flow flow;
    if (result == 2) flow.wrong_disc = side;
    return flow;
  };
  if (call.source_floppy) {
    Flow flow = settle(mult(run, 0, opt, call.source_path[0], call.dest_dir), 0);
    if (flow.stop || flow.wrong_disc >= 0) return flow;
  }
  if (run.space.dest_floppy) {
    std::string name = call.source_path;
    if (call.source_floppy && run.source.founddisc != 0) {
      // "a:\_prog___.01-" names the destination series "prog___".
      name = std::string(run.source.foundpath, 3) + (run.source.foundpath + 4);
    }
    return settle(mult(run, 1, opt, call.dest_dir[0], name.c_str()), 1);
  }
  return Flow{};
}

// No room on the destination and no series in use: the file fails to fit
// on a fixed disc; on a floppy the user may be offered more discs. True
// when the question is to be put (the offer, or the table limit's refusal).
bool offer_more_floppies(UpdateRun& run, UpdateCall& call, EntryState* e) {
  OptCount& opt = call.optcount;
  out_puts(" !!!Insufficient disc space to make copy");
  bool offer = false;
  if (!run.space.dest_floppy) {
    // A file left uncopied for want of room is a failed update.
    if (call.errcode == 0) call.errcode = 99;
  } else if (opt.on('c')) {
    out_puts(" \n!!!Option c (continue) prevents multiple floppy discs being requested");
  } else if (run.entries.limitstate == 0) {
    run.entries.limitstate = 2;
    out_puts(" \n  Reply m for Update to use additional floppies -");
    offer = true;
  } else if (run.entries.limitstate == 1) {
    out_printf(" \n!!! Update file limit (%d) reached so multiple floppy discs cannot be used",
               kEntryTableSize);
    out_puts("\n  Reply q to quit -");
    offer = true;
  }
  if (!offer) return false;
  if (run.entries.filecnt >= 0 && run.entries.filecnt < kEntryTableSize) {
    run.entries.filestate[run.entries.filecnt] = kStateUnplaced;
  }
  e->Forceask = 1;
  return true;
}

// The steps between the decision and the question: option z, the trace of
// the space figures and the out-of-space handling without a series. False
// when the entry ends here (*flow says how).
bool decide_details(UpdateRun& run, UpdateCall& call, EntryState* e, Flow* flow) {
  OptCount& opt = call.optcount;
  if (opt.on('z') && !e->copyexists) {
    e->zapflag = 1;
  } else {
    e->zapflag = 0;
    if (run.tables.debugflag) {
      out_printf(
          "\ntoobigflag %d lfromcluster %ld  ltocluster %ld  calc lfreetocluster %ld actual "
          "lfreetocluster %ld\n",
          e->toobig, static_cast<long>(e->lfromcluster), static_cast<long>(e->ltocluster),
          static_cast<long>(run.space.lfreetocluster),
          static_cast<long>(dos_freespace(run.space.drive)));
    }
    if (e->toobig && !run.target.active && !offer_more_floppies(run, call, e)) {
      mark_entry_done(run, *e);
      *flow = Flow{};
      return false;
    }
  }
  if (run.tables.debugflag) {
    out_printf("Flags: Prompt %d; Forceask %d Bothreadonly %d\n", opt['p'], e->Forceask,
               e->Bothreadonly);
  }
  return true;
}

// What the end of a source listing says beyond "no more entries": a
// directory the run could not read (denied, or a read that failed) is
// reported and fails the command (99); a source directory, or a name
// without wildcards, that does not exist is a wrong command (1). A pattern
// that matches nothing stays a normal result.
void note_listing_end(UpdateCall& call, int rc) {
  if (dos_search_failed(rc)) {
    report_unreadable_directory(call.source_path, static_cast<size_t>(call.source_name_pos));
    if (call.errcode == 0 || call.errcode == 1) call.errcode = 99;
  } else if (rc == kErrPathNotFound ||
             (rc == kErrFileNotFound && call.source_kind == SPEC_MISSING)) {
    if (call.errcode == 0) call.errcode = 1;
  }
}

// Reads the attributes of a source listed without those the host keeps
// apart, and shows them on its status line once that has begun.
void settle_attributes(EntryState* e) {
  if (e->attr_exact) return;
  e->attr_exact = true;
  const int attr = dos_getattr(e->src_path.c_str());
  if (attr < 0 || (attr & 0x3F) == e->attr) return;
  e->attr = attr & 0x3F;
  if (e->field_len == 0) return;
  const std::string rest = e->status.substr(e->field_len);
  begin_status_line(e);
  e->status += rest;
}

// The decision, the question and the action for one acceptable entry.
Flow process_entry(UpdateRun& run, UpdateCall& call, EntryState* e) {
  OptCount& opt = call.optcount;
  bool again = false;
  for (;;) {
    const int examined = examine_entry(run, call, e, again);
    if (examined > 0) return stop_with(99);
    if (examined != 0) return stop_with(-1);
    again = true;
    bool direct = false;
    if (run.target.active) {
      Placement placed = place_entry(run, call, e);
      if (placed == Placement::kAbort) return stop_with(-1);
      if (placed == Placement::kNext) return Flow{};
      direct = placed == Placement::kAction;
    }
    if (!direct && !opt.on('n') && restore_goes_ahead(run, *e)) direct = true;
    bool update = direct || split_forces_update(run, opt) ||
                  (decide_update(*e, opt) && !(run.target.active && split_declined(run)) &&
                   !restore_declined(run, *e));
    if (!update) {
      if (e->fromsplit != 0 && !restore_declined(run, *e)) note_restore_refused(run, *e);
      if (!(opt.on('s') && e->unusual == 0)) {
        settle_attributes(e);
        print_child_header(call);
        out_printf("%s", e->status.c_str());
      }
      mark_entry_done(run, *e);
      return Flow{};
    }
    settle_attributes(e);
    print_child_header(call);
    if (opt['s'] <= 1 || e->unusual > 0) {
      out_printf("%s", e->status.c_str());
      out_flush();
      // Every later print of the line returns to the start of its screen line.
      e->status[0] = '\r';
      e->status[1] = '\r';
    }
    if (!direct) {
      Flow flow;
      if (!decide_details(run, call, e, &flow)) return flow;
      if (must_ask(*e, opt)) {
        Answer answer = ask_question(run, call, e);
        if (answer == Answer::kAskAgain) continue;
        if (answer == Answer::kQuit) return stop_with(1);
        if (answer == Answer::kAbort) return stop_with(-1);
        if (answer == Answer::kNo) {
          note_declined(run, e);
          mark_entry_done(run, *e);
          return Flow{};
        }
      }
    }
    note_going_ahead(run, e);
    ActionResult done = act_on_entry(run, call, e);
    if (done == ActionResult::kAbort) return stop_with(-1);
    if (done == ActionResult::kAskAgain) continue;
    if (done == ActionResult::kLeft) return Flow{};
    mark_entry_done(run, *e);
    return Flow{};
  }
}

// The source path and the copy path of an entry of the listed directory,
// by its lower-case name.
void source_path_into(const UpdateCall& call, const char* lower, std::string* out) {
  out->assign(call.source_path, static_cast<size_t>(call.source_name_pos)).append(lower);
}
void copy_path_into(const UpdateRun& run, const UpdateCall& call, const char* lower,
                    std::string* out) {
  out->assign(call.dest_dir).append(lower);
  substitute_chars(out->data(), run.tables);
}

// Whether the command's exceptions pass over a source, by its path or its
// host name.
bool excepted(const UpdateCall& call, const std::string& src_path, const std::string& host_name) {
  const int exc = static_cast<int>(call.exceptions.size());
  return exception_match(src_path.c_str(), call.exceptions, exc) ||
         exception_host_match(host_name, call.exceptions, exc);
}

// One listed source entry: the filters before the comparison, then the
// comparison and what follows.
Flow list_entry(UpdateRun& run, UpdateCall& call, const char* name, const std::string& host_name,
                uint16_t date, uint16_t time, uint64_t size, int attr, bool attr_exact) {
  OptCount& opt = call.optcount;
  if (run.tables.debugflag) {
    out_printf("\nFromFile date %x time %x size %ld attrib %x name %s ", date, time,
               static_cast<long>(std::min<uint64_t>(size, 0xFFFFFFFFu)), attr, name);
  }
  if (abort_count != 0) return stop_with(-1);
  if (opt['s'] == 1 || opt['s'] == 2) {
    const char turn[] = {run.progress, 8, 0};
    out_puts(turn);
    switch (static_cast<unsigned char>(run.progress)) {
      case '/':
        run.progress = static_cast<char>(0xC4);
        break;
      case 0xC4:
        run.progress = '\\';
        break;
      case '\\':
        run.progress = static_cast<char>(0xB3);
        break;
      default:
        run.progress = '/';
        break;
    }
  }
  out_flush();
  pokeb(0, 0x40, 0x40);
  // A copy or comparison that went wrong marks the command, whichever entry
  // it was.
  if (call.errcode == 0 && call.lastresult != 0) call.errcode = 99;
  if (attr & kAttrVolume) return Flow{};
  attr &= 0x3F;
  // The call's own entry state, unless an entry met while another one is
  // worked on needs one of its own.
  std::optional<EntryState> own;
  EntryState& e = call.entry_busy ? own.emplace() : call.entry;
  if (!own) e.reset();
  struct BusyUntilReturn {
    bool* busy;
    bool before;
    ~BusyUntilReturn() { *busy = before; }
  } const busy_until_return{&call.entry_busy, std::exchange(call.entry_busy, true)};
  std::memcpy(e.name, name, sizeof e.name);
  e.name[12] = 0;
  e.date = date;
  e.time = time;
  e.size = size;
  e.attr = attr;
  e.attr_exact = attr_exact;
  e.is_dir = (attr & kAttrDirectory) != 0;
  if (e.is_dir && opt.on('f')) return Flow{};
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return Flow{};
  e.lfromcluster = e.is_dir ? 1 : clusters_of(size, run.space.cluster_size);
  char lower[13];
  std::memcpy(lower, e.name, sizeof lower);
  lower_case(lower);
  source_path_into(call, lower, &e.src_path);
  // The destination itself, inside the source: it is the backup, not part
  // of what is backed up.
  if (e.is_dir && place_of_directory(e.src_path) == run.own_destination) return Flow{};
  // On a floppy source a file of exactly 1023 bytes may be the header of a
  // split file; the disc series reads it here, before the exceptions.
  if (call.source_floppy && !e.is_dir && size == kSplitHeaderSize) {
    int header = read_source_split_header(run, call, &e);
    if (header < 0) return stop_with(-1);
    if (header > 0) return Flow{};
  }
  begin_status_line(&e);
  copy_path_into(run, call, lower, &e.dst_path);
  if (excepted(call, e.src_path, host_name)) {
    e.status += "  exception match so ignored";
    if (!opt.on('s')) {
      print_child_header(call);
      out_printf("%s", e.status.c_str());
    }
    return Flow{};
  }
  // The series file of a source disc and the data parts of its split files
  // are passed over here while a source series is read.
  if (passed_over_in_source_series(run, e.name)) return Flow{};
  if (opt['a'] >= 2 && !(attr & kAttrArchive)) return Flow{};
  // A second source that the name substitutions map onto a copy name this
  // command has given already would overwrite the first one's copy (and
  // under z pass for copied): it is left alone, as a failed update.
  // The destination directory is the same for every source of the
  // command, so the name below it tells the copies apart.
  const std::string_view copy_name =
      std::string_view(e.dst_path).substr(std::min(e.dst_path.size(), std::strlen(call.dest_dir)));
  if (!call.dest_names.take_copy_name(copy_name)) {
    settle_attributes(&e);
    print_child_header(call);
    out_printf("%s  !!!copy name %s already used for another file - not updated", e.status.c_str(),
               e.dst_path.c_str());
    if (call.errcode == 0) call.errcode = 99;
    return Flow{};
  }
  call.acceptable = 1;
  // A source series brings other files on each disc, met in their order;
  // any other source is the same tree on every pass, its files known by
  // their paths. The destination's drive letter is left out, as a series
  // on alternating drives changes it from disc to disc.
  std::string& key = run.entry_key;
  key.clear();
  if (!run.source.active) {
    const size_t drive = e.dst_path.size() > 1 && e.dst_path[1] == ':' ? 2 : 0;
    key.append(e.src_path).append(1, '>').append(e.dst_path, drive);
  }
  if (count_entry(&run.entries, run.target.active != 0, key) < 0) return stop_with(-1);
  int state = run.entries.filestate[run.entries.filecnt];
  if (state >= 0 && !run.tables.lastdisc) return Flow{};
  return process_entry(run, call, &e);
}

// An entry of a source listing as the search gave it.
struct ListedEntry {
  char name[13] = {};
  uint16_t date = 0;
  uint16_t time = 0;
  uint64_t size = 0;
  int attr = 0;
  bool attr_exact = true;
  std::string host_name;
};

// How many entries of a listing are taken from the search ahead of their
// turn, so that the new copies among them are started ahead: enough that
// the read-ahead threads have them made before their turn, and the
// program's own thread, which reports every entry, makes few itself.
constexpr size_t kCopiesAhead = 48;

// Whether the new copies of this command may be started ahead: a plain
// copy into a fixed disc whose entries the command knows, each new file
// copied whole as it is, with no question before each file.
bool copies_start_ahead(const UpdateRun& run, const UpdateCall& call) {
  const OptCount& opt = call.optcount;
  return call.dest_names.indexed && !run.target.active && !run.source.active &&
         !call.source_floppy && !opt.on('z') && !opt.on('n') && !opt.on('e') && !opt.on('p');
}

// Starts the copy of a listed file ahead where it is a new one the command
// is to make: one whose name the destination lacks, not passed over.
void start_copy_ahead(UpdateRun& run, UpdateCall& call, ListedEntry& e) {
  // After a Ctrl-C no new copy starts.
  if (abort_count != 0) return;
  if ((e.attr & (kAttrDirectory | kAttrVolume)) != 0 || e.name[0] == '.') return;
  if (call.optcount['a'] >= 2 && !(e.attr & kAttrArchive)) return;
  char lower[13];
  std::memcpy(lower, e.name, sizeof lower);
  lower_case(lower);
  // Made for every listed file, in room kept from one to the next.
  std::string& dst = run.ahead_copy_path;
  copy_path_into(run, call, lower, &dst);
  char name[13];
  uint16_t date = 0;
  uint16_t time = 0;
  uint64_t size = 0;
  int attr = 0;
  if (call.dest_names.find(dst.c_str(), name, &date, &time, &size, &attr) == 0) return;
  std::string& src = run.ahead_source_path;
  source_path_into(call, lower, &src);
  if (excepted(call, src, e.host_name)) return;
  if (!e.attr_exact) {
    // A copy that cannot learn its source's attributes is made in its turn.
    const int source_attr = dos_getattr(src.c_str());
    if (source_attr < 0) return;
    e.attr = source_attr;
    e.attr_exact = true;
  }
  // Without a verification the copy may be put in place ahead too: its turn
  // then only reports it.
  const ListedDate listed{e.date, e.time};
  dos_copy_ahead(src.c_str(), dst.c_str(), e.attr & 0x27, e.size,
                 call.optcount.on('v') ? nullptr : &listed);
}

// Whether the command's source listings may leave out the attributes the
// host keeps apart (hidden, system, archive), to read them only for the
// entries where they show: under option s an entry left as it is prints
// no line, and without option a those bits decide nothing. Not where the
// copy's directory is empty, as every file there is copied.
bool attributes_when_needed(const UpdateRun& run, const UpdateCall& call) {
  const OptCount& opt = call.optcount;
  return copies_start_ahead(run, call) && opt.on('s') && !opt.on('a') && !run.tables.debugflag &&
         call.dest_entry_count > 0;
}

// Lists the resolved source name and hands each entry on. Returns the
// flow that stops the run, if any; the listing's end is noted on the call.
Flow list_source(UpdateRun& run, UpdateCall& call, bool keep_dirs) {
  SearchBlock block;
  ListedEntry next;
  uint32_t size32 = 0;
  const bool ahead = copies_start_ahead(run, call);
  const bool when_needed = attributes_when_needed(run, call);
  std::deque<ListedEntry> listed;
  int rc = (when_needed ? dos_find_plain : dos_find)(call.source_path, kAllEntries, next.name,
                                                     &next.date, &next.time, &size32, &next.attr,
                                                     &block);
  bool searched = true;  // rc is the search's answer for next
  for (;;) {
    // The search moves on only when an entry is wanted: without copies
    // started ahead, each entry is handled before the next is searched.
    while (listed.size() < (ahead ? kCopiesAhead : 1)) {
      if (!searched) {
        rc = dos_find(nullptr, kAllEntries, next.name, &next.date, &next.time, &size32, &next.attr,
                      &block);
      }
      searched = false;
      if (rc != 0) break;
      next.size = block.size_bytes;
      next.host_name = block.host_name;
      next.attr_exact = !when_needed;
      if (ahead) start_copy_ahead(run, call, next);
      listed.push_back(next);
    }
    if (listed.empty()) break;
    const ListedEntry e = std::move(listed.front());
    listed.pop_front();
    if (keep_dirs && (e.attr & kAttrDirectory) && !(e.attr & kAttrVolume) &&
        std::strcmp(e.name, ".") != 0 && std::strcmp(e.name, "..") != 0) {
      call.listed_dirs.add(e.name, e.date, e.time, e.host_name);
    }
    Flow flow =
        list_entry(run, call, e.name, e.host_name, e.date, e.time, e.size, e.attr, e.attr_exact);
    if (flow.stop) {
      // The copies started for the entries after this one are not made.
      if (ahead) dos_drop_copies_ahead();
      return flow;
    }
  }
  if (call.errcode == 0 && call.lastresult != 0) call.errcode = 99;
  note_listing_end(call, rc);
  return Flow{};
}

// One name of the expanded source specification: resolved, checked
// against the destination, the series discs checked on the first one, and
// listed. Returns nothing when the command goes on with its next name, or
// the flow the command ends with.
std::optional<Flow> update_name(UpdateRun& run, UpdateCall& call, char* name, bool first,
                                const char* note) {
  OptCount& opt = call.optcount;
  unsigned kind = 0;
  char* part = parse_spec(name, call.source_path, &kind);
  if (part == nullptr) {
    out_printf("\nIllegal file specification: %s\n", name);
    call.errcode = 1;
    return Flow{};
  }
  lower_case(call.source_path);
  call.source_kind = kind;
  call.source_name_pos = static_cast<int>(part - call.source_path);
  size_t i = 0;
  while (call.dest_dir[i] != 0 && call.source_path[i] != 0 &&
         call.dest_dir[i] == call.source_path[i]) {
    ++i;
  }
  if (call.dest_dir[i] == 0 &&
      (call.source_path[i] == 0 || static_cast<int>(i) == call.source_name_pos)) {
    out_puts("\nCannot update a file to itself\n");
    call.errcode = 1;
    return Flow{};
  }
  if (opt.on('d') && !(kind & kAttrDirectory)) {
    if (call.descent.descent_flag) {
      opt['d'] = 0;
    } else {
      if (kind == SPEC_MISSING) {
        out_printf("\nDirectory %s not found\n", call.source_path);
      } else {
        out_puts(
            "\nOption d (include directory) cannot be used with a selection\nfrom the "
            "directory\n");
      }
      call.errcode = 1;
      return Flow{};
    }
  }
  call.source_floppy = media_is_floppy(drive_media(call.source_path[0]));
  CommandSides sides{run.space.dest_floppy, call.source_floppy};
  if (first && run.firstpass && !call.child) print_banner(run, call, sides);
  force_settings(&opt, &run.tables, sides);
  // The first name of a top-level command is also where each floppy side
  // of a disc series is checked (the source side first).
  if (first) {
    std::memcpy(call.tree_path, call.source_path, sizeof call.tree_path);
    call.tree_kind = kind;
    call.tree_name_pos = call.source_name_pos;
    if (!call.child) {
      Flow flow = check_series_discs(run, call);
      if (flow.stop || flow.wrong_disc >= 0) return flow;
    }
  }
  if (opt.on('d') && (kind & kAttrDirectory) && !(kind & SPEC_ROOT)) {
    // dir\name\*.* becomes dir\name: the listing yields the directory itself.
    int cut = call.source_name_pos - 1;
    call.source_path[cut] = 0;
    int start = cut;
    while (start > 0 && call.source_path[start - 1] != '\\' && call.source_path[start - 1] != '/') {
      --start;
    }
    call.source_name_pos = start;
  }
  call.lastresult = 0;
  // The cache of option k holds a directory as it was when loaded; what an
  // earlier command (or name) copied into it since is not there. Each name
  // starts with a look-up on the disc, as the cache's first one always is.
  run.cache.valid = 0;
  // A single name that selects every file of a directory lists exactly
  // what the descent would list again: its sub-directories are kept.
  bool keep_dirs = first && note != nullptr && note[0] == 'n' && (kind & SPEC_ALL) &&
                   std::strcmp(call.source_path, call.tree_path) == 0;
  call.listed_dirs.clear();
  call.listed_dirs_valid = keep_dirs;
  Flow flow = list_source(run, call, keep_dirs);
  if (flow.stop) return flow;
  return std::nullopt;
}

// The work of one command after its words: destination, each expanded
// source name with its listing, the descent and the end of the command.
Flow update_command(UpdateRun& run, UpdateCall& call) {
  OptCount& opt = call.optcount;
  std::string src = call.source_param;
  if (src.size() > 1 && src[1] == ':') subsdisc(src.data(), run.tables);
  if (!resolve_destination(run, call)) return Flow{};
  call.spec_copy = src;
  call.acceptable = 0;
  call.header_flag = opt['s'] >= 2 ? 2 : 0;
  const char* note = nullptr;
  const char* error_note = nullptr;
  bool refused = false;
  for (int first = 1;; first = 0) {
    char* name = expand_varname(call.spec_copy.c_str(), first, &note);
    if (name == nullptr) {
      error_note = note;
      // A specification the expansion refuses is a refused command; with
      // no name resolved, the descent would have nothing of its own to go
      // down, and must not go down some other directory.
      if (note != nullptr) {
        if (call.errcode == 0) call.errcode = 1;
        if (first) refused = true;
      }
      break;
    }
    if (first && note == nullptr && opt.on('t')) {
      out_printf("%sOption t (tree) ignored as a range of directories specified\n", "!!!Warning: ");
      opt['t'] = 0;
      call.saved['t'] = 0;
    }
    std::optional<Flow> ended = update_name(run, call, name, first != 0, note);
    if (ended) return *ended;
  }
  if (call.header_flag == 1 && call.descent.depth > 0) {
    out_puts(" \n");
    for (int k = 0; k < call.descent.depth; ++k) out_puts("  ");
    out_puts(">>");
  }
  out_flush();
  // The command's tables of its destination are of no use below, where
  // each directory has its own: their room goes before the descent, which
  // holds this call's state all the way down.
  call.dest_names.release();
  if (opt.on('t') && !refused) {
    int worst = 0;
    if (tree_descent(run, call, &worst) < 0) return stop_with(-1);
    // An error below belongs to this command too.
    if (call.errcode == 0 && worst > 0) call.errcode = worst;
  }
  if (call.descent.depth == 0 && opt['s'] <= 1) out_puts(" \n");
  if (call.acceptable) run.found = 1;
  if (error_note != nullptr) {
    out_puts(error_note);
  } else if (!run.found && call.descent.depth == 0 && opt['s'] <= 1) {
    out_printf("No acceptable files found matching pattern %s\n", call.spec_copy.c_str());
  }
  return Flow{};
}

// Reads the words of one command and carries it out.
Flow run_command(UpdateRun& run, UpdateCall& call, const std::vector<std::string>& words,
                 int first_index) {
  call.source_param.clear();
  call.dest_param.clear();
  call.errcode = 0;
  call.dest_names.clear();
  call.optcount = call.saved;
  call.exceptions.resize(static_cast<size_t>(call.saved_exceptions));
  call.exception_words.resize(static_cast<size_t>(call.saved_exceptions));
  bool have_source = false;
  bool have_dest = false;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string w = words[i];
    lower_case(w.data());
    if (run.tables.debugflag) {
      out_printf("Param %d is {%s}\n", static_cast<int>(i) + first_index, w.c_str());
    }
    if (w[0] == '-' || w[0] == '/') {
      OptionResult r =
          read_option_word(w.c_str() + 1, call.child, &call.optcount, &run.tables, &call.descent);
      if (r.event == OptionEvent::kComment) break;
      if (r.event == OptionEvent::kHelp) {
        print_help(kUpdateVersion, 0);
        return stop_with(0);
      }
      if (r.event == OptionEvent::kIllegal) {
        out_printf("\nIllegal option %c\n", r.bad_char);
        return stop_with(1);
      }
      if (r.event == OptionEvent::kTableOverflow) {
        out_printf(" \nTable overflow for :%c%c\n", r.bad_char, r.bad_char2);
        return stop_with(1);
      }
      continue;
    }
    if (w[0] == '!' || w[0] == '~') {
      if (call.exceptions.size() >= static_cast<size_t>(kMaxExceptions)) {
        out_puts("\nToo many exception(~) filenames\n");
        return stop_with(1);
      }
      call.exceptions.push_back(w.substr(1));
      call.exception_words.push_back(w);
      continue;
    }
    if (w[0] == '@') {
      if (call.child) break;
      if (open_command_file(run, w.c_str() + 1) != 0) return stop_with(1);
      continue;
    }
    if (!have_source) {
      call.source_param = w;
      have_source = true;
    } else if (!have_dest) {
      call.dest_param = w;
      have_dest = true;
    } else {
      out_printf("\nToo many parameters: %s\n", w.c_str());
      call.errcode = 1;
      return Flow{};
    }
  }
  if (run.tables.debugflag) {
    out_printf("Update buffer size is %d Kbytes\n", static_cast<int>(run.buffer_size / 1024));
  }
  if (run.carry_m && call.optcount['m'] == 0) call.optcount['m'] = 1;
  if (run.cmdfile.first_line) {
    call.saved = call.optcount;
    call.saved_exceptions = static_cast<int>(call.exceptions.size());
    run.cmdfile.first_line = false;
  }
  if (!have_source) {
    if (run.cmdfile.reading) return Flow{};
    print_help(kUpdateVersion, 0);
    return stop_with(0);
  }
  return update_command(run, call);
}

}  // namespace

std::string place_of_directory(const std::string& dos_dir) {
  std::string dir = dos_dir;
  if (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  std::string host = dos_host_path(dir.c_str());
  if (!host.empty()) {
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    return host;
  }
  lower_case(dir.data());
  return dir;
}

void print_child_header(UpdateCall& call) {
  if (call.descent.depth <= 0 || call.header_flag != 0) return;
  out_puts(" \n");
  for (int k = 0; k < call.descent.depth; ++k) out_puts("  ");
  out_printf("<< %s", call.tree_path);
  call.header_flag = 1;
}

namespace {

// One pass over the commands: the command line, then the lines of its
// command file.
Flow run_commands(UpdateRun& run, UpdateCall& call, std::vector<std::string> command) {
  bool from_line = true;
  for (;;) {
    if (!from_line) {
      LineResult line = next_command_line(run, call.saved['s'], call.saved['m'], &command);
      if (line == LineResult::kEndPass) break;
      if (line == LineResult::kQuit) return stop_with(0);
      if (line == LineResult::kFail) return stop_with(1);
      if (line == LineResult::kAbort) return stop_with(-1);
      if (line == LineResult::kHandled) {
        if (!run.cmdfile.reading) break;
        continue;
      }
    }
    Flow flow = run_command(run, call, command, from_line ? 1 : 2);
    from_line = false;
    if (flow.stop || flow.wrong_disc >= 0) return flow;
    if (call.child || !run.cmdfile.reading) break;
  }
  return Flow{};
}

}  // namespace

int update_main(UpdateRun& run, const std::vector<std::string>& words) {
  const bool child = !words.empty() && words[0] == "=";
  if (!child) {
    run.entries.reset();
    run.cmdfile.reading = false;
  }
  std::vector<std::string> command(words.begin() + (words.empty() ? 0 : 1), words.end());
  bool source_restart = false;
  for (;;) {
    UpdateCall call;
    call.child = child;
    if (!child) start_pass(run, source_restart);
    Flow flow = run_commands(run, call, command);
    if (flow.stop) return flow.value;
    pokeb(40, 0x40, 0x40);
    if (call.result == 0) call.result = call.errcode;
    if (!child && run.space.dest_floppy && flow.wrong_disc < 0) {
      fullness_report(&run.space, call.optcount['s'] < 2);
    }
    // With a disc series active, the end of the pass completes the disc and
    // may start another pass over the same commands.
    if (child || (!run.target.active && !run.source.active)) return call.result;
    PassEnd end = end_of_pass(run, call.optcount, flow.wrong_disc);
    if (end == PassEnd::kAbort) return -1;
    if (end == PassEnd::kRestartTarget || end == PassEnd::kRestartSource) {
      source_restart = end == PassEnd::kRestartSource;
      run.cmdfile.reading = false;
      continue;
    }
    // A split file whose last part was never read is dropped before the
    // report, which then says the run did not do all its work.
    if (abandon_unfinished_restores(run) > 0 && call.result == 0) call.result = 99;
    if (!(call.optcount['s'] >= 2 && call.result == 0)) {
      out_printf(" \nUpdate request completed%s.", call.result != 0 ? " with errors" : "");
    }
    return call.result;
  }
}

int run_update(const std::vector<std::string>& args, char* buffer, unsigned buffer_size) {
  if (args.size() > static_cast<size_t>(kMaxArgs) + 1) {
    out_puts("\r\nOnly 32 args allowed\r\n");
    return 1;
  }
  UpdateRun run;
  run.buffer = buffer;
  run.buffer_size = buffer_size;
  int result = update_main(run, args);
  // A split file whose last part was never read is not left behind half
  // made; the run that left it has not done its work.
  if (abandon_unfinished_restores(run) > 0 && result == 0) result = 99;
  close_command_file(run);
  pokeb(2, 0x40, 0x40);
  out_puts(" \n");
  out_flush();
  return result;
}
