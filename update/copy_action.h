// The action on an entry once it is decided: delete the source (option z),
// make or remake a directory, or copy a file with its date, time and
// attributes and verify it, reporting each outcome on the status line.
#pragma once

#include "update/update_run.h"

enum class ActionResult {
  kDone,      // the entry ends
  kAskAgain,  // the entry is to be examined again (no room after a yes)
  kAbort,     // abort_count was raised: the run returns -1
  kLeft       // left for another disc of the series: its state is set
};

ActionResult act_on_entry(UpdateRun& run, UpdateCall& call, EntryState* e);

// Clears the attributes of path and deletes it, and the same for second
// when it names another file; then refreshes the free clusters. Returns the
// result of the last deletion (0 deleted).
int delete_copy(UpdateRun& run, const char* path, const char* second);
// Removes an empty directory: 0, or the DOS error.
int remove_dir(const char* path);
