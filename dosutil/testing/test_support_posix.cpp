/*
 * Builds scratch directories for tests and runs programs in a controlled environment, on plain
 * POSIX calls. A TempTree makes its directory when constructed, resolves each relative path
 * against it and deletes it when destroyed. run() forks with the strings child_environment()
 * builds, then feeds input and collects both output streams in one poll loop until they close or
 * time runs out. Setup calls that fail throw through fail() with the errno text, while the
 * clean-up in destructors ignores failures.
 */
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "dosutil/testing/test_support.h"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace testing_support {
namespace {

// Reads errno, so it must be called before another library call can change it.
void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Works on lstat, so a symbolic link is unlinked itself and its target stays. A path that does not
// exist is no error.
void remove_all(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken the permissions of a directory away; without them its owner could
    // neither list nor empty it.
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") remove_all(path + "/" + n);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void make_dirs(const std::string& path) {
  // Makes each prefix that ends before a slash, then the whole path: "/tmp/a" gives "/tmp" at i =
  // 4 and "/tmp/a" at i = 6. Starting at 1 skips the empty prefix before a leading slash. A part
  // that already exists is accepted.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + part);
    }
  }
}

// lchown and lstat keep to the link itself, so a link inside the tree never hands over or leads to
// something outside it.
void chown_all_below(const std::string& path, unsigned uid, unsigned gid) {
  if (lchown(path.c_str(), uid, gid) != 0) fail("chown " + path);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") chown_all_below(path + "/" + n, uid, gid);
    }
    closedir(d);
  }
}

}  // namespace

void TempTree::chown_all(unsigned uid, unsigned gid) const {
  chown_all_below(root_, uid, gid);
}

ScopedOpenFileLimit::ScopedOpenFileLimit(unsigned long soft) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  saved_cur_ = limit.rlim_cur;
  saved_max_ = limit.rlim_max;
  // Only the soft limit changes. A value above the hard limit makes setrlimit fail, ok_ stays
  // false and the destructor then leaves the limits alone.
  limit.rlim_cur = soft;
  ok_ = setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

ScopedOpenFileLimit::~ScopedOpenFileLimit() {
  if (!ok_) return;
  struct rlimit limit;
  limit.rlim_cur = static_cast<rlim_t>(saved_cur_);
  limit.rlim_max = static_cast<rlim_t>(saved_max_);
  setrlimit(RLIMIT_NOFILE, &limit);
}

int as_ordinary_user(const std::function<int()>& body) {
  // Text still buffered at the fork would exist in both processes and be printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (geteuid() == 0) {
      // The order matters: groups can be changed only while the process is still root, so the user
      // id goes last. All three ids are set, so the child cannot return to root. Exit code 125
      // reports that the ids could not be taken.
      if (setgroups(0, nullptr) != 0 || setresgid(kOrdinaryId, kOrdinaryId, kOrdinaryId) != 0 ||
          setresuid(kOrdinaryId, kOrdinaryId, kOrdinaryId) != 0) {
        _exit(125);
      }
    }
    const int rc = body();
    // _exit flushes no stdio buffers, so this is done by hand. It also runs no destructors, so a
    // TempTree of the caller is not removed by the child.
    std::fflush(nullptr);
    _exit(rc);
  }
  int status = 0;
  // A signal may interrupt the wait; it is then simply taken up again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/suite.XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer ending in
  // NUL.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) fail("mkdtemp");
  char resolved[PATH_MAX];
  // With links in TMPDIR resolved, root() matches the path a program gets from getcwd. If
  // resolving fails, the name as made is kept.
  root_ = realpath(buf.data(), resolved) ? resolved : buf.data();
}

TempTree::~TempTree() {
  remove_all(root_);
}

std::string TempTree::path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::write(const std::string& relative, const std::string& content) const {
  std::string p = path(relative);
  auto slash = p.rfind('/');
  make_dirs(p.substr(0, slash));
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  if (!f) fail("write " + p);
  f << content;
}

void TempTree::mkdir(const std::string& relative) const {
  make_dirs(path(relative));
}

std::string TempTree::read(const std::string& relative) const {
  std::ifstream f(path(relative), std::ios::binary);
  if (!f) fail("read " + path(relative));
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TempTree::exists(const std::string& relative) const {
  struct stat st;
  // lstat makes a dangling link count as existing.
  return lstat(path(relative).c_str(), &st) == 0;
}

void TempTree::set_mtime(const std::string& relative, long long seconds) const {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    fail("utimensat " + path(relative));
}

long long TempTree::mtime(const std::string& relative) const {
  struct stat st;
  if (stat(path(relative).c_str(), &st) != 0) fail("stat " + path(relative));
  return st.st_mtime;
}

void TempTree::set_mode(const std::string& relative, unsigned mode_bits) const {
  if (chmod(path(relative).c_str(), mode_bits) != 0) fail("chmod " + path(relative));
}

unsigned TempTree::mode(const std::string& relative) const {
  struct stat st;
  if (stat(path(relative).c_str(), &st) != 0) fail("stat " + path(relative));
  // Drops the file type bits: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

std::vector<std::string> TempTree::list(const std::string& relative) const {
  std::vector<std::string> names;
  DIR* d = opendir(path(relative).c_str());
  if (!d) fail("opendir " + path(relative));
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  // readdir gives no set order, so sorting keeps expectations stable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TempTree::walk() const {
  std::vector<std::string> out;
  std::function<void(const std::string&)> visit = [&](const std::string& rel) {
    for (const auto& n : list(rel)) {
      std::string child = rel.empty() ? n : rel + "/" + n;
      struct stat st;
      // A link to a directory is listed without a slash and not entered, so a link cycle cannot
      // trap the walk. Each directory stands right before what it holds.
      if (lstat(path(child).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        out.push_back(child + "/");
        visit(child);
      } else {
        out.push_back(child);
      }
    }
  };
  visit("");
  return out;
}

// Later steps win: the inherited variables are filtered, the fixed locale and time zone set, then
// opts.unset removes and opts.env adds. So unset can remove TZ, and a name in both unset and env
// ends up set. COMSPEC, LANG and LC_* are dropped from the inherited ones too.
std::vector<std::string> child_environment(const RunOptions& opts) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string k = kv.substr(0, eq);
    if (k.rfind("DOSDRIVE_", 0) == 0 || k.rfind("DOSUTIL_", 0) == 0 || k.rfind("TARNEL", 0) == 0 ||
        k == "COMSPEC" || k == "LANG" || k.rfind("LC_", 0) == 0)
      continue;
    env[k] = kv.substr(eq + 1);
  }
  env["LC_ALL"] = "C.UTF-8";
  env["TZ"] = "UTC";
  for (const auto& k : opts.unset) env.erase(k);
  for (const auto& [k, v] : opts.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

RunResult run(const std::string& binary, const std::vector<std::string>& args,
              const RunOptions& opts) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) fail("pipe");
  std::vector<std::string> env_strings = child_environment(opts);
  std::vector<char*> envp;
  // These pointers lead into env_strings, which must not change before execve.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings;
  argv_strings.push_back(binary);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // Its own process group lets the timeout kill the program together with the children it
    // started.
    setpgid(0, 0);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // If the child kept the write end of its own input pipe, it would never see the end of its
    // input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    // 126 means the working directory could not be entered, 127 that the program could not be
    // started.
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  // The parent must drop its write ends, or the reads below would never report the end of output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Writing to a program that has already ended now fails with EPIPE instead of killing the test;
  // the loop then closes the input.
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (opts.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeout_seconds);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    // Rebuilt each round, so closed streams drop out and revents starts at 0, as after an
    // interrupted poll.
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
    if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
    if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
    // Measured against one fixed deadline, so a program that keeps printing gains no extra time.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (auto& p : fds) {
      // POLLHUP also lands here; the read then returns 0 and marks the stream closed.
      if (!p.revents) continue;
      if (p.fd == in_fd) {
        ssize_t n = write(in_fd, opts.input.data() + written, opts.input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == opts.input.size()) {
          // Closing gives the program its end of input, once all is written or a write has failed.
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        (p.fd == out_pipe[0] ? out_open : err_open) = false;
        continue;
      }
      (p.fd == out_pipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(n));
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  // Also reaps a program killed at the deadline, whose exit code is then 128 + 9 = 137.
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace testing_support
