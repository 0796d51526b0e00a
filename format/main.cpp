// format: formats the disc of an image drive.
#include "dosutil/host_text.h"
#include "dosutil/linux_words.h"
#include "format/format_run.h"

int main(int argc, char** argv) {
  // The version and help words are answered here with exit code 0, before format_main reads the
  // drive variables; other words go on to it.
  switch (linux_word(argc, argv)) {
    case LinuxWord::kVersion:
      out_printf("%s\n", version_line("format", kFormatVersion).c_str());
      out_flush();
      return 0;
    case LinuxWord::kHelp:
      print_format_help();
      out_flush();
      return 0;
    case LinuxWord::kNone:
      break;
  }
  return format_main(argc, argv);
}
