// The progress line of a long copy: its text, and when it is drawn and
// wiped, driven by a clock of the test's own.
#include "update/copy_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

TEST(ProgressText, Forms) {
  struct Row {
    const char* name;
    uint64_t done, total;
    int64_t elapsed_ms;
    bool interrupted;
    int form;
    const char* text;
  };
  const Row rows[] = {
      {"the start", 0, 100 * kMiB, 0, false, 0, "    0%"},
      {"no rate before half a second", 10 * kMiB, 100 * kMiB, 499, false, 0, "   10%"},
      {"the rate once known", 10 * kMiB, 100 * kMiB, 1000, false, 0, "   10%  10.0 MB/s"},
      {"a part of a percent is not rounded up", 100 * kMiB - 1, 100 * kMiB, 1000, false, 3,
       "   99%"},
      {"all of it", 100 * kMiB, 100 * kMiB, 2000, false, 0, "  100%  50.0 MB/s"},
      {"a file that grew shows no more than all", 150 * kMiB, 100 * kMiB, 3000, false, 3, "  100%"},
      {"after an interrupt", 25 * kMiB, 100 * kMiB, 1000, true, 0,
       "   25%  25.0 MB/s  Ctrl-C again abandons this copy"},
      {"the notice before the rate", 25 * kMiB, 100 * kMiB, 1000, true, 1,
       "   25%  Ctrl-C again abandons this copy"},
      {"the rate without the notice", 25 * kMiB, 100 * kMiB, 1000, true, 2, "   25%  25.0 MB/s"},
      {"the percentage alone", 25 * kMiB, 100 * kMiB, 1000, true, 3, "   25%"},
      {"sizes beyond what a product holds", 1ull << 62, 1ull << 63, 1000, false, 3, "   49%"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(progress_text(row.done, row.total, row.elapsed_ms, row.interrupted, row.form),
              row.text)
        << row.name;
  }
}

TEST(ProgressText, Rates) {
  struct Row {
    uint64_t bytes_per_second;
    const char* text;
  };
  const Row rows[] = {
      {0, "0 KB/s"},
      {1023, "0 KB/s"},
      {850 * 1024, "850 KB/s"},
      {kMiB - 1, "1023 KB/s"},
      {kMiB, "1.0 MB/s"},
      {12 * kMiB + kMiB / 2, "12.5 MB/s"},
      {1023 * kMiB, "1023.0 MB/s"},
      {1024 * kMiB, "1.00 GB/s"},
      {1280 * kMiB, "1.25 GB/s"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(rate_text(row.bytes_per_second), row.text) << row.bytes_per_second;
  }
}

// A terminal line of the test's own: what was drawn, and how much room it
// has for a text.
class FakeLine {
 public:
  ProgressHooks hooks() {
    return {[this](const char* text) {
              if (std::string(text).size() > room) return false;
              events.push_back(text);
              return true;
            },
            [this] { events.push_back("<wipe>"); }, [this] { return now_ms; }};
  }
  std::vector<std::string> events;
  size_t room = 80;
  int64_t now_ms = 1000;
};

TEST(CopyProgress, ASmallCopyShowsNothing) {
  FakeLine line;
  {
    CopyProgress progress(kProgressMinBytes - 1, line.hooks());
    progress.advance(kProgressMinBytes - 1, true);
    line.now_ms += 10000;
    progress.advance(0, true);
  }
  EXPECT_EQ(line.events, std::vector<std::string>{});
}

TEST(CopyProgress, DrawnAtEachPercentAndForTheRate) {
  FakeLine line;
  const uint64_t total = 100 * kMiB;
  CopyProgress progress(total, line.hooks());
  EXPECT_EQ(line.events, std::vector<std::string>{"    0%"}) << "shown from the start";
  // Less than a percent, within the refresh time: nothing new.
  progress.advance(kMiB / 2, false);
  line.now_ms += 100;
  progress.advance(kMiB / 2 - 1, false);
  EXPECT_EQ(line.events.size(), 1u);
  // The last byte of the first percent.
  progress.advance(1, false);
  EXPECT_EQ(line.events.back(), "    1%");
  // Nothing more copied for a while: the line is redrawn for the rate.
  line.now_ms += kProgressRefreshMs - 100;
  progress.advance(0, false);
  EXPECT_EQ(line.events.size(), 2u) << "redrawn before the refresh time";
  line.now_ms += 100;
  progress.advance(0, false);
  EXPECT_EQ(line.events.back(), "    1%") << "no rate before half a second";
  line.now_ms += kProgressRefreshMs;
  progress.advance(0, false);
  EXPECT_EQ(line.events.back(), "    1%  1.6 MB/s");
  // A first interrupt shows the notice at once.
  progress.advance(0, true);
  EXPECT_EQ(line.events.back(), "    1%  1.6 MB/s  Ctrl-C again abandons this copy");
  const size_t drawn = line.events.size();
  progress.advance(0, true);
  EXPECT_EQ(line.events.size(), drawn);
  // The end is drawn, then wiped once.
  progress.advance(total - kMiB, true);
  EXPECT_EQ(line.events.back(), "  100%  166.6 MB/s  Ctrl-C again abandons this copy");
  progress.finish();
  progress.finish();
  progress.advance(kMiB, false);
  EXPECT_EQ(line.events.size(), drawn + 2);
  EXPECT_EQ(line.events.back(), "<wipe>");
}

TEST(CopyProgress, ShorterFormsOnALineWithLessRoom) {
  FakeLine line;
  line.room = 30;
  CopyProgress progress(100 * kMiB, line.hooks());
  line.now_ms += 1000;
  progress.advance(50 * kMiB, true);
  EXPECT_EQ(line.events.back(), "   50%  50.0 MB/s") << "the notice leaves out first";
  // No room at all: what showed is wiped, never left to go stale.
  line.room = 3;
  progress.advance(kMiB, true);
  EXPECT_EQ(line.events.back(), "<wipe>");
  const size_t drawn = line.events.size();
  progress.finish();
  EXPECT_EQ(line.events.size(), drawn) << "wiped twice";
}

}  // namespace
