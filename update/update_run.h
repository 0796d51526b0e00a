// The state of one run of update. UpdateRun owns everything run-wide (the
// copy buffer, the option tables, the entry tables, the destination's disc
// space, the directory cache, the command file); UpdateCall holds the locals
// of one call of update_main (the top run, or a child run of the tree
// descent, which has its own); EntryState the per-entry flags of the
// comparison, the question and the action. Each stage receives them by
// reference, so a test can build a run, drive one stage and read its state.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "dosutil/dos_types.h"
#include "update/dircache.h"
#include "update/disc_space.h"
#include "update/entry_tables.h"
#include "update/file_ops.h"
#include "update/options.h"
#include "update/series.h"
#include "update/split_header.h"

// A split file being put together again from a source series.
constexpr int kFromDetSlots = 3;
struct FromDet {
  char recname[13] = {};  // the split header's name
  // 0 free or done; 1 the restore goes ahead (later parts are copied
  // without asking); -1 the file is not restored (later parts are passed
  // over).
  int fromcopysplit = 0;
  int partno = 0;  // the last part seen
  // The file being put together: a replacement that no listing shows until
  // its last part is in (-1 none), and the byte up to which it is whole.
  // A part that does not follow on is never written after a gap.
  int handle = -1;
  int64_t written_end = 0;
  char target[kPathBufferSize] = {};
};

constexpr int kCommandTextSize = 1536;
constexpr int kCommandLineMax = 255;  // characters of one command-file line
constexpr int kCommandWordsMax = 50;

// The command file (or the keyboard for "@*") and the text area that keeps
// the lines a later pass replays.
struct CommandFile {
  bool keyboard = false;
  std::string name;
  bool reading = false;
  bool first_line = false;
  bool ended = false;
  char text[kCommandTextSize] = {};
  int write_pos = 0;
  int room = kCommandTextSize;
  int end_pos = 0;
  // The file's text, read whole when it was opened, and how far it is read.
  std::string content;
  size_t content_pos = 0;
  // Read-ahead of the open file.
  char block[4096] = {};
  int block_pos = 0;
  int block_len = 0;
  bool at_end = false;
  // The keyboard's last line was ended by Ctrl-Z: no more lines follow.
  bool keys_ended = false;
};

struct UpdateRun {
  char* buffer = nullptr;  // the copy buffer
  unsigned buffer_size = 0;
  OptionTables tables;
  SeriesRecord target;
  SeriesRecord source;
  int firstpass = 1;
  // The source discs read so far after which no work was pending: the last
  // one's number and its series file's digits.
  int donedisc = 0;
  char donedigits[3] = "00";
  FromDet fromdet[kFromDetSlots];
  bool carry_m = false;      // option m holds for the later lines and passes
  char source_drive = 0;     // the drive of the last command's source
  bool reread_done = false;  // the source series has been read again once
  // The data part name of the last source split header met: that file is
  // read through its header, never on its own.
  char last_partname[13] = {};
  EntryTables entries;
  std::string entry_key;  // the key of the entry being counted, its room kept
  std::string ahead_copy_path;  // a copy path looked up before a copy ahead, its room kept
  std::string ahead_source_path;  // and the source it copies, its room kept too
  DiscSpace space;
  DirCache cache;
  CommandFile cmdfile;
  // Where the top command copies to, as a host path (or its DOS path on a
  // drive without one), so that the descent never enters it when it lies
  // inside the source tree.
  std::string own_destination;
  int found = 0;        // any command at any depth found an acceptable entry
  char progress = '/';  // the turning bar of option s
};

// The per-entry state of the comparison, the question and the action.
struct EntryState {
  // The source entry.
  char name[13] = {};
  uint16_t date = 0;
  uint16_t time = 0;
  uint64_t size = 0;  // in bytes, whole (the DOS field of a search clamps it)
  int attr = 0;
  // False while attr holds only what the source's mode shows (read-only,
  // directory): the bits the host keeps apart are read once they matter.
  bool attr_exact = true;
  bool is_dir = false;
  int64_t lfromcluster = 0;
  std::string src_path;
  std::string dst_path;
  // The copy.
  int copyexists = 0;
  char copy_name[13] = {};
  uint16_t copy_date = 0;
  uint16_t copy_time = 0;
  uint64_t copy_size = 0;
  int copy_attr = 0;
  int64_t ltocluster = -1;
  CopyRecord record;
  // The flags.
  int needupdate = 0;
  int noupdate = 0;
  int unusual = 0;
  int readonlyok = 0;
  int Forceask = 0;
  int Bothreadonly = 0;
  int toobig = 0;
  int zapflag = 0;
  int quitpending = 0;
  // A part of a split file. tosplit: filecnt + 1 while the copy side is a
  // split part (planned, or found as a split header on the disc);
  // fromsplit: filecnt + 1 when the source is a split header, -1 when it is
  // the header of the last part.
  int tosplit = 0;
  int fromsplit = 0;
  int fromdetptr = -1;
  std::string ptosppath;   // the destination's data part file
  std::string fromsppath;  // the source's data part file
  char part_name[13] = {};
  SplitHeader from_header;
  int64_t part_clusters = 0;  // the clusters of the part being written
  bool part_failed = false;   // the part could not be written whole
  // The status line; field_len is where its name field ends.
  std::string status;
  size_t field_len = 0;

  // Back to the state of a new entry, the paths and the status line
  // keeping their room, so that one entry after another allocates nothing
  // for them.
  void reset() {
    std::string src = std::move(src_path), dst = std::move(dst_path), line = std::move(status);
    *this = EntryState();
    src_path = std::move(src);
    dst_path = std::move(dst);
    status = std::move(line);
    src_path.clear();
    dst_path.clear();
    status.clear();
  }
};

// The locals of one call of update_main.
struct UpdateCall {
  bool child = false;
  DescentOptions descent;
  OptCount optcount;
  OptCount saved;
  int saved_exceptions = 0;
  std::vector<std::string> exceptions;       // lower case, without "~"/"!"
  std::vector<std::string> exception_words;  // as typed, for the child runs
  int header_flag = 0;                       // 0 not printed, 1 printed, 2 never (ss)
  int errcode = 0;
  int result = 0;

  // Per command.
  std::string source_param;
  std::string dest_param;
  std::string spec_copy;                // the source specification as typed
  char dest_dir[kPathBufferSize] = {};  // ends in "\"
  // The listed entries of the destination whose copies are still to be
  // found (counted off as dest_names marks them found).
  int dest_entry_count = 0;
  DestNames dest_names;
  char source_path[kPathBufferSize] = {};
  unsigned source_kind = 0;
  int source_name_pos = 0;               // where the name part begins in source_path
  char tree_path[kPathBufferSize] = {};  // the first resolved source, before the d cut
  int tree_name_pos = 0;
  unsigned tree_kind = 0;
  bool source_floppy = false;
  int acceptable = 0;
  int lastresult = 0;
  // The sub-directories the listing met, for the descent when it would list
  // the same directory again (valid only then).
  struct SubDir {
    char name[13];
    uint16_t date;
    uint16_t time;
    uint32_t host_at;  // its host name (for the exceptions that name it) in hosts
    uint32_t host_len;
  };
  // A directory's sub-directories: a few bytes each besides their names,
  // as a tree may hold thousands of them in one place. They are kept in
  // blocks, which grow one at a time: a vector doubling its room held up to
  // three times what 10 000 of them need while it moved them.
  struct SubDirs {
    std::deque<SubDir> dirs;
    std::string hosts;  // the host names end to end

    void add(const char* name, uint16_t date, uint16_t time, std::string_view host) {
      SubDir d{
          {}, date, time, static_cast<uint32_t>(hosts.size()), static_cast<uint32_t>(host.size())};
      std::memcpy(d.name, name, sizeof d.name);
      d.name[sizeof d.name - 1] = 0;
      dirs.push_back(d);
      hosts.append(host);
    }
    std::string_view host_of(const SubDir& d) const {
      return std::string_view(hosts).substr(d.host_at, d.host_len);
    }
    void clear() {
      dirs.clear();
      hosts.clear();
    }
  };
  SubDirs listed_dirs;
  bool listed_dirs_valid = false;
  // The state of the listed entry being worked on, kept from one entry to
  // the next for its room; busy while an entry uses it.
  EntryState entry;
  bool entry_busy = false;
};

// The place a DOS directory path names, to compare with own_destination:
// its host path, or the lower-case DOS path without a trailing "\" on a
// drive that has no host path.
std::string place_of_directory(const std::string& dos_dir);

// The header of a child run's output, printed before its first entry line.
void print_child_header(UpdateCall& call);
