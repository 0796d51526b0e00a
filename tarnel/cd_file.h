// The hand-over of the change-directory mode to the user's shell. A program
// cannot change the directory of the shell that started it, so the shell
// function shipped with tarnel names a file in TARNEL_CDFILE; tarnel writes
// the host path of the directory it chose into it, and the function changes
// there after tarnel has ended.
#pragma once

#include <string>

constexpr const char* kCdFileVariable = "TARNEL_CDFILE";

// Writes host_path (exactly, no line end) to the host file file_name,
// replacing what it held. The file must exist as a regular file of the real
// user. Returns false, with *reason, when it is refused or cannot be
// written.
bool write_cd_file(const std::string& file_name, const std::string& host_path, std::string* reason);
