// update: copies every file that matches a source specification into a
// destination directory unless an identical copy is already there.
#include <malloc.h>

#include <memory>
#include <new>

#include "dosutil/console.h"
#include "dosutil/host_text.h"
#include "dosutil/linux_words.h"
#include "update/help.h"
#include "update/update_main.h"

int main(int argc, char** argv) {
  switch (linux_word(argc, argv)) {
    case LinuxWord::kVersion:
      out_printf("%s\n", version_line("update", kUpdateVersion).c_str());
      return 0;
    case LinuxWord::kHelp:
      // The whole help in one go, as a Linux program gives it.
      more_continue();
      print_help(kUpdateVersion, 0);
      out_puts(" \n");  // the end of the run, as after "update /?"
      return 0;
    case LinuxWord::kNone:
      break;
  }
#ifdef M_MMAP_THRESHOLD
  // Blocks of 128 KB and more (the tables of a directory of thousands of
  // entries) are mapped apart and given back to the system when freed.
  // Left to itself, glibc raises that bound to the largest block freed so
  // far, and from then on keeps the room of each large table in its heap.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  install_update_interrupt();
  std::vector<std::string> args = dos_args(argc, argv);
  // The copy buffer: as large as memory allows up to 20480 bytes.
  std::unique_ptr<char[]> buffer;
  unsigned size = 20480;
  for (; size >= 2048; size -= 2048) {
    buffer.reset(new (std::nothrow) char[size]);
    if (buffer) break;
  }
  if (!buffer) {
    out_puts("Insufficient memory to run Update\n");
    out_flush();
    return 255;
  }
  int result = run_update(args, buffer.get(), size);
  out_flush();
  return result & 0xFF;
}
