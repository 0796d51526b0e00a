#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "wtarnel/testing/gui_support.h"

namespace gui_testing {

Background::Background(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::string& cwd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  pid_ = pid;
}

Background::~Background() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGTERM);
    if (wait(2000) < 0) kill_hard();
  }
}

int Background::wait(int timeout_ms) {
  if (status_ >= 0 || pid_ <= 0) return status_;
  for (int waited = 0;; waited += 10) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (waited >= timeout_ms) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Background::kill_hard() {
  if (pid_ <= 0 || status_ >= 0) return;
  kill(pid_, SIGKILL);
  wait(5000);
}

namespace {

// Whether a client can talk to the display: xdotool asks it for its size.
bool answers(const std::string& display) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    Background probe({"xdotool", "getdisplaygeometry"}, {{"DISPLAY", display}});
    if (probe.wait(5000) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The numbers the tests' servers use, each claimed by a lock of its own.
constexpr int kFirstDisplay = 40;
constexpr int kDisplays = 400;

// Starts Xvfb on display `number` and waits until it says it is ready;
// null when it did not start there (another server has that display).
// It is not reset when its last client leaves (the probe, at first), so
// that the program started next meets the server as the probe found it.
std::unique_ptr<Background> start_server(int number) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return nullptr;
  // Xvfb writes the display's number to the pipe once clients can connect,
  // and keeps that one descriptor of the two.
  const int keep = fcntl(report[1], F_DUPFD, 3);
  close(report[1]);
  auto server = std::make_unique<Background>(
      std::vector<std::string>{"Xvfb", ":" + std::to_string(number), "-displayfd",
                               std::to_string(keep), "-screen", "0", "1024x768x24", "-nolisten",
                               "tcp", "-noreset"},
      std::map<std::string, std::string>{});
  close(keep);
  std::string said;
  pollfd p{report[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(report[0], &c, 1) != 1 || c == '\n') break;
    said += c;
  }
  close(report[0]);
  if (said != std::to_string(number)) return nullptr;
  return server;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  if (!have_program("Xvfb") || !have_program("xdotool")) return;
  // Tests run side by side each take a display number no other test holds,
  // and hold it until their server has ended, so that no two servers of
  // theirs are ever on one number, not even while one of them shuts down.
  for (int i = 0; i < kDisplays && display_.empty(); ++i) {
    const int number = kFirstDisplay + (static_cast<int>(getpid()) + i) % kDisplays;
    const std::string lock_path = "/tmp/.dosbackup-test-display-" + std::to_string(number);
    const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) continue;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
      close(lock);
      continue;
    }
    server_ = start_server(number);
    // The answer must come from this server, still running.
    const std::string display = ":" + std::to_string(number);
    if (server_ && answers(display) && server_->wait(0) < 0) {
      display_ = display;
      lock_ = lock;
    } else {
      server_.reset();
      close(lock);
    }
  }
}

VirtualDisplay::~VirtualDisplay() {
  server_.reset();
  if (lock_ >= 0) close(lock_);
}

bool Picture::load_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> width >> height >> max;
  if (!in || magic != "P6" || max != 255) return false;
  in.get();
  data.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(in);
}

Rgb Picture::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
  const size_t i =
      (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return {data[i], data[i + 1], data[i + 2]};
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    const std::string candidate = rest.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace gui_testing
