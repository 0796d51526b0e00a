// The texts that both the main dialog and the list run show.
#pragma once

inline constexpr const char* kNoDriveText =
    "Unable to access drive. If this is a floppy drive, make sure a disk is inserted";
