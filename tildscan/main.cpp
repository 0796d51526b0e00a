#include "tildscan/scan.h"

int main(int argc, char** argv) {
  return tildscan_main(argc, argv);
}
