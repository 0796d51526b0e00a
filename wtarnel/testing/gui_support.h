// What the window tests need of the host: programs started in the
// background (Xvfb, wtarnel) and stopped again, a display of their own,
// and screenshots read back as pixels.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gui_testing {

class Background {
 public:
  // Starts args[0] (found on PATH) with the test's environment plus env,
  // in cwd (empty: the test's own).
  Background(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const std::string& cwd = "");
  ~Background();  // kills the process when it still runs
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit status once the process has ended within timeout_ms, else -1.
  int wait(int timeout_ms);
  void kill_hard();

 private:
  int pid_ = -1;
  int status_ = -1;
};

// A fresh Xvfb on a display number no other test holds, once a client
// has reached it; display() is ":N", empty when none could be started.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& display() const { return display_; }
  // The server's exit status once it has ended, else -1.
  int server_status() { return server_ ? server_->wait(0) : -1; }

 private:
  std::unique_ptr<Background> server_;
  std::string display_;
  int lock_ = -1;  // held while the server runs
};

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A screenshot, read from a binary PPM file.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> data;
  bool load_ppm(const std::string& path);
  Rgb at(int x, int y) const;
};

// The path of a program on PATH, empty when it is not there.
std::string find_program(const std::string& name);
inline bool have_program(const std::string& name) {
  return !find_program(name).empty();
}

}  // namespace gui_testing
