#include "tarnel/cd_file.h"

#include "dosutil/trusted_file.h"

// The file is the shell's, named by a host path, not a DOS file: no drive
// mapping stands between the shell and the path it reads back. It must be
// the file the shell function made (mktemp), so only an existing regular
// file of the real user is written, never through a link.
bool write_cd_file(const std::string& file_name, const std::string& host_path,
                   std::string* reason) {
  return write_own_file(file_name, host_path, reason);
}
