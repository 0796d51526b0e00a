#include "format/format_run.h"

int main(int argc, char** argv) {
  return format_main(argc, argv);
}
