// Feeds arbitrary command files (and typed command lines, "@*") to update's
// command-file reader on a memory drive, then replays the kept lines as a
// later pass of a multiple-disc run does. A line that is no update command
// goes to the command interpreter, which a fuzzer must never start, so each
// line's first byte picks its first word from the forms the reader knows
// (update lines, the last-line mark, comments, q) and the rest of the line
// follows it unchanged: the line ends, lengths, Ctrl-Z, blanks and words
// are the fuzzer's. Checks that the reader ends, and that the words it
// hands back fit a command.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/memory_drive.h"
#include "update/command_file.h"

namespace {

// The first words a line may get; none reaches the command interpreter.
const char* const kFirstWords[] = {"update ", " update ", "@update ", "@ update ",
                                   "UPDATE\t", "/* ",     "-*",       "q "};
constexpr size_t kFirstWordCount = sizeof kFirstWords / sizeof kFirstWords[0];
constexpr int kMaxLines = 4096;
constexpr size_t kMaxInput = 160;
char copy_buffer[2048];

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;  // a terminal's backspace key

// The text of the file or of the keys: every line behind a chosen first
// word. Typed keys lose their backspaces, which could rub the word out.
std::string command_text(const uint8_t* data, size_t size, char line_end) {
  std::string out;
  size_t i = 0;
  while (i < size) {
    out += kFirstWords[data[i] % kFirstWordCount];
    for (++i; i < size && data[i] != '\n' && data[i] != '\r'; ++i) {
      if (line_end == '\r' && (data[i] == kBackspace || data[i] == kDelete)) continue;
      out += static_cast<char>(data[i]);
    }
    out += line_end;
    ++i;
  }
  return out;
}

// Reads lines until the pass ends; false when the reader ran away.
bool read_all(UpdateRun& run, int scount) {
  std::vector<std::string> words;
  for (int i = 0; i < kMaxLines; ++i) {
    words.clear();
    const LineResult r = next_command_line(run, scount, 0, &words);
    if (r == LineResult::kCommand && words.size() >= kCommandWordsMax) std::abort();
    if (r != LineResult::kCommand && r != LineResult::kHandled) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Should a line still reach the command interpreter, there is none to
  // run it.
  setenv("COMSPEC", "/nonexistent/command-interpreter", 1);
  dos_mount('c', make_memory_drive());
  // What the reader echoes goes nowhere; libFuzzer reports on stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A few lines show every way a line can end; more only slow each run.
  size = std::min(size, kMaxInput);
  const uint8_t flags = data[0];
  const bool keyboard = (flags & 1) != 0;
  const int scount = (flags & 2) != 0 ? 1 : 0;
  // One run for every input (its entry tables are large to build): what the
  // reader changes in it is set back.
  static auto run = std::make_unique<UpdateRun>();
  run->buffer = copy_buffer;
  run->buffer_size = sizeof copy_buffer;
  run->cmdfile = CommandFile{};
  run->firstpass = 1;
  run->entries.limitstate = 0;
  std::string captured;
  if (keyboard) {
    console_use_text(command_text(data + 1, size - 1, '\r'), &captured);
  } else {
    const std::string text = command_text(data + 1, size - 1, '\n');
    const int handle = dos_create("c:\\cmds.dat", 0);
    if (handle < 0) std::abort();
    if (dos_write(handle, text.data(), static_cast<unsigned>(text.size())) !=
        static_cast<int>(text.size()))
      std::abort();
    dos_close(handle);
  }
  abort_count = 0;
  if (open_command_file(*run, keyboard ? "*" : "c:\\cmds.dat") != 0) std::abort();
  if (!read_all(*run, scount)) std::abort();
  // A later pass replays what the first one kept.
  run->firstpass = 0;
  if (open_command_file(*run, keyboard ? "*" : "c:\\cmds.dat") == 0 && !read_all(*run, scount))
    std::abort();
  close_command_file(*run);
  console_use_text("", nullptr);
  abort_count = 0;
  return 0;
}
