// The two content routines every copy and comparison of update goes
// through, filecpy and filecmp, with their copy record and result word, and
// the deletion of a copy. They work on whole files or a byte range, between
// two files or between a file and the copy buffer.
//
// A copy shows its progress on the terminal while it runs when it is long
// (see copy_progress.h). A second Ctrl-C during a copy abandons it at the
// next buffer: the first one lets it end, as every other interrupted piece
// of work does, and stops the run after the entry.
//
// On a fixed disc and on every directory drive (a mounted USB stick too) a
// new or replacing copy is written under a temporary name and put in place
// only when it is complete, so an old copy is never lost, a hard link to it
// never changes, and no half-written file ever stands under a real name. On
// a removable image disc, whose free space counts the old copy as reusable,
// the copy is rewritten in place; one that a read error of the source or an
// abandoned copy leaves half made is deleted as corrupted.
#pragma once

#include <cstdint>

// Result bits of filecpy and filecmp (0 = success).
constexpr int kDiffer = 0x0001;
constexpr int kOpenFail = 0x0002;
constexpr int kReadFail = 0x0004;
constexpr int kWriteFail = 0x0008;
constexpr int kSeekFail = 0x0010;
constexpr int kAbandoned = 0x0020;  // a second interrupt came: the copy was given up
constexpr int kCorrupted = 0x2000;
constexpr int kCopyDeleted = 0x4000;
constexpr int kCopySide = 0x8000;

// All zero for an ordinary whole-file copy.
struct CopyRecord {
  uint32_t from_offset = 0;
  uint32_t to_offset = 0;  // 0 a new file; 0xFFFFFFFF append (the end is stored back)
  uint32_t count = 0;      // 0 up to the end
  uint16_t date = 0;       // 0 take the source's date and time
  uint16_t time = 0;
};

constexpr int kAttrUnknown = -2;  // the copy's attributes are to be read
constexpr int kNoCopy = -1;       // there is no copy

struct FileOpsContext {
  int debugflag = 0;
  // What the caller already knows of the copy, so that a whole-file copy
  // need not ask the disc again: its attribute byte, kNoCopy or kAttrUnknown.
  int copy_attr = kAttrUnknown;
  // A copy written under a temporary name is compared with its source
  // before it replaces the old copy; the comparison's result word is stored
  // in verify_result, and a copy that fails it is discarded (filecpy then
  // returns 0 with the old copy untouched). Elsewhere verify_result is left
  // as it was.
  bool verify_before_commit = false;
  int* verify_result = nullptr;
  // The size of the source file, for the progress of a long copy on a
  // terminal; 0 shows none.
  uint64_t source_size = 0;
  // Where filecpy tells the source's date and size as they were when it
  // was read through (known false where the drive could not tell them).
  struct SourceState {
    bool known = false;
    uint16_t date = 0;
    uint16_t time = 0;
    uint64_t size = 0;
  };
  SourceState* source_after = nullptr;
};

// from null: the buffer is the source; to null: the data is read into the
// buffer. attr: the attributes of a new copy. Returns the result word;
// kAbandoned when a second interrupt gave the copy up (an old copy written
// in place of a temporary is then deleted, kCorrupted | kCopyDeleted, as
// after a read error; one replaced through a temporary stays as it was).
int filecpy(const char* from, const char* to, CopyRecord* record, char* buffer,
            unsigned buffer_size, int attr, const FileOpsContext& context);
// Compares the two sides (one may be the buffer). Returns the result word.
int filecmp(const char* from, const char* to, CopyRecord* record, char* buffer,
            unsigned buffer_size, const FileOpsContext& context);
// True for the null device name, which filecpy reads the source into and
// discards (the read-through check before a verified copy).
bool is_null_device(const char* path);
