#include "update/placement.h"

#include <algorithm>
#include <cstring>

#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/host_text.h"
#include "update/comparison.h"
#include "update/split_header.h"

namespace {

bool index_ok(const UpdateRun& run) {
  return run.entries.filecnt >= 0 && run.entries.filecnt < kEntryTableSize;
}

int state_of(const UpdateRun& run) {
  return index_ok(run) ? run.entries.filestate[run.entries.filecnt] : kStateUnplaced;
}

void set_state(UpdateRun& run, int state) {
  if (index_ok(run)) run.entries.filestate[run.entries.filecnt] = static_cast<int8_t>(state);
}

// The directory part of the destination path, with its "\".
std::string dest_dir_of(const EntryState& e) {
  size_t cut = e.dst_path.rfind('\\');
  return cut == std::string::npos ? std::string() : e.dst_path.substr(0, cut + 1);
}

// Names the data part with its number and marker, and the path to it.
void name_part(EntryState* e, int partno, bool last) {
  std::string name = data_part_name(e->name, partno, last);
  std::snprintf(e->part_name, sizeof e->part_name, "%s", name.c_str());
  lower_case(e->part_name);
  e->ptosppath = dest_dir_of(*e) + e->part_name;
}

// The entry as if the destination had no copy of it.
void forget_copy(EntryState* e) {
  e->copyexists = 0;
  e->copy_date = 0;
  e->copy_time = 0;
  e->copy_size = 0;
  e->copy_attr = 0;
  e->ltocluster = -1;
  e->part_name[0] = 0;
  e->ptosppath.clear();
}

void set_marker(EntryState* e, char marker) {
  e->part_name[11] = marker;
  e->ptosppath = dest_dir_of(*e) + e->part_name;
}

}  // namespace

void begin_split_evaluation(UpdateRun& run, EntryState* e) {
  e->tosplit = 0;
  e->part_name[0] = 0;
  e->ptosppath.clear();
  e->part_clusters = 0;
  e->part_failed = false;
  if (is_split_state(state_of(run))) e->tosplit = run.entries.filecnt + 1;
  if (run.tables.debugflag) {
    out_printf(" entry %d state %d tosplit %d fromsplit %d", run.entries.filecnt, state_of(run),
               e->tosplit, e->fromsplit);
  }
}

int read_target_split_header(UpdateRun& run, UpdateCall& call, EntryState* e) {
  if (!e->copyexists || !run.space.dest_floppy || e->copy_size != kSplitHeaderSize ||
      (e->copy_attr & kAttrDirectory) || !index_ok(run)) {
    return 0;
  }
  CopyRecord rec;
  FileOpsContext context{run.tables.debugflag};
  if (filecpy(e->dst_path.c_str(), nullptr, &rec, run.buffer, run.buffer_size, 0, context) != 0) {
    return 0;
  }
  SplitHeader h;
  if (decode_split_header(reinterpret_cast<const uint8_t*>(run.buffer), kSplitHeaderSize, &h) !=
      SplitDecode::kHeader) {
    return 0;
  }
  const int i = run.entries.filecnt;
  if (e->fromsplit != 0 && e->fromdetptr >= 0 && run.fromdet[e->fromdetptr].partno != h.partno) {
    // The source is a part of a split file too, but another part than the
    // one here: the file on this disc is no copy of it.
    forget_copy(e);
    return 0;
  }
  run.entries.partno[i] = static_cast<uint8_t>(h.partno);
  if (h.partno == 1) run.entries.filestate[i] = kStateSplitStarted;
  if (run.tables.debugflag) {
    out_printf("\nTO SPLIT HEADER:   File size %ld start byte %ld part size %ld\n",
               static_cast<long>(h.filesize), static_cast<long>(h.startbyte),
               static_cast<long>(h.partsize));
    out_printf("cluster size %d prev cluster %d part no %d name %s entry %d\n", h.partclust,
               h.prevclust, h.partno, h.partname, i);
  }
  std::snprintf(e->part_name, sizeof e->part_name, "%s", h.partname);
  lower_case(e->part_name);
  e->ptosppath = dest_dir_of(*e) + e->part_name;
  bool agree = part_name_agrees(h.partname, e->name);
  e->record.from_offset = static_cast<uint32_t>(h.startbyte);
  if (is_split_state(run.entries.filestate[i])) {
    if (h.prevclust != run.entries.totclust[i] || !agree) {
      out_puts(" \nUPDATE: System error - split file not consistant with previous part\n");
      if (run.tables.debugflag) {
        out_printf("Files: %s ; %s start at %ld tot clusters %d last file %d copyflag %d\n",
                   e->dst_path.c_str(), e->ptosppath.c_str(), static_cast<long>(h.startbyte),
                   static_cast<int>(run.entries.totclust[i]), run.entries.partno[i],
                   run.entries.copyflag[i]);
      }
      return -1;
    }
  }
  if (e->fromsplit != 0) {
    // The same part on both sides: with option c it is copied part for
    // part (its data part file and its header as they are); any other
    // layout cannot be updated from one floppy to another.
    const SplitHeader& from = e->from_header;
    if (from.startbyte != h.startbyte || from.partsize != h.partsize || !call.optcount.on('c')) {
      out_puts(" \n!!!ERROR: Sorry but unable to update split files from one floppy to another\n");
      return -1;
    }
    out_printf(" \n%sCopying split files from floppy to floppy will probably not work\n",
               "!!!Warning: ");
  }
  e->record.count = static_cast<uint32_t>(h.partsize);
  e->tosplit = i + 1;
  e->ltocluster = h.partclust;
  int64_t from = std::max<int64_t>(0, e->lfromcluster - run.entries.totclust[i]);
  if (h.partname[11] == '-') from = std::min<int64_t>(from, h.partclust);
  e->lfromcluster = from;
  e->copy_size = static_cast<uint64_t>(h.filesize);
  // A part copied as it is needs the room of its own data, not of the
  // whole file it belongs to.
  if (e->fromsplit != 0) e->lfromcluster = e->from_header.partclust;
  return 0;
}

Placement place_entry(UpdateRun& run, UpdateCall& call, EntryState* e) {
  if (!index_ok(run)) return Placement::kDecide;
  const int i = run.entries.filecnt;
  EntryTables& t = run.entries;
  SeriesRecord& dst = run.target;
  DiscSpace& space = run.space;
  const OptCount& opt = call.optcount;
  int state = t.filestate[i];
  bool copy_is_dir = (e->copy_attr & kAttrDirectory) != 0;

  // A file placed on an earlier disc that this one also holds.
  if (state >= 0 || state == kStateWholeAfterAll) {
    if (!e->copyexists || copy_is_dir || state >= dst.discno) return Placement::kNext;
    print_child_header(call);
    if (e->noupdate || e->needupdate || e->tosplit) {
      if (opt.on('n')) {
        out_printf("%s  would have deleted duplicate copy", e->status.c_str());
      } else {
        const char* part = e->tosplit ? e->ptosppath.c_str() : nullptr;
        if (delete_copy(run, e->dst_path.c_str(), part) == 0) {
          out_printf("%s  !deleted %scopy", e->status.c_str(),
                     e->tosplit ? "excess \xAB" : "duplicate ");
        } else {
          out_printf("%s  !!!unable to delete old copy on this disc", e->status.c_str());
        }
      }
    } else {
      out_printf("%s  !!!copy also on disc %d", e->status.c_str(), state);
    }
    return Placement::kNext;
  }

  // The next part of a split that an earlier disc began.
  if ((state == kStateSplitStarted || state == kStateSplitGoesAhead) && !e->copyexists) {
    e->lfromcluster -= t.totclust[i];
    e->toobig = space.lfreetocluster - e->lfromcluster - space.totagcluster < 0 ? 1 : 0;
    if (!dst.seriesend && t.copyflag[i] == 0) {
      ++t.deferred;
      return Placement::kNext;
    }
    if (e->toobig && space.totclus / 4 > space.lfreetocluster) {
      ++t.deferred;
      return Placement::kNext;
    }
    if (t.partno[i] >= 99) {
      // No part number is left; the disc limit ends the series.
      ++t.deferred;
      return Placement::kNext;
    }
    e->record.from_offset =
        static_cast<uint32_t>(t.totclust[i] * static_cast<int64_t>(space.cluster_size));
    name_part(e, t.partno[i] + 1, !e->toobig);
    ++t.partno[i];
    e->tosplit = i + 1;
    if (run.tables.debugflag) {
      out_printf("\nSPLIT-NEXT: ptosppath: %s fromcl %ld freecl %ld frspcl %ld start %ld flag %d",
                 e->ptosppath.c_str(), static_cast<long>(e->lfromcluster),
                 static_cast<long>(space.lfreetocluster), static_cast<long>(t.totclust[i]),
                 static_cast<long>(e->record.from_offset), e->toobig);
    }
  }

  if (e->toobig) {
    ++t.deferred;
    if (e->tosplit == 0) {
      if ((!dst.seriesend && !e->copyexists && t.copyflag[i] == 0) ||
          space.totclus / 2 > space.lfreetocluster + e->ltocluster) {
        // Not split on this disc: it waits for a later one, or its copy
        // here goes when the decision updates it.
        if (!e->copyexists) return Placement::kNext;
        t.copyflag[i] = 1;
        return Placement::kDecide;
      }
      // Two digits number the parts, and the header holds a signed 32-bit
      // size: a file that needs more parts than that (or is larger) is
      // never split, and the run says so and fails rather than leave it
      // out in silence or ask for discs without end.
      int64_t per_disc = space.totclus - space.totagcluster - 1;
      int64_t first = space.lfreetocluster - space.totagcluster + e->ltocluster;
      int64_t rest = e->lfromcluster - first;
      int64_t parts = 1 + (per_disc > 0 ? (rest + per_disc - 1) / per_disc : 100);
      if (e->size > 0x7FFFFFFFu || parts > 99) {
        print_child_header(call);
        out_printf("%s  !!!too large to split over the discs of this series - not updated",
                   e->status.c_str());
        if (call.errcode == 0) call.errcode = 99;
        --t.deferred;
        t.filestate[i] = static_cast<int8_t>(dst.discno);
        return Placement::kNext;
      }
      t.copyflag[i] = 1;
      e->record.from_offset = 0;
      name_part(e, 1, false);
      t.partno[i] = 1;
      t.filestate[i] = kStateSplitStarted;
      state = kStateSplitStarted;
      e->tosplit = i + 1;
      if (e->copyexists) e->ltocluster -= 1;
    }
    int64_t part = space.lfreetocluster - space.totagcluster + e->ltocluster;
    if (part <= 0) {
      out_puts("\nSystem error - illegal cluster calculation\n");
      out_printf("lfromcluster %ld ltocluster %ld lfreetocluster %ld\n",
                 static_cast<long>(e->lfromcluster), static_cast<long>(e->ltocluster),
                 static_cast<long>(space.lfreetocluster));
      return Placement::kAbort;
    }
    e->record.count = static_cast<uint32_t>(part * static_cast<int64_t>(space.cluster_size));
    e->lfromcluster = part;
    e->toobig = 0;
    if (run.tables.debugflag) {
      out_printf(
          "\nSPLIT-INIT: %s part clusters %ld free %ld total %ld start %ld count %ld tosplit %d "
          "header clusters %d",
          e->ptosppath.c_str(), static_cast<long>(part), static_cast<long>(space.lfreetocluster),
          static_cast<long>(space.totclus), static_cast<long>(e->record.from_offset),
          static_cast<long>(e->record.count), e->tosplit, space.totagcluster);
    }
  }

  if (state == kStateNoLongerFits) {
    t.filestate[i] = static_cast<int8_t>(dst.discno);
    return Placement::kAction;
  }
  if (!dst.seriesend && !e->copyexists && t.copyflag[i] == 0) {
    // New files go to the open end of the series.
    ++t.deferred;
    return Placement::kNext;
  }
  if (t.filestate[i] == kStateSplitGoesAhead && !opt.on('n')) return Placement::kAction;
  return Placement::kDecide;
}

bool split_forces_update(const UpdateRun& run, const OptCount& opt) {
  return !opt.on('n') && state_of(run) == kStateSplitGoesAhead;
}

bool split_declined(const UpdateRun& run) {
  return state_of(run) == kStateSplitDeclined;
}

void note_declined(UpdateRun& run, EntryState* e) {
  if (e->fromsplit != 0 && e->fromdetptr >= 0) run.fromdet[e->fromdetptr].fromcopysplit = -1;
  if (e->tosplit == 0) return;
  --run.entries.deferred;
  if (e->copyexists) {
    set_state(run, kStateSplitDeclined);
  } else {
    e->tosplit = 0;
  }
}

void note_going_ahead(UpdateRun& run, EntryState* e) {
  if (e->tosplit != 0 && e->fromsplit == 0) set_state(run, kStateSplitGoesAhead);
  if (e->fromsplit != 0 && e->fromdetptr >= 0) run.fromdet[e->fromdetptr].fromcopysplit = 1;
}

ActionResult leave_for_another_disc(UpdateRun& run, EntryState* e) {
  set_state(run, e->copyexists ? kStateNoLongerFits : kStateUnplaced);
  if (index_ok(run)) run.entries.copyflag[run.entries.filecnt] = 1;
  ++run.entries.deferred;
  out_puts("  will be updated to another disc");
  if (e->copyexists) {
    const char* part = e->tosplit ? e->ptosppath.c_str() : nullptr;
    if (delete_copy(run, e->dst_path.c_str(), part) != 0) {
      out_printf(" - \n!!!unable to delete old copy of %s on this disc", e->dst_path.c_str());
    }
  }
  return ActionResult::kLeft;
}

bool write_split_header(UpdateRun& run, UpdateCall& call, EntryState* e) {
  (void)call;
  const int i = run.entries.filecnt;
  const int64_t filesize = static_cast<int64_t>(e->size);
  const int64_t start = e->record.from_offset;
  int64_t count = e->record.count;
  if (e->part_name[11] == '-') {
    // A part that reaches the end of the file is the last one; one that
    // ends exactly there too, or the next disc would get an empty part.
    if (start + count >= filesize) count = 0;
    if (count == 0) {
      dos_setattr(e->ptosppath.c_str(), 0);
      dos_delete(e->ptosppath.c_str());
      set_marker(e, '_');
      if (index_ok(run) && run.entries.partno[i] == 1) {
        // The whole file fits after all: no split.
        e->tosplit = 0;
        set_state(run, kStateWholeAfterAll);
        e->record = CopyRecord();
        return false;
      }
    }
  }
  if (e->part_name[11] == '_' && count != 0) {
    dos_setattr(e->ptosppath.c_str(), 0);
    dos_delete(e->ptosppath.c_str());
    set_marker(e, '-');
    if (index_ok(run)) run.entries.copyflag[i] = 1;
  }
  e->record.count = static_cast<uint32_t>(count);
  dos_setattr(e->dst_path.c_str(), 0);
  dos_delete(e->dst_path.c_str());
  SplitHeader h;
  h.filesize = static_cast<int32_t>(filesize);
  h.startbyte = static_cast<int32_t>(start);
  h.partsize = static_cast<int32_t>(count);
  h.partclust = static_cast<uint16_t>(e->lfromcluster);
  h.prevclust = static_cast<uint16_t>(index_ok(run) ? run.entries.totclust[i] : 0);
  h.partno = index_ok(run) ? run.entries.partno[i] : 1;
  std::snprintf(h.partname, sizeof h.partname, "%s", e->part_name);
  for (char* p = h.partname; *p != 0; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  e->part_clusters = e->lfromcluster;
  if (run.tables.debugflag) {
    out_printf("\nTO SPLIT HEADER:   File size %ld start byte %ld part size %ld\n",
               static_cast<long>(h.filesize), static_cast<long>(h.startbyte),
               static_cast<long>(h.partsize));
    out_printf("cluster size %d prev cluster %d part no %d name %s entry %d\n", h.partclust,
               h.prevclust, h.partno, h.partname, i);
  }
  encode_split_header(h, reinterpret_cast<uint8_t*>(run.buffer));
  CopyRecord rec;
  rec.count = kSplitHeaderSize;
  rec.date = e->date;
  rec.time = e->time;
  FileOpsContext context{run.tables.debugflag};
  context.copy_attr = kNoCopy;
  if (filecpy(nullptr, e->dst_path.c_str(), &rec, run.buffer, run.buffer_size, e->attr & 0x27,
              context) != 0) {
    out_printf("  !!!Update failed writing split header; Free clusters %ld/%u\n",
               static_cast<long>(run.space.lfreetocluster),
               static_cast<unsigned>(dos_freespace(run.space.drive)));
  }
  return true;
}

void finish_entry(UpdateRun& run, const EntryState& e) {
  if (e.fromsplit == -1 && e.fromdetptr >= 0) run.fromdet[e.fromdetptr].fromcopysplit = 0;
  if (!index_ok(run)) return;
  const int i = run.entries.filecnt;
  EntryTables& t = run.entries;
  if (e.tosplit != 0 && e.part_failed) {
    // The part is not on the disc: the next disc takes it up again at the
    // same place, so no part is ever missing from the middle of the file.
    if (t.partno[i] > 0) --t.partno[i];
    if (t.partno[i] == 0) t.filestate[i] = kStateUnplaced;
    t.copyflag[i] = 1;
    ++t.deferred;
    return;
  }
  // A part copied as it is from another floppy is done with: the split
  // goes on only where this run writes the parts itself.
  if (e.tosplit != 0 && e.fromsplit == 0 && e.part_name[11] == '-') {
    t.totclust[i] += static_cast<int32_t>(e.part_clusters != 0 ? e.part_clusters : e.lfromcluster);
    ++t.deferred;
    return;
  }
  if (t.filestate[i] == kStateWholeAfterAll) return;
  t.filestate[i] = e.is_dir ? kStateDirectory : static_cast<int8_t>(run.target.discno);
}
