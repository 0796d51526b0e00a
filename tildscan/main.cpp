// tildscan: lists the names whose sixth character is a given character.
#include "dosutil/host_text.h"
#include "dosutil/linux_words.h"
#include "tildscan/help.h"
#include "tildscan/scan.h"

int main(int argc, char** argv) {
  switch (linux_word(argc, argv)) {
    case LinuxWord::kVersion:
      out_printf("%s\n", version_line("tildscan", kTildscanVersion).c_str());
      return 0;
    case LinuxWord::kHelp:
      print_help();
      return 0;
    case LinuxWord::kNone:
      break;
  }
  return tildscan_main(argc, argv);
}
