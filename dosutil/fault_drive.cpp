/*
 * Wraps a drive so that chosen calls on it fail on schedule, while everything else reaches the
 * inner drive unchanged. The plan and the running counts sit in one state object, which the drive
 * shares with the files it wraps. Reads, writes and directory searches are each counted, and the
 * call whose number equals the plan's fails before the inner drive sees it. Separately, a byte
 * limit makes the disc appear to fill up, both to writes and to the free-space query.
 */
#include "dosutil/fault_drive.h"

#include <algorithm>

namespace {

// The counters of one drive, shared by all its open files: the faults count
// calls on the drive, not on one file.
struct FaultState {
  FaultPlan plan;
  // Counts are raised before they are compared, so the first call is number 1 and a plan value of
  // 0 matches none. Only the call that matches fails; later ones go through again.
  int64_t writes = 0;
  int64_t reads = 0;
  int64_t searches = 0;
  // Bytes the inner files accepted, overwrites included; nothing here lowers it when data is
  // removed.
  int64_t written_bytes = 0;
};

class FaultFile : public DriveFile {
 public:
  FaultFile(std::unique_ptr<DriveFile> inner, std::shared_ptr<FaultState> state)
      : inner_(std::move(inner)), state_(std::move(state)) {}

  int read(void* buffer, unsigned count, unsigned* done) override {
    *done = 0;
    if (++state_->reads == state_->plan.fail_read) return kErrReadFault;
    return inner_->read(buffer, count, done);
  }

  int write(const void* buffer, unsigned count, unsigned* done) override {
    *done = 0;
    // A write of zero bytes is counted but not refused, here or at the limit below, and still
    // reaches the inner file.
    if (++state_->writes == state_->plan.fail_write && count > 0) return kErrDiscFull;
    unsigned allowed = count;
    // A negative limit means none. With a limit of 1000 and 900 bytes written, a write of 300
    // passes on 100.
    if (state_->plan.full_after >= 0) {
      const int64_t left = std::max<int64_t>(0, state_->plan.full_after - state_->written_bytes);
      if (left < count) allowed = static_cast<unsigned>(left);
    }
    if (allowed == 0 && count > 0) return kErrDiscFull;
    const int rc = inner_->write(buffer, allowed, done);
    state_->written_bytes += *done;
    // A shortened write reports disc full although *done bytes were stored, so callers must look
    // at both.
    if (rc == 0 && *done < count) return kErrDiscFull;
    return rc;
  }

  int seek(int64_t offset, int method, int64_t* position) override {
    return inner_->seek(offset, method, position);
  }
  int get_time(uint16_t* date, uint16_t* time) override { return inner_->get_time(date, time); }
  int set_time(uint16_t date, uint16_t time) override { return inner_->set_time(date, time); }
  int close() override { return inner_->close(); }
 private:
  std::unique_ptr<DriveFile> inner_;
  // Shared ownership keeps the counts alive for as long as a file holds them.
  std::shared_ptr<FaultState> state_;
};

class FaultDrive : public DriveWrapper {
 public:
  FaultDrive(std::unique_ptr<Drive> inner, const FaultPlan& plan)
      : DriveWrapper(std::move(inner)), state_(std::make_shared<FaultState>()) {
    state_->plan = plan;
  }

  // Every search of a directory, whole or for one name, is counted; the
  // one that fails reads nothing, as a directory on a bad sector.
  int list(const std::string& dir, DirEntries* entries) override {
    return searched() ? DriveWrapper::list(dir, entries) : kErrReadFault;
  }
  int list_plain(const std::string& dir, DirEntries* entries) override {
    return searched() ? DriveWrapper::list_plain(dir, entries) : kErrReadFault;
  }
  int list_lazily(const std::string& dir, std::unique_ptr<DirListing>* listing) override {
    return searched() ? DriveWrapper::list_lazily(dir, listing) : kErrReadFault;
  }
  int find_entry(const std::string& dir, const std::string& name, DirEntry* entry) override {
    return searched() ? DriveWrapper::find_entry(dir, name, entry) : kErrReadFault;
  }

  int disk_info(DiskInfo* info) override {
    const int rc = DriveWrapper::disk_info(info);
    if (rc == 0 && state_->plan.full_after >= 0) {
      // The free space is what the limit leaves, where that is less.
      const int64_t cluster =
          static_cast<int64_t>(info->sectors_per_cluster) * info->bytes_per_sector;
      const int64_t left = std::max<int64_t>(0, state_->plan.full_after - state_->written_bytes);
      // Rounds down to whole clusters: 4000 bytes left at 1024 a cluster give 3. A cluster size of
      // 0 gives none instead of a division by zero.
      const int64_t clusters = cluster > 0 ? left / cluster : 0;
      if (clusters < info->free_clusters) info->free_clusters = static_cast<uint32_t>(clusters);
    }
    return rc;
  }

 protected:
  std::unique_ptr<DriveFile> wrap_file(std::unique_ptr<DriveFile> file) override {
    return std::make_unique<FaultFile>(std::move(file), state_);
  }

 private:
  // False for the search that is to fail.
  bool searched() { return ++state_->searches != state_->plan.fail_list; }

  std::shared_ptr<FaultState> state_;
};

}  // namespace

std::unique_ptr<Drive> make_fault_drive(std::unique_ptr<Drive> inner, const FaultPlan& plan) {
  if (!inner) return nullptr;
  return std::make_unique<FaultDrive>(std::move(inner), plan);
}
