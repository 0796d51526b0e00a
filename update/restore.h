// Reading a series back: a 1023-byte file on a floppy that begins with the
// split header's magic stands for one part of a split file, whose bytes lie
// in its data part file beside it. The parts are put together in a
// replacement of the destination file that no listing shows until the last
// part is in; only then does it take the file's name. A restore that stops
// before the last part (a disc not read, a part missing or short, Ctrl-C)
// therefore leaves the earlier copy, or no file, never a file that looks
// whole and is not; the run says which file was left.
#pragma once

#include "update/update_run.h"

// A source file of exactly 1023 bytes on a floppy. Returns 0 (fromsplit
// set when it is a header), 1 when the entry is to be passed over (a
// damaged header; the line has been printed), -1 when the run must end
// (no free slot, or a header that names another file's parts).
int read_source_split_header(UpdateRun& run, UpdateCall& call, EntryState* e);

// The series file of the source disc and the data part file of the last
// header are never copied on their own.
bool passed_over_in_source_series(const UpdateRun& run, const char* name);

// The start of each evaluation of a source split part: the whole file's
// size stands for the part, and the part's place in the file is taken.
void begin_restore_evaluation(UpdateRun& run, EntryState* e);

// The restore of this split file was confirmed on an earlier part (its
// later parts follow without asking), or refused (they are passed over).
bool restore_goes_ahead(const UpdateRun& run, const EntryState& e);
bool restore_declined(const UpdateRun& run, const EntryState& e);
// The decision did not update the part: the file's later parts are passed over.
void note_restore_refused(UpdateRun& run, const EntryState& e);

// Writes the part into the file being put together, with its status
// text. Returns filecpy's result word (0 written).
int restore_part(UpdateRun& run, UpdateCall& call, EntryState* e);

// A part whose destination holds the same part of the same file (from
// one floppy to another): its data part file and its header are copied as
// they are, the data first. A part that fails is removed with its header,
// so that no header promises bytes the disc does not hold. Returns
// filecpy's result word (0 copied), with its status text printed.
int copy_part_as_is(UpdateRun& run, UpdateCall& call, EntryState* e);

// At the end of the run: every file still being put together is dropped,
// with a line that names it. Returns the number of such files.
int abandon_unfinished_restores(UpdateRun& run);
