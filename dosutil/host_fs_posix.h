// The host calls of the directory drive, each made on a descriptor the
// layer holds and following no symbolic link, so that a component swapped
// for a link between two calls is never followed and nothing outside the
// drive's root is reached. A directory is opened below the drive's root by
// openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS where the kernel has
// it, else component by component with openat(O_NOFOLLOW | O_DIRECTORY);
// an entry is opened in its directory with O_NOFOLLOW and checked by fstat
// on the descriptor it gave; extended attributes are read and written on
// descriptors, or by getxattrat(AT_SYMLINK_NOFOLLOW) in the directory.
// Results are 0 or the host errno, which the drive turns into a DOS error.
#pragma once

#include <sys/stat.h>

#include <string>

// An open host descriptor, closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // A second descriptor of the same open directory or file: 0 or errno.
  int dup_into(Fd* out) const;

 private:
  int fd_ = -1;
};

// Opens the directory at rel below root_fd ("" is root_fd's own, "a/b" two
// levels down), following no link on the way: 0 or errno (ELOOP or ENOTDIR
// for a link, EXDEV for a path that would leave the root). readable: for
// reading its entries (O_RDONLY), else only for calls relative to it
// (O_PATH, which needs search permission alone).
int open_dir_beneath(int root_fd, const std::string& rel, bool readable, Fd* out);

// Opens the directory name in dirfd (no link followed): 0 or errno.
int open_subdir_at(int dirfd, const std::string& name, bool readable, Fd* out);

// Opens the regular file name in dirfd with flags (O_RDONLY, O_WRONLY or
// O_RDWR, maybe O_TRUNC), following no link and never opening a device or
// pipe: 0 with *st its fstat; ELOOP for a link, EISDIR for a directory,
// ENOENT for anything else that is no regular file. The file is opened
// non-blocking, and left so only where flags say O_NONBLOCK: a regular file
// reads alike either way, but a file system of its own may refuse a read
// that would wait, which a caller that falls back on a plain copy can bear.
int open_file_at(int dirfd, const std::string& name, int flags, Fd* out, struct stat* st);

// Opens an absolute directory path component by component, following no
// link, where no one but the running user and root could have changed any
// directory on the way: each is theirs, and writable by no one else unless
// sticky (as /tmp is, where others cannot move our entries). With create,
// the missing ones are made private. 0, EPERM for a directory others could
// change, or errno (ELOOP, ENOTDIR for a link on the way).
int open_safe_dir_path(const std::string& path, bool create, Fd* out);

// Whether path names a regular file the real user may run. The program is
// then run by that name, as a shell would: a link to it is followed, as
// exec follows it. The name is resolved once; the file is looked at
// through the descriptor that resolution gave.
bool is_executable_file(const std::string& path);

// Whether the program runs as root (asked of the host once: the program
// never changes its user).
bool running_as_root();

// Opens the directory a user of the program named (a drive's host path,
// the folder of a disc image): from the root, or from the working
// directory for a relative path, one name at a time, each opened with
// O_NOFOLLOW from the directory held before it. A link on the way is
// followed only where root or the running user made it, as a shell user
// expects of her own links; another user's link could lead anywhere that
// user chose. 0, EPERM for another user's link, ELOOP after 40 links,
// ENOTDIR, or errno.
int open_named_dir(const std::string& path, Fd* out);

// Opens rel below root_fd following the symbolic links met on the way, as
// long as each stays inside the root: every component is opened with
// O_NOFOLLOW on the directory descriptor held before it, a link's target
// is read there and walked in its place, ".." steps back to the directory
// held before and never above the root, and an absolute target counts only
// when it lies below root_path (the root's own resolved host path).
// flags are those of the last open (O_PATH, O_RDONLY, maybe O_DIRECTORY).
// 0 or errno: EXDEV for a link that leads out of the root, ELOOP after 40
// links. For the drive item that opts in to links inside the drive.
int open_following_beneath(int root_fd, const std::string& root_path, const std::string& rel,
                           int flags, Fd* out);
// A regular file opened as open_file_at does, through the links on the way
// as open_following_beneath follows them; nothing but a regular file is
// opened for its data.
int open_file_following(int root_fd, const std::string& root_path, const std::string& rel,
                        int flags, Fd* out, struct stat* st);
// An extended attribute of what an O_PATH descriptor holds (through its
// /proc path, which reaches that same inode); false when absent.
bool get_xattr_pinned(int path_fd, const char* xattr, std::string* value);

// The lstat of an entry in dirfd: 0 or errno.
int stat_at(int dirfd, const std::string& name, struct stat* st);

// The value of an extended attribute of an entry of dirfd, or of an open
// descriptor; false when it is absent, unreadable, or the file system keeps
// none (*unsupported then true, when given).
bool get_xattr_at(int dirfd, const std::string& name, const char* xattr, std::string* value,
                  bool* unsupported = nullptr);
bool get_xattr_fd(int fd, const char* xattr, std::string* value, bool* unsupported = nullptr);
// 0 or errno.
int set_xattr_fd(int fd, const char* xattr, const std::string& value);

// The /proc path of an open descriptor, for the calls that name a file only
// by a path (linkat of an unnamed file).
std::string proc_fd_path(int fd);
