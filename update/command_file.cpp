#include "update/command_file.h"

#include <cstring>

#include "dosutil/command.h"
#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/host_text.h"
#include "dosutil/trusted_file.h"
#include "dosutil/visible_text.h"
#include "update/options.h"

namespace {

// Reads one line of the open file into out (room bytes). Returns the length,
// -1 at the end of the file, -2 when the line is longer than room - 1. The
// newline (and a carriage return before it) is dropped; Ctrl-Z ends the file.
int read_file_line(CommandFile& f, char* out, int room) {
  int len = 0;
  bool any = false;
  bool too_long = false;
  for (;;) {
    if (f.block_pos == f.block_len) {
      if (f.at_end) break;
      const size_t left = f.content.size() - f.content_pos;
      const int got = static_cast<int>(left < sizeof f.block ? left : sizeof f.block);
      std::memcpy(f.block, f.content.data() + f.content_pos, static_cast<size_t>(got));
      f.content_pos += static_cast<size_t>(got);
      if (got <= 0) {
        f.at_end = true;
        break;
      }
      f.block_pos = 0;
      f.block_len = got;
    }
    char c = f.block[f.block_pos++];
    if (c == 0x1A) {
      f.at_end = true;
      f.block_pos = f.block_len;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (len < room - 1) {
      out[len++] = c;
    } else {
      too_long = true;
    }
  }
  if (!any) return -1;
  if (len > 0 && out[len - 1] == '\r') --len;
  out[len] = 0;
  // A NUL byte ends the line's text for everything that reads it later, the
  // replay of a later pass included: what follows it is no line of its own.
  len = static_cast<int>(std::strlen(out));
  return too_long ? -2 : len;
}

constexpr int kKeyBackspace = 0x08;
constexpr int kKeyCtrlZ = 0x1A;

// Reads one typed line into out (room bytes) with echo, as read_line does,
// but keeps apart what read_line folds together: Ctrl-Z (the end of the
// typed input) ends the commands, while Ctrl-C aborts the run. A line ended
// by Ctrl-Z still counts, and the input ends after it. A line longer than
// room - 1 is read to its end and refused whole: a command is never run
// with part of its text. Returns the length, -1 at the end of the input, -2
// for too long a line, -3 when interrupted.
int read_keyboard_line(CommandFile& f, char* out, int room) {
  if (f.keys_ended) return -1;
  if (abort_count != 0) return -3;
  int len = 0;
  bool too_long = false;
  for (;;) {
    int key = get_key();
    if (abort_count != 0) return -3;
    if (key == '\r') break;
    if (key == kKeyCtrlZ) {
      if (len == 0 && !too_long) return -1;
      f.keys_ended = true;
      break;
    }
    if (key == kKeyBackspace) {
      if (too_long) continue;
      if (len > 0) {
        put_text("\b \b");
        --len;
      }
      continue;
    }
    // Control keys (escape, arrow-key sequences) would move the cursor if
    // echoed; a command text has no use for them.
    if (key < 0x20 && key != '\t') continue;
    if (len + 1 >= room) {
      too_long = true;
      continue;
    }
    out[len++] = static_cast<char>(key);
    const char echo[2] = {static_cast<char>(key), 0};
    put_text(echo);
  }
  out[len] = 0;
  put_text("\r\n");
  return too_long ? -2 : len;
}

void end_of_file(CommandFile& f) {
  f.content.clear();
  f.content_pos = 0;
  f.ended = true;
  f.end_pos = f.write_pos;
  f.reading = false;
}

}  // namespace

void close_command_file(UpdateRun& run) {
  CommandFile& f = run.cmdfile;
  f.content.clear();
  f.content_pos = 0;
}

int open_command_file(UpdateRun& run, const char* name) {
  CommandFile& f = run.cmdfile;
  f.write_pos = 0;
  f.room = kCommandTextSize;
  if (f.ended && !run.firstpass) {
    f.reading = true;
    f.first_line = true;
    return 0;
  }
  close_command_file(run);
  f.name = (name[0] == 0) ? "update.dat" : name;
  f.keyboard = f.name == "*";
  if (!f.keyboard) {
    std::string opened = f.name;
    if (opened.size() > 1 && opened[1] == ':') subsdisc(opened.data(), run.tables);
    f.name = opened;
    // The file is read whole, the way instructions must be read when the
    // run is root's in somebody else's directory (no link followed, no file
    // another user could have written).
    std::string reason;
    const TrustedRead read = read_trusted_file(opened.c_str(), &f.content, &reason);
    if (read == TrustedRead::kRefused) {
      out_printf("\n!!!File %s refused - %s\n", visible_text(f.name, host_is_utf8()).c_str(),
                 reason.c_str());
      return 1;
    }
    if (read != TrustedRead::kRead) {
      out_printf("\nFile %s not found\n", f.name.c_str());
      return 1;
    }
    f.content_pos = 0;
  }
  f.block_pos = 0;
  f.block_len = 0;
  f.at_end = false;
  f.keys_ended = false;
  f.ended = false;
  f.reading = true;
  f.first_line = true;
  return 0;
}

LineResult next_command_line(UpdateRun& run, int scount, int mcount,
                             std::vector<std::string>* words) {
  CommandFile& f = run.cmdfile;
  char* line = nullptr;
  int len = 0;
  if (!f.ended) {
    if (f.room <= 256 && mcount == 0 && !run.target.active && !run.source.active) {
      // From here on the commands cannot be replayed, so more floppies
      // cannot be used.
      f.write_pos = 0;
      f.room = kCommandTextSize;
      run.entries.limitstate = 1;
    }
    if (f.keyboard) {
      out_puts("@*> ");
      out_flush();
    }
    line = f.text + f.write_pos;
    int room = f.room < kCommandLineMax + 1 ? f.room : kCommandLineMax + 1;
    len = f.keyboard ? read_keyboard_line(f, line, room) : read_file_line(f, line, room);
    if (len == -3) return LineResult::kAbort;
    if (len == -1) {
      end_of_file(f);
      return LineResult::kEndPass;
    }
    if (len == -2) {
      out_puts("\nInsufficient data space for @file - sorry\n");
      return LineResult::kFail;
    }
  } else {
    if (f.write_pos >= f.end_pos) {
      f.reading = false;
      return LineResult::kEndPass;
    }
    line = f.text + f.write_pos;
    len = static_cast<int>(std::strlen(line));
  }
  if (len + 1 > f.room || len + 1 > 256) {
    out_puts("\nInsufficient data space for @file - sorry\n");
    return LineResult::kFail;
  }
  char copy[kCommandLineMax + 2];
  std::memcpy(copy, line, static_cast<size_t>(len) + 1);
  if (scount <= 0 && !f.keyboard) {
    // The line comes from a file: it reaches the terminal with its control
    // bytes made visible.
    out_printf(" \n%s >> %s", visible_text(f.name, host_is_utf8()).c_str(),
               visible_text(line, host_is_utf8()).c_str());
    out_flush();
  }
  char* split[kCommandWordsMax];
  int n = split_words(copy, split, kCommandWordsMax);
  if (n < 0) {
    // More words than the word list holds: the line is refused whole rather
    // than run without its last words.
    out_puts("\nInsufficient data space for @file - sorry\n");
    return LineResult::kFail;
  }
  if (n == 0) return LineResult::kHandled;
  lower_case(split[0]);
  bool retained = false;
  auto retain = [&] {
    if (retained) return;
    f.write_pos += len + 1;
    f.room -= len + 1;
    retained = true;
  };
  if (line[0] == ' ') retain();
  if ((split[0][0] == '/' || split[0][0] == '-') && split[0][1] == '*') {
    return LineResult::kHandled;
  }
  if (std::strcmp(split[0], "q") == 0) return LineResult::kQuit;
  bool last_line = false;
  char** first = split;
  if (split[0][0] == '@') {
    ++split[0];
    last_line = true;
    // "@ word ..." marks the last line as well as "@word ...": the words
    // after the mark are the line.
    if (split[0][0] == 0 && n > 1) {
      ++first;
      --n;
      lower_case(first[0]);
    }
  }
  if (scount <= 0) out_puts(" \n");
  if (std::strcmp(first[0], "update") == 0) {
    retain();
    if (last_line) end_of_file(f);
    words->assign(first + 1, first + n);
    return LineResult::kCommand;
  }
  if (last_line) {
    retain();
    end_of_file(f);
  }
  if (first[0][0] == 0) return LineResult::kHandled;
  std::vector<char*> all(first, first + n);
  static char kTwo[] = "/2";
  if (std::strcmp(first[0], "title") == 0 || std::strcmp(first[0], "attrib") == 0 ||
      std::strcmp(first[0], "delete") == 0) {
    all.push_back(kTwo);
  }
  // A command that does not fit is never run with part of its text.
  if (join_words(all.data(), static_cast<int>(all.size()), run.buffer,
                 static_cast<int>(run.buffer_size)) < 0 ||
      run_user_line(run.buffer) < 0) {
    out_puts("Unable to execute command - possibly insufficient memory\n");
  }
  return LineResult::kHandled;
}
