#include "dosutil/fault_drive.h"

#include <algorithm>

namespace {

// The counters of one drive, shared by all its open files: the faults count
// calls on the drive, not on one file.
struct FaultState {
  FaultPlan plan;
  int64_t writes = 0;
  int64_t reads = 0;
  int64_t written_bytes = 0;
};

class FaultFile : public DriveFile {
 public:
  FaultFile(std::unique_ptr<DriveFile> inner, std::shared_ptr<FaultState> state)
      : inner_(std::move(inner)), state_(std::move(state)) {}

  int read(void* buffer, unsigned count) override {
    if (++state_->reads == state_->plan.fail_read) {
      error_ = kErrReadFault;
      return -1;
    }
    const int n = inner_->read(buffer, count);
    if (n < 0) error_ = inner_->last_error();
    return n;
  }

  int write(const void* buffer, unsigned count) override {
    if (++state_->writes == state_->plan.fail_write && count > 0) {
      error_ = kErrDiscFull;
      return 0;
    }
    unsigned allowed = count;
    if (state_->plan.full_after >= 0) {
      const int64_t left = std::max<int64_t>(0, state_->plan.full_after - state_->written_bytes);
      if (left < count) allowed = static_cast<unsigned>(left);
    }
    if (allowed == 0 && count > 0) {
      error_ = kErrDiscFull;
      return 0;
    }
    const int n = inner_->write(buffer, allowed);
    if (n < 0) {
      error_ = inner_->last_error();
      return n;
    }
    state_->written_bytes += n;
    if (static_cast<unsigned>(n) < count) {
      error_ = static_cast<unsigned>(n) < allowed ? inner_->last_error() : kErrDiscFull;
    }
    return n;
  }

  int64_t seek(int64_t offset, int method, int* error) override {
    return inner_->seek(offset, method, error);
  }
  int get_time(uint16_t* date, uint16_t* time) override { return inner_->get_time(date, time); }
  int set_time(uint16_t date, uint16_t time) override { return inner_->set_time(date, time); }
  int close() override { return inner_->close(); }
  int last_error() override { return error_; }

 private:
  std::unique_ptr<DriveFile> inner_;
  std::shared_ptr<FaultState> state_;
  int error_ = kErrGeneralFailure;
};

class FaultDrive : public Drive {
 public:
  FaultDrive(std::unique_ptr<Drive> inner, const FaultPlan& plan)
      : inner_(std::move(inner)), state_(std::make_shared<FaultState>()) {
    state_->plan = plan;
  }

  int get_attr(const std::string& path, int* error) override {
    return inner_->get_attr(path, error);
  }
  int set_attr(const std::string& path, int attr) override { return inner_->set_attr(path, attr); }
  int open(const std::string& path, int mode, std::unique_ptr<DriveFile>* file) override {
    return wrap(inner_->open(path, mode, file), file);
  }
  int create(const std::string& path, int attr, std::unique_ptr<DriveFile>* file) override {
    return wrap(inner_->create(path, attr, file), file);
  }
  int create_new(const std::string& path, int attr, std::unique_ptr<DriveFile>* file) override {
    return wrap(inner_->create_new(path, attr, file), file);
  }
  int remove(const std::string& path) override { return inner_->remove(path); }
  int rename(const std::string& from, const std::string& to) override {
    return inner_->rename(from, to);
  }
  int make_dir(const std::string& path, uint16_t date, uint16_t time) override {
    return inner_->make_dir(path, date, time);
  }
  int remove_dir(const std::string& path) override { return inner_->remove_dir(path); }
  int remove_tree(const std::string& path) override { return inner_->remove_tree(path); }
  int list(const std::string& dir, std::vector<DirEntry>* entries) override {
    return inner_->list(dir, entries);
  }
  int find_entry(const std::string& dir, const std::string& name, DirEntry* entry) override {
    return inner_->find_entry(dir, name, entry);
  }
  int create_replacement(const std::string& path, int attr, std::unique_ptr<DriveFile>* file,
                         std::string* temp_name) override {
    return wrap(inner_->create_replacement(path, attr, file, temp_name), file);
  }
  int commit_replacement(const std::string& temp_name, const std::string& path) override {
    return inner_->commit_replacement(temp_name, path);
  }
  int abandon_replacement(const std::string& temp_name) override {
    return inner_->abandon_replacement(temp_name);
  }
  int disk_info(DiskInfo* info) override {
    const int rc = inner_->disk_info(info);
    if (rc == 0 && state_->plan.full_after >= 0) {
      // The free space is what the limit leaves, where that is less.
      const int64_t cluster =
          static_cast<int64_t>(info->sectors_per_cluster) * info->bytes_per_sector;
      const int64_t left = std::max<int64_t>(0, state_->plan.full_after - state_->written_bytes);
      const int64_t clusters = cluster > 0 ? left / cluster : 0;
      if (clusters < info->free_clusters) info->free_clusters = static_cast<uint32_t>(clusters);
    }
    return rc;
  }
  int disc_status() override { return inner_->disc_status(); }
  std::string label() override { return inner_->label(); }
  std::string host_path(const std::string& path) override { return inner_->host_path(path); }
  std::string host_root() override { return inner_->host_root(); }
  int dos_path_from_host(const std::string& host_relative, std::string* dos_path) override {
    return inner_->dos_path_from_host(host_relative, dos_path);
  }

 private:
  int wrap(int rc, std::unique_ptr<DriveFile>* file) {
    if (rc == 0 && *file) *file = std::make_unique<FaultFile>(std::move(*file), state_);
    return rc;
  }

  std::unique_ptr<Drive> inner_;
  std::shared_ptr<FaultState> state_;
};

}  // namespace

std::unique_ptr<Drive> make_fault_drive(std::unique_ptr<Drive> inner, const FaultPlan& plan) {
  if (!inner) return nullptr;
  return std::make_unique<FaultDrive>(std::move(inner), plan);
}
