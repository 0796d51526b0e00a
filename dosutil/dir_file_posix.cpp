/*
 * Carries DOS reads, writes, seeks and copies over to one host descriptor, and puts off the date,
 * permission bits and owner until close. A new file may arrive already holding its source's bytes.
 * The first matching copy_from() claims those bytes, while other use of the contents passes
 * through unfill(), which empties the file first. Flags set along the way (written, date set, made
 * ahead) tell finish() what is left to apply before the descriptor goes.
 */
#include "dosutil/dir_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dosutil/dos_clock_posix.h"
#include "dosutil/dos_error_posix.h"
#include "dosutil/host_fs_posix.h"
#include "dosutil/xattr_records.h"

namespace {

constexpr const char* kDosAttribXattr = "user.DOSATTRIB";
constexpr unsigned kKeptAttrBits = kAttrHidden | kAttrSystem | kAttrArchive;

class DirFile : public DriveFile {
 public:
  // The stamp gets its own copy because it is reset once the early contents are claimed or
  // dropped, while finish_ keeps what it was given.
  DirFile(int fd, const DirFileFinish& finish)
      : fd_(fd), finish_(finish), filled_from_(finish.filled_from) {}
  ~DirFile() override {
    // The result is lost here, so a caller that needs errors from the date or permission bits must
    // call close() itself.
    if (fd_ >= 0) close();
  }

  int read(void* buffer, unsigned count, unsigned* done) override {
    *done = 0;
    if (const int rc = unfill(); rc != 0) return rc;
    at_start_ = false;
    while (*done < count) {
      const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + *done, count - *done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EIO ? kErrReadFault : dos_error_from_errno(errno);
      }
      // End of file is success with a short count.
      if (n == 0) break;
      *done += static_cast<unsigned>(n);
    }
    return 0;
  }

  int copy_from(DriveFile& source, unsigned count, unsigned* done) override {
    *done = 0;
    auto* from = dynamic_cast<DirFile*>(&source);
    if (from == nullptr) return kErrInvalidFunction;
    // filled_from_ is tested first because two empty optionals compare equal. With a 5000-byte
    // source, a count of 65536 is answered at once with 5000 done and the source moved to its end;
    // a count of 4096 falls through, and the file is emptied and copied for real.
    if (filled_from_ && from->at_start_ && from->finish_.opened_stamp == filled_from_ &&
        count >= filled_from_->size &&
        lseek(from->fd_, static_cast<off_t>(filled_from_->size), SEEK_SET) >= 0) {
      // Copied already, from this very state of the source.
      *done = static_cast<unsigned>(filled_from_->size);
      filled_from_.reset();
      made_ahead_ = true;
      from->at_start_ = false;
      at_start_ = false;
      note_written();
      return 0;
    }
    if (const int rc = unfill(); rc != 0) return rc;
    from->at_start_ = false;
    at_start_ = false;
    note_written();
    made_ahead_ = false;
    while (*done < count) {
      // Null offsets make the call use and advance both descriptors' own positions, so each round,
      // and any later read or write, goes on where the last one stopped.
      const ssize_t n = copy_file_range(from->fd_, nullptr, fd_, nullptr, count - *done, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Files the host cannot copy between (other file systems, kernels
        // without the call) are copied by the caller.
        if (*done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                           errno == EOPNOTSUPP || errno == EBADF)) {
          // Only before the first byte has moved: later on both positions have advanced, so the
          // same errors are returned as real ones.
          return kErrInvalidFunction;
        }
        return dos_error_from_errno(errno);
      }
      if (n == 0) break;
      *done += static_cast<unsigned>(n);
    }
    return 0;
  }

  int write(const void* buffer, unsigned count, unsigned* done) override {
    *done = 0;
    if (const int rc = unfill(); rc != 0) return rc;
    at_start_ = false;
    made_ahead_ = false;
    note_written();
    // A DOS write of no bytes sets the file's size to the position: at 100 a 300-byte file is cut
    // to 100, at 500 it grows to 500 with zeros.
    if (count == 0) {
      const off_t pos = lseek(fd_, 0, SEEK_CUR);
      if (pos < 0 || ftruncate(fd_, pos) != 0) return dos_error_from_errno(errno);
      return 0;
    }
    while (*done < count) {
      const ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + *done, count - *done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EIO ? kErrWriteFault : dos_error_from_errno(errno);
      }
      // Without this a write that moves nothing would loop forever.
      if (n == 0) return kErrDiscFull;
      *done += static_cast<unsigned>(n);
    }
    return 0;
  }

  int seek(int64_t offset, int method, int64_t* position) override {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (method < 0 || method > 2) return kErrInvalidFunction;
    // Must come before lseek, or a seek from the end would measure the early contents instead of
    // an empty file.
    if (const int rc = unfill(); rc != 0) return rc;
    const off_t pos = lseek(fd_, static_cast<off_t>(offset), kWhence[method]);
    if (pos < 0) return errno == EINVAL ? kErrSeek : dos_error_from_errno(errno);
    // Rewinding a source to 0 makes it eligible again for the shortcut in copy_from().
    at_start_ = pos == 0;
    *position = static_cast<int64_t>(pos);
    return 0;
  }

  int get_time(uint16_t* date, uint16_t* time) override {
    // A date asked for is not on the host file until close, so it has to be answered from memory.
    if (time_set_) {
      *date = date_;
      *time = time_;
      return 0;
    }
    if (finish_.opened_mtime && !written_) {
      dos_time_from_host(*finish_.opened_mtime, date, time);
      return 0;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) return dos_error_from_errno(errno);
    dos_time_from_host(st.st_mtim.tv_sec, date, time);
    return 0;
  }

  int state_now(uint16_t* date, uint16_t* time, uint64_t* size) override {
    // The size reported for a file still holding unclaimed early contents is therefore 0.
    if (const int rc = unfill(); rc != 0) return rc;
    struct stat st;
    if (fstat(fd_, &st) != 0) return dos_error_from_errno(errno);
    dos_time_from_host(st.st_mtim.tv_sec, date, time);
    *size = static_cast<uint64_t>(st.st_size);
    return 0;
  }

  int host_meta_now(HostMeta* meta) override {
    if (!finish_.opened_meta) return kErrInvalidFunction;
    *meta = *finish_.opened_meta;
    return 0;
  }

  int set_time(uint16_t date, uint16_t time) override {
    time_set_ = true;
    date_ = date;
    time_ = time;
    return 0;
  }

  int close() override {
    if (fd_ < 0) return kErrInvalidHandle;
    // An unclaimed file ends up empty, and this goes before finish() because truncating would move
    // the modification time set there.
    int emptied = unfill();
    if (written_ || time_set_ || finish_.attr_on_close >= 0 || finish_.has_source) note_change();
    int result = finish();
    if (result == 0) result = emptied;
    // The descriptor is closed even after a failure, and the earliest error found in finish(),
    // then unfill(), is the one kept.
    if (::close(fd_) != 0 && result == 0) result = dos_error_from_errno(errno);
    fd_ = -1;
    return result;
  }

 private:
  // A file filled ahead that is used otherwise than by the copy it was
  // filled for is made the empty file it was created as.
  int unfill() {
    if (!filled_from_) return 0;
    filled_from_.reset();
    if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) return dos_error_from_errno(errno);
    return 0;
  }

  void note_change() {
    if (finish_.changes) ++*finish_.changes;
  }
  void note_written() {
    written_ = true;
    note_change();
  }

  int finish() {
    int result = 0;
    if (written_ && finish_.check_archive) {
      // Every write sets the archive bit, as on DOS.
      std::string value;
      if (get_xattr_fd(fd_, kDosAttribXattr, &value)) {
        const int64_t bits = parse_dosattrib(value);
        // The sign test comes first since a negative value has high bits set that would pass for
        // attributes.
        if (bits >= 0 && !(bits & kAttrArchive)) {
          set_xattr_fd(
              fd_, kDosAttribXattr,
              format_dosattrib((static_cast<unsigned>(bits) & (kKeptAttrBits | kAttrDirectory)) |
                               kAttrArchive));
        }
      }
    }
    // An attr_on_close of -1 has every bit set and would read as read-only without the range test.
    const bool read_only = finish_.attr_on_close >= 0 && (finish_.attr_on_close & kAttrReadOnly);
    // A real copy or a write clears made_ahead_, so the steps below are skipped only for untouched
    // early contents whose date, mode and owner all match.
    if (made_ahead_ && finish_.finished_ahead && time_set_ && finish_.has_source &&
        *finish_.finished_ahead ==
            FinishedAhead{date_, time_, copy_mode(finish_.source_mode, read_only),
                          finish_.source_uid, finish_.source_gid, running_as_root()}) {
      return result;  // all of it on the file already
    }
    if (time_set_ && set_dos_mtime(fd_, date_, time_) != 0) result = dos_error_from_errno(errno);
    if (finish_.has_source) {
      // The owner first: a change of owner may clear mode bits. A host that
      // refuses the owner (a share that maps every owner) leaves the copy
      // with the running user's, which the narrow mode still protects.
      if (running_as_root()) {
        const int ignored = fchown(fd_, finish_.source_uid, finish_.source_gid);
        (void)ignored;
      }
      // fchmod stands first in the condition so that it runs even when setting the date failed.
      if (fchmod(fd_, copy_mode(finish_.source_mode, read_only)) != 0 && result == 0) {
        result = dos_error_from_errno(errno);
      }
    } else if (read_only) {
      struct stat st;
      // Unlike copy_mode(), this keeps the special bits: 04755 becomes 04555.
      if (fstat(fd_, &st) == 0) fchmod(fd_, st.st_mode & 07555);
    }
    return result;
  }

  int fd_;
  DirFileFinish finish_;
  std::optional<FileStamp> filled_from_;
  bool at_start_ = true;     // the position is the start of the file
  bool made_ahead_ = false;  // its bytes are the ones a copy made ahead put in
  // Set before the host write is tried, so a failed write counts too.
  bool written_ = false;
  bool time_set_ = false;
  uint16_t date_ = 0;
  uint16_t time_ = 0;
};

}  // namespace

std::unique_ptr<DriveFile> make_dir_file(int fd, const DirFileFinish& finish) {
  return std::make_unique<DirFile>(fd, finish);
}

int set_dos_mtime(int fd, uint16_t date, uint16_t time) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(host_time_from_dos(date, time));
  // Whole seconds only.
  times[1].tv_nsec = 0;
  return futimens(fd, times);
}

FileStamp file_stamp_of(const struct stat& st) {
  FileStamp s;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = static_cast<uint64_t>(st.st_size);
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // Setting a file's modification time back still moves its change time, so the stamp differs.
  s.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

uint32_t copy_mode(uint32_t source_mode, bool read_only) {
  // Source bits 04755 give 0755, or 0555 when read-only; 0444 gives 0644 when not.
  uint32_t mode = source_mode & 0777;
  // Read-only is the owner write bit: a copy that is not read-only for DOS
  // (update's ~w) is writable by its owner, and one that is, by nobody.
  if (read_only)
    mode &= ~0222u;
  else
    mode |= 0200u;
  return mode;
}
