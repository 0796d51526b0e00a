// A drive wrapper that injects faults, so that the programs' error paths
// can be tested end to end: the Nth write call writes nothing (a full
// disc), the drive takes only so many bytes more, the Nth read call fails,
// the Nth search of a directory fails.
// Everything else passes to the wrapped drive unchanged; with no fault
// asked for, the wrapper behaves exactly as the drive it wraps (the
// contract tests check that).
#pragma once

#include <cstdint>
#include <memory>

#include "dosutil/drive.h"

struct FaultPlan {
  int64_t fail_write = 0;   // the write call (counted from 1) that writes nothing; 0 none
  int64_t full_after = -1;  // bytes the drive takes in all; negative: no limit
  int64_t fail_read = 0;    // the read call (counted from 1) that fails; 0 none
  int64_t fail_list = 0;    // the search of a directory (counted from 1) that fails; 0 none
};

std::unique_ptr<Drive> make_fault_drive(std::unique_ptr<Drive> inner, const FaultPlan& plan);
