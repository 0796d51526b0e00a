#include "dosutil/host_cwd_posix.h"

#include <unistd.h>

#include <cstdlib>

std::string host_working_directory() {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return {};
  char* real = realpath(cwd, nullptr);
  std::free(cwd);
  if (real == nullptr) return {};
  std::string result = real;
  std::free(real);
  return result;
}
