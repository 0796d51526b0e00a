// What the tests share: a scoped temporary tree that is removed even when a
// test fails, small file helpers, and a runner that starts a built program
// with its words, environment, working directory and typed replies and
// collects everything it printed and its exit code.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

class TempTree {
 public:
  TempTree();  // a fresh directory under TMPDIR (or /tmp)
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // root() + "/" + relative
  std::string path(const std::string& relative) const;
  // Writes a file, making its parent directories.
  void write(const std::string& relative, const std::string& content) const;
  void mkdir(const std::string& relative) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // Sets the modification time (seconds since the epoch).
  void set_mtime(const std::string& relative, long long seconds) const;
  long long mtime(const std::string& relative) const;
  void set_mode(const std::string& relative, unsigned mode) const;
  unsigned mode(const std::string& relative) const;
  // The names in a directory, sorted, "." and ".." left out.
  std::vector<std::string> list(const std::string& relative = "") const;
  // Every path below the root ("a", "a/b.txt"), sorted; directories end in "/".
  std::vector<std::string> walk() const;
  // Gives the root and everything below it to another owner (as root).
  void chown_all(unsigned uid, unsigned gid) const;

 private:
  std::string root_;
};

// The user and group a test running as root becomes to meet host
// permissions as an ordinary user does (nobody).
constexpr unsigned kOrdinaryId = 65534;

// Runs body in a forked child and returns what it returns (128 + N when
// signal N ended it). When the test runs as root, the child first takes
// kOrdinaryId as its user and group, so that the permissions of the host
// apply to it, which they never do to root.
int as_ordinary_user(const std::function<int()>& body);

// Holds the soft limit of open files at soft for its lifetime, and puts the
// one it found back after (programs started meanwhile inherit it).
class ScopedOpenFileLimit {
 public:
  explicit ScopedOpenFileLimit(unsigned long soft);
  ~ScopedOpenFileLimit();
  ScopedOpenFileLimit(const ScopedOpenFileLimit&) = delete;
  ScopedOpenFileLimit& operator=(const ScopedOpenFileLimit&) = delete;
  bool ok() const { return ok_; }  // the limit was set

 private:
  unsigned long long saved_cur_ = 0;
  unsigned long long saved_max_ = 0;
  bool ok_ = false;
};

struct RunResult {
  int exit_code = -1;  // 128 + N when killed by signal N
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd;                         // empty: the test's own
  std::map<std::string, std::string> env;  // added to (or replacing) the environment
  std::vector<std::string> unset;          // removed from the environment
  std::string input;                       // fed on standard input, then end of input
  int timeout_seconds = 60;                // killed after this
};

// Runs binary with args (argv[0] is the binary). The environment is the
// test's own with every DOSDRIVE_*, DOSUTIL_* and TARNEL* variable removed, LC_ALL set
// to C.UTF-8 and TZ to UTC, then opts.env applied.
RunResult run(const std::string& binary, const std::vector<std::string>& args,
              const RunOptions& opts = {});

// The environment run() gives a program, as "NAME=value" strings.
std::vector<std::string> child_environment(const RunOptions& opts);

}  // namespace testing_support
