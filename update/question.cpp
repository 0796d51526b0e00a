#include "update/question.h"

#include <cstring>

#include "dosutil/command.h"
#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/host_text.h"
#include "update/disc_change.h"
#include "update/help.h"

namespace {

constexpr int kJoinRoom = 256;
// More entries than any directory holds.
constexpr int kAnyEntries = 1 << 30;

// Files the question shows with "l": the bytes with control characters made
// visible, so a binary file cannot upset the screen.
const char* const kFileLister[] = {"cat", "-v", "--"};
const char* const kDirLister[] = {"ls", "-l", "--"};

// Any piece of multiple-disc work open: files in the middle of a split (1),
// files waiting for a disc (0), nothing (-1).
int open_work(const UpdateRun& run) {
  if (!run.target.active && !run.source.active) return -1;
  return chkwork(run);
}

bool run_lister(const std::vector<std::string>& argv) {
  return run_host_program(argv) >= 0;
}

// The reply g: the long listing of the source and then the copy.
void give_details(const EntryState& e) {
  char joined[kJoinRoom];
  const std::string words[] = {"ls", e.src_path, "/ln"};
  char* ptrs[3];
  for (int i = 0; i < 3; ++i) ptrs[i] = const_cast<char*>(words[i].c_str());
  bool ok = join_words(ptrs, 3, joined, kJoinRoom) > 0;
  if (ok) {
    out_puts("\n");
    std::vector<std::string> argv(std::begin(kDirLister), std::end(kDirLister));
    argv.push_back(dos_host_path(e.src_path.c_str()));
    ok = run_lister(argv);
    if (ok) {
      ptrs[1] = const_cast<char*>(e.dst_path.c_str());
      ok = join_words(ptrs, 3, joined, kJoinRoom) > 0;
      if (ok) {
        argv.back() = dos_host_path(e.dst_path.c_str());
        ok = run_lister(argv);
      }
    }
    out_puts("\n");
  }
  if (!ok) out_puts("Unable to give details - insufficient memory\n");
}

// The reply l (or ls), with the whole reply line.
void list_reply(const EntryState& e, char* line, bool directory) {
  char* split[kCommandWordsMax];
  int n = split_words(line, split, kCommandWordsMax);
  if (n < 0) n = -n;
  std::vector<std::string> words;
  std::vector<bool> is_path;
  for (int i = 0; i < n; ++i) {
    words.emplace_back(split[i]);
    is_path.push_back(false);
  }
  if (words.empty()) {
    words.emplace_back();
    is_path.push_back(false);
  }
  words[0] = directory ? "ls" : "l";
  if (words.size() == 1) {
    words.emplace_back();
    is_path.push_back(false);
  }
  std::string src = e.src_path;
  std::string dst = e.dst_path;
  if (directory) {
    // The paths name their directories for the moment.
    size_t s = src.rfind('\\');
    if (s != std::string::npos) src.resize(s);
    size_t d = dst.rfind('\\');
    if (d != std::string::npos) dst.resize(d);
  }
  if (!words[1].empty() && words[1][0] == 'f') {
    words[1] = src;
    is_path[1] = true;
  } else if (!words[1].empty() && words[1][0] == 't') {
    words[1] = dst;
    is_path[1] = true;
  } else {
    words.push_back(src);
    is_path.push_back(true);
  }
  std::vector<char*> ptrs;
  for (auto& w : words) ptrs.push_back(w.data());
  char joined[kJoinRoom];
  bool ok = join_words(ptrs.data(), static_cast<int>(ptrs.size()), joined, kJoinRoom) > 0;
  if (ok) {
    out_puts("\n");
    ok = run_lister(lister_command(words, is_path));
    out_puts("\n");
  }
  if (!ok) out_puts("Unable to list file - insufficient memory\n");
}

// The reply x: the rest of the reply runs as a command, after which
// nothing known of the destination or the source is trusted any more.
void run_reply_command(UpdateRun& run, UpdateCall& call, const char* command) {
  if (run_user_line(command) < 0) {
    out_puts("Unable to execute command - insufficient memory\n");
  }
  // The command may have changed the destination: from here on each
  // copy is looked up on the disc again, not in the command's index
  // (and the cache of option k starts afresh).
  call.dest_names.indexed = false;
  run.cache.valid = 0;
  // The count of the destination's entries, which spares the
  // look-ups once every entry has been found, may be short now.
  call.dest_entry_count = kAnyEntries;
  // Nor do the sub-directories the listing met stand for the
  // source any longer: the descent searches again.
  call.listed_dirs_valid = false;
}

// The reply m: the series goes on (or, negated, off) for the destination.
void reply_m(UpdateRun& run, UpdateCall& call, EntryState* e, bool negated, int* askflag_out,
             int* carryon_out) {
  OptCount& opt = call.optcount;
  int& askflag = *askflag_out;
  int& carryon = *carryon_out;
  if (negated) {
    run.target.active = 0;
    opt['m'] = -1;
    return;
  }
  call.saved['m'] = 1;
  opt['m'] = 1;
  if (run.space.dest_floppy && run.entries.limitstate != 1) {
    run.target.active = 1;
    run.carry_m = true;
    // A file with no copy here that will not be split on this disc
    // takes the reply as its go-ahead: it goes to another disc.
    if (e->toobig && !e->copyexists &&
        (run.entries.deferred > 1 || !run.target.seriesend ||
         run.space.totclus / 2 > run.space.lfreetocluster)) {
      carryon = 1;
      askflag = 0;
    }
  } else {
    out_printf("\nOption m ignored as not %s", run.entries.limitstate == 1
                                                   ? "enough room in Update tables\n\n"
                                                   : "using floppy discs\n\n");
    opt['m'] = 0;
    call.saved['m'] = 0;
  }
  if (run.tables.debugflag) {
    out_printf("\nM replied to question: askflag %d carryon %d toobig %d copyexists %d\n", askflag,
               carryon, e->toobig, e->copyexists);
  }
}

}  // namespace

std::vector<std::string> lister_command(const std::vector<std::string>& dos_words,
                                        const std::vector<bool>& is_path) {
  std::vector<std::string> argv;
  if (!dos_words.empty() && dos_words[0] == "ls") {
    argv.assign(std::begin(kDirLister), std::end(kDirLister));
  } else {
    argv.assign(std::begin(kFileLister), std::end(kFileLister));
  }
  for (size_t i = 1; i < dos_words.size(); ++i) {
    if (dos_words[i].empty()) continue;
    if (i < is_path.size() && is_path[i]) {
      std::string host = dos_host_path(dos_words[i].c_str());
      if (!host.empty()) argv.push_back(host);
    } else {
      argv.push_back(host_from_cp437(dos_words[i]));
    }
  }
  return argv;
}

Answer ask_question(UpdateRun& run, UpdateCall& call, EntryState* e) {
  OptCount& opt = call.optcount;
  bool copy_readonly = e->copyexists && (e->copy_attr & kAttrReadOnly);
  std::string question = e->zapflag ? "   delete" : "   update";
  if (e->Bothreadonly) question += " <r>";
  if (copy_readonly) question += " file to read only copy";
  question += "?(n) ";
  out_flush();
  put_text(question.c_str());

  int askflag = 1;
  int carryon = 0;
  for (;;) {
    char* reply = run.buffer;
    read_line(reply, run.buffer_size);
    put_text("\r");
    if (abort_count != 0) return Answer::kAbort;
    // The letters count in either case; the command after x runs as typed.
    const std::string typed = reply;
    lower_case(reply);
    char* p = reply;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 0) p = const_cast<char*>(e->quitpending ? "y" : "n");
    askflag = 1;
    carryon = 0;
    e->Forceask = 0;
    bool flag = false;
    bool read_again = false;
    bool shown = false;
    for (; *p != 0 && *p != ' ' && !read_again; ++p) {
      char c = *p;
      bool negated = flag;
      flag = false;
      switch (c) {
        case '\'':
          run.tables.debugflag = negated ? 0 : 1;
          break;
        case '~':
        case '!':
          flag = !negated;
          break;
        case '_':
          run.tables.lastdisc = 1;
          break;
        case 'g':
          give_details(*e);
          e->Forceask = 1;
          shown = true;
          break;
        case '?':
        case 'h':
          if (!negated) {
            print_help(kUpdateVersion, 1);
            e->Forceask = 1;
            shown = true;
          }
          break;
        case 'l':
          list_reply(*e, reply, p[1] == 's');
          e->Forceask = 1;
          shown = true;
          p += std::strlen(p) - 1;  // the rest of the reply is dropped
          break;
        case 'x':
          run_reply_command(run, call, typed.c_str() + (p + 1 - reply));
          e->Forceask = 1;
          shown = true;
          p += std::strlen(p) - 1;
          break;
        case 'q':
          if (!negated) {
            if (p[1] == 'q') {
              out_puts("\n");
              return Answer::kAbort;
            }
            int work = open_work(run);
            if (e->quitpending || work == 0) {
              out_puts(" \n");
              return Answer::kQuit;
            }
            out_puts("!!!Warning: ");
            out_puts("\n\nAborting may result in an inconsistant update\n");
            out_flush();
            put_text("Do you wish to continue updating?(y)");
            e->quitpending = 1;
            read_again = true;
          } else if (e->quitpending) {
            askflag = 0;
            e->quitpending = 0;
            e->Forceask = 1;
          }
          break;
        case 'n':
        case 'y': {
          bool yes = (c == 'y') != negated;
          askflag = 0;
          if (yes) {
            if (e->quitpending) {
              e->quitpending = 0;
              e->Forceask = 1;
            } else {
              if (copy_readonly) e->readonlyok = 1;
              carryon = 1;
            }
          } else if (e->quitpending) {
            out_puts("\n");
            return Answer::kQuit;
          }
          break;
        }
        case 'm':
          reply_m(run, call, e, negated, &askflag, &carryon);
          break;
        default:
          if (c >= 'a' && c <= 'z') {
            opt[c] = negated ? -1 : 1;
          } else {
            out_printf("\nIllegal reply %c - answer h if help required.\n\n", c);
            e->Forceask = 1;
          }
          break;
      }
    }
    if (shown && e->toobig && run.target.founddisc == 0 && run.entries.limitstate == 2) {
      run.entries.limitstate = 0;
    }
    if (read_again) continue;
    break;
  }
  put_text("                                                                               \r");
  if (askflag || e->Forceask) return Answer::kAskAgain;
  out_printf("%s", e->status.c_str());
  out_flush();
  return carryon ? Answer::kYes : Answer::kNo;
}
