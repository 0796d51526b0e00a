// What the end-to-end tests of update share: a temporary tree with drive
// C: at c/ and D: at d/, the working directory c:\src, and a runner for the
// built program with typed replies.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dosutil/testing/test_support.h"

namespace update_test {

// 2020-01-01 10:00:00 UTC and a day later.
constexpr long long kOld = 1577872800;
constexpr long long kNew = kOld + 86400;

class UpdateTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.mkdir("c/src");
    tree.mkdir("d");
  }

  // Writes a source file under c/ with the old date.
  void source(const std::string& relative, const std::string& content,
              long long mtime = kOld) {
    tree.write("c/" + relative, content);
    tree.set_mtime("c/" + relative, mtime);
  }
  void copy(const std::string& relative, const std::string& content, long long mtime = kOld) {
    tree.write("d/" + relative, content);
    tree.set_mtime("d/" + relative, mtime);
  }

  testing_support::RunResult update(const std::vector<std::string>& args,
                                    const std::string& input = "",
                                    const std::map<std::string, std::string>& env = {}) {
    return testing_support::run(UPDATE_BINARY, args, options(input, env));
  }

  // A run whose soft and hard limits of open files are limit, set by
  // prlimit for the program alone (the test keeps its own). A build with
  // the sanitizers needs descriptors of its own, which the limit may leave
  // none of, and ends the run with 1 for want of them:
  // - the check for leaks at the end, left out of these runs;
  // - the check of an object's dynamic type, which probes the memory of
  //   its type through a pipe and, finding no pipe, takes a sound object
  //   for a bad one. That depends on the moment the run is short, so such
  //   a run is made again, a few times at most: an object that is really
  //   bad is reported every time.
  testing_support::RunResult update_with_open_files(unsigned limit,
                                                    const std::vector<std::string>& args) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string limits = std::to_string(limit);
    std::vector<std::string> words = {"--nofile=" + limits + ":" + limits, UPDATE_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    const testing_support::RunOptions opts = options(
        "", {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}});
    testing_support::RunResult r;
    for (int attempt = 0; attempt < 3; ++attempt) {
      r = testing_support::run("/usr/bin/prlimit", words, opts);
      if (r.exit_code != 1 || r.err.find("invalid vptr") == std::string::npos) break;
    }
    return r;
  }

  testing_support::TempTree tree;
  std::string cwd = "c/src";

 private:
  testing_support::RunOptions options(const std::string& input,
                                      const std::map<std::string, std::string>& env) const {
    testing_support::RunOptions opts;
    opts.cwd = tree.path(cwd);
    opts.env = {{"DOSDRIVE_C", tree.path("c") + c_options},
                {"DOSDRIVE_D", tree.path("d") + d_options},
                {"DOSUTIL_TEST_FAULTS", "1"}};
    for (const auto& [k, v] : env) opts.env[k] = v;
    opts.input = input;
    return opts;
  }

 protected:
  std::string c_options;
  std::string d_options;
};

}  // namespace update_test
