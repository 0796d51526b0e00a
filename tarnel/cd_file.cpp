#include "tarnel/cd_file.h"

#include <cstdio>

// The file is the shell's, named by a host path, not a DOS file: it is
// written with the C library so that no drive mapping stands between the
// shell and the path it reads back.
bool write_cd_file(const std::string& file_name, const std::string& host_path) {
  std::FILE* file = std::fopen(file_name.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(host_path.data(), 1, host_path.size(), file) == host_path.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}
