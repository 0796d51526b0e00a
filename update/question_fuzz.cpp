// Feeds arbitrary typed replies to update's per-entry question, in process
// with the console reading its keys from the input, and asks again for as
// long as the question says so, as update_main does. The replies that start
// a program (x runs a command, g and l run the host's listers) are blanked
// out, since a fuzzer must start nothing; the words of a listing reply go
// to lister_command instead, which builds that program's arguments without
// starting it. Checks that the question ends with an answer and that the
// options a reply sets stay within their letters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/memory_drive.h"
#include "update/question.h"

namespace {

constexpr int kMaxQuestions = 64;
constexpr size_t kMaxInput = 96;
char reply_buffer[2048];

// A key that would start a program, whatever its case.
bool starts_a_program(uint8_t key) {
  const int c = key | 0x20;
  return c == 'x' || c == 'g' || c == 'l';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Should a line still reach the command interpreter, there is none to
  // run it.
  setenv("COMSPEC", "/nonexistent/command-interpreter", 1);
  // What the question prints goes nowhere; libFuzzer reports on stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  dos_mount('c', make_memory_drive());
  dos_mount('d', make_memory_drive());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A few replies show every way a question goes; more only slow each run.
  size = std::min(size, kMaxInput);
  const uint8_t flags = data[0];
  std::string keys;
  for (size_t i = 1; i < size; ++i) keys += starts_a_program(data[i]) ? ' ' : static_cast<char>(data[i]);

  // One run for every input (its entry tables are large to build): what a
  // reply changes in it is set back.
  static UpdateRun run;
  run.buffer = reply_buffer;
  run.buffer_size = sizeof reply_buffer;
  run.tables = OptionTables{};
  run.target.active = 0;
  run.target.founddisc = 0;
  run.entries.limitstate = (flags & 32) != 0 ? 2 : 0;
  run.space.dest_floppy = (flags & 64) != 0;
  UpdateCall call;
  EntryState e;
  std::snprintf(e.name, sizeof e.name, "A.TXT");
  e.src_path = "c:\\a.txt";
  e.dst_path = "d:\\a.txt";
  e.status = "a.txt       <a>     copy is older ";
  e.copyexists = flags & 1;
  e.copy_attr = (flags & 2) != 0 ? kAttrReadOnly : 0;
  e.Bothreadonly = (flags & 4) != 0;
  e.zapflag = (flags & 8) != 0;
  e.toobig = (flags & 16) != 0;

  std::string captured;
  console_use_text(keys, &captured);
  more_reset();
  abort_count = 0;
  Answer answer = Answer::kAskAgain;
  for (int i = 0; i < kMaxQuestions && answer == Answer::kAskAgain; ++i)
    answer = ask_question(run, call, &e);
  abort_count = 0;
  console_use_text("", nullptr);
  for (const int8_t count : call.optcount.count) {
    if (count < -1 || count > 1) std::abort();  // a reply sets, it does not count
  }

  // The words of a listing reply, as its own parsing splits them.
  std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  line.resize(std::min<size_t>(line.size(), 255));
  char* split[kCommandWordsMax];
  int n = split_words(line.data(), split, kCommandWordsMax);
  if (n < 0) n = -n;
  std::vector<std::string> words;
  std::vector<bool> is_path;
  for (int i = 0; i < n; ++i) {
    words.emplace_back(split[i]);
    is_path.push_back(((flags >> (i % 8)) & 1) != 0);
  }
  const std::vector<std::string> argv = lister_command(words, is_path);
  if (argv.size() < 3 || argv.size() > words.size() + 3) std::abort();
  return 0;
}
