// filecpy given up by a second interrupt: what stays of the copy on each
// kind of disc, in process on directory drives and a floppy image in memory.
#include "update/file_ops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/memory_drive.h"
#include "dosutil/testing/test_support.h"

namespace {

// The names of d:'s root, and the content of one file there, through the
// services: the same on a directory drive and on an image disc.
std::vector<std::string> names_on_d() {
  std::vector<std::string> names;
  SearchBlock block;
  char name[13];
  for (int rc = dos_find("d:\\*.*", 0x07, name, nullptr, nullptr, nullptr, nullptr, &block);
       rc == 0; rc = dos_find(nullptr, 0x07, name, nullptr, nullptr, nullptr, nullptr, &block)) {
    names.emplace_back(name);
  }
  return names;
}

void write_on_d(const char* path, const std::string& data) {
  const int h = dos_create(path, 0x20);
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos_write(h, data.data(), static_cast<unsigned>(data.size())),
            static_cast<int>(data.size()));
  ASSERT_EQ(dos_close(h), 0);
}

std::string read_on_d(const char* path) {
  const int h = dos_open(path, 0);
  if (h < 0) return "<none>";
  std::string out;
  char chunk[4096];
  for (int n; (n = dos_read(h, chunk, sizeof chunk)) > 0;)
    out.append(chunk, static_cast<size_t>(n));
  dos_close(h);
  return out;
}

enum class Disc { kFixed, kRemovableDirectory, kFloppyImage };

class AbandonedCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.mkdir("c");
    tree.mkdir("d");
    tree.write("c/src.bin", std::string(100000, 's'));
    dos_mount('c', make_drive(tree.path("c")));
    mount_d(Disc::kFixed);
  }
  void TearDown() override { abort_count = 0; }

  // D: as a fixed directory drive, a removable one (a mounted stick) or a
  // floppy image (in memory), which alone rewrites a copy in place.
  void mount_d(Disc disc) {
    if (disc == Disc::kFloppyImage) {
      MemoryDriveOptions floppy;
      floppy.media = 0xF0;
      dos_mount('d', make_memory_drive(floppy));
    } else {
      dos_mount('d', make_drive(tree.path("d") + (disc == Disc::kFixed ? "" : ";removable")));
    }
  }

  testing_support::TempTree tree;
  char buffer[20480];
};

TEST_F(AbandonedCopy, WhatStaysOfTheCopy) {
  struct Row {
    const char* name;
    Disc disc;
    bool old_copy;
    int result;
    bool copy_left;  // the old copy, as it was
  };
  const Row rows[] = {
      {"replaced through a temporary", Disc::kFixed, true, kAbandoned, true},
      {"made through a temporary", Disc::kFixed, false, kAbandoned | kCorrupted | kCopyDeleted,
       false},
      {"replaced through a temporary on a stick", Disc::kRemovableDirectory, true, kAbandoned,
       true},
      {"rewritten in place: the half copy goes", Disc::kFloppyImage, true,
       kAbandoned | kCorrupted | kCopyDeleted, false},
      {"made in place", Disc::kFloppyImage, false, kAbandoned | kCorrupted | kCopyDeleted, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(tree.path("d/copy.bin").c_str());
    mount_d(row.disc);
    if (row.old_copy) write_on_d("d:\\copy.bin", "old");
    FileOpsContext context;
    context.source_size = 100000;
    abort_count = 2;
    EXPECT_EQ(filecpy("c:\\src.bin", "d:\\copy.bin", nullptr, buffer, sizeof buffer, 0x20, context),
              row.result);
    abort_count = 0;
    EXPECT_EQ(names_on_d(),
              row.copy_left ? std::vector<std::string>{"COPY.BIN"} : std::vector<std::string>{});
    if (row.copy_left) {
      EXPECT_EQ(read_on_d("d:\\copy.bin"), "old");
    }
    if (row.disc != Disc::kFloppyImage) {
      EXPECT_EQ(tree.list("d").size(), row.copy_left ? 1u : 0u) << "no temporary is left";
    }
  }
}

TEST_F(AbandonedCopy, OnlyASecondInterruptGivesUp) {
  FileOpsContext context;
  abort_count = 1;
  EXPECT_EQ(filecpy("c:\\src.bin", "d:\\copy.bin", nullptr, buffer, sizeof buffer, 0x20, context),
            0)
      << "the first interrupt lets the copy end";
  EXPECT_EQ(tree.read("d/copy.bin"), std::string(100000, 's'));
  abort_count = 2;
  EXPECT_EQ(filecpy("c:\\src.bin", "NUL", nullptr, buffer, sizeof buffer, 0, context), kAbandoned)
      << "reading a file through";
  EXPECT_EQ(filecpy("c:\\src.bin", nullptr, nullptr, buffer, sizeof buffer, 0, context), kAbandoned)
      << "reading a file into memory";
  // The buffer as the source is one block: writing it is never given up
  // half way.
  std::memset(buffer, 'm', sizeof buffer);
  EXPECT_EQ(filecpy(nullptr, "d:\\mem.bin", nullptr, buffer, sizeof buffer, 0x20, context), 0);
  EXPECT_EQ(tree.read("d/mem.bin"), std::string(sizeof buffer, 'm'));
}

}  // namespace
