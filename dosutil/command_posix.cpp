#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dosutil/command.h"
#include "dosutil/dos_strings.h"
#include "dosutil/entry_pool_posix.h"
#include "dosutil/host_fs_posix.h"
#include "dosutil/host_text.h"

extern char** environ;

namespace {

// Starts argv[0] (searched on PATH when it holds no "/") and waits for it.
int spawn_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return kRunNotStarted;
  // The other program may change anything read ahead.
  stop_reading_ahead();
  out_clear_transient();
  out_flush_now();  // what the program printed so far must come before the child's output
  out_note_terminal_text(nullptr);  // the child may write on the same terminal
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // While the child runs, a Ctrl-C or Ctrl-Break from the terminal is the
  // child's: it reaches the child directly, and the waiting program must
  // neither count it nor be ended by it, so that it can clean up after the
  // child (a temporary command file, say). The child starts with the
  // default handling of both signals.
  struct sigaction ignore {
  }, saved_int{}, saved_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &saved_int);
  ::sigaction(SIGQUIT, &ignore, &saved_quit);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // posix_spawnp reports a failed exec as its result, so a program that
  // cannot be started is told apart from one that ran and failed.
  const int spawned = ::posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  int status = 0;
  bool waited = spawned == 0;
  while (waited) {
    const pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) waited = false;
  }
  ::sigaction(SIGINT, &saved_int, nullptr);
  ::sigaction(SIGQUIT, &saved_quit, nullptr);
  if (!waited) return kRunNotStarted;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kRunNotStarted;
}

std::string running_program_folder() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool is_update_word(std::string word) {
  lower_case(word.data());
  return word == "update" || word == "update.exe";
}

}  // namespace

std::string update_program() {
  const std::string folder = running_program_folder();
  if (!folder.empty() && is_executable_file(folder + "/update")) return folder + "/update";
  return "update";
}

namespace {

// A line that asks for the suite's own `format` ("format a:", the advice at
// a disc prompt) runs the one installed beside the running program when
// there is one, as a DOS command found in the program's own directory
// would; any other line, and a format that is not there, goes to the shell
// as written.
std::string with_own_format(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return text;
  size_t end = text.find_first_of(" \t", start);
  if (end == std::string::npos) end = text.size();
  std::string word = text.substr(start, end - start);
  lower_case(word.data());
  if (word != "format" && word != "format.com" && word != "format.exe") return text;
  const std::string program = running_program_folder() + "/format";
  if (running_program_folder().empty() || !is_executable_file(program)) return text;
  // A plain path goes as it is, so that any interpreter COMSPEC names reads
  // it; any other is quoted for the shell, a quote inside it closed and
  // escaped.
  const bool plain = program.find_first_not_of(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                         "0123456789/._+-") == std::string::npos;
  if (plain) return text.substr(0, start) + program + text.substr(end);
  std::string quoted = "'";
  for (char c : program) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return text.substr(0, start) + quoted + text.substr(end);
}

}  // namespace

int run_user_line(const char* line) {
  const std::string text = with_own_format(host_from_cp437(line != nullptr ? line : ""));
  const char* comspec = std::getenv("COMSPEC");
  if (comspec != nullptr && *comspec != '\0') return spawn_and_wait({comspec, "/c", text});
  return spawn_and_wait({"/bin/sh", "-c", text});
}

int run_host_program(const std::vector<std::string>& argv) {
  return spawn_and_wait(argv);
}

int run_update_line(const char* line) {
  if (line == nullptr) return kRunNotStarted;
  std::string copy = line;
  // The command tail is what follows the program word, as DOS hands it on.
  const char* p = line;
  while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n') ++p;
  if (std::strlen(p) > static_cast<size_t>(kCommandTailMax)) return kRunTailTooLong;

  std::vector<char*> words(copy.size() / 2 + 2);
  const int count = split_words(copy.data(), words.data(), static_cast<int>(words.size()));
  if (count <= 0) return kRunNotStarted;
  std::vector<std::string> argv;
  argv.push_back(is_update_word(words[0]) ? update_program() : host_from_cp437(words[0]));
  for (int i = 1; i < count; ++i) argv.push_back(host_from_cp437(words[i]));
  return spawn_and_wait(argv);
}
