// Where tarnel's texts go. Reports, traces and banners go to standard
// output; errors and warnings to standard error. The run writes through a
// Report so that a test can collect both streams as text and check them
// without starting the program.
#pragma once

#include <string>
#include <string_view>

// Text quoted from a file or a word (a parameter-file line, a word of
// TARNEL$PAR) with its control bytes made visible, so that it cannot send
// escape sequences to the user's terminal.
std::string shown(std::string_view text);

class Report {
 public:
  virtual ~Report() = default;
  // printf-style; the texts are code page 437 and are written as they are.
  void out(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void err(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  virtual void put_out(const std::string& text) = 0;
  virtual void put_err(const std::string& text) = 0;
};

// The program's own streams (through the layer's converted output).
class ConsoleReport : public Report {
 protected:
  void put_out(const std::string& text) override;
  void put_err(const std::string& text) override;
};

// Collects both streams; for tests.
class CaptureReport : public Report {
 public:
  std::string out_text;
  std::string err_text;
  void clear() {
    out_text.clear();
    err_text.clear();
  }

 protected:
  void put_out(const std::string& text) override { out_text += text; }
  void put_err(const std::string& text) override { err_text += text; }
};
