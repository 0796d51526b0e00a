// dospath: the DOS name of a host path, the host path of a DOS name, and a
// directory's DOS names beside their host names.
#include "dospath/dospath_run.h"

int main(int argc, char** argv) {
  return dospath_main(argc, argv);
}
