// tarnel: backs the current directory up to its mirror in the backup tree
// (or restores it from there) by running update.
#include "dosutil/console.h"
#include "dosutil/host_text.h"
#include "tarnel/tarnel_run.h"

int main(int argc, char** argv) {
  install_counting_interrupt();
  const int code = tarnel_main(dos_args(argc, argv));
  out_flush();
  return code;
}
