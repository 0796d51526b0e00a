#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dosutil/host_fs_posix.h"
#include "wtarnel/host_programs.h"

extern char** environ;

namespace {

// A program name as exec would find it: a name with a slash as it is, any
// other in the absolute directories of PATH (an empty or relative entry
// would make the working directory decide which program runs).
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    const std::string dir = rest.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/' && is_executable_file(dir + "/" + name))
      return dir + "/" + name;
    start = end + 1;
  }
  return {};
}

std::vector<std::string> split_blanks(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

// A started process (pid), or why none was: the errno and the step that
// failed (0 the fork, 1 entering the directory, 2 the exec).
struct Spawned {
  pid_t pid = -1;
  int error = 0;
  int step = 0;
};

// The names of the way from root down to dir, which lies below it.
std::vector<std::string> path_below(const std::string& root, const std::string& dir) {
  std::vector<std::string> parts;
  size_t pos = root.size();
  while (pos < dir.size()) {
    size_t end = dir.find('/', pos);
    if (end == std::string::npos) end = dir.size();
    if (end > pos) parts.push_back(dir.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// Makes the directory current by walking down from root one name at a
// time, never through a link; 0 or the errno. It runs between fork and
// exec, so it allocates nothing.
int enter_below(const char* root, char* const* parts) {
  int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  for (; *parts; ++parts) {
    const int next = openat(fd, *parts, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    close(fd);
    if (next < 0) return error;
    fd = next;
  }
  const int rc = fchdir(fd) == 0 ? 0 : errno;
  close(fd);
  return rc;
}

// The environment of the started program: ours, with PWD naming the
// directory it starts in.
std::vector<std::string> environment_for(const std::string& dir) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PWD=", 4) != 0) env.emplace_back(*e);
  if (!dir.empty()) env.push_back("PWD=" + dir);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts args[0] (a full path) in dir (empty: ours), below root, without
// waiting. The child reports a failed chdir or exec through a
// close-on-exec pipe, so the caller learns of it before returning.
Spawned spawn(std::vector<std::string> args, const std::string& root, const std::string& dir) {
  Spawned result;
  // Everything the child needs is made before the fork: the parent has
  // threads, and the child may not allocate.
  std::vector<std::string> parts = path_below(root, dir);
  std::vector<std::string> env = environment_for(dir);
  const std::vector<char*> argv = pointers(args);
  const std::vector<char*> part_list = pointers(parts);
  const std::vector<char*> envp = pointers(env);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    result.error = errno;
    close(report[0]);
    close(report[1]);
    return result;
  }
  if (pid == 0) {
    int failure[2] = {0, 0};
    // A directory swapped for a link after wtarnel listed it must not
    // send tarnel somewhere else.
    const int error = dir.empty() ? 0 : enter_below(root.c_str(), part_list.data());
    if (error != 0) {
      failure[0] = error;
      failure[1] = 1;
      (void)!write(report[1], failure, sizeof failure);
      _exit(127);
    }
    setsid();
    execve(argv[0], argv.data(), envp.data());
    failure[0] = errno;
    failure[1] = 2;
    (void)!write(report[1], failure, sizeof failure);
    _exit(127);
  }
  close(report[1]);
  int failure[2] = {0, 0};
  ssize_t got;
  do {
    got = read(report[0], failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    waitpid(pid, nullptr, 0);
    result.error = failure[0];
    result.step = failure[1];
    return result;
  }
  result.pid = pid;
  return result;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string program_directory() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

std::string help_page() {
  const std::string dir = program_directory();
  for (const std::string& candidate :
       {dir + "/wtarnel.html", dir + "/../share/wtarnel/wtarnel.html"}) {
    struct stat st;
    if (!dir.empty() && stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return {};
}

StartOutcome HostStarter::start_tarnel(const std::string& host_root, const std::string& host_dir,
                                       int show_cmd) {
  reap();
  StartOutcome outcome;
  // Without a directory of its own (no /proc) the program looks on PATH
  // only, and the message names the program it looked for.
  const std::string beside = program_dir_.empty() ? std::string() : program_dir_ + "/tarnel";
  std::string tarnel =
      !beside.empty() && is_executable_file(beside) ? beside : find_program("tarnel");
  if (tarnel.empty()) {
    outcome.error = kStartFileNotFound;
    outcome.missing = beside.empty() ? "tarnel" : beside;
    return outcome;
  }
  const char* setting = std::getenv("WTARNEL_TERMINAL");
  std::vector<std::string> args = split_blanks(setting && *setting ? setting : "xterm");
  if (args.empty()) args.push_back("xterm");
  const std::string terminal = find_program(args[0]);
  if (terminal.empty()) {
    outcome.error = kStartFileNotFound;
    outcome.missing = args[0];
    return outcome;
  }
  args[0] = terminal;
  if (base_name(terminal) == "xterm") {
    args.insert(args.begin() + 1, {"-T", "TARNEL"});
    if (show_cmd == kShowMinNoActive) args.insert(args.begin() + 1, "-iconic");
  }
  args.push_back("-e");
  args.push_back(tarnel);
  const Spawned spawned = spawn(args, host_root, host_dir);
  if (spawned.pid < 0) {
    if (spawned.step == 1) {
      outcome.error = kStartPathNotFound;
      outcome.missing = host_dir;
    } else if (spawned.step == 2 && spawned.error == ENOENT) {
      outcome.error = kStartFileNotFound;
      outcome.missing = terminal;
    } else {
      outcome.error = spawned.step == 0 ? kStartNoMemory : kStartBadProgram;
    }
    return outcome;
  }
  running_.insert(spawned.pid);
  outcome.task = spawned.pid;
  return outcome;
}

bool HostStarter::task_exists(int64_t task) {
  if (!running_.count(task)) return false;
  const pid_t got = waitpid(static_cast<pid_t>(task), nullptr, WNOHANG);
  if (got == 0) return true;
  running_.erase(task);
  return false;
}

void HostStarter::reap() {
  for (auto it = running_.begin(); it != running_.end();) {
    if (waitpid(static_cast<pid_t>(*it), nullptr, WNOHANG) != 0)
      it = running_.erase(it);
    else
      ++it;
  }
}

bool HostStarter::open_viewer(const std::string& path) {
  reap();
  const std::string viewer = find_program("xdg-open");
  if (viewer.empty()) return false;
  const Spawned spawned = spawn({viewer, path}, "", "");
  if (spawned.pid < 0) return false;
  running_.insert(spawned.pid);
  return true;
}
