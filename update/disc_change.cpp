#include "update/disc_change.h"

#include <cstring>

#include "dosutil/bios.h"
#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/host_text.h"
#include "update/disc_reply.h"
#include "update/help.h"

namespace {

constexpr int kMaxDiscs = 99;

const char* side_word(int direction) {
  return direction ? "to" : "from";
}

// What one reply to the disc prompt asked for.
struct PromptReply {
  int refusals = 0;
  bool again = false;
};

PromptReply read_prompt_reply(UpdateRun& run, int direction, OptCount& opt, const char* line) {
  SeriesRecord& rec = series_of(run, direction);
  PromptReply out;
  for (const ReplyItem& item : parse_disc_reply(line)) {
    char c = item.letter;
    switch (c) {
      case '?':
      case 'h':
        if (!item.negated) {
          print_help(kUpdateVersion, 2);
          out.again = true;
        }
        break;
      case 'y':
      case ' ':
        if (item.negated) ++out.refusals;
        break;
      case 'n':
      case 'q':
        if (!item.negated) ++out.refusals;
        break;
      case 'c':
        if (item.negated) {
          ++out.refusals;
          break;
        }
        rec.acceptdisc = 1;
        if (rec.founddisc != 0) {
          rec.discno = rec.founddisc;
          std::memcpy(rec.expectpath, rec.foundpath, sizeof rec.expectpath);
          rec.expectpath[14] = '_';
        }
        break;
      case '0':
        if (item.number == rec.discno) {
          rec.acceptdisc = 1;
        } else {
          out_printf("\nIllegal reply %c - answer h if help required.\n\n",
                     '0' + static_cast<int>(item.number % 10));
          out.again = true;
        }
        break;
      default:
        if (apply_shared_reply(run, direction, opt, item)) out.again = true;
        break;
    }
  }
  return out;
}

}  // namespace

int chkwork(const UpdateRun& run) {
  bool pending = false;
  bool progress = false;
  const EntryTables& t = run.entries;
  const int last = t.filecnt > t.high ? t.filecnt : t.high;
  for (int i = 0; i <= last && i < kEntryTableSize; ++i) {
    int state = t.filestate[i];
    if (state > -2) continue;
    pending = true;
    if (state <= -3) progress = true;
    if (run.tables.debugflag) {
      out_printf("\nCHKWORK: Entry %d file state %d part no %d totclust %ld copyflag %d ", i, state,
                 t.partno[i], static_cast<long>(t.totclust[i]), t.copyflag[i]);
    }
  }
  for (int i = 0; i < kFromDetSlots; ++i) {
    const FromDet& slot = run.fromdet[i];
    if (slot.fromcopysplit == 0) continue;
    pending = true;
    if (slot.fromcopysplit > 0) progress = true;
    if (run.tables.debugflag) {
      out_printf("\nCHKWORK: From split details: entry %d copy flag %d name %s ", i,
                 slot.fromcopysplit, slot.recname);
    }
  }
  if (progress) return 1;
  return pending ? 0 : -1;
}

int endmult(UpdateRun& run, int direction, OptCount& opt, char drive, int loadflag, int workflag) {
  SeriesRecord& rec = series_of(run, direction);
  int& lastdisc = lastdisc_of(run, direction);
  pokeb(2, 0x40, 0x40);
  if (run.tables.debugflag) {
    out_printf("\nENDMULT disc %c: loadflag %d workflag %d ", drive, loadflag, workflag);
  }
  int result = 1;
  bool autoreply = false;
  bool abortflag = false;
  if (loadflag == 0) {
    rec.acceptdisc = 0;
    out_printf("\nUpdate %s drive %c: disc %d in series <<%s>> completed.", side_word(direction),
               drive, rec.discno, series_label(rec.foundpath).c_str());
    if (rec.founddisc == 0) out_puts("\nPlease make sure it is named & numbered correctly.");
    if (direction == 0 && lastdisc && workflag >= 0 && !run.reread_done) {
      // The last disc has been read but a file is still unfinished: the
      // series is read again from the first disc after which work was
      // left, for the files that were not dealt with.
      int before = rec.discno;
      for (int i = 0; i <= run.entries.filecnt && i < kEntryTableSize; ++i) {
        if (run.entries.filestate[i] == kStateWholeAfterAll) run.entries.filestate[i] = 0;
      }
      rec.discno = run.donedisc;
      rec.founddisc = run.donedisc;
      std::memcpy(rec.foundpath, rec.expectpath, sizeof rec.foundpath);
      set_disc_digits(rec.expectpath, run.donedisc, rec.expectpath[14]);
      ++rec.discno;
      step_disc_digits(rec.expectpath);
      rec.seriesend = 0;
      lastdisc = 0;
      out_printf("\n\n#### Rereading drive %c: series <<%s>> starting at disc %d", drive,
                 series_label(rec.foundpath).c_str(), rec.discno);
      if (rec.discno == before) return 0;
      // One reread, from the first disc whose work was left, takes up
      // what a disc change skipped; what is still left after it is
      // reported at the end rather than asked for again and again.
      run.reread_done = true;
    } else {
      if (lastdisc || workflag < 0) return 0;
      if (rec.discno >= kMaxDiscs) {
        // Two digits number the discs: a 100th would be taken for disc 0.
        out_printf("\n!!!Error: A multiple disc series holds at most %d discs", kMaxDiscs);
        return 3;
      }
      rec.founddisc = rec.discno;
      std::memcpy(rec.foundpath, rec.expectpath, sizeof rec.foundpath);
      ++rec.discno;
      step_disc_digits(rec.expectpath);
    }
  }
  // A disc asked for again (the wrong one was loaded) is asked for in the
  // same drive, and the user is waited for: alternating here would check
  // the other drive's disc, refuse it too, and go round without end.
  if (run.tables.swopcount != 0 && loadflag == 0) {
    if (run.tables.debugflag) {
      out_printf("\nSwopdiscflag %d disc %c ", run.tables.Swopdiscflag, run.tables.swopdrive);
    }
    if (run.tables.Swopdiscflag) {
      run.tables.Swopdiscflag = 0;
      subsdisc(rec.expectpath, run.tables);
      subsdisc(rec.foundpath, run.tables);
    } else {
      run.tables.Swopdiscflag = 1;
      rec.expectpath[0] = run.tables.swopdrive;
      rec.foundpath[0] = run.tables.swopdrive;
    }
    drive = rec.expectpath[0];
    autoreply = true;
    if (run.tables.debugflag) out_printf(" - disc now %c ", drive);
  }
  bool show_prompt = true;
  for (;;) {
    if (show_prompt) {
      out_printf("\n\nPlease load drive %c: with ", drive);
      if (rec.seriesend) {
        out_printf("an empty disc which will be %d in\nthis series.", rec.discno);
        workflag = 1;
      } else {
        out_printf("disc %d in this series.", rec.discno);
      }
      if (!autoreply) out_puts("\nPress Enter when ready (or h for help) ");
    }
    show_prompt = true;
    // The prompt is a question: it is out before the wait, also into a pipe.
    out_flush_now();
    char* line = run.buffer;
    if (autoreply) {
      line[0] = 0;
      autoreply = false;
    } else {
      read_line(line, run.buffer_size);
    }
    put_text("\r");
    if (abort_count != 0) return 3;
    if (abortflag) {
      // The answer to "Do you wish to continue updating?": n stops, an
      // empty reply or y goes back to the prompt.
      std::string answer = line;
      lower_case(answer.data());
      size_t p = answer.find_first_not_of(' ');
      if (p != std::string::npos && answer[p] == 'n') return 3;
      abortflag = false;
      continue;
    }
    PromptReply reply = read_prompt_reply(run, direction, opt, line);
    if (reply.again) continue;
    if (reply.refusals > 0) {
      if (reply.refusals > 1 || workflag <= 0) return 3;
      out_puts("\n\n!!!Warning: Aborting may result in an inconsistant update\n");
      out_puts("Do you wish to continue updating?(y)");
      abortflag = true;
      show_prompt = false;
      continue;
    }
    int check = disc_check(drive, run.buffer);
    if (check == 0) {
      out_puts("\n");
      return result;
    }
    report_disc_check(drive, check);
  }
}

void start_pass(UpdateRun& run, bool source_restart) {
  if (!source_restart) {
    run.entries.filecnt = run.entries.savedfilecnt;
    run.entries.deferred = 0;
    run.target.prevseriesend = run.target.seriesend;
    run.target.seriesend = 1;
    run.target.founddisc = 0;
  }
  run.source.seriesend = 1;
  run.source.founddisc = 0;
}

namespace {

PassEnd after_endmult(UpdateRun& run, OptCount& opt, int r, PassEnd restart) {
  if (abort_count != 0) return PassEnd::kAbort;
  if (opt.on('m')) run.carry_m = true;
  if (r == 1) return restart;
  if (r == 3) return PassEnd::kAbort;
  return PassEnd::kDone;
}

}  // namespace

PassEnd end_of_pass(UpdateRun& run, OptCount& opt, int wrong_disc_side) {
  run.firstpass = 0;
  if (run.source.active && wrong_disc_side != 1) {
    SeriesRecord& src = run.source;
    src.lastdisc = src.seriesend;
    int loadflag = wrong_disc_side == 0 ? 1 : 0;
    int r = chkwork(run);
    if (r == -1 && loadflag == 0 && run.donedisc + 1 == src.discno) {
      ++run.donedisc;
      run.donedigits[0] = src.foundpath[12];
      run.donedigits[1] = src.foundpath[13];
      run.entries.savedfilecnt = run.entries.filecnt;
      if (run.tables.debugflag) {
        out_printf("\nDebug: Updated from disc %d [%c%c] filecnt %d ", run.donedisc,
                   run.donedigits[0], run.donedigits[1], run.entries.filecnt);
      }
    }
    if (!src.seriesend) r = 0;
    char drive = src.expectpath[0] != ' ' ? src.expectpath[0] : run.source_drive;
    int rc = endmult(run, 0, opt, drive, loadflag, r);
    PassEnd end = after_endmult(run, opt, rc, PassEnd::kRestartSource);
    if (end != PassEnd::kDone) return end;
  }
  if (run.target.active && wrong_disc_side != 0) {
    SeriesRecord& dst = run.target;
    int loadflag = wrong_disc_side == 1 ? 1 : 0;
    int work = -2;
    if (loadflag == 0) {
      if (dst.founddisc != 0 && !opt.on('n')) {
        dos_setattr(dst.foundpath, 0);
        if (dos_delete(dst.foundpath) != 0) {
          out_puts(" \n!!!Unable to delete old multiple series file\n");
        }
      }
      std::memcpy(dst.foundpath, dst.expectpath, sizeof dst.foundpath);
      // With nothing left the run ends on this disc whatever it was before,
      // so it is marked as the last: a "-" would send a restore looking
      // for a disc that never comes.
      work = chkwork(run);
      const bool nothing_left = run.entries.deferred == 0 && work < 0;
      if (!nothing_left && (run.entries.deferred != 0 || !(dst.seriesend || run.tables.lastdisc))) {
        dst.foundpath[14] = '-';
        run.tables.lastdisc = 0;
      } else {
        run.tables.lastdisc = 1;
      }
      if (!opt.on('n')) {
        int h = dos_create(dst.foundpath, kAttrReadOnly | kAttrSystem);
        if (h < 0 || dos_close(h) != 0) {
          out_printf(" \n\n!!!Error creating new multiple series file %s\n", dst.foundpath);
        }
      }
    }
    char drive = dst.expectpath[0] != ' ' ? dst.expectpath[0] : run.space.drive;
    int rc = endmult(run, 1, opt, drive, loadflag, work == -2 ? chkwork(run) : work);
    return after_endmult(run, opt, rc, PassEnd::kRestartTarget);
  }
  return PassEnd::kDone;
}
