#include "update/comparison.h"

#include <algorithm>
#include <cstring>

#include "dosutil/bios.h"
#include "dosutil/dos_strings.h"
#include "dosutil/host_text.h"
#include "update/placement.h"
#include "update/restore.h"

namespace {

constexpr int kNameField = 18;

}  // namespace

// The name starts at column 0 and the attribute mark at column 12, so a.txt with its archive bit
// becomes "a.txt", seven blanks, "<a>" and three blanks.
void begin_status_line(EntryState* e) {
  // The spare bytes are needed: a split mark with all four attribute letters ends at 12 + 7 = 19,
  // one past the field.
  char field[kNameField + 8];
  std::memset(field, ' ', sizeof field);
  size_t n = std::strlen(e->name);
  for (size_t i = 0; i < n && i < kNameField; ++i) {
    char c = e->name[i];
    field[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  size_t len = kNameField;
  if (e->is_dir) {
    std::memcpy(field + kNameField - 6, "<d>   ", 6);
  } else if ((e->attr & (kAttrArchive | kAttrSystem | kAttrHidden | kAttrReadOnly)) != 0) {
    size_t p = 12;
    field[p++] = '<';
    if (e->fromsplit != 0) field[p++] = kSplitMark;
    if (e->attr & kAttrArchive) field[p++] = 'a';
    if (e->attr & kAttrHidden) field[p++] = 'h';
    if (e->attr & kAttrReadOnly) field[p++] = 'r';
    if (e->attr & kAttrSystem) field[p++] = 's';
    field[p++] = '>';
    if (p > len) len = p;
  }
  e->status.assign(" \n");
  e->status.append(field, len);
  // examine_entry cuts back to this length, so a second look replaces the old verdict instead of
  // adding to it.
  e->field_len = e->status.size();
}

// The tests run from cheap to costly: presence, date and time, size, then contents. The first that
// settles the matter returns, so inspect is called only when date and time agree and no size
// difference has been reported.
CompareResult compare_outcome(EntryState* e, const OptCount& opt,
                              const std::function<int()>& inspect) {
  CompareResult out;
  if (!e->copyexists) {
    e->status += "  no copy found";
    e->needupdate = 1;
    return out;
  }
  std::string prefix = "  copy ";
  bool copy_is_dir = (e->copy_attr & kAttrDirectory) != 0;
  if (e->date != e->copy_date || e->time != e->copy_time) {
    // The date decides first and the time only breaks a tie.
    bool newer = e->copy_date > e->date || (e->copy_date == e->date && e->copy_time > e->time);
    if (newer) {
      prefix[0] = '!';
      e->status += prefix + "is newer";
      // One j holds back a directory, but a file with a newer copy needs j twice. Otherwise the
      // newer copy is kept unless o asks for the update, and it counts as unusual unless s is
      // given twice.
      if ((e->is_dir && opt.on('j')) || opt['j'] >= 2) {
        e->noupdate = 1;
      } else {
        if (opt.on('o')) e->needupdate = 1;
        if (opt['s'] <= 1) ++e->unusual;
      }
    } else {
      e->status += prefix + "is older";
      if (e->is_dir && opt.on('j')) {
        e->noupdate = 1;
        e->status += "  !not updated";
      } else {
        e->needupdate = 1;
      }
    }
    return out;
  }
  // Sizes are compared only when both sides are files.
  if (e->size != e->copy_size && !e->is_dir && !copy_is_dir) {
    prefix[0] = '!';
    e->status += prefix + "not same";
    if (opt.on('o')) e->needupdate = 1;
    if (opt['s'] <= 1) ++e->unusual;
    return out;
  }
  if (!e->is_dir && (opt.on('i') || (opt.on('a') && (e->attr & kAttrArchive) != 0))) {
    out.lastresult = inspect();
  }
  if (out.lastresult != 0) {
    ++e->unusual;
    // A found difference outranks an open or read failure. A failure sets neither needupdate nor
    // noupdate, so decide_update then says yes only under u.
    if (out.lastresult & kDiffer) {
      prefix[0] = '!';
      e->status += prefix + "not same";
      if (opt.on('o')) e->needupdate = 1;
    } else {
      e->status += "!";
      e->status += "file inspection fail - ";
      if (out.lastresult & kOpenFail) e->status += "unable to open ";
      if (out.lastresult & kReadFail) e->status += "read error on ";
      e->status += (out.lastresult & kCopySide) ? e->dst_path : e->src_path;
    }
    return out;
  }
  e->status += prefix + "is same ";
  e->noupdate = 1;
  if (e->is_dir && opt.on('i')) e->status += "(not inspected)";
  // Reached only when no difference was found, so the archive bit stays set while the copy is
  // known to differ.
  out.clear_archive = opt.on('a') && (e->attr & kAttrArchive) != 0;
  return out;
}

// n refuses everything, even with u, and e refuses entries without a copy. After those, u forces
// the update, even of a copy that is the same.
bool decide_update(const EntryState& e, const OptCount& opt) {
  return !opt.on('n') && !(opt.on('e') && !e.copyexists) && (opt.on('u') || e.needupdate);
}

// Without p or Forceask, only a read-only copy raises the question. w or c silences it; r does so
// only when the source is read-only too.
bool must_ask(const EntryState& e, const OptCount& opt) {
  if (opt.on('p') || e.Forceask) return true;
  bool copy_readonly = e.copyexists && (e.copy_attr & kAttrReadOnly) != 0;
  if (!copy_readonly) return false;
  if (e.Bothreadonly) return !opt.on('r') && !opt.on('w') && !opt.on('c');
  return !opt.on('w') && !opt.on('c');
}

bool clear_archive_bit(const EntryState& e) {
  // The mask keeps only the settable DOS attribute bits, so 0x21 (archive and read-only) is
  // written back as 0x01.
  bool cleared = dos_setattr(e.src_path.c_str(), e.attr & ~kAttrArchive & 0x27) == 0;
  if (e.fromsplit != 0 && !e.fromsppath.empty()) {
    // A split part is backed up with its bytes: its data part file too.
    int attr = dos_getattr(e.fromsppath.c_str());
    // A negative attr is an error, not a set of bits, so it must be caught before it is used to
    // build the new attributes.
    if (attr < 0 || dos_setattr(e.fromsppath.c_str(), attr & ~kAttrArchive & 0x27) != 0) {
      cleared = false;
    }
  }
  return cleared;
}

void report_unreadable_directory(const char* dir, size_t length) {
  out_printf(" \n!!!Unable to read directory %.*s\n", static_cast<int>(length), dir);
}

int examine_entry(UpdateRun& run, UpdateCall& call, EntryState* e, bool again) {
  if (again) {
    // The copy found before is looked up again, so it is given back.
    if (e->copyexists && call.dest_names.unmark_found(e->copy_name)) ++call.dest_entry_count;
    if (run.tables.debugflag) out_puts("\n*** ASKAGAIN *** ");
  } else {
    e->Forceask = 0;
  }
  e->copyexists = 0;
  e->status.resize(e->field_len);
  e->readonlyok = 0;
  e->needupdate = 0;
  e->noupdate = 0;
  e->unusual = 0;
  e->copy_attr = 0;
  e->ltocluster = -1;
  e->record = CopyRecord();
  e->lfromcluster = e->is_dir ? 1 : clusters_of(e->size, run.space.cluster_size);
  begin_split_evaluation(run, e);
  begin_restore_evaluation(run, e);

  // The count spares the look-ups once every listed entry has been found,
  // and the listing's index spares the searches. Under z a source is
  // deleted for want of a copy, so its copy is looked for on the disc
  // itself: it may have been made after the listing.
  const bool zap = call.optcount.on('z');
  if (call.dest_entry_count > 0 || zap) {
    SearchBlock block;
    char name[13] = {};
    uint16_t date = 0;
    uint16_t time = 0;
    uint64_t size = 0;
    int attr = 0;
    // A copy found in the listing is marked found by the same look-up.
    const bool listed =
        call.dest_names.indexed && call.optcount['k'] <= 0 && !run.tables.debugflag && !zap;
    bool newly_found = false;
    int rc = listed ? call.dest_names.find(e->dst_path.c_str(), name, &date, &time, &size, &attr,
                                           &newly_found)
                    : dircache_find(&run.cache, e->dst_path.c_str(), 0xFFFF, name, &date, &time,
                                    &size, &attr, &block, call.optcount['k'], run.tables.debugflag);
    // Under z a copy that could not be looked for is not missing: its
    // source must not be deleted for it.
    if (zap && dos_search_failed(rc)) {
      report_unreadable_directory(call.dest_dir, std::strlen(call.dest_dir));
      return 1;
    }
    if (rc == 0) {
      if (run.tables.debugflag) {
        out_printf("\nToFile   date %x time %x size %ld name %s entry %d ", date, time,
                   static_cast<long>(std::min<uint64_t>(size, 0xFFFFFFFFu)), name,
                   run.entries.filecnt);
      }
      if (listed ? newly_found : call.dest_names.mark_found(name)) --call.dest_entry_count;
      pokeb(0, 0x40, 0x40);
      e->copyexists = 1;
      std::memcpy(e->copy_name, name, sizeof e->copy_name);
      lower_case(e->copy_name);
      e->copy_date = date;
      e->copy_time = time;
      e->copy_size = size;
      e->copy_attr = attr & 0x3F;
      e->ltocluster = (attr & kAttrDirectory) ? 1 : clusters_of(size, run.space.cluster_size);
      if (read_target_split_header(run, call, e) != 0) return -1;
    }
  }

  FileOpsContext context{run.tables.debugflag};
  if (e->copyexists && restore_goes_ahead(run, *e)) {
    // A later part of a file whose restore is under way: no comparison.
    e->status += " ";
    e->status += kSplitMark;
    e->status += "updating copy";
    e->needupdate = 1;
    e->Bothreadonly = (e->copy_attr & kAttrReadOnly) && (e->attr & kAttrReadOnly) ? 1 : 0;
    e->toobig = fit_test_toobig(&run.space, e->ltocluster, e->lfromcluster) ? 1 : 0;
    return 0;
  }
  // The inspection holds one reference, which the function keeps in place:
  // no allocation for each entry compared.
  struct Inspection {
    UpdateRun& run;
    EntryState* e;
    FileOpsContext& context;
  } inspection{run, e, context};
  CompareResult cmp = compare_outcome(e, call.optcount, [&inspection] {
    EntryState& entry = *inspection.e;
    // The parts of a split file are compared by the file's date and size.
    if (entry.fromsplit != 0) return 0;
    return filecmp(entry.src_path.c_str(), entry.dst_path.c_str(), &entry.record,
                   inspection.run.buffer, inspection.run.buffer_size, inspection.context);
  });
  call.lastresult = cmp.lastresult;
  if (cmp.clear_archive && !clear_archive_bit(*e)) e->status += kArchiveNotCleared;

  e->Bothreadonly = (e->copy_attr & kAttrReadOnly) && (e->attr & kAttrReadOnly) ? 1 : 0;
  e->toobig = fit_test_toobig(&run.space, e->ltocluster, e->lfromcluster) ? 1 : 0;
  return 0;
}
