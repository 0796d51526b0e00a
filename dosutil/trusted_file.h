// The files the suite takes as its own instructions (command files, the
// parameter file) and the files it hands its answers or its own commands
// through. A backup often runs as root in somebody else's directory, where
// whoever owns that directory could plant such a file, or a link in its
// place; these routines are where the host's owners, modes and links are
// looked at for them.
#pragma once

#include <string>

enum class TrustedRead {
  kRead,     // *contents holds the whole file
  kMissing,  // no such file, or it could not be opened
  kFailed,   // opened, but reading it failed
  kRefused,  // *reason says why it is not taken
};

// Reads the whole file at a DOS path. No link is followed on the way from
// its drive's root, and only a regular file is read. When the program runs
// as root, the file must belong to root or to the user who ran the program
// and be writable by neither group nor others. A file of a drive without
// host files (a disc image) is read as it is. reason (refusals only) is a
// short lower-case phrase such as "writable by group or others".
TrustedRead read_trusted_file(const char* dos_path, std::string* contents, std::string* reason);

// Replaces the contents of the host file a caller named for an answer (a
// shell function's file). It must already exist as a regular file that
// belongs to the program's real user (as root, one that neither group nor
// others may write). It is reached by an absolute path without following a
// link, through directories only the user and root could have changed.
// False with *reason when it is refused or cannot be written.
bool write_own_file(const std::string& host_path, const std::string& text, std::string* reason);

// While one exists, every file and directory the program creates is
// private to its user (mode 0600, 0700), as the suite's temporary files
// must be from the moment they exist. One at a time; the program is
// single-threaded where it creates files.
class PrivateCreation {
 public:
  PrivateCreation();
  ~PrivateCreation();
  PrivateCreation(const PrivateCreation&) = delete;
  PrivateCreation& operator=(const PrivateCreation&) = delete;

 private:
  unsigned saved_mask_;
};
