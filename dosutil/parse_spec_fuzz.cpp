// Feeds arbitrary specifications to parse_spec on a small temporary drive
// and checks what every caller relies on: nothing is written past the path
// buffer, a failure leaves an empty path and kind 0, a success points its
// name part into the path, and SPEC_MISSING stands alone.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "dosutil/dos_services.h"
#include "dosutil/dos_types.h"
#include "dosutil/parse_spec.h"

namespace {

std::string base;

// parse_spec never writes to a disc, so the tree holds what was made here.
void remove_tree() {
  for (const char* entry : {"/work/sub/a.doc", "/work/x.txt"}) unlink((base + entry).c_str());
  for (const char* dir : {"/work/sub/dev", "/work/sub", "/work", "/d", ""}) {
    rmdir((base + dir).c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char root[] = "/tmp/parse_spec_fuzz.XXXXXX";
  if (mkdtemp(root) == nullptr) abort();
  base = root;
  atexit(remove_tree);
  for (const char* dir : {"/work", "/work/sub", "/work/sub/dev", "/d"}) {
    if (mkdir((base + dir).c_str(), 0755) != 0) abort();
  }
  for (const char* file : {"/work/x.txt", "/work/sub/a.doc"}) {
    FILE* f = fopen((base + file).c_str(), "w");
    if (f == nullptr) abort();
    fclose(f);
  }
  setenv("DOSDRIVE_C", base.c_str(), 1);
  setenv("DOSDRIVE_D", (base + "/d").c_str(), 1);
  if (chdir((base + "/work/sub").c_str()) != 0) abort();
  dos_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string spec(reinterpret_cast<const char*>(data), size);  // stops at a NUL
  // Exactly the documented size, so the sanitizer sees any byte beyond it.
  auto path = std::make_unique<char[]>(kPathBufferSize);
  unsigned kind = 0xDEAD;
  const char* name = parse_spec(spec.c_str(), path.get(), &kind);
  const size_t length = strnlen(path.get(), kPathBufferSize);
  if (length > static_cast<size_t>(kPathMax)) abort();
  if (name == nullptr) {
    if (kind != 0 || path[0] != '\0') abort();
    return 0;
  }
  if (name < path.get() + 3 || name > path.get() + length) abort();
  if ((kind & SPEC_MISSING) != 0 && kind != SPEC_MISSING) abort();
  if (kind == 0 || (kind & ~0x0FFFu) != 0) abort();
  if (path[1] != ':' || path[0] < 'a' || path[0] > 'z') abort();
  return 0;
}
