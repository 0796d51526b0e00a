/*
 * Keeps a disc in a shared byte vector and wraps a device so that chosen transfers fail or vanish.
 * The memory device compares the medium's generation with the one it last saw, so a swapped or
 * removed disc refuses transfers until check() has run again. The wrapper numbers reads and writes
 * in shared counts before deciding whether to pass them on.
 */
#include "dosutil/sector_device.h"

#include <cstring>

#include "dosutil/dos_types.h"

namespace {

// Subtracting after the first test avoids the overflow that sector + count could have. With total
// 10, sector 9 takes a count of 1 but not 2, and sector 10 takes only 0.
bool in_range(uint64_t sector, uint32_t count, uint64_t total) {
  return sector <= total && count <= total - sector;
}

class MemorySectorDevice : public SectorDevice {
 public:
  explicit MemorySectorDevice(std::shared_ptr<MemoryMedium> medium) : medium_(std::move(medium)) {}

  int check(bool* changed) override {
    if (!medium_->present) {
      // Forgetting the disc makes the next successful check report a change, even if the same
      // generation comes back.
      seen_ = false;
      return kErrNotReady;
    }
    *changed = !seen_ || generation_ != medium_->generation;
    seen_ = true;
    generation_ = medium_->generation;
    return 0;
  }

  uint64_t sector_count() const override {
    return medium_->present ? medium_->bytes.size() / kSectorBytes : 0;
  }

  int read(uint64_t sector, uint32_t count, void* buffer) override {
    if (!usable()) return kErrNotReady;
    if (!in_range(sector, count, sector_count())) return kErrReadFault;
    std::memcpy(buffer, medium_->bytes.data() + sector * kSectorBytes,
                static_cast<size_t>(count) * kSectorBytes);
    return 0;
  }

  int write(uint64_t sector, uint32_t count, const void* buffer) override {
    if (!usable()) return kErrNotReady;
    if (medium_->write_protected) return kErrWriteProtect;
    if (!in_range(sector, count, sector_count())) return kErrWriteFault;
    std::memcpy(medium_->bytes.data() + sector * kSectorBytes, buffer,
                static_cast<size_t>(count) * kSectorBytes);
    return 0;
  }

  int create(uint64_t sectors) override {
    if (medium_->write_protected && medium_->present) return kErrWriteProtect;
    // Bytes left from a removed disc are dropped first, so resize() fills the whole new medium
    // with zeros. A present disc keeps its content up to the new length.
    if (!medium_->present) medium_->bytes.clear();
    medium_->present = true;
    medium_->bytes.resize(sectors * kSectorBytes);
    // The new medium counts as already checked: transfers work at once and the next check reports
    // no change.
    seen_ = true;
    generation_ = medium_->generation;
    return 0;
  }

 private:
  // Only the disc the last check found may be read or written.
  bool usable() const { return medium_->present && seen_ && generation_ == medium_->generation; }

  std::shared_ptr<MemoryMedium> medium_;
  bool seen_ = false;
  unsigned generation_ = 0;
};

class FaultSectorDevice : public SectorDevice {
 public:
  FaultSectorDevice(std::unique_ptr<SectorDevice> inner, const SectorFaultPlan& plan,
                    std::shared_ptr<SectorFaultCounts> counts)
      : inner_(std::move(inner)), plan_(plan), counts_(std::move(counts)) {
    if (!counts_) counts_ = std::make_shared<SectorFaultCounts>();
  }

  int check(bool* changed) override { return inner_->check(changed); }
  uint64_t sector_count() const override { return inner_->sector_count(); }

  int read(uint64_t sector, uint32_t count, void* buffer) override {
    // Counts start at 1 after the increment, so with fresh counts a plan value of 0 never matches.
    if (++counts_->reads == plan_.fail_read) return kErrReadFault;
    return inner_->read(sector, count, buffer);
  }

  int write(uint64_t sector, uint32_t count, const void* buffer) override {
    const int64_t n = ++counts_->writes;
    if (n == plan_.fail_write) return kErrWriteFault;
    // With lose_from 3, writes 1 and 2 reach the inner device, while write 3 and later ones return
    // 0 without reaching it.
    if (plan_.lose_from != 0 && n >= plan_.lose_from) return 0;
    return inner_->write(sector, count, buffer);
  }

  int create(uint64_t sectors) override { return inner_->create(sectors); }

 private:
  std::unique_ptr<SectorDevice> inner_;
  SectorFaultPlan plan_;
  std::shared_ptr<SectorFaultCounts> counts_;
};

}  // namespace

std::unique_ptr<SectorDevice> make_memory_sector_device(std::shared_ptr<MemoryMedium> medium) {
  return std::make_unique<MemorySectorDevice>(std::move(medium));
}

std::unique_ptr<SectorDevice> make_fault_sector_device(std::unique_ptr<SectorDevice> inner,
                                                       const SectorFaultPlan& plan,
                                                       std::shared_ptr<SectorFaultCounts> counts) {
  return std::make_unique<FaultSectorDevice>(std::move(inner), plan, std::move(counts));
}
