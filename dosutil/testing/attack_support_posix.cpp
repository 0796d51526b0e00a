/*
 * Builds, alters and records file trees for tests, and acts in them under another user's ids.
 * Single host calls and the name swapper run in forked children that give up their ids, so the
 * test process keeps its own, while whole programs are started through setpriv. Tree work rests on
 * one recursive walk that records each entry by relative path without following links; changing
 * owners, removing trees and comparing records all use its map. Most host failures in the test
 * process become exceptions carrying the errno text.
 */
#include "dosutil/testing/attack_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr unsigned kRenameExchange = 2;  // RENAME_EXCHANGE of <linux/fs.h>
constexpr int kSwapperLifetimeSeconds = 60;

// Call this straight after the failed host call, while errno still holds its error.
void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The user id goes last, because without root's user id the process may no longer change its
// groups. Setting the real, effective and saved ids together leaves no old id to switch back to.
bool take_ids(unsigned uid, unsigned gid) {
  return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 &&
         setresuid(uid, uid, uid) == 0;
}

std::string read_whole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string describe(const EntryFacts& f) {
  return std::string(1, f.kind) + " " + mode_text(f.mode) + " " + std::to_string(f.uid) + ":" +
         std::to_string(f.gid) + " mtime " + std::to_string(f.mtime) + " \"" + f.data + "\"";
}

// facts_of() does not follow links, so a link to a directory has kind 'l' and ends the descent
// here. Keys grow from "" for the root to "a" and then "a/b".
void collect(const std::string& root, const std::string& rel, TreeFacts* out) {
  const std::string path = rel.empty() ? root : root + "/" + rel;
  const EntryFacts f = facts_of(path);
  (*out)[rel] = f;
  if (f.kind != 'd') return;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) fail("opendir " + path);
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    collect(root, rel.empty() ? n : rel + "/" + n, out);
  }
  closedir(d);
}

struct SymlinkArgs {
  const std::string* target;
  const std::string* link;
};

struct XattrArgs {
  const std::string* path;
  const std::string* name;
  const std::string* value;
};

}  // namespace

bool running_as_root() { return geteuid() == 0; }

bool as_user(unsigned uid, unsigned gid, bool (*fn)(const void* arg), const void* arg) {
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (!take_ids(uid, gid)) _exit(2);
    // _exit() skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be written twice. Status 1 means fn returned false and 2 that the ids could
    // not be taken; as_user() returns false for both, and for a child killed by a signal.
    _exit(fn(arg) ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) fail("waitpid");
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool symlink_as(unsigned uid, unsigned gid, const std::string& target, const std::string& link) {
  // Pointers to the caller's strings stay valid in the child, since fork() copies the address
  // space. The lambda captures nothing, as it must convert to a plain function pointer, so its
  // data travels through arg.
  const SymlinkArgs args{&target, &link};
  return as_user(
      uid, gid,
      [](const void* p) {
        const auto* a = static_cast<const SymlinkArgs*>(p);
        return symlink(a->target->c_str(), a->link->c_str()) == 0;
      },
      &args);
}

bool setxattr_as(unsigned uid, unsigned gid, const std::string& path, const std::string& name,
                 const std::string& value) {
  const XattrArgs args{&path, &name, &value};
  return as_user(
      uid, gid,
      [](const void* p) {
        const auto* a = static_cast<const XattrArgs*>(p);
        return lsetxattr(a->path->c_str(), a->name->c_str(), a->value->data(), a->value->size(),
                         0) == 0;
      },
      &args);
}

void set_owner(const std::string& path, unsigned uid, unsigned gid) {
  // The mode has to be read before lchown(), which may clear bits of it. Links skip the chmod()
  // because that call would follow them and change the target.
  const EntryFacts f = facts_of(path);
  if (lchown(path.c_str(), uid, gid) != 0) fail("lchown " + path);
  // Changing the owner drops set-user-ID and set-group-ID: put them back.
  if (f.kind != 'l' && chmod(path.c_str(), f.mode) != 0) fail("chmod " + path);
}

std::string mode_text(unsigned mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

void chown_tree(const std::string& path, unsigned uid, unsigned gid) {
  TreeFacts all;
  // The walk finishes before the first owner changes, so new ownership cannot hinder the listing.
  collect(path, "", &all);
  for (const auto& entry : all)
    set_owner(entry.first.empty() ? path : path + "/" + entry.first, uid, gid);
}

void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    TreeFacts all;
    collect(path, "", &all);
    // Deepest first: the map's order puts a directory before its entries.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      // A path sorts before the longer paths that begin with it, so in reverse "a/b" goes before
      // "a", and the root, with the empty key, goes last. Each rmdir() thus finds its directory
      // emptied.
      const std::string p = it->first.empty() ? path : path + "/" + it->first;
      if ((it->second.kind == 'd' ? rmdir(p.c_str()) : unlink(p.c_str())) != 0)
        fail("remove " + p);
    }
  } else if (unlink(path.c_str()) != 0) {
    fail("unlink " + path);
  }
}

void make_symlink(const std::string& target, const std::string& link) {
  if (symlink(target.c_str(), link.c_str()) != 0) fail("symlink " + link);
}

std::string xattr_of(const std::string& path, const std::string& name) {
  char buffer[1024];
  const ssize_t n = lgetxattr(path.c_str(), name.c_str(), buffer, sizeof buffer);
  // A missing attribute and an empty value both give an empty string. The length comes from the
  // call, as a value may contain zero bytes.
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

EntryFacts facts_of(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) fail("lstat " + path);
  EntryFacts f;
  // The mask removes the file type: 0100644 becomes 0644.
  f.mode = st.st_mode & 07777;
  f.uid = st.st_uid;
  f.gid = st.st_gid;
  if (S_ISREG(st.st_mode)) {
    f.kind = 'f';
    f.data = read_whole(path);
    f.mtime = st.st_mtime;
  } else if (S_ISDIR(st.st_mode)) {
    // A directory's own time changes with every entry made in it; its
    // entries are compared one by one instead.
    f.kind = 'd';
  } else if (S_ISLNK(st.st_mode)) {
    f.kind = 'l';
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    // readlink() writes no closing zero, so the returned length bounds the copy. A link's mtime
    // stays 0 and so plays no part in comparisons.
    if (n > 0) f.data.assign(target, static_cast<size_t>(n));
  }
  return f;
}

TreeFacts tree_facts(const std::string& dir) {
  TreeFacts out;
  collect(dir, "", &out);
  return out;
}

// The first pass finds lost and changed paths and the second finds new ones. A path that turned
// from a file into a link is one "changed" line, since its key is the same.
std::string tree_changes(const TreeFacts& before, const TreeFacts& after) {
  std::string out;
  for (const auto& [rel, f] : before) {
    const auto it = after.find(rel);
    if (it == after.end())
      out += "lost " + rel + " (" + describe(f) + ")\n";
    else if (!(it->second == f))
      out += "changed " + rel + ": " + describe(f) + " -> " + describe(it->second) + "\n";
  }
  for (const auto& [rel, f] : after) {
    if (before.count(rel) == 0) out += "new " + rel + " (" + describe(f) + ")\n";
  }
  return out;
}

bool can_run_as() { return access(kSetpriv, X_OK) == 0; }

RunResult run_as(unsigned uid, unsigned gid, const std::string& binary,
                 const std::vector<std::string>& args, const RunOptions& opts) {
  // The options must precede the binary: setpriv takes what follows it as the program's own
  // arguments.
  std::vector<std::string> all = {"--reuid=" + std::to_string(uid),
                                  "--regid=" + std::to_string(gid), "--clear-groups", binary};
  all.insert(all.end(), args.begin(), args.end());
  return run(kSetpriv, all, opts);
}

Swapper::Swapper(unsigned uid, unsigned gid, const std::string& a, const std::string& b) {
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!take_ids(uid, gid)) _exit(2);
    const time_t end = time(nullptr) + kSwapperLifetimeSeconds;
    for (unsigned long n = 0;; ++n) {
      // The exchange is atomic, so both names exist throughout. Its result is ignored, and a
      // failed attempt is simply followed by the next.
      syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), kRenameExchange);
      // Reading the clock only once in 4096 rounds leaves nearly all the time for exchanges.
      if (n % 4096 == 0 && time(nullptr) > end) _exit(0);
    }
  }
  // The parent does not wait for the first exchange, so a test may start while both names are
  // still in place.
  pid_ = pid;
}

Swapper::~Swapper() { stop(); }

void Swapper::stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Clearing the id makes a second stop(), such as the destructor's, do nothing. Otherwise it
  // could signal an unrelated process that had been given the same id.
  pid_ = -1;
}

}  // namespace testing_support
