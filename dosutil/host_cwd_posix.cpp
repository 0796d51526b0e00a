#include "dosutil/host_cwd_posix.h"

#include <unistd.h>

#include <cstdlib>

std::string host_working_directory() {
  // The kernel gives the working directory with every link resolved
  // already; a directory removed since gives no path (or one marked
  // "(unreachable)", which is no absolute path).
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return {};
  std::string result = cwd;
  std::free(cwd);
  if (result.empty() || result[0] != '/') return {};
  return result;
}
