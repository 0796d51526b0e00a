// Between two passes of a run over a series of floppy discs: chkwork tells
// from the entry tables whether any work is left, endmult completes the
// disc just written or read, asks for the next one and checks it, and
// end_of_pass marks a written disc with its series file and decides whether
// another pass follows.
#pragma once

#include "update/update_run.h"

// 1 a file is in the middle of being split or put together again, 0 a file
// still waits for a disc, -1 nothing is left.
int chkwork(const UpdateRun& run);

// Completes the disc (loadflag 0) or only asks for disc discno again
// (loadflag 1, after a wrong disc), then asks for the next disc and checks
// it. workflag: chkwork's answer. Returns 1 a disc is loaded (another pass
// follows), 0 the series is complete, 3 abort.
int endmult(UpdateRun& run, int direction, OptCount& opt, char drive, int loadflag, int workflag);

enum class PassEnd {
  kDone,           // no further pass: the final report follows
  kRestartTarget,  // another pass for the next disc written
  kRestartSource,  // another pass for the next disc read
  kAbort           // the run ends with -1
};

// The end of a pass of a top run with a series active on a side.
// wrong_disc_side: the side whose disc mult refused (-1 none); that side's
// disc is asked for again without completing anything.
PassEnd end_of_pass(UpdateRun& run, OptCount& opt, int wrong_disc_side);

// The set-up at the start of a pass (the first one included); a restart
// for the next source disc leaves the target side's state alone.
void start_pass(UpdateRun& run, bool source_restart);
