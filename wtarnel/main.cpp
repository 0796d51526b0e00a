// wtarnel: the desktop front end that runs tarnel on a directory, or on
// every directory of a backup list in turn. One instance at a time: a
// second one ends at once, with status 0 and no message. Beside --help and
// --version as a first word, the command line is not used.
#include "dosutil/host_text.h"
#include "dosutil/linux_words.h"
#include "wtarnel/about_text.h"
#include "wtarnel/instance_lock.h"
#include "wtarnel/win_main.h"

namespace {

constexpr const char* kWtarnelVersion = "1.0";

void print_help() {
  out_puts("Usage: wtarnel\n\n");
  out_puts("Opens the window \"Windows TARNEL Front End\": walk the DOS drives and\n");
  out_puts("directories, collect directories in the backup list, and run tarnel on the\n");
  out_puts("current directory (Quick Backup) or on every directory of the list, one\n");
  out_puts("after another (Backup from List). Each tarnel runs with no arguments in the\n");
  out_puts("host directory of the DOS directory, in a terminal window of its own.\n\n");
  out_puts("Environment:\n");
  out_puts("  DOSDRIVE_<letter>  the host directory of a DOS drive (C: is / without it)\n");
  out_puts("  TARNEL_C, TARNEL_PAR, ...  passed on to tarnel\n");
  out_puts("  WTARNEL_TERMINAL   the terminal program and its words (default xterm);\n");
  out_puts("                     it is given -e and the path of tarnel\n");
  out_puts("  DISPLAY            the X display of the window\n\n");
  out_puts("tarnel is looked for beside wtarnel, then on PATH. Only one wtarnel runs at\n");
  out_puts("a time. See wtarnel(1).\n");
}

}  // namespace

int main(int argc, char** argv) {
  switch (linux_word(argc, argv)) {
    case LinuxWord::kVersion:
      out_printf("%s\n", version_line("wtarnel", kWtarnelVersion).c_str());
      return 0;
    case LinuxWord::kHelp:
      print_help();
      return 0;
    case LinuxWord::kNone:
      break;
  }
  InstanceLock lock;
  if (!lock.acquire()) return 0;
  return run_main_dialog(kAboutResource);
}
