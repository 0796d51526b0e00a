/*
 * Checks the conversions at the host boundary by sending real output through a pipe and reading
 * back real environment values and arguments. The expectations branch on host_is_utf8, so the
 * tests hold in either kind of locale.
 */
#include "dosutil/host_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Captures what the program writes to standard output in one test.
class CapturedStdout {
 public:
  CapturedStdout() {
    // Text printed earlier must reach the real standard output before descriptor 1 changes.
    out_flush_now();
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    read_ = fds[0];
    saved_ = dup(1);
    dup2(fds[1], 1);
    // Descriptor 1 is now the pipe's only write end here, so replacing it later ends the reader's
    // loop.
    close(fds[1]);
    // Reading alongside keeps the pipe from filling up and blocking the writer.
    reader_ = std::thread([this] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(read_, buffer, sizeof buffer)) > 0) text_.append(buffer, size_t(n));
    });
  }
  std::string finish() {
    // The order matters: flush into the pipe, restore descriptor 1, which closes the write end,
    // and only then join. Joining earlier would wait for ever.
    out_flush_now();
    dup2(saved_, 1);
    close(saved_);
    reader_.join();
    close(read_);
    return text_;
  }

 private:
  int read_ = -1;
  int saved_ = -1;
  std::thread reader_;
  std::string text_;
};

TEST(HostText, OutputIsConvertedAndKeptInOrder) {
  CapturedStdout capture;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {  // well past the buffer, so it flushes on its own
    out_printf("%d \xAB|", i);
    expected += std::to_string(i) + " \xAB|";
  }
  out_puts("end");
  out_putc('\xF6');
  out_putc('\n');
  expected += "end\xF6\n";
  EXPECT_EQ(host_from_cp437(expected), capture.finish());
}

TEST(HostText, EnvironmentValuesConverted) {
  // C3 B7 is the division sign in UTF-8; code page 437 has it at F6.
  setenv("DOSUTIL_TEST_VALUE", "\xC3\xB7x", 1);
  const char* first = dos_getenv("DOSUTIL_TEST_VALUE");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(host_is_utf8() ? std::string("\xF6x") : std::string("\xC3\xB7x"), first);
  unsetenv("DOSUTIL_TEST_VALUE");
  EXPECT_EQ(nullptr, dos_getenv("DOSUTIL_TEST_VALUE"));
  setenv("DOSUTIL_TEST_OTHER", "keep", 1);
  const char* other = dos_getenv("DOSUTIL_TEST_OTHER");
  setenv("DOSUTIL_TEST_VALUE", "new", 1);
  EXPECT_STREQ("new", dos_getenv("DOSUTIL_TEST_VALUE"));
  EXPECT_STREQ("keep", other) << "reading one variable moved another's value";
  unsetenv("DOSUTIL_TEST_VALUE");
  unsetenv("DOSUTIL_TEST_OTHER");
}

TEST(HostText, ArgumentsConverted) {
  char a0[] = "update";
  char a1[] = "c:\\\xC3\xB7.txt";
  // The euro sign, which code page 437 lacks.
  char a2[] = "\xE2\x82\xAC";
  char* argv[] = {a0, a1, a2, nullptr};
  const auto words = dos_args(3, argv);
  ASSERT_EQ(3u, words.size());
  EXPECT_EQ("update", words[0]);
  if (host_is_utf8()) {
    EXPECT_EQ("c:\\\xF6.txt", words[1]);
    EXPECT_EQ("?", words[2]);
    bool lossless = true;
    EXPECT_EQ("?", cp437_from_host(a2, &lossless));
    EXPECT_FALSE(lossless);
  } else {
    EXPECT_EQ(a1, words[1]);
  }
}

}  // namespace
