// update: copies every file that matches a source specification into a
// destination directory unless an identical copy is already there.
#include <memory>
#include <new>

#include "dosutil/console.h"
#include "dosutil/host_text.h"
#include "update/update_main.h"

int main(int argc, char** argv) {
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
