#include "update/file_ops.h"

#include <cstring>
#include <memory>

#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_types.h"
#include "dosutil/host_text.h"
#include "update/copy_progress.h"

namespace {

constexpr uint32_t kAppend = 0xFFFFFFFFu;
// The interrupt count at which a copy under way is given up: the first
// interrupt lets the copy end.
constexpr int kAbandonAt = 2;
// The bytes the host is asked to copy at a time between two files: the
// progress line moves on, and an interrupt is seen, after each.
constexpr unsigned kHostChunk = 8u << 20;

// The bytes a copy from a file is to move: its count, or what lies beyond
// the start offset.
uint64_t bytes_to_copy(const CopyRecord& rec, uint64_t source_size) {
  const uint64_t beyond = source_size > rec.from_offset ? source_size - rec.from_offset : 0;
  return rec.count != 0 && rec.count < beyond ? rec.count : beyond;
}

// Closes a handle when the routine leaves by any path.
struct Handle {
  int h = -1;
  bool replacement = false;
  ~Handle() { close(); }
  void close() {
    if (h < 0) return;
    if (replacement) {
      dos_abandon_replacement(h);
    } else {
      dos_close(h);
    }
    h = -1;
  }
};

// The start that copying and comparing share: opens the source file (a
// null from is the buffer) and traces the record. 0, or the result word of
// a side that cannot be opened (both sides null counts as the copy side).
int open_source(const char* from, const char* to, const CopyRecord* record, const char* label,
                const FileOpsContext& context, Handle* source) {
  if (from != nullptr) {
    source->h = dos_open(from, 0);
    if (source->h < 0) return kOpenFail;
  } else if (to == nullptr) {
    return kCopySide | kOpenFail;
  }
  if (record != nullptr && context.debugflag) {
    err_printf("%s: From: %ld To: %ld Cnt: %ld\r\n", label, static_cast<long>(record->from_offset),
               static_cast<long>(static_cast<int32_t>(record->to_offset)),
               static_cast<long>(record->count));
  }
  return 0;
}

// The source side of a comparison: an open file (handle >= 0) or memory.
struct Side {
  int h = -1;
  const char* memory = nullptr;
  unsigned memory_left = 0;
};

// Compares the source side, from where it stands, with the copy (an open
// file at its position, or with copy_h < 0 the buffer from the record's
// copy offset) over the record's count. Returns the result word. With a
// progress line the comparison moves it on, and a second interrupt gives
// it up (kAbandoned).
int compare_sides(const Side& src, int copy_h, const CopyRecord& rec, char* buffer,
                  unsigned buffer_size, CopyProgress* progress = nullptr) {
  const bool from_file = src.h >= 0;
  const bool to_file = copy_h >= 0;
  // Two files share the buffer half and half; with one side in memory the
  // file side needs a block of its own.
  std::unique_ptr<char[]> block;
  char* a = buffer;
  char* b = buffer + buffer_size / 2;
  unsigned half = buffer_size / 2;
  if (!from_file || !to_file) {
    block.reset(new (std::nothrow) char[buffer_size]);
    if (!block) return kReadFail;
    half = buffer_size;
  }
  uint32_t remaining = rec.count;
  bool counted = rec.count != 0;
  bool memory_done = false;
  bool copy_memory_done = false;
  for (;;) {
    const char* src_data = a;
    const char* cpy_data = b;
    int got_src = 0;
    int got_cpy = 0;
    if (progress != nullptr && abort_count >= kAbandonAt) return kAbandoned;
    if (from_file) {
      char* into = to_file ? a : block.get();
      got_src = dos_read(src.h, into, half);
      if (got_src < 0) return kReadFail;
      src_data = into;
    } else {
      got_src = memory_done ? 0 : static_cast<int>(src.memory_left);
      src_data = src.memory;
      memory_done = true;
    }
    if (to_file) {
      char* into = from_file ? b : block.get();
      got_cpy = dos_read(copy_h, into, half);
      if (got_cpy < 0) return kCopySide | kReadFail;
      cpy_data = into;
    } else {
      // The copy side is the buffer from its offset, yielded once.
      unsigned start = rec.to_offset < buffer_size ? rec.to_offset : buffer_size;
      got_cpy = copy_memory_done ? 0 : static_cast<int>(buffer_size - start);
      cpy_data = buffer + start;
      copy_memory_done = true;
    }
    bool last = false;
    if (counted) {
      if (static_cast<uint32_t>(got_src) >= remaining) {
        got_src = static_cast<int>(remaining);
        remaining = 0;
        last = true;
        if (got_cpy > got_src) got_cpy = got_src;
      } else {
        remaining -= static_cast<uint32_t>(got_src);
      }
    }
    if (got_src != got_cpy) return kDiffer;
    if (got_src == 0) return 0;
    if (std::memcmp(src_data, cpy_data, static_cast<size_t>(got_src)) != 0) return kDiffer;
    if (progress != nullptr) progress->advance(static_cast<uint64_t>(got_src), abort_count != 0);
    if (last) return 0;
  }
}

}  // namespace

bool is_null_device(const char* path) {
  if (path == nullptr) return false;
  const char* p = path;
  if (p[0] != 0 && p[1] == ':') p += 2;
  return (p[0] == 'n' || p[0] == 'N') && (p[1] == 'u' || p[1] == 'U') &&
         (p[2] == 'l' || p[2] == 'L') && p[3] == 0;
}

// Opens the copy side: an existing file at the record's offset, or a new
// copy (beside the old one where the drive allows it). Returns 0 or the
// result word of the failure.
int open_copy(const char* from, int source_h, const char* to, CopyRecord& rec, int attr,
              const FileOpsContext& context, bool discard, Handle* copy, bool* existed) {
  if (to != nullptr && !discard) {
    if (rec.to_offset != 0) {
      copy->h = dos_open(to, 2);
      if (copy->h < 0) return kCopySide | kOpenFail;
      if (rec.to_offset == kAppend) {
        int32_t end = dos_seek(copy->h, 0, 2);
        if (end < 0) return kCopySide | kSeekFail;
        rec.to_offset = static_cast<uint32_t>(end);
      } else if (dos_seek(copy->h, static_cast<int32_t>(rec.to_offset), 0) < 0) {
        return kCopySide | kSeekFail;
      }
    } else {
      int existing = context.copy_attr == kAttrUnknown ? dos_getattr(to) : context.copy_attr;
      *existed = existing >= 0;
      // A read-only or directory copy refuses to be replaced, as creating
      // over it would on DOS.
      if (*existed && (existing & (kAttrReadOnly | kAttrDirectory)) != 0) {
        return kCopySide | kOpenFail;
      }
      // A copy of a file is no more open than the file, and keeps its
      // owner where the host knows one: the very file read, where its
      // handle can say.
      HostMeta meta;
      const bool meta_known = from != nullptr && (dos_file_host_meta(source_h, &meta) == 0 ||
                                                  dos_host_meta(from, &meta) == 0);
      const HostMeta* source_meta = meta_known ? &meta : nullptr;
      if (!dos_rewrites_in_place(to)) {
        copy->h = dos_create_replacement(to, attr, source_meta);
        copy->replacement = true;
      } else {
        copy->h = dos_create(to, attr, source_meta);
      }
      if (copy->h < 0) return kCopySide | kOpenFail;
    }
  } else if (to == nullptr && (from == nullptr || rec.to_offset == kAppend)) {
    // The buffer has no end to append at.
    return kCopySide | kOpenFail;
  }
  return 0;
}

// The blocks of the copy, from the source file (source_h) or from memory
// into the copy, the null device or the buffer. Returns the result word.
int copy_blocks(int source_h, const char* memory, unsigned memory_left, const char* to,
                bool discard, int copy_h, const CopyRecord& rec, char* buffer, unsigned buffer_size,
                CopyProgress* progress) {
  const bool from_file = source_h >= 0;
  int result = 0;
  // Reading into memory fills the buffer from its start.
  char* into = buffer;
  unsigned into_left = buffer_size;
  bool first_block = true;
  uint32_t remaining = rec.count;
  bool counted = rec.count != 0;
  bool memory_done = false;
  bool at_end = false;
  if (from_file && to != nullptr && !discard) {
    // Between two files the host moves the bytes itself. Where it cannot,
    // and at any error (which reading and writing then meet and name), the
    // loop below goes on from where this stopped.
    for (;;) {
      if (abort_count >= kAbandonAt) return kAbandoned;
      if (counted && remaining == 0) return 0;
      const unsigned want = counted && remaining < kHostChunk ? remaining : kHostChunk;
      const int moved = dos_copy_data(source_h, copy_h, want);
      if (moved < 0) break;
      if (counted) remaining -= static_cast<uint32_t>(moved);
      progress->advance(static_cast<uint64_t>(moved), abort_count != 0);
      // A copy that moved less than asked has met the end of the file.
      if (static_cast<unsigned>(moved) < want) return 0;
    }
  }
  for (;;) {
    int got = 0;
    const char* data = buffer;
    // Only a file takes long to read: a copy from memory is one block.
    if (from_file && abort_count >= kAbandonAt) {
      result = kAbandoned;
      break;
    }
    if (from_file) {
      // A read that fills less than the buffer has met the end of the file.
      if (at_end) break;
      got = dos_read(source_h, buffer, buffer_size);
      if (got < 0) {
        result = kReadFail;
        break;
      }
      at_end = static_cast<unsigned>(got) < buffer_size;
    } else {
      if (memory_done) break;
      got = static_cast<int>(memory_left);
      data = memory;
      memory_done = true;
    }
    if (got == 0) break;
    if (counted && static_cast<uint32_t>(got) >= remaining) {
      got = static_cast<int>(remaining);
      remaining = 0;
    } else if (counted) {
      remaining -= static_cast<uint32_t>(got);
    }
    int put = got;
    if (to == nullptr) {
      // Into memory: the first block is taken, any further one does not fit.
      if (!first_block || static_cast<unsigned>(got) > into_left) {
        put = 0;
      } else if (data != into) {
        std::memmove(into, data, static_cast<size_t>(got));
      }
    } else if (!discard) {
      put = dos_write(copy_h, data, static_cast<unsigned>(got));
    }
    first_block = false;
    if (put < got) {
      result = kCopySide | kCorrupted | kWriteFail;
      break;
    }
    progress->advance(static_cast<uint64_t>(got), abort_count != 0);
    if (counted && remaining == 0) break;
  }
  return result;
}

// Ends the copy side: dates it, verifies a replacement before it takes
// the old copy's place, and commits or closes it. Returns the result word;
// *settled is set when nothing is left to clean up (a replacement that was
// thrown away, or one that failed its verification and was discarded).
int finish_copy(int result, int source_h, Handle* copy, bool existed, bool made_afresh,
                uint16_t date, uint16_t time, const CopyRecord& rec, char* buffer,
                unsigned buffer_size, const FileOpsContext& context, CopyProgress* progress,
                bool* settled) {
  if (copy->h >= 0) {
    if (result == 0 && date != 0) dos_setftime(copy->h, date, time);
    if (copy->replacement) {
      if (result == 0 && context.verify_before_commit && source_h >= 0) {
        // The new copy is read back while the old one still stands, so a
        // failed verification leaves the old copy as it was.
        Side src{source_h};
        int vr = kSeekFail;
        if (dos_seek(source_h, static_cast<int32_t>(rec.from_offset), 0) < 0) {
          // vr stays a seek failure of the source.
        } else if (dos_seek(copy->h, 0, 0) < 0) {
          vr = kCopySide | kSeekFail;
        } else {
          vr = compare_sides(src, copy->h, rec, buffer, buffer_size, progress);
        }
        if (vr & kAbandoned) {
          // Given up before it was known good: it goes as an unfinished
          // copy does.
          result = kAbandoned;
        } else {
          if (context.verify_result != nullptr) *context.verify_result = vr;
          if (vr != 0) {
            copy->close();
            *settled = true;
            return 0;
          }
        }
      }
      if (result == 0) {
        int h = copy->h;
        copy->h = -1;
        if (dos_commit_replacement(h) != 0) result = kCopySide | kWriteFail;
      } else {
        // The unfinished copy is thrown away; an old copy was never touched.
        copy->close();
        result &= ~kCorrupted;
        if (!existed) result |= kCorrupted | kCopyDeleted;
        *settled = true;
        return result;
      }
    } else {
      if (dos_close(copy->h) != 0 && result == 0) result = kCopySide | kCorrupted | kWriteFail;
      copy->h = -1;
      // A copy made afresh in place that the source stopped filling holds
      // only part of the file, under its real name and with today's date, so
      // that a later run would take it for a newer copy: it is corrupted.
      if ((result & (kReadFail | kAbandoned)) != 0 && made_afresh) result |= kCorrupted;
    }
  }
  return result;
}

int filecpy(const char* from, const char* to, CopyRecord* record, char* buffer,
            unsigned buffer_size, int attr, const FileOpsContext& context) {
  CopyRecord none;
  CopyRecord& rec = record != nullptr ? *record : none;
  Handle source;
  if (int rc = open_source(from, to, record, "FILECPY", context, &source); rc != 0) return rc;
  // A memory source starts at its offset inside the buffer.
  const char* memory = buffer;
  unsigned memory_left = buffer_size;
  if (from != nullptr) {
    if (rec.from_offset != 0 && dos_seek(source.h, static_cast<int32_t>(rec.from_offset), 0) < 0) {
      return kSeekFail;
    }
  } else {
    if (rec.from_offset > buffer_size) return kSeekFail;
    memory += rec.from_offset;
    memory_left -= rec.from_offset;
  }
  bool discard = is_null_device(to);
  Handle copy;
  bool existed = false;
  bool made_afresh = rec.to_offset == 0;
  if (int rc = open_copy(from, source.h, to, rec, attr, context, discard, &copy, &existed);
      rc != 0) {
    return rc;
  }
  uint16_t date = rec.date;
  uint16_t time = rec.time;
  if (date == 0 && from != nullptr) dos_getftime(source.h, &date, &time);

  // A copy read back before it replaces the old one takes twice as long:
  // the line runs over both. It is wiped as filecpy returns, before
  // anything about the copy is printed.
  const bool verifying = copy.replacement && context.verify_before_commit && from != nullptr;
  CopyProgress progress(
      from != nullptr ? bytes_to_copy(rec, context.source_size) * (verifying ? 2 : 1) : 0,
      terminal_progress_hooks());
  const int source_h = from != nullptr ? source.h : -1;
  int result = copy_blocks(source_h, memory, memory_left, to, discard, copy.h, rec, buffer,
                           buffer_size, &progress);
  if (context.source_after != nullptr && source_h >= 0) {
    FileOpsContext::SourceState& now = *context.source_after;
    now.known = dos_file_now(source_h, &now.date, &now.time, &now.size) == 0;
  }
  bool settled = false;
  result = finish_copy(result, source_h, &copy, existed, made_afresh, date, time, rec, buffer,
                       buffer_size, context, &progress, &settled);
  if (settled) return result;
  source.close();
  if ((result & kCorrupted) != 0 && to != nullptr && !discard) {
    dos_setattr(to, 0);
    if (dos_delete(to) == 0) result |= kCopyDeleted;
  }
  return result;
}

int filecmp(const char* from, const char* to, CopyRecord* record, char* buffer,
            unsigned buffer_size, const FileOpsContext& context) {
  CopyRecord none;
  CopyRecord& rec = record != nullptr ? *record : none;
  Handle source;
  Handle copy;
  if (int rc = open_source(from, to, record, "FILECMP", context, &source); rc != 0) return rc;
  Side src{source.h, buffer, buffer_size};
  if (from != nullptr) {
    if (dos_seek(source.h, static_cast<int32_t>(rec.from_offset), 0) < 0) return kSeekFail;
  } else {
    if (rec.from_offset > buffer_size) return kSeekFail;
    src.memory += rec.from_offset;
    src.memory_left -= rec.from_offset;
  }
  if (to != nullptr) {
    copy.h = dos_open(to, 0);
    if (copy.h < 0) return kCopySide | kOpenFail;
    if (dos_seek(copy.h, static_cast<int32_t>(rec.to_offset), 0) < 0) return kCopySide | kSeekFail;
  }
  return compare_sides(src, copy.h, rec, buffer, buffer_size);
}
