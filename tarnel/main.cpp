// tarnel: backs the current directory up to its mirror in the backup tree
// (or restores it from there) by running update.
#include "dosutil/console.h"
#include "dosutil/host_text.h"
#include "dosutil/linux_words.h"
#include "tarnel/help.h"
#include "tarnel/report.h"
#include "tarnel/tarnel_run.h"

int main(int argc, char** argv) {
  switch (linux_word(argc, argv)) {
    case LinuxWord::kVersion:
      out_printf("%s\n", version_line("tarnel", kTarnelVersion).c_str());
      return 0;
    case LinuxWord::kHelp: {
      // All pages in one go, as a Linux program gives its help.
      ConsoleReport report;
      print_help(report, [] { return 0; });
      return 0;
    }
    case LinuxWord::kNone:
      break;
  }
  install_counting_interrupt();
  const int code = tarnel_main(dos_args(argc, argv));
  out_flush();
  return code;
}
