/*
 * Puts split files back together from headers and their data part files, or copies a part
 * unchanged to another disc. read_source_split_header decodes a header and ties the entry to a
 * slot in run.fromdet; begin_restore_evaluation then lets the entry stand for the whole file, and
 * restore_part appends the data through run.buffer. The slot carries the state from part to part:
 * the open replacement, the bytes written so far, and fromcopysplit, positive for go ahead and
 * negative for refused. Parts must come in order from byte 0, and the replacement is committed
 * after the last.
 */
#include "update/restore.h"

#include <cstring>

#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/host_text.h"
#include "update/comparison.h"
#include "update/split_header.h"

namespace {

// Only A to Z are folded, whatever the locale. The end mark takes part in the comparison, so "ab"
// does not match "abc": 0 meets 'c' and the result is false.
bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Null means that the entry is no restore, either because fromsplit is 0 or because the index lies
// outside the table; callers must test for it.
FromDet* slot_of(UpdateRun& run, const EntryState& e) {
  if (e.fromsplit == 0 || e.fromdetptr < 0 || e.fromdetptr >= kFromDetSlots) return nullptr;
  return &run.fromdet[e.fromdetptr];
}

const FromDet* slot_of(const UpdateRun& run, const EntryState& e) {
  if (e.fromsplit == 0 || e.fromdetptr < 0 || e.fromdetptr >= kFromDetSlots) return nullptr;
  return &run.fromdet[e.fromdetptr];
}

// Calling this again does nothing more, because the handle is then -1. The decision in
// fromcopysplit is left alone and is the caller's to set.
void drop(FromDet* slot) {
  if (slot->handle >= 0) dos_abandon_replacement(slot->handle);
  slot->handle = -1;
  slot->written_end = 0;
}

}  // namespace

int read_source_split_header(UpdateRun& run, UpdateCall& call, EntryState* e) {
  (void)call;
  CopyRecord rec;
  FileOpsContext context{run.tables.debugflag};
  // Without a destination the call serves to bring the file into run.buffer, which is decoded
  // next. A file that cannot be read returns 0 with fromsplit untouched.
  if (filecpy(e->src_path.c_str(), nullptr, &rec, run.buffer, run.buffer_size, 0, context) != 0) {
    return 0;
  }
  SplitHeader h;
  SplitDecode kind =
      decode_split_header(reinterpret_cast<const uint8_t*>(run.buffer), kSplitHeaderSize, &h);
  if (kind == SplitDecode::kNotHeader) return 0;
  if (kind == SplitDecode::kDamaged) {
    // Copied as a file it would stand under the real name as 1023 bytes of
    // header; followed, its name could lead anywhere.
    begin_status_line(e);
    out_printf("%s  !!!damaged split header - not restored", e->status.c_str());
    return 1;
  }
  int slot = -1;
  for (int i = 0; i < kFromDetSlots; ++i) {
    if (same_name(run.fromdet[i].recname, e->name)) slot = i;
  }
  if (slot < 0) {
    // A slot that holds a yes or a refusal is kept, since later parts of its file look it up by
    // name; just an undecided one (0) is taken over, after dropping what it had open.
    for (int i = 0; i < kFromDetSlots && slot < 0; ++i) {
      if (run.fromdet[i].fromcopysplit == 0) {
        drop(&run.fromdet[i]);
        slot = i;
        std::snprintf(run.fromdet[i].recname, sizeof run.fromdet[i].recname, "%s", e->name);
      }
    }
  }
  if (slot < 0) {
    out_puts("System error: no free entries in FROMDET\n");
    return -1;
  }
  FromDet& d = run.fromdet[slot];
  d.partno = h.partno;
  // Part 1 starts the file afresh, so a decision from an earlier pass over the same name is
  // forgotten.
  if (h.partno == 1) d.fromcopysplit = 0;
  e->fromdetptr = slot;
  e->from_header = h;
  if (run.tables.debugflag) {
    out_printf("\nFROM SPLIT HEADER: File size %ld start byte %ld part size %ld\n",
               static_cast<long>(h.filesize), static_cast<long>(h.startbyte),
               static_cast<long>(h.partsize));
    out_printf("cluster size %d prev cluster %d part no %d name %s\n", h.partclust, h.prevclust,
               h.partno, h.partname);
    out_printf("fromdetptr %d fromcopysplit %d recname %s\n", slot, d.fromcopysplit, d.recname);
  }
  char part[13];
  std::snprintf(part, sizeof part, "%s", h.partname);
  lower_case(part);
  size_t cut = e->src_path.rfind('\\');
  e->fromsppath = e->src_path.substr(0, cut == std::string::npos ? 0 : cut + 1) + part;
  std::snprintf(run.last_partname, sizeof run.last_partname, "%s", part);
  if (!part_name_agrees(h.partname, e->name)) {
    out_printf("\nUPDATE: System error - split files not in agreement: %s : %s\n",
               e->src_path.c_str(), e->fromsppath.c_str());
    return -1;
  }
  // Set last, so that slot_of finds no slot for an entry that failed a check above.
  // begin_restore_evaluation later replaces the 1.
  e->fromsplit = 1;
  return 0;
}

bool passed_over_in_source_series(const UpdateRun& run, const char* name) {
  if (run.source.founddisc != 0 && same_name(name, run.source.foundpath + 3)) return true;
  return run.source.active && run.last_partname[0] != 0 && same_name(name, run.last_partname);
}

void begin_restore_evaluation(UpdateRun& run, EntryState* e) {
  if (e->fromsplit == 0) return;
  const SplitHeader& h = e->from_header;
  e->record.to_offset = static_cast<uint32_t>(h.startbyte);
  e->record.count = static_cast<uint32_t>(h.partsize);
  // For a 300000-byte file whose second and last part starts at 200000, size becomes 300000 while
  // to_offset is 200000 and count 100000.
  e->size = static_cast<uint64_t>(h.filesize);
  e->lfromcluster = clusters_of(e->size, run.space.cluster_size);
  // Both values must differ from 0, which slot_of reads as no split part. The twelfth character of
  // the part's name, when it is '_', marks the last part.
  e->fromsplit = h.partname[11] == '_' ? -1 : run.entries.filecnt + 1;
}

bool restore_goes_ahead(const UpdateRun& run, const EntryState& e) {
  const FromDet* slot = slot_of(run, e);
  return slot != nullptr && slot->fromcopysplit > 0;
}

bool restore_declined(const UpdateRun& run, const EntryState& e) {
  const FromDet* slot = slot_of(run, e);
  return slot != nullptr && slot->fromcopysplit < 0;
}

void note_restore_refused(UpdateRun& run, const EntryState& e) {
  FromDet* slot = slot_of(run, e);
  if (slot == nullptr) return;
  drop(slot);
  slot->fromcopysplit = -1;
}

int restore_part(UpdateRun& run, UpdateCall& call, EntryState* e) {
  FromDet* slot = slot_of(run, *e);
  if (slot == nullptr) return kOpenFail;
  const SplitHeader& h = e->from_header;
  const bool last = h.partname[11] == '_';
  if (h.startbyte == 0) {
    drop(slot);
    HostMeta meta;
    const HostMeta* source = dos_host_meta(e->src_path.c_str(), &meta) == 0 ? &meta : nullptr;
    slot->handle = dos_create_replacement(e->dst_path.c_str(), e->attr & 0x27, source);
    if (slot->handle < 0) {
      out_printf("  !!!Update failed  \n  !!!Unable to open %s for writing", e->dst_path.c_str());
      slot->fromcopysplit = -1;
      return kCopySide | kOpenFail;
    }
    std::snprintf(slot->target, sizeof slot->target, "%s", e->dst_path.c_str());
  } else if (slot->handle < 0 || h.startbyte != slot->written_end) {
    // The part before this one was never written: the file cannot be whole.
    out_printf("  !!!part %d of split file follows no part read - not restored", h.partno);
    drop(slot);
    slot->fromcopysplit = -1;
    return kCopySide | kSeekFail;
  }
  int result = 0;
  int in = dos_open(e->fromsppath.c_str(), 0);
  if (in < 0) {
    result = kOpenFail;
  } else if (dos_seek(slot->handle, h.startbyte, 0) < 0) {
    result = kCopySide | kSeekFail;
  } else {
    // -1 reads the last part to the end of its file, and the total is checked below against
    // filesize. Other parts stop at partsize: with a 4096-byte buffer and 10000 bytes, full reads
    // are 4096, 4096 and 1808.
    int64_t left = last ? -1 : h.partsize;
    for (;;) {
      unsigned want = run.buffer_size;
      if (left >= 0 && static_cast<int64_t>(want) > left) want = static_cast<unsigned>(left);
      if (want == 0) break;
      int got = dos_read(in, run.buffer, want);
      if (got < 0) {
        result = kReadFail;
        break;
      }
      if (got == 0) break;
      if (dos_write(slot->handle, run.buffer, static_cast<unsigned>(got)) != got) {
        result = kCopySide | kWriteFail;
        break;
      }
      slot->written_end += got;
      if (left >= 0) left -= got;
    }
    if (result == 0 && left > 0) result = kReadFail;  // the part file is short
  }
  if (in >= 0) dos_close(in);
  if (result == 0 && last) {
    if (slot->written_end != h.filesize) {
      result = kReadFail;
    } else {
      dos_setftime(slot->handle, e->date, e->time);
      int handle = slot->handle;
      // The slot gives up the handle before the commit, so that drop below does not abandon a
      // handle already passed on when the commit fails.
      slot->handle = -1;
      if (dos_commit_replacement(handle) != 0) result = kCopySide | kWriteFail;
    }
  }
  if (result != 0) {
    out_printf("  !!!Update failed  \n  !!!Error in %s split part %s - file not restored",
               (result & kCopySide) ? "writing" : "reading", e->fromsppath.c_str());
    // The bytes of earlier parts go too, and the -1 makes restore_declined true for the later
    // ones.
    drop(slot);
    slot->fromcopysplit = -1;
    return result;
  }
  if (call.optcount['s'] <= 1) {
    out_printf("  %ccopy ", ' ');
    if (!last) out_printf("%c", kSplitMark);
    out_puts(e->copyexists ? "updated" : "made   ");
    out_puts(" ");
  }
  refresh_free_clusters(&run.space);
  return 0;
}

int copy_part_as_is(UpdateRun& run, UpdateCall& call, EntryState* e) {
  const SplitHeader& h = e->from_header;
  const bool last = h.partname[11] == '_';
  char part[13];
  std::snprintf(part, sizeof part, "%s", h.partname);
  lower_case(part);
  size_t cut = e->dst_path.rfind('\\');
  std::string to_part = e->dst_path.substr(0, cut == std::string::npos ? 0 : cut + 1) + part;
  FileOpsContext context{run.tables.debugflag};
  const int attrs = e->copy_attr & ~kAttrReadOnly & 0x27;
  // Attributes are cleared first because a read-only file from an earlier copy would resist being
  // overwritten or deleted.
  dos_setattr(e->dst_path.c_str(), 0);
  if (!e->ptosppath.empty()) dos_setattr(e->ptosppath.c_str(), 0);
  if (!e->ptosppath.empty() && e->ptosppath != to_part) {
    // The old part went by another name: the new header names this one.
    dos_delete(e->ptosppath.c_str());
  }
  e->ptosppath = to_part;
  CopyRecord data;
  int result = filecpy(e->fromsppath.c_str(), to_part.c_str(), &data, run.buffer, run.buffer_size,
                       attrs, context);
  if (result == 0) {
    CopyRecord header;
    result = filecpy(e->src_path.c_str(), e->dst_path.c_str(), &header, run.buffer, run.buffer_size,
                     attrs, context);
  }
  if (result != 0) {
    const std::string& failed = (result & kCopySide) ? to_part : e->fromsppath;
    out_puts("  !!!Update failed  (split header) \n  !!!");
    if (result & kOpenFail) {
      out_printf("Unable to open %s ", failed.c_str());
    } else {
      out_puts("Error in ");
      if (result & kReadFail) out_puts("reading ");
      if (result & kWriteFail) out_puts("writing ");
      out_printf("file %s - copy deleted", failed.c_str());
    }
    dos_delete(e->dst_path.c_str());
    dos_delete(to_part.c_str());
    refresh_free_clusters(&run.space);
    return result;
  }
  if (call.optcount['s'] <= 1) {
    out_printf("  %ccopy ", last ? ' ' : kSplitMark);
    out_puts(e->copyexists ? "updated" : "made   ");
    out_puts(" ");
  }
  refresh_free_clusters(&run.space);
  return 0;
}

int abandon_unfinished_restores(UpdateRun& run) {
  int left = 0;
  for (int i = 0; i < kFromDetSlots; ++i) {
    FromDet& slot = run.fromdet[i];
    // A handle is still open only where a restore began and its last part did not come; finished,
    // failed and refused files have -1 here.
    if (slot.handle < 0) continue;
    out_printf(
        " \n!!!Split file %s not restored - the discs with its later parts were not read;"
        " any earlier copy is unchanged",
        slot.target);
    drop(&slot);
    ++left;
  }
  return left;
}
