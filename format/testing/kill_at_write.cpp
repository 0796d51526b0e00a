// Preloaded into a program by the crash tests: the program is killed with
// SIGKILL just before its Nth positioned write to one file, so a test can
// stop a real run at every write it makes to a disc image and look at what
// reached the image. KILL_AT_WRITE_FILE names the file, KILL_AT_WRITE_N
// the write (counted from 1). Without them the program runs unchanged.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

long writes_seen = 0;

bool is_watched_file(int fd) {
  const char* path = std::getenv("KILL_AT_WRITE_FILE");
  if (path == nullptr) return false;
  struct stat open_file, named_file;
  return ::fstat(fd, &open_file) == 0 && ::stat(path, &named_file) == 0 &&
         open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}

void die_at_the_chosen_write(int fd) {
  const char* n = std::getenv("KILL_AT_WRITE_N");
  if (n == nullptr || !is_watched_file(fd)) return;
  if (++writes_seen == std::atol(n)) ::raise(SIGKILL);
}

template <typename Fn>
Fn next_definition(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static const Pwrite next = next_definition<Pwrite>("pwrite");
  die_at_the_chosen_write(fd);
  return next(fd, buffer, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  using Pwrite64 = ssize_t (*)(int, const void*, size_t, off64_t);
  static const Pwrite64 next = next_definition<Pwrite64>("pwrite64");
  die_at_the_chosen_write(fd);
  return next(fd, buffer, count, offset);
}
