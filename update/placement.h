// Where each file goes in a backup over a series of floppy discs. Every
// pass meets the same source files in the same order; the entry tables
// say what became of each one so far, and these steps decide for the disc
// that is loaded: update the file here, leave it for a later disc (a new
// file waits for the open end of the series), remove a surplus copy that an
// earlier disc also holds, or split the file so that a part fills this
// disc and the rest follows on the next ones. They are called from the
// per-entry flow at the points their names say.
#pragma once

#include "update/copy_action.h"
#include "update/update_run.h"

enum class Placement {
  kDecide,  // go on with the comparison's decision
  kAction,  // straight to the action: no decision, no question
  kNext,    // the entry is done for this disc
  kAbort    // a split that does not add up: the run ends with -1
};

// The start of each evaluation: a file whose split is running is a split
// part on this disc too.
void begin_split_evaluation(UpdateRun& run, EntryState* e);

// After the look-up: a copy of exactly 1023 bytes on a floppy may be the
// header of a split part; then the part stands for the copy. Returns 0, or
// -1 when the parts on the disc do not follow on from the earlier ones
// (the message has been printed; the run ends).
int read_target_split_header(UpdateRun& run, UpdateCall& call, EntryState* e);

// The placement of the entry on the loaded disc, after the fit test (only
// while the destination series is active).
Placement place_entry(UpdateRun& run, UpdateCall& call, EntryState* e);

// A split file whose update has gone ahead is updated without conditions
// (unless option n); one the user declined is passed over.
bool split_forces_update(const UpdateRun& run, const OptCount& opt);
bool split_declined(const UpdateRun& run);

// What the question's answer means for a split part.
void note_declined(UpdateRun& run, EntryState* e);
void note_going_ahead(UpdateRun& run, EntryState* e);

// The action on a file that still does not fit while the series is
// active: it is left for another disc, its copy here removed.
ActionResult leave_for_another_disc(UpdateRun& run, EntryState* e);

// Before a split part is copied: its header is written and the part's
// range settled. Returns false when the part turned out to be the whole
// file (then an ordinary copy follows).
bool write_split_header(UpdateRun& run, UpdateCall& call, EntryState* e);

// After the action, or when the entry was passed over: what became of it.
void finish_entry(UpdateRun& run, const EntryState& e);
