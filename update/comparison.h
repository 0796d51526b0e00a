// The comparison of a source entry with its copy: the status line, the rule
// book that decides from dates, times, sizes (and on request the contents)
// whether the copy is current, older, newer or different, and the decision
// whether to update and whether to ask. The pure rules take an entry and the
// option counts, so the decision table is tested without a disc.
#pragma once

#include <functional>

#include "update/update_run.h"

constexpr char kSplitMark = static_cast<char>(0xAB);

// Starts the status line: " \n" and the lower-case name in an 18-character
// field with its "<d>" or attribute marks.
void begin_status_line(EntryState* e);

struct CompareResult {
  int lastresult = 0;          // filecmp's result word, 0 when not inspected
  bool clear_archive = false;  // an up-to-date copy counts as a backup
};

// Appends the outcome for a found copy (or "  no copy found") to the status
// line and sets needupdate, noupdate and unusual. inspect compares the
// contents when the rule asks for it and returns filecmp's result word.
CompareResult compare_outcome(EntryState* e, const OptCount& opt,
                              const std::function<int()>& inspect);

// The copy is made when n is off, e does not exclude a missing copy, and u
// or needupdate asks for it.
bool decide_update(const EntryState& e, const OptCount& opt);
// The question must be asked: p, Forceask, or a read-only copy that r, w
// or c do not cover.
bool must_ask(const EntryState& e, const OptCount& opt);

// Clears the source's archive bit (option a), for a split part also that
// of its data part file: false when the layer refused
// (no permission). Left set, the bit only makes the next run take the file
// again, but the user asked for it to be cleared and is told, with this
// text, that it was not.
bool clear_archive_bit(const EntryState& e);
constexpr char kArchiveNotCleared[] = " !!!archive bit not cleared";

// The examination of an entry (again, after a question, with again set):
// the look-up of the copy, its outcome, Bothreadonly and the fit test.
// Returns 0, -1 when the split parts on the disc do not add up (the
// message has been printed; the run ends), or 1 when, under z, the copy's
// directory could not be read (the message has been printed; the run ends
// with 99, nothing done).
int examine_entry(UpdateRun& run, UpdateCall& call, EntryState* e, bool again);

// The line that says a directory (length characters of dir, its path up to
// its last "\\") could not be read.
void report_unreadable_directory(const char* dir, size_t length);
