// The pure part of the conversions: a host path split into the components
// the walk goes through.
#include "dospath/path_conversion.h"

#include <gtest/gtest.h>

namespace {

TEST(HostComponents, Table) {
  struct Row {
    const char* cwd;
    const char* path;
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {"/home/me", "/tmp/x", {"tmp", "x"}},
      {"/home/me", "work", {"home", "me", "work"}},
      {"/home/me", "./work/", {"home", "me", "work"}},
      {"/home/me", "a//b/./c", {"home", "me", "a", "b", "c"}},
      {"/home/me", "..", {"home", "me", ".."}},  // taken back by the walk, not here
      {"/home/me", "/", {}},
      {"/", "My Files", {"My Files"}},
      {"/home/me", "...", {"home", "me", "..."}},
      {"/home/me", "/a\\b", {"a\\b"}},  // a backslash is part of a host name
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.want, host_components(row.cwd, row.path)) << row.cwd << " " << row.path;
  }
}

}  // namespace
