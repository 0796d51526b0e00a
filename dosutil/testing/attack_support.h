// What the tests of a root backup over other people's files share: a
// second, unprivileged user who plants links, twins and swapped
// directories in a tree she owns, the host calls she makes for it, the
// programs run as her, and a record of every file of a tree (kind, mode,
// owner, content) to show that nothing outside a drive was read into a
// copy, written or deleted.
#pragma once

#include <map>
#include <string>

#include "dosutil/testing/test_support.h"

namespace testing_support {

// The second user: nobody, who owns nothing on the machine but what a test
// gives her.
constexpr unsigned kOtherUid = 65534;
constexpr unsigned kOtherGid = 65534;

bool running_as_root();

// Runs fn in a child process with the user and group ids given and no
// supplementary groups. True when the ids could be taken and fn returned
// true. fn must not use the test framework (it runs in the child).
bool as_user(unsigned uid, unsigned gid, bool (*fn)(const void* arg), const void* arg);

// What the other user does in her own tree; each runs the host call as her
// and is true on success.
bool symlink_as(unsigned uid, unsigned gid, const std::string& target, const std::string& link);
bool setxattr_as(unsigned uid, unsigned gid, const std::string& path, const std::string& name,
                 const std::string& value);

// Gives a path (not what it links to) and everything below it to an owner.
// Throws on failure.
void chown_tree(const std::string& path, unsigned uid, unsigned gid);
// Gives one path (not what it links to) an owner and a group, keeping its
// set-user-ID and set-group-ID bits. Throws on failure.
void set_owner(const std::string& path, unsigned uid, unsigned gid);
// A mode as octal text ("0644"), for readable failure messages.
std::string mode_text(unsigned mode);
// Removes a path and everything below it, links not followed; nothing
// when it does not exist. Throws on failure.
void remove_tree(const std::string& path);
// Makes a symbolic link as the process's own user. Throws on failure.
void make_symlink(const std::string& target, const std::string& link);
// An extended attribute of a path (not followed); empty when it has none.
std::string xattr_of(const std::string& path, const std::string& name);

// One host entry as lstat and a read see it.
struct EntryFacts {
  char kind = '?';  // 'f' file, 'd' directory, 'l' symbolic link, '?' other
  unsigned mode = 0;  // the permission bits with set-user-ID, set-group-ID and sticky
  unsigned uid = 0;
  unsigned gid = 0;
  long long mtime = 0;
  std::string data;  // a file's content, a link's target
  bool operator==(const EntryFacts&) const = default;
};

// The facts of one path (not followed). Throws when it does not exist.
EntryFacts facts_of(const std::string& path);
// Every entry at and below a directory, by its path relative to it ("" for
// the directory itself), links not followed.
using TreeFacts = std::map<std::string, EntryFacts>;
TreeFacts tree_facts(const std::string& dir);
// What differs between two records, one line per path; empty when equal.
std::string tree_changes(const TreeFacts& before, const TreeFacts& after);

// Runs a built program as another user (through setpriv), as run() does.
RunResult run_as(unsigned uid, unsigned gid, const std::string& binary,
                 const std::vector<std::string>& args, const RunOptions& opts);
// Whether run_as can work on this machine (setpriv is installed).
bool can_run_as();

// A process of the other user that exchanges two names of a directory
// (a directory and a link, say) with renameat2(RENAME_EXCHANGE) as fast as
// it can, until it is stopped or destroyed. It ends by itself after a
// minute, so a test that dies cannot leave it running.
class Swapper {
 public:
  Swapper(unsigned uid, unsigned gid, const std::string& a, const std::string& b);
  ~Swapper();
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  // Stops the process and waits for it. Afterwards the two names are in
  // one of their two arrangements.
  void stop();

 private:
  int pid_ = -1;
};

}  // namespace testing_support
