// filecpy given up by a second interrupt: what stays of the copy on each
// kind of disc, in process on a directory drive.
#include "update/file_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/testing/test_support.h"

namespace {

constexpr int kFixedDisc = 0xF8;
constexpr int kFloppy = 0xF0;

class AbandonedCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.mkdir("c");
    tree.mkdir("d");
    tree.write("c/src.bin", std::string(100000, 's'));
    dos_mount('c', make_drive(tree.path("c")));
    dos_mount('d', make_drive(tree.path("d")));
  }
  void TearDown() override { abort_count = 0; }

  testing_support::TempTree tree;
  char buffer[20480];
};

TEST_F(AbandonedCopy, WhatStaysOfTheCopy) {
  struct Row {
    const char* name;
    int media;
    bool old_copy;
    int result;
    bool copy_left;  // the old copy, as it was
  };
  const Row rows[] = {
      {"replaced through a temporary", kFixedDisc, true, kAbandoned, true},
      {"made through a temporary", kFixedDisc, false, kAbandoned | kCorrupted | kCopyDeleted,
       false},
      {"rewritten in place: the half copy goes", kFloppy, true,
       kAbandoned | kCorrupted | kCopyDeleted, false},
      {"made in place", kFloppy, false, kAbandoned | kCorrupted | kCopyDeleted, false},
  };
  for (const Row& row : rows) {
    std::remove(tree.path("d/copy.bin").c_str());
    if (row.old_copy) tree.write("d/copy.bin", "old");
    FileOpsContext context;
    context.copy_media = row.media;
    context.source_size = 100000;
    abort_count = 2;
    EXPECT_EQ(filecpy("c:\\src.bin", "d:\\copy.bin", nullptr, buffer, sizeof buffer, 0x20, context),
              row.result)
        << row.name;
    abort_count = 0;
    EXPECT_EQ(tree.list("d"),
              row.copy_left ? std::vector<std::string>{"copy.bin"} : std::vector<std::string>{})
        << row.name;
    if (row.copy_left) {
      EXPECT_EQ(tree.read("d/copy.bin"), "old") << row.name;
    }
  }
}

TEST_F(AbandonedCopy, OnlyASecondInterruptGivesUp) {
  FileOpsContext context;
  context.copy_media = kFixedDisc;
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
