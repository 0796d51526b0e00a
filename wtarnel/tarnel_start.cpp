#include "wtarnel/tarnel_start.h"

#include <cstdio>

#include "dosutil/dos_name.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_types.h"
#include "dosutil/host_text.h"

int64_t run_tarnel(ProgramStarter& starter, MessageBoxes& boxes, int show_cmd,
                   const std::function<void()>& close_owner) {
  char cwd[kCwdBufferSize];
  const bool known = dos_getcwd(0, cwd) == 0;
  const std::string root = {cwd[0], ':', '\\'};
  const std::string host_root = known ? dos_host_path(root.c_str()) : std::string();
  const std::string host_dir = known ? dos_host_path(cwd) : std::string();
  if (host_root.empty() || host_dir.compare(0, host_root.size(), host_root) != 0) {
    // A directory of a disc image has no host directory that tarnel could
    // be started in; starting it anywhere else would back up the wrong
    // directory.
    boxes.message_box(dos_upper(cwd) + " is on a disc image: TARNEL cannot be started there",
                      MbButtons::kOk, MbIcon::kStop);
    return kStartPathNotFound;
  }
  const StartOutcome outcome = starter.start_tarnel(host_root, host_dir, show_cmd);
  if (outcome.error == kStartFileNotFound || outcome.error == kStartPathNotFound) {
    // The path is a host name: the box shows code page 437.
    boxes.message_box(cp437_from_host(outcome.missing) + " not found", MbButtons::kOk,
                      MbIcon::kStop);
    return outcome.error;
  }
  if (outcome.error != 0) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "Error %d attempting to run TARNEL.EXE. \nCheck it works via DOS.",
                  outcome.error);
    boxes.message_box(text, MbButtons::kOk, MbIcon::kStop, true);
    close_owner();
    return outcome.error;
  }
  return outcome.task + kStartFailureLimit;
}
