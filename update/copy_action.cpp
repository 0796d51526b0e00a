#include "update/copy_action.h"

#include <cstring>

#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/host_text.h"
#include "update/comparison.h"
#include "update/placement.h"
#include "update/restore.h"

int delete_copy(UpdateRun& run, const char* path, const char* second) {
  dos_setattr(path, 0);
  int rc = dos_delete(path);
  if (second != nullptr && std::strcmp(second, path) != 0) {
    dos_setattr(second, 0);
    rc = dos_delete(second);
  }
  refresh_free_clusters(&run.space);
  return rc;
}

int remove_dir(const char* path) {
  return dos_rmdir(path);
}

namespace {

// The path a failure concerns: the copy when the result says so.
const std::string& failed_path(const EntryState& e, int result) {
  if (!(result & kCopySide)) return e.src_path;
  // A split part's bytes go to its data part file.
  return e.tosplit != 0 && !e.ptosppath.empty() ? e.ptosppath : e.dst_path;
}

ActionResult delete_source(UpdateRun& run, UpdateCall& call, EntryState* e) {
  if (run.tables.debugflag) out_printf("ZAP: %s %s\n", e->src_path.c_str(), e->src_path.c_str());
  int rc = 0;
  if (e->is_dir) {
    // The layer removes the tree itself: no command line is built from a name.
    rc = dos_remove_tree(e->src_path.c_str());
  } else {
    rc = delete_copy(run, e->src_path.c_str(), e->src_path.c_str());
  }
  out_printf("%s  %s", e->status.c_str(), rc != 0 ? "!!!unable to delete" : "deleted");
  if (rc != 0 && call.errcode == 0) call.errcode = 99;
  refresh_free_clusters(&run.space);
  return ActionResult::kDone;
}

ActionResult make_directory(UpdateRun& run, UpdateCall& call, EntryState* e) {
  int rc = 0;
  if (e->copyexists) rc = remove_dir(e->dst_path.c_str());
  HostMeta source;
  const bool known = dos_host_meta(e->src_path.c_str(), &source) == 0;
  if (rc == 0) rc = mkdir_dated(e->date, e->time, e->dst_path.c_str(), known ? &source : nullptr);
  if (rc != 0) {
    out_printf(" !!!unable to %screate directory", e->copyexists ? "re" : "");
    if (call.errcode == 0) call.errcode = 99;
    return ActionResult::kDone;
  }
  if (call.optcount['s'] <= 1) {
    out_puts("   created");
    if (call.optcount.on('v')) out_puts("       (not verified)");
  }
  refresh_free_clusters(&run.space);
  return ActionResult::kDone;
}

// The earliest DOS date and time (1 January 1980, midnight): a copy that
// carries it is older than any file, so the next run takes its file again.
constexpr uint16_t kEarliestDate = (1 << 5) | 1;
constexpr uint16_t kEarliestTime = 0;

// Whether the source is no longer the file the listing showed: a file that
// grew or was rewritten while it was copied leaves a copy of no single
// state of it, which must not be dated as a complete copy (a growth inside
// the same two-second slot would keep the short copy for ever).
bool source_changed(const EntryState& e, const FileOpsContext::SourceState& after) {
  // The file as its open handle saw it at the end of the copy: the file that
  // was copied, even if another has taken its name since.
  if (after.known) return after.date != e.date || after.time != e.time || after.size != e.size;
  SearchBlock block;
  char name[13];
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t size = 0;
  int attr = 0;
  if (dos_find(e.src_path.c_str(), kAttrHidden | kAttrSystem | kAttrReadOnly, name, &date, &time,
               &size, &attr, &block) != 0) {
    return true;
  }
  return date != e.date || time != e.time || size != e.size;
}

// Gives the copy of a changing file the earliest date, so that it never
// passes for up to date.
void date_as_incomplete(const char* copy_path) {
  int attr = dos_getattr(copy_path);
  if (attr < 0) return;
  if (attr & kAttrReadOnly) dos_setattr(copy_path, attr & ~kAttrReadOnly & 0x27);
  int h = dos_open(copy_path, 2);
  if (h >= 0) {
    dos_setftime(h, kEarliestDate, kEarliestTime);
    dos_close(h);
  }
  if (attr & kAttrReadOnly) dos_setattr(copy_path, attr & 0x27);
}

void report_failed_copy(UpdateRun& run, EntryState* e, int result) {
  out_puts("  !!!Update failed ");
  if (e->tosplit != 0) out_puts(" (split header)");
  out_puts(" \n  !!!");
  if (result & kAbandoned) {
    // A copy made through a temporary leaves an old copy as it was; one
    // rewritten in place was deleted, half made.
    out_puts("Copy abandoned at Ctrl-C - copy ");
    if (result & kCopyDeleted) {
      out_printf("%s", e->copyexists ? "deleted" : "not made");
      delete_copy(run, e->dst_path.c_str(), e->dst_path.c_str());
    } else {
      out_printf("%s", e->copyexists ? "not corrupted" : "not made");
    }
    return;
  }
  if (result & kOpenFail) {
    out_printf("Unable to open %s ", failed_path(*e, result).c_str());
    if (result & kCopySide) {
      if (e->copy_attr & kAttrReadOnly) out_puts("<read only> ");
      if (e->copy_attr & kAttrDirectory) out_puts("<directory> ");
      out_puts("for writing");
    }
    return;
  }
  out_puts("Error in ");
  if (result & kReadFail) out_puts("reading ");
  if (result & kWriteFail) out_puts("writing ");
  out_printf("file %s - copy ", failed_path(*e, result).c_str());
  if (result & kCopyDeleted) {
    out_printf("%s", e->copyexists ? "deleted" : "not made");
    delete_copy(run, e->dst_path.c_str(), e->dst_path.c_str());
  } else {
    out_printf("%scorrupted", (result & kCorrupted) ? "" : "not ");
  }
}

// The attributes after a good copy: the source's archive bit cleared
// under option a, the copy's bits worked out from the source's and the
// options, and the copy's bits shown on the line.
void set_copy_attributes(UpdateRun& run, UpdateCall& call, EntryState* e, const char* copy_path,
                         int copy_attrs, bool changed) {
  (void)run;
  const OptCount& opt = call.optcount;
  // The archive bit of a changing file stays set, as its copy is not
  // complete.
  if (opt.on('a') && (e->attr & kAttrArchive) && !changed && !clear_archive_bit(*e)) {
    out_puts(kArchiveNotCleared);
  }
  int present = copy_attrs | kAttrArchive;
  int wanted = e->attr & ~(kAttrArchive | kAttrReadOnly) & 0x27;
  if ((e->Bothreadonly && opt.on('r')) || opt.on('w')) wanted |= kAttrReadOnly;
  if ((e->attr & kAttrReadOnly) && opt['w'] >= 0) wanted |= kAttrReadOnly;
  if (!opt.on('b')) wanted |= kAttrArchive;
  if (wanted != (present & 0x27) || (wanted & kAttrReadOnly)) dos_setattr(copy_path, wanted);
  // A split part's header carries the same attributes as its data.
  if (copy_path != e->dst_path.c_str()) dos_setattr(e->dst_path.c_str(), wanted);
  if (opt['s'] <= 1) {
    int now = dos_getattr(copy_path);
    if (now >= 0 && (now & 0x27) != 0) {
      out_puts(" <");
      if (now & kAttrArchive) out_puts("a");
      if (now & kAttrHidden) out_puts("h");
      if (now & kAttrReadOnly) out_puts("r");
      if (now & kAttrSystem) out_puts("s");
      out_puts(">");
    }
  }
}

ActionResult copy_file(UpdateRun& run, UpdateCall& call, EntryState* e) {
  const OptCount& opt = call.optcount;
  FileOpsContext context;
  context.debugflag = run.tables.debugflag;
  if (e->fromsplit != 0 && e->tosplit != 0) {
    // The same part of a split file on both floppies: copied as it is.
    call.lastresult = copy_part_as_is(run, call, e);
    if (call.lastresult == 0) {
      set_copy_attributes(run, call, e, e->ptosppath.c_str(), e->copy_attr, false);
    }
    out_flush();
    return ActionResult::kDone;
  }
  if (e->fromsplit != 0) {
    // A part of a split file goes into the file being put together; the
    // file takes its attributes when its last part is in. Each part read
    // is backed up: under option a its header and data part file lose
    // their archive bits as it is written.
    call.lastresult = restore_part(run, call, e);
    if (call.lastresult == 0 && e->fromsplit == -1) {
      set_copy_attributes(run, call, e, e->dst_path.c_str(), e->copyexists ? e->copy_attr : e->attr,
                          false);
    } else if (call.lastresult == 0 && opt.on('a') && (e->attr & kAttrArchive) &&
               !clear_archive_bit(*e)) {
      out_puts(kArchiveNotCleared);
    }
    out_flush();
    return ActionResult::kDone;
  }
  context.source_size = e->size;
  FileOpsContext::SourceState source_after;
  if (opt.on('v') && !opt.on('i')) {
    // Reading the source through first means an unreadable source never
    // touches the copy.
    int rc = filecpy(e->src_path.c_str(), "NUL", nullptr, run.buffer, run.buffer_size, 0, context);
    if (rc & kAbandoned) {
      report_failed_copy(run, e, rc);
      call.lastresult = rc;
      return ActionResult::kDone;
    }
    if (rc != 0) {
      out_puts(" !!!unable to read file - copy not corrupted");
      call.lastresult = rc;
      return ActionResult::kDone;
    }
  }
  const char* copy_path = e->dst_path.c_str();
  bool unprotected = false;
  if (e->copyexists && (e->copy_attr & kAttrReadOnly)) {
    if (e->readonlyok || opt.on('w') || (opt.on('r') && e->Bothreadonly)) {
      if (dos_setattr(copy_path, e->copy_attr & ~kAttrReadOnly & 0x27) == 0) {
        e->copy_attr &= ~kAttrReadOnly;
        unprotected = true;
      }
    }
  }
  int copy_attrs = e->copyexists ? e->copy_attr : e->attr;
  context.copy_attr = e->copyexists ? e->copy_attr : kNoCopy;
  if (e->tosplit != 0 && write_split_header(run, call, e)) {
    // The part's bytes go to its data part file, made afresh.
    copy_path = e->ptosppath.c_str();
    e->record.to_offset = 0;
    context.copy_attr = kAttrUnknown;
  }
  // Where the new copy is written beside the old one (a fixed disc, every
  // directory drive) it is verified before it replaces the old one, so a
  // failed verification never leaves the file without a copy.
  int early_verify = -1;
  if (opt.on('v') && !dos_rewrites_in_place(copy_path)) {
    context.verify_before_commit = true;
    context.verify_result = &early_verify;
  }
  // A rewritten copy starts out with its own attributes (its read-only bit
  // cleared above), as creating over it would leave them; the attributes
  // after a good copy are then worked out from these.
  context.source_after = &source_after;
  int result = 0;
  if (!e->copyexists && e->tosplit == 0 && dos_copied_ahead(copy_path)) {
    // Put in place ahead, whole, from the source as it was listed.
    source_after = {true, e->date, e->time, e->size};
  } else {
    result = filecpy(e->src_path.c_str(), copy_path, &e->record, run.buffer, run.buffer_size,
                     copy_attrs & 0x27, context);
  }
  context.source_after = nullptr;
  call.lastresult = result;
  if (result != 0) {
    report_failed_copy(run, e, result);
    if (e->tosplit != 0) {
      // A part that is not whole must not stand on the disc with a header
      // that promises it: both go, and a later disc takes the part up.
      e->part_failed = true;
      delete_copy(run, e->dst_path.c_str(), copy_path);
      return ActionResult::kDone;
    }
    // A copy that the failure left in place is the old one: it keeps its
    // write protection.
    if (unprotected && !(result & kCopyDeleted)) {
      dos_setattr(copy_path, (e->copy_attr | kAttrReadOnly) & 0x27);
    }
    return ActionResult::kDone;
  }
  // A copy that failed its early verification was discarded: an old copy
  // stands as it was.
  const bool discarded = early_verify > 0;
  if (!discarded) {
    note_copy_written(&run.space, e->lfromcluster, e->copyexists ? e->ltocluster : 0);
  }
  const bool changed = !discarded && source_changed(*e, source_after);
  bool verified = early_verify >= 0;
  if (verified) call.lastresult = early_verify;
  bool quiet = false;
  if (changed) {
    // Not verified: the copy differs from what the file is now by nature.
    date_as_incomplete(copy_path);
    call.lastresult = kDiffer;
    verified = true;
  }
  if (opt['s'] >= 2) {
    if (opt.on('v') && !verified) {
      call.lastresult =
          filecmp(e->src_path.c_str(), copy_path, &e->record, run.buffer, run.buffer_size, context);
      verified = true;
    }
    quiet = call.lastresult == 0;
  }
  if (!quiet) {
    out_printf("  %c", e->tosplit != 0 && e->part_name[11] == '-' ? kSplitMark : ' ');
    out_puts("copy ");
    out_printf("%s", e->copyexists ? "updated" : "made   ");
    out_puts(" ");
    if (changed) {
      out_puts(" !!!file changed while being copied - copy kept out of date");
    } else if (opt.on('v')) {
      // The line shows before the verification reads both files; without
      // it the flush at the end of the entry follows at once.
      out_flush();
      if (!verified) {
        call.lastresult = filecmp(e->src_path.c_str(), copy_path, &e->record, run.buffer,
                                  run.buffer_size, context);
      }
      int vr = call.lastresult;
      if (vr == 0) {
        out_puts(" (verified)");
      } else {
        out_puts(" !verify fail -\n  !!!");
        if (vr & kDiffer) {
          out_puts("copy not same");
        } else if (vr & kOpenFail) {
          out_printf("Unable to open %s ", failed_path(*e, vr).c_str());
          return ActionResult::kDone;
        } else {
          out_puts("Error in ");
          if (vr & kReadFail) out_puts("reading ");
          if (vr & kWriteFail) out_puts("writing ");
          out_printf("file %s", failed_path(*e, vr).c_str());
        }
      }
    }
    if (discarded) {
      out_puts(e->copyexists ? " - copy not corrupted" : " - copy deleted");
      return ActionResult::kDone;
    }
    if (call.lastresult != 0 && !changed) {
      if (delete_copy(run, e->dst_path.c_str(), copy_path) == 0) out_puts(" - copy deleted");
      if (e->tosplit != 0) e->part_failed = true;
      return ActionResult::kDone;
    }
  }
  set_copy_attributes(run, call, e, copy_path, copy_attrs, changed);
  out_flush();
  return ActionResult::kDone;
}

}  // namespace

ActionResult act_on_entry(UpdateRun& run, UpdateCall& call, EntryState* e) {
  call.lastresult = 0;
  if (abort_count != 0) return ActionResult::kAbort;
  if (run.tables.debugflag) {
    out_printf("\n** Disc clusters left %ld ** ", static_cast<long>(run.space.lfreetocluster));
  }
  if (e->zapflag) return delete_source(run, call, e);
  if (e->toobig) {
    if (run.target.active) return leave_for_another_disc(run, e);
    // Without a series the question that offered more discs is put once
    // more.
    if (run.entries.limitstate == 2) {
      run.entries.limitstate = 0;
      return ActionResult::kAskAgain;
    }
    // An entry that went ahead without a question (a later part of a
    // file being restored) would come back here without end: it fails
    // for want of room, and the file's later parts are passed over.
    out_puts(" !!!Insufficient disc space to make copy");
    if (e->fromsplit != 0) note_restore_refused(run, *e);
    if (call.errcode == 0) call.errcode = 99;
    call.lastresult = kCopySide | kWriteFail;
    return ActionResult::kDone;
  }
  if (e->is_dir) return make_directory(run, call, e);
  return copy_file(run, call, e);
}
