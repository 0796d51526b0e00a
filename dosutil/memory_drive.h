// A drive that lives in memory: a tree of DOS entries with their data,
// attributes and dates, and no host behind it. It keeps the same contract
// as the directory drive (the contract tests run against both), so tests
// of the programs' logic can use a disc that needs no temporary directory
// and whose size is whatever the test says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dosutil/drive.h"

struct MemoryDriveOptions {
  uint64_t capacity_bytes = 64ull << 20;
  int cluster_bytes = 4096;  // a power of two from 512 to 32768
  int media = 0xF8;
  std::string label;  // upper case, empty for none
};

std::unique_ptr<Drive> make_memory_drive(const MemoryDriveOptions& options = {});
