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
  return (result & kCopySide) ? e.dst_path : e.src_path;
}

ActionResult delete_source(UpdateRun& run, EntryState* e) {
  if (run.tables.debugflag) out_printf("ZAP: %s %s\n", e->src_path.c_str(), e->src_path.c_str());
  int rc = 0;
  if (e->is_dir) {
    // The layer removes the tree itself: no command line is built from a name.
    rc = dos_remove_tree(e->src_path.c_str());
  } else {
    rc = delete_copy(run, e->src_path.c_str(), e->src_path.c_str());
  }
  out_printf("%s  %s", e->status.c_str(), rc != 0 ? "!!!unable to delete" : "deleted");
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
    return ActionResult::kDone;
  }
  if (call.optcount['s'] <= 1) {
    out_puts("   created");
    if (call.optcount.on('v')) out_puts("       (not verified)");
  }
  refresh_free_clusters(&run.space);
  return ActionResult::kDone;
}

void report_failed_copy(UpdateRun& run, EntryState* e, int result) {
  out_puts("  !!!Update failed ");
  if (e->tosplit != 0) out_puts(" (split header)");
  out_puts(" \n  !!!");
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
                         int copy_attrs) {
  (void)run;
  const OptCount& opt = call.optcount;
  if (opt.on('a') && (e->attr & kAttrArchive)) {
    dos_setattr(e->src_path.c_str(), e->attr & ~kAttrArchive & 0x27);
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
  context.copy_media = run.space.media;
  if (e->fromsplit != 0) {
    // A part of a split file goes into the file being put together; the
    // file takes its attributes when its last part is in.
    call.lastresult = restore_part(run, call, e);
    if (call.lastresult == 0 && e->fromsplit == -1) {
      set_copy_attributes(run, call, e, e->dst_path.c_str(), e->copyexists ? e->copy_attr : e->attr);
    }
    out_flush();
    return ActionResult::kDone;
  }
  if (opt.on('v') && !opt.on('i')) {
    // Reading the source through first means an unreadable source never
    // touches the copy.
    int rc = filecpy(e->src_path.c_str(), "NUL", nullptr, run.buffer, run.buffer_size, 0, context);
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
  // A rewritten copy starts out with its own attributes (its read-only bit
  // cleared above), as creating over it would leave them; the attributes
  // after a good copy are then worked out from these.
  int result = filecpy(e->src_path.c_str(), copy_path, &e->record, run.buffer, run.buffer_size,
                       copy_attrs & 0x27, context);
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
  note_copy_written(&run.space, e->lfromcluster, e->copyexists ? e->ltocluster : 0);
  bool verified = false;
  bool quiet = false;
  if (opt['s'] >= 2) {
    if (opt.on('v')) {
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
    if (opt.on('v')) {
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
    if (call.lastresult != 0) {
      if (delete_copy(run, e->dst_path.c_str(), copy_path) == 0) out_puts(" - copy deleted");
      if (e->tosplit != 0) e->part_failed = true;
      return ActionResult::kDone;
    }
  }
  set_copy_attributes(run, call, e, copy_path, copy_attrs);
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
  if (e->zapflag) return delete_source(run, e);
  if (e->toobig) {
    if (run.target.active) return leave_for_another_disc(run, e);
    // Without a series the question is put once more.
    if (run.entries.limitstate == 2) run.entries.limitstate = 0;
    return ActionResult::kAskAgain;
  }
  if (e->is_dir) return make_directory(run, call, e);
  return copy_file(run, call, e);
}
